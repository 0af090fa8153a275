#pragma once

#include "core/reports.h"
#include "features/reports/report_blocks.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class DropdownField;
class FField;
class KavloStore;
class KpiGrid;
class KpiTile;
class MetersCard;
class Panel;
class ReportTable;
class RevenueChart;
class SegmentToggle;
class StatBox;
struct ReportExport;

// "mars 2025", "Viti 2025", or "05.03.2025 – 31.03.2025" (the range's last day by calendar).
QString reportPeriodLabel(const QString &mode, int year, int month, const ReportPeriod &range);

// What the company earned, spent and how its cars were used in a chosen period.
class ReportsPage : public QWidget {
    Q_OBJECT
public:
    struct Choices {
        QString mode = QStringLiteral("muaji"); // muaji, viti, periudha, gjitha
        int year = 0;
        int month = 1;
        std::optional<QDateTime> from;
        std::optional<QDateTime> to;
        QString carId = QStringLiteral("all");
        QString heatMetric = QStringLiteral("dite"); // dite, rev, exp
        bool allClients = false;
        bool operator==(const Choices &) const = default;
    };

    // Everything the sections show, computed once per data revision, day and choices.
    struct Derived {
        ReportPeriod range;
        ReportResult report;
        ClientReport clients;
        QList<int> years;
        int shownYear = 0;
        YearMatrix matrix;
        QList<RepMonth> months;
        // The heat map's texts for the metric and currency shown as the year's figures were
        // made, made with them; empty for a year kept from before.
        ReportTableData heat;
        QString heatMetric;
        QString heatCurrency;
        QList<RepYear> yearTotals;
        ReportTable *yearsTable = nullptr;
        QLabel *yearsNote = nullptr;
        QString label;
        // Changes whenever matrix and months are computed again.
        quint64 yearGeneration = 0;
    };

    explicit ReportsPage(QWidget *parent = nullptr);

    const Choices &choices() const { return m_choices; }
    void setMode(const QString &mode);
    void setYear(int year);
    void setMonth(int month);
    void setPeriod(std::optional<QDateTime> from, std::optional<QDateTime> to);
    void setCar(const QString &carId);
    void setHeatMetric(const QString &metric);
    void setAllClients(bool all);

    const Derived &derived();
    QString periodLabel() { return derived().label; }
    ReportExport exportData();

    Panel *headerPanel() const { return m_header; }
    DropdownField *monthField() const { return m_month; }
    DropdownField *yearField() const { return m_year; }
    DropdownField *carField() const { return m_car; }
    FField *fromField() const { return m_from; }
    FField *toField() const { return m_to; }
    QPushButton *exportButton() const { return m_export; }
    QWidget *content() const { return m_content; }
    QScrollArea *scrollArea() const { return m_scroll; }
    int refreshCount() const { return m_refreshes; }
    int computeCount() const { return m_computes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *) override;

private:
    struct Key {
        quint64 revision = 0;
        QDate today;
        QString mode;
        int year = 0;
        int month = 0;
        std::optional<QDateTime> from;
        std::optional<QDateTime> to;
        QString carId;
        bool operator==(const Key &) const = default;
    };
    struct Layout {
        int columns = 2;
        bool dense = true;
        int statColumns = 2;
        bool statCompact = true;
        bool operator==(const Layout &) const = default;
    };

    void storeChanged();
    void scheduleRefresh();
    void refresh();
    void refreshHeader();
    void makeSections();
    void fillSections();
    void fillYearSections(const Derived &d, const QString &currency, const QDateTime &now);
    QString effectiveCar() const;
    Layout layoutFor(int width) const;
    static QCoro::Task<> pickDay(QPointer<ReportsPage> self, bool from);

    KavloStore *m_store;
    Choices m_choices;
    std::optional<Key> m_key;
    ReportBasis m_basis;
    ClientBasis m_clientBasis;
    Derived m_derived;
    // The figures of the last choices before these, for a switch back to them.
    std::vector<std::pair<Key, Derived>> m_recent;
    // The years with figures follow the data and the day alone.
    std::optional<std::pair<quint64, QDate>> m_yearsOf;
    quint64 m_generations = 0;
    struct KeptYear {
        quint64 revision = 0;
        QString carId;
        int year = 0;
        YearMatrix matrix;
        QList<RepMonth> months;
        quint64 generation = 0;
    };
    std::vector<KeptYear> m_years;
    // What a year section shows besides its year's figures.
    struct YearKey {
        quint64 generation = 0;
        QString currency;
        std::optional<int> highlight;
        QString metric;
        bool operator==(const YearKey &) const = default;
    };
    // The content's widgets, made once per layout: a refresh gives them the new values, and a
    // section that comes and goes has a place that holds its widgets only while it shows.
    struct Sections {
        Layout layout;
        QVBoxLayout *column = nullptr;
        int kpisAt = 0;
        KpiGrid *kpis = nullptr;
        QList<KpiTile *> tiles;
        QLabel *sentence = nullptr;
        QWidget *emptyPeriod = nullptr;
        QWidget *cars = nullptr;
        MetersCard *use = nullptr;
        MetersCard *earned = nullptr;
        ReportTable *carsTable = nullptr;
        QWidget *categories = nullptr;
        ReportTable *categoryTable = nullptr;
        QWidget *month = nullptr;
        YearKey monthKey;
        Panel *monthCard = nullptr;
        RevenueChart *chart = nullptr;
        ReportTable *monthTable = nullptr;
        QWidget *heat = nullptr;
        YearKey heatKey;
        QList<std::pair<YearKey, ReportTableData>> heatKept;
        Panel *heatCard = nullptr;
        SegmentToggle *heatToggle = nullptr;
        ReportTable *heatTable = nullptr;
        QWidget *years = nullptr;
        QList<RepYear> yearTotals;
        ReportTable *yearsTable = nullptr;
        QLabel *yearsNote = nullptr;
        QString yearsCurrency;
        int thisYear = 0;
        QWidget *clients = nullptr;
        QList<StatBox *> stats;
        ReportTable *topTable = nullptr;
        QLabel *repeatNote = nullptr;
        QHBoxLayout *footRow = nullptr;
        QPushButton *more = nullptr;
        QWidget *nationalities = nullptr;
        ReportTable *nationalityTable = nullptr;
    };
    Sections m_sections;
    std::optional<quint64> m_carsVersion;
    Layout m_layout;
    bool m_pending = false;
    bool m_dirty = false;
    int m_refreshes = 0;
    int m_computes = 0;

    QScrollArea *m_scroll;
    QVBoxLayout *m_body;
    QWidget *m_emptyFleet;
    Panel *m_header;
    QWidget *m_controls;
    QWidget *m_toggleSlot;
    SegmentToggle *m_toggle = nullptr;
    DropdownField *m_month;
    DropdownField *m_year;
    DropdownField *m_car;
    FField *m_from;
    FField *m_to;
    QPushButton *m_export;
    QWidget *m_content = nullptr;
};

} // namespace kavlo
