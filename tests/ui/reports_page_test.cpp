#include "support/kavlo_test.h"

#include "office_fixture.h"
#include "support/fake_page_services.h"

#include "features/reports/report_blocks.h"
#include "features/reports/reports_page.h"
#include "features/reports/revenue_chart.h"
#include "theme/kavlo_theme.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/f_field.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/panel.h"
#include "widgets/text_line.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

QString kpi(ReportsPage *page, const char *name)
{
    return page->content()->findChild<KpiTile *>(name)->valueLine()->text();
}

QStringList cardTitles(ReportsPage *page)
{
    QStringList out;
    for (Panel *p : page->content()->findChildren<Panel *>("reportCard"))
        out << p->titleLine()->text();
    return out;
}

void settle(ReportsPage *page)
{
    QCoreApplication::processEvents();
    QTRY_VERIFY(page->content());
}

} // namespace

// The reports page over a company store on a real backend.
class ReportsPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    SupaWorld &world() { return *m_world; }

private slots:
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
        world().backend.db().query("delete from rentals where company_id = $1", {SupaWorld::id("companyA")});
        world().backend.db().query("delete from expenses where company_id = $1", {SupaWorld::id("companyA")});
    }
    void cleanupTestCase() { m_world.reset(); }

    void an_empty_period_reads_zero_and_keeps_the_year_sections()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ReportsPage(desk.window.get());
        page->resize(1200, 800);
        page->show();
        settle(page);
        QCOMPARE(page->headerPanel()->titleLine()->text(), QString("Raport i kavlës — mars 2026"));
        QCOMPARE(kpi(page, "kpiRevenue"), QString("0 €"));
        QCOMPARE(kpi(page, "kpiProfit"), QString("0 €"));
        QCOMPARE(kpi(page, "kpiUse"), QString("0,0%"));
        QVERIFY(page->content()->findChild<EmptyState *>("reportEmptyPeriod"));
        QCOMPARE(cardTitles(page), (QStringList{"Sipas muajve, 2026", "Automjet × muaj, 2026"}));
        const QString summary = page->content()->findChild<QLabel *>("reportSummary")->text();
        QVERIFY2(summary.startsWith("mars 2026: 0 qira, mesatarisht 0,0 ditë secila. 31 ditë kalendarike × 2 "
                                    "automjete = 62 ditë të mundshme."),
                 qPrintable(summary));
        auto *chart = page->content()->findChild<RevenueChart *>();
        QCOMPARE(chart->bars().size(), 12);
        QCOMPARE(chart->highlight(), std::optional<int>(2));
    }

    void mode_switches_keep_the_chosen_dates_and_a_gone_car_reads_as_all()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ReportsPage(desk.window.get());
        page->show();
        settle(page);
        page->setMode("periudha");
        page->setPeriod(QDateTime(QDate(2026, 2, 1), QTime(0, 0)), QDateTime(QDate(2026, 2, 10), QTime(0, 0)));
        QTRY_COMPARE(page->periodLabel(), QString("01.02.2026 – 10.02.2026"));
        QTRY_VERIFY(page->fromField()->isVisible());
        QCOMPARE(page->fromField()->text(), QString("01.02.2026"));
        page->setMode("viti");
        QTRY_COMPARE(page->periodLabel(), QString("Viti 2026"));
        QTRY_VERIFY(!page->fromField()->isVisible());
        page->setMode("periudha");
        QTRY_COMPARE(page->periodLabel(), QString("01.02.2026 – 10.02.2026"));
        // "Deri" before "Nga": the span of all data (today alone without data).
        page->setPeriod(QDateTime(QDate(2026, 2, 10), QTime(0, 0)), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
        QTRY_COMPARE(page->periodLabel(), QString("10.03.2026 – 10.03.2026"));

        page->setCar("no-such-car");
        QTRY_COMPARE(page->carField()->value(), QString("all"));
        QCOMPARE(page->derived().report.cars.size(), 2);
    }

    void key_figure_columns_follow_the_width()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1400);
        auto *page = new ReportsPage(desk.window.get());
        page->show();
        // The content is the page less 16 on each side.
        const QList<std::tuple<int, int>> cases{{559, 2}, {560, 3}, {999, 3}, {1000, 6}};
        for (const auto &[inner, columns] : cases) {
            page->resize(inner + 32, 800);
            QCoreApplication::processEvents();
            QTRY_COMPARE(page->content()->findChild<KpiGrid *>("reportKpis")->columnCount(), columns);
        }
    }

    void export_cancel_name_failure_and_file()
    {
        test::ScopedFakePageServices fakes;
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ReportsPage(desk.window.get());
        page->show();
        settle(page);

        fakes.dialogs->nextSavePath = std::nullopt;
        page->exportButton()->click();
        QTRY_COMPARE(fakes.dialogs->suggestedNames.size(), 1);
        QCOMPARE(fakes.dialogs->suggestedNames.last(), QString("Raport-kavlo-mars-2026.csv"));
        QCOMPARE(fakes.dialogs->askedTypes.last().label, QString("CSV (Excel)"));
        QCoreApplication::processEvents();
        QCOMPARE(desk.toast(), QString());

        QTemporaryDir dir;
        const QString path = dir.filePath("raport");
        fakes.dialogs->nextSavePath = path;
        page->exportButton()->click();
        QTRY_COMPARE(desk.toast(), "Raporti u ruajt: " + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBFRaport i kavlës;mars 2026\r\nKompania;"));

        fakes.dialogs->nextSavePath = dir.filePath("missing/folder/raport.csv");
        page->exportButton()->click();
        bool error = false;
        QTRY_VERIFY(desk.toast(&error).startsWith("Eksporti dështoi: "));
        QVERIFY(error);
    }
};

KAVLO_TEST(ReportsPageOnBackend)
#include "reports_page_test.moc"
