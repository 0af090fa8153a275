#pragma once

#include "core/store_data.h"
#include "models/car.h"
#include "models/shared.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class CarCard;
class FlowLayout;
class KavloStore;
class SearchField;

// What the fleet page shows for a search and a filter.
struct FleetModel {
    bool noCars = false;
    QList<Shared<Car>> searched;
    QHash<QString, QString> states; // car id -> its documents' state, searched cars only
    QList<Shared<Car>> shown;
    // Searched cars per filter key ("" all, "ok", "soon", "expired", "none").
    int count(const QString &key) const;
};
// The cars in order with what a search and a filter look at, made once per change of the data.
struct FleetIndex {
    QList<Shared<Car>> cars;
    QStringList states;       // documents' state, by position
    QStringList joined;       // plate, make, model, colour in lower case
    QStringList folded;       // the same without diacritics or blanks
};
FleetIndex fleetIndex(const StoreData &data, const QDateTime &now);
FleetModel fleetModel(const FleetIndex &index, const QString &query, const QString &filter);
FleetModel fleetModel(const StoreData &data, const QString &query, const QString &filter, const QDateTime &now);
// The filter after a tap on the chip `key`: a selected chip lets go.
QString tappedFilter(const QString &current, const QString &key);
// Card columns for a grid `width` wide.
int fleetColumns(double width);

// The cards in rows of equal cells, only the rows in view built; cards kept by car id.
class FleetGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 16;
    static constexpr int gap = 20;

    FleetGrid(KavloStore *store, QScrollArea *scroll, QWidget *parent = nullptr);

    // `dataChanged`: the store changed since the last call, so cards in view look at it again.
    void setCars(const QList<Shared<Car>> &cars, qint64 alertDays, bool dataChanged = true);
    int columns() const;
    int rowCount() const;
    // The card of a car, when it has been built.
    CarCard *card(const QString &carId) const { return m_cards.value(carId); }
    QList<CarCard *> builtCards() const { return m_cards.values(); }
    // Cards rebuilt inside by the last setCars.
    int lastRebuilt() const { return m_rebuilt; }
    // The rectangle of a row, in the grid's coordinates.
    QRect rowRect(int row) const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void place();
    void placeRows();
    CarCard *cardFor(const Car &car);
    // A row's height from its cards' measured heights, else the estimate.
    int knownRowHeight(int row, int cols) const;

    KavloStore *m_store;
    QScrollArea *m_scroll;
    QList<Shared<Car>> m_cars;
    qint64 m_alertDays = 30;
    QHash<QString, CarCard *> m_cards;
    QHash<QString, quint64> m_cardRevision; // store revision each card was last refreshed at
    QHash<QString, int> m_cardHeights; // measured at the current width
    int m_estimate = 470;
    int m_rebuilt = 0;
    bool m_placing = false;
    bool m_placeAgain = false;
};

// Shows one of its widgets. Unlike a stacked widget the hidden ones take no part in its
// layout, so measuring the page does not lay out the texts of empty states it is not showing.
class OneShown : public QWidget {
public:
    explicit OneShown(QWidget *parent = nullptr);
    void addWidget(QWidget *w);
    void setCurrentWidget(QWidget *w);
    QWidget *currentWidget() const { return m_current; }

private:
    QVBoxLayout *m_layout;
    QList<QWidget *> m_widgets;
    QWidget *m_current = nullptr;
};

// The second view: every car as a card, searched by plate, make, model or colour and
// filtered by the state of its documents.
class FleetPage : public QWidget {
    Q_OBJECT
public:
    explicit FleetPage(QWidget *parent = nullptr);

    QString query() const { return m_query; }
    QString filter() const { return m_filter; }
    void setFilter(const QString &key);
    SearchField *searchField() const { return m_search; }
    FleetGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The chips as shown, in order; each has the property "filterKey".
    QList<QWidget *> chips() const { return m_chips; }
    // The state shown below the top row: "empty", "noMatchFilter", "noMatchSearch" or "grid".
    QString shownState() const;
    // Runs the refresh that changed() asked for now (tests, benchmarks).
    void refreshNow();

protected:
    void showEvent(QShowEvent *) override;

private:
    void scheduleRefresh();
    void refresh();
    KavloStore *store() const;
    void updateChips(const FleetModel &model, qint64 alertDays);

    QString m_query;
    QString m_filter;
    bool m_refreshPending = false;
    bool m_connected = false;
    struct IndexKey {
        quint64 cars;
        qint64 alertDays;
        QDate day;
        bool operator==(const IndexKey &) const = default;
    };
    FleetIndex m_index;
    std::optional<IndexKey> m_indexKey;
    bool m_dataChanged = true;
    SearchField *m_search;
    OneShown *m_body;
    QWidget *m_main;
    QWidget *m_chipRow;
    FlowLayout *m_chipFlow;
    QList<QWidget *> m_chips;
    OneShown *m_results;
    QScrollArea *m_scroll;
    FleetGrid *m_grid = nullptr;
    QWidget *m_noFilterMatch;
    QWidget *m_noSearchMatch;
    QWidget *m_empty;
};

} // namespace kavlo
