#pragma once
#include <QSet>
#include <QString>

namespace kavlo {

class KavloStore;

// What one notification of a store changed. After a read of the rows that change notices
// named, `all` is false: `table` ("cars", "rentals" or "expenses") and the `ids` of its
// rows put or removed. Anything else (a load, a whole table read, a write) says `all`.
struct StoreChange {
    bool all = true;
    QString table;
    QSet<QString> ids;
    // The data's revision right after the change: a view that finds data().revision
    // higher knows that more changed since.
    quint64 revision = 0;
};

// What the latest changed() of store changed.
const StoreChange &lastChange(const KavloStore &store);

} // namespace kavlo
