/*
 * Declares the page that joins key figures, period navigation, search and the day chart over one
 * store. Its state is the period (start and length), the query and several caches, each stored
 * beside the key it was computed for. The setters change that state and refresh at once. The
 * widget accessors expose parts for inspection, and the two counters record how often the page
 * refreshed and scrolled to today.
 */
#pragma once

#include "features/calendar/calendar_figures.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class GanttView;
class KavloCard;
class KavloStore;
class KpiGrid;
class SearchField;
class SegmentToggle;
class TextLine;

// The home view: the day's key figures and the cars by day, from which rentals are opened.
class CalendarPage : public QWidget {
    Q_OBJECT
public:
    explicit CalendarPage(std::function<void()> onAlerts, QWidget *parent = nullptr);

    // Empty until the first refresh with cars or the first move of the period.
    std::optional<QDateTime> rangeStart() const { return m_rangeStart; }
    int days() const { return m_days; }
    QString query() const { return m_query; }
    double dayWidth() const { return m_dayWidth; }

    void setDays(int days);
    void shift(int n);
    void previousPeriod();
    void nextPeriod();
    void today();
    void setQuery(const QString &query);
    // The next refresh recomputes everything, as after a change of the data (benchmarks).
    void forgetDerived()
    {
        // An empty optional matches no key, so the next comparison fails and the bars and the
        // figures' rentals are gathered again.
        m_barsKey.reset();
        m_figureRevision.reset();
    }

    // The grid is replaced when its look changes, so the pointer should be fetched again rather
    // than kept.
    KpiGrid *kpiGrid() const { return m_kpis; }
    KavloCard *chartCard() const { return m_card; }
    GanttView *chart() const { return m_chart; }
    QWidget *emptyState() const { return m_empty; }
    QPushButton *addCarButton() const { return m_addCar; }
    QLabel *noMatchLine() const { return m_noMatch; }
    TextLine *periodLine() const { return m_period; }
    SearchField *searchField() const { return m_search; }
    // Replaced after each accepted setDays(), one turn later.
    SegmentToggle *spanToggle() const { return m_toggle; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *navGroup() const { return m_nav; }
    int refreshCount() const { return m_refreshes; }
    int scrollToTodayCount() const { return m_scrollsToToday; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void scheduleRefresh();
    void refresh();
    void refreshFigures(const QDateTime &now);
    void refreshChart(const QDateTime &now);
    void rebuildToggle();
    void scrollToToday();
    void openFreeDay(const QString &carId, int day);
    void openCar(const QString &carId);
    void openRental(const QString &rentalId);
    QWidget *buildToolbar();
    QWidget *buildLegend();
    bool compact() const;

    KavloStore *m_store;
    std::function<void()> m_onAlerts;
    std::optional<QDateTime> m_rangeStart;
    int m_days = 30;
    QString m_query;
    // Holds this value until a chart with at least one car has been measured.
    double m_dayWidth = 46;
    bool m_scrolled = false;
    bool m_pending = false;
    int m_refreshes = 0;
    int m_scrollsToToday = 0;

    // Whatever barsByCar() depends on belongs in here; an input left out would keep outdated bars
    // on screen.
    struct BarsKey {
        quint64 rentals = 0; // the rentals' version
        QDateTime rangeStart;
        int days = 0;
        bool operator==(const BarsKey &) const = default;
    };
    std::optional<BarsKey> m_barsKey;
    std::optional<quint64> m_indexVersion; // the rentals' version m_barIndex was built from
    GanttBarIndex m_barIndex;
    // The data revision m_figureRentals was collected at.
    std::optional<quint64> m_figureRevision;
    QList<Shared<Rental>> m_figureRentals;
    // The default key equals a real look only by chance, so refreshFigures() also checks that a
    // grid exists.
    struct TilesKey {
        bool dense = false;
        int columns = 0;
        bool late = false;
        bool docs = false;
        bool operator==(const TilesKey &) const = default;
    };
    TilesKey m_tilesKey;
    // Bars of the period in m_barsKey, for all cars and not just those matching the search.
    QHash<QString, QList<GanttBarItem>> m_bars;

    QScrollArea *m_scroll;
    QVBoxLayout *m_body;
    QWidget *m_kpiSlot;
    KpiGrid *m_kpis = nullptr;
    QWidget *m_cardGap;
    KavloCard *m_card;
    QWidget *m_toolbar;
    TextLine *m_period;
    SearchField *m_search;
    QWidget *m_searchBox;
    QWidget *m_nav;
    QWidget *m_controls;
    SegmentToggle *m_toggle = nullptr;
    GanttView *m_chart;
    QLabel *m_noMatch;
    QWidget *m_emptyGap;
    QWidget *m_empty;
    QPushButton *m_addCar;
};

} // namespace kavlo
