#pragma once
#include "core/id_map.h"
#include "models/car.h"
#include "models/rental.h"
#include "models/shared.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QListView;
class QScrollArea;
class QPushButton;
class QStackedWidget;

namespace kavlo {

class KavloCard;
class KavloChip;
class KavloStore;
class SearchField;

namespace rentalslist {

struct Chip {
    QString key;
    QString label;
};
// The seven status chips in their order.
const QList<Chip> &chips();
bool matches(const Rental &rental, const QString &key, const QDateTime &now);
// Lower case "number name phone plate label"; a missing car gives empty plate and label.
QString searchText(const Rental &rental, const Car *car);
// The rentals under `key` whose search text holds the trimmed, lower-case query, in order.
QList<Shared<Rental>> shown(const QList<Shared<Rental>> &sorted, const IdMap<Car> &cars, const QString &key,
                            const QString &query, const QDateTime &now);
// Per chip, in the chips' order, over every rental (the search ignored).
QList<int> counts(const QList<Shared<Rental>> &sorted, const QDateTime &now);

// The search texts of a list of rentals end to end in one string, so a query is one scan of it
// instead of a text made and searched per rental. Finds what searchText(...).contains finds.
// After a change it makes texts only for the records it has not seen (while the cars stay).
class SearchIndex {
public:
    void update(const QList<Shared<Rental>> &sorted, const IdMap<Car> &cars);
    void clear();
    // By position in the list last updated from: whether its search text holds `q` (trimmed,
    // lower case, not empty).
    std::vector<char> find(const QString &q) const;

private:
    void rebuild(const QList<Shared<Rental>> &sorted, const IdMap<Car> &cars);
    qint32 addText(const Rental &rental, const IdMap<Car> &cars);

    std::optional<quint64> m_carsVersion;
    QByteArray m_text; // UTF-8: half the size of UTF-16 for the mostly ASCII texts
    // Per text, in the string's order: where it starts (one more: the end), and the position in
    // the list of the rental it is of (-1: a text no longer used). A separator follows each.
    std::vector<qsizetype> m_start{0};
    std::vector<qint32> m_owner;
    qsizetype m_unused = 0; // characters of texts no longer used
    // Per position in the list: its record and its text.
    QList<Shared<Rental>> m_records;
    std::vector<qint32> m_textOf;
    QHash<const Car *, QByteArray> m_carTexts;
};

enum class Layout { stacked, compact, full };
Layout layoutFor(int cardInnerWidth);
// Where the seven cells (number, client, car, period, days, total, status) of a table line
// go in a line `width` wide; the days cell is empty in the compact layout.
QList<QRect> cells(Layout layout, int width, int top, int height);
// The widths of the stacked card's plate chip and car label in a row of `room` with 8 between
// them: natural while both fit, else each shrinks towards half of the room (the chip not below
// `chipMinimum`).
QPair<int, int> sharedWidths(int room, int chip, int label, int chipMinimum);

} // namespace rentalslist

// The rentals shown, for the list's painted rows.
class RentalListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The rows are positions in `rentals`.
    void reset(QList<Shared<Rental>> rentals, std::vector<qsizetype> rows, const IdMap<Car> *cars, QString currency,
               QDateTime now);
    const Rental &rentalAt(int row) const { return m_rentals.at(m_rows.at(size_t(row))); }
    const Car *carOf(const Rental &rental) const;
    const QString &currency() const { return m_currency; }
    const QDateTime &now() const { return m_now; }

private:
    QList<Shared<Rental>> m_rentals;
    std::vector<qsizetype> m_rows;
    const IdMap<Car> *m_cars = nullptr;
    QString m_currency;
    QDateTime m_now;
};

// Every rental of the company, newest pickup first, by status chip and search.
class RentalsPage : public QWidget {
    Q_OBJECT
public:
    explicit RentalsPage(QWidget *parent = nullptr);

    QString filter() const { return m_filter; }
    QString query() const { return m_query; }
    void setFilter(const QString &key);
    SearchField *searchField() const { return m_search; }
    QPushButton *newButton() const { return m_new; }
    QListView *list() const { return m_list; }
    RentalListModel *model() const { return m_model; }
    rentalslist::Layout layout() const { return m_layout; }
    // The chips' counts as shown.
    QList<int> shownCounts() const { return m_counts; }
    // "list", "emptyFilter" or "emptyAll".
    QString state() const;
    KavloCard *card() const { return m_card; }
    int refreshCount() const { return m_refreshes; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void readStore();
    void rebuildChips();
    void updateLayout();

    KavloStore *m_store;
    QString m_filter = QStringLiteral("open");
    QString m_query;
    bool m_pending = false;
    // A change heard while hidden: the refresh waits for the page to show.
    bool m_stale = false;
    int m_refreshes = 0;
    QList<int> m_counts;
    rentalslist::Layout m_layout = rentalslist::Layout::full;
    // The store's rentals and their search texts, read again only after the store changed,
    // so a keystroke or a chip is one pass over them.
    std::optional<quint64> m_revision;
    QList<Shared<Rental>> m_sorted;
    rentalslist::SearchIndex m_index; // follows m_sorted
    QString m_foundFor;               // the query of m_found
    std::vector<char> m_found;        // by position in m_sorted
    // By position in m_sorted: the stored status's place among the chips (-1 for none) and
    // whether it blocks; the stored "aktiv" ones apart, as only they turn late with the clock.
    std::vector<qint8> m_statusChip;
    std::vector<char> m_blocking;
    std::vector<qsizetype> m_active;
    QList<int> m_storedCounts; // per chip, with every stored "aktiv" counted as on time
    QString m_chipsFilter;

    SearchField *m_search;
    QPushButton *m_new;
    QScrollArea *m_chipScroll;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
    QList<KavloChip *> m_chips;
    KavloCard *m_card;
    QStackedWidget *m_states;
    QWidget *m_header;
    QListView *m_list;
    RentalListModel *m_model;
};

} // namespace kavlo
