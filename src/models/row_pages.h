#pragma once
// Pages of rows read straight from the backend's JSON text into records, by the reading
// rules of fromRow, without a QJsonObject for each row: a large company's load spends
// most of its time and memory there otherwise.
#include "models/expense.h"
#include "models/rental.h"

#include <QByteArrayView>
#include <QList>

#include <memory>

namespace kavlo {

// The clients read so far, by their object's content: the readers of one table's parts,
// each on its own thread, share one, so a client who rents in several parts is held once.
class ClientPool;

// One per table read: it keeps what repeats from page to page (a client's object, an
// instant's text), so each is read once. Not for two threads at once; readers that share a
// pool may run on threads of their own.
class PageReader {
public:
    PageReader();
    explicit PageReader(std::shared_ptr<ClientPool> clients);
    static std::shared_ptr<ClientPool> newClientPool();
    ~PageReader();
    PageReader(const PageReader &) = delete;
    PageReader &operator=(const PageReader &) = delete;

    // `json` is one page: a JSON array of row objects. Throws RowReadError as fromRow
    // does, and std::runtime_error for text that is not such an array.
    QList<Rental> rentals(QByteArrayView json);
    QList<Expense> expenses(QByteArrayView json);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace kavlo
