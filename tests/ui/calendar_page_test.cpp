/*
 * Drives the calendar page and its Gantt chart through real widgets, with a store behind them that
 * talks to a test backend. Most tests build a CalendarWorld, call reset() to put cars and rentals
 * into the backend, then open() to show the page, and then tap, type or resize and read back
 * rectangles, texts and counters. The fixture's clock stands at 20 May 2025 noon, so the expected
 * dates and positions are fixed numbers. A second class signs in twice to one seeded company and
 * checks that a rental saved through one store reaches the chart of the other. Page work often
 * waits for the event loop, so many checks retry, while those about timing count refreshes or read
 * the widgets after chosen event passes.
 */
#include "support/kavlo_test.h"

#include "support/fake_clock.h"
#include "support/fake_page_services.h"
#include "support/supa_world.h"

#include "core/format.h"
#include "features/calendar/calendar_page.h"
#include "features/calendar/gantt_view.h"

#include <QPointer>
#include "features/fleet/car_form.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form_p.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kavlo_card.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/search_field.h"
#include "widgets/segment_toggle.h"
#include "widgets/text_line.h"
#include "widgets/wrapped_text_line.h"

#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace kavlo;

namespace {

// Milliseconds. Passed to waits for a dialog's form or another client's change, which may take
// longer than the five seconds a plain QTRY check allows.
const int kWait = 20000;

// Local time, midnight when the hour is left out, so at(2025, 5, 18) equals the first instant of a
// day column.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Leaves companyId empty; reset() or the test has to fill it in before the car is saved.
Car car(const QString &plate, const QString &model, const QString &status = QStringLiteral("aktiv"))
{
    return Car{.plate = plate, .make = QStringLiteral("Toyota"), .model = model, .status = status, .rate = 35};
}

// carId takes the car's index in the sorted fleet as text, such as "0", and reset() swaps it for
// the real id. Total and days are fixed at 105 and 3, which is three days at the rate of 35 that
// car() sets, whatever start and end say.
Rental booking(const QString &name, const QString &carId, QDateTime start, QDateTime end,
               const QString &status = QStringLiteral("rezervuar"))
{
    Rental r{.carId = carId, .status = status, .start = std::move(start), .end = std::move(end)};
    r.client->name = name;
    r.total = 105;
    r.days = 3;
    return r;
}

// Company A on a private backend, its store on a clock the test sets, and the calendar in a
// window with fakes for every platform seam.
struct CalendarWorld {
    // Members are built from the top down and destroyed from the bottom up. The store needs the
    // backend and the clock before it, and the window, which holds a raw store pointer, has to go
    // before the store does.
    test::SupaWorld world;
    QString error = world.error;
    test::FakeClock clock{at(2025, 5, 20, 12, 0)};
    // When the backend did not come up this stays empty and store is null, so ok() must be checked
    // before anything else is used.
    test::SignedInStore signedIn =
        world.ok() ? world.signedInStore(test::kOwnerA, true, std::chrono::milliseconds(50), clock)
                   : test::SignedInStore{};
    KavloStore *store = signedIn.store.get();
    test::ScopedFakePageServices fakes;
    std::unique_ptr<test::StoreWindow> window;
    CalendarPage *page = nullptr;
    int alerts = 0;

    bool ok() const { return error.isEmpty(); }
    QString sql(const QString &text) { return world.backend.db().scalar(test::CompanyWorld::expand(text), {}); }

    // Replaces the company's data. Works before open() as well as on an open page, which then
    // follows the store's changes. Car indexes used by the rentals refer to the fleet as sorted
    // after the cars are saved, not to the order of the list passed in.
    void reset(const QList<Car> &cars, const QList<Rental> &rentals = {})
    {
        // Rentals refer to cars by id, so they are deleted before the cars.
        sql("delete from public.expenses where company_id = '{companyA}'");
        sql("delete from public.rentals where company_id = '{companyA}'");
        sql("delete from public.cars where company_id = '{companyA}'");
        // The deletes go straight to the database, past the store, so without this reload it would
        // still hold the old cars and rentals.
        test::await(store->reload());
        for (Car c : cars) {
            c.companyId = store->companyId();
            test::await(store->saveCar(c, true));
        }
        for (Rental r : rentals) {
            r.companyId = store->companyId();
            // The index becomes an id here, once the cars exist. Text that is no number converts
            // to 0 and so picks the first car.
            r.carId = carId(r.carId.toInt());
            // Asked for inside the loop, after the previous save has been awaited, so the store
            // can take that rental into account.
            r.contractNo = store->nextContractNo();
            test::await(store->saveRental(r, true));
        }
    }
    // Gives an empty string for an index past the end of the fleet.
    QString carId(int index) const
    {
        const QList<Shared<Car>> cars = store->carsSorted();
        return index < cars.size() ? cars[index]->id : QString();
    }
    // Finds a rental by its client's name, and the first match wins, so a test needs distinct
    // names for the rentals it looks up. Without a match the id is empty.
    QString rentalId(const QString &client) const
    {
        for (const Rental &r : store->rentals().values())
            if (r.client->name == client)
                return r.id;
        return {};
    }
    // Call after reset(), so that the page is built over the data the test wants. The alert
    // callback only counts its calls.
    void open(QSize size = QSize(1280, 900))
    {
        window = std::make_unique<test::StoreWindow>(store, size);
        page = window->add(new CalendarPage([this] { ++alerts; }, window.get()));
        window->show();
        // Focus and key handling depend on an active window, but the result of the wait below is
        // dropped, so a platform that never activates windows does not fail here.
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
        QCoreApplication::processEvents();
    }
    GanttView *chart() const { return page->chart(); }
    // The dialog lying uppermost over the page, null while none is open; tests wait on both
    // states.
    HostedDialog *top() const { return DialogHost::of(page)->topDialog(); }
    // The middle of a day's column in a car's row, in the chart's viewport.
    QPoint dayPoint(int row, int day) const
    {
        // With the scroll bar at 0, day 4 lies 4.5 day widths right of the label column.
        const GanttView::Content &c = chart()->content();
        const double x = c.labelWidth + (day + 0.5) * c.dayWidth - chart()->horizontalScrollBar()->value();
        // Rows start at 82 and are 66 high, so row 1 gives 82 + 66 + 5 = 153. The offset of 5
        // stays above the bars, which begin 11 below the row's top, so a tap here meets the track
        // even on a rented day.
        const double y = 82 + row * 66 + 5 - chart()->verticalScrollBar()->value();
        return QPoint(int(x), int(y));
    }
    void tap(const QPoint &p) const { QTest::mouseClick(chart()->viewport(), Qt::LeftButton, {}, p); }
};

// A macro because QVERIFY2 returns from the function it stands in: a helper function would return
// only from itself and the test would run on with a null store. It expands to two statements, so
// it needs a place where both can stand.
#define CALENDAR_WORLD(name)                                                                               \
    CalendarWorld name;                                                                                    \
    QVERIFY2(name.ok(), qPrintable(name.error))

// Every text a dialog shows, one per line.
QString shownTexts(QWidget *w)
{
    // Labels come first, then text lines, so the order is not that on screen. findChildren also
    // returns hidden widgets, so a hit proves the text is present, not that it can be seen.
    QStringList out;
    for (const QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    for (const TextLine *t : w->findChildren<TextLine *>())
        out << t->text();
    return out.join(QLatin1Char('\n'));
}

// Where the window on screen differs from a fresh picture of it: what a repaint missed.
QRect staleScreenPixels(QWidget *window)
{
    // grab() renders the widgets anew, while grabWindow() below reads what the screen holds. Both
    // become 32-bit RGB so that each pixel can be compared as one QRgb.
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown =
        window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes cannot be compared pixel by pixel, so the whole window counts as
    // stale.
    if (fresh.size() != shown.size())
        return QRect(QPoint(0, 0), fresh.size());
    // Grows into the box around the differing pixels: differences at (3, 4) and (10, 6) give a
    // rectangle at (3, 4), 8 wide and 3 high. It stays null when the pictures match, which is what
    // callers compare with.
    QRect stale;
    for (int y = 0; y < fresh.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(fresh.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < fresh.width(); ++x)
            if (a[x] != b[x])
                stale |= QRect(x, y, 1, 1);
    }
    return stale;
}

// Looks the tile up by object name in the current grid at each call, since the page replaces its
// grid when the width asks for other columns. The name must belong to a tile, as the result is
// used without a null check.
QString tileValue(CalendarPage *page, const char *name)
{
    return page->kpiGrid()->findChild<KpiTile *>(name)->valueLine()->text();
}

} // namespace

class CalendarPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // The key figures' longest label takes two lines instead of an ellipsis.
    void docs_tile_label_wraps_to_two_lines_data()
    {
        // Qt Test pairs this function with the test by the _data suffix and runs the test once per
        // row.
        QTest::addColumn<int>("width");
        QTest::newRow("1280") << 1280;
        QTest::newRow("600") << 600;
    }
    void docs_tile_label_wraps_to_two_lines()
    {
        QFETCH(int, width);
        CALENDAR_WORLD(w);
        w.reset({});
        w.open(QSize(width, 900));
        auto *tile = w.page->kpiGrid()->findChild<KpiTile *>("kpiDocs");
        auto *label = qobject_cast<WrappedTextLine *>(tile->labelLine());
        QVERIFY(label);
        // The label has no width until the layout has run, and the wrapping below is computed from
        // that width.
        QTRY_VERIFY(label->width() > 0);
        const QStringList lines = label->wrappedLines(label->width());
        QCOMPARE(lines.size(), 2);
        // Joining the two lines has to give back the full label, which shows that no word was
        // dropped or shortened.
        QCOMPARE(lines.join(' '), QString("Dokumente afër skadimit"));
        QVERIFY(label->height() >= 2 * int(label->style().linePixels()));
        // The label's rectangle is moved into the tile's coordinates first, as its own geometry is
        // relative to its direct parent.
        QVERIFY(QRect(QPoint(0, 0), tile->size())
                    .contains(QRect(label->mapTo(tile, QPoint(0, 0)), label->size())));
        // The figure below keeps its line.
        QVERIFY(tile->valueLine()->geometry().top() >= label->geometry().bottom());
    }

    void without_cars_the_tiles_and_the_invitation_show_until_the_first_car()
    {
        CALENDAR_WORLD(w);
        w.reset({});
        w.open();
        QCOMPARE(w.page->kpiGrid()->tiles().size(), 6);
        QCOMPARE(tileValue(w.page, "kpiFree"), QString("0"));
        QVERIFY(w.page->emptyState()->isVisible());
        QVERIFY(!w.page->chartCard()->isVisible());
        // With no cars there is no timeline to place, so the range start is unset and the one
        // scroll to today is still to come.
        QCOMPARE(w.page->scrollToTodayCount(), 0);
        QVERIFY(!w.page->rangeStart());

        Car first = car("AA111BB", "Yaris");
        first.companyId = w.store->companyId();
        test::await(w.store->saveCar(first, true));
        QTRY_VERIFY(w.page->chartCard()->isVisible());
        QVERIFY(!w.page->emptyState()->isVisible());
        QCOMPARE(w.page->scrollToTodayCount(), 1);
        // Today, 20 May, less two days. Thirty days from 18 May are 14 in May and 16 in June,
        // hence the 16 June in the period line.
        QCOMPARE(*w.page->rangeStart(), at(2025, 5, 18));
        QCOMPARE(w.page->periodLine()->text(), QString("18 maj – 16 qershor 2025"));
        QCOMPARE(tileValue(w.page, "kpiFree"), QString("1"));
        QCOMPARE(w.chart()->captionText(), QString("1 makina"));

        // Later changes rebuild without scrolling again.
        Car second = car("AA222BB", "Corolla");
        second.companyId = w.store->companyId();
        test::await(w.store->saveCar(second, true));
        // Waiting for the second row proves the rebuild has happened, so the unchanged scroll
        // count after it means something.
        QTRY_COMPARE(w.chart()->content().cars.size(), 2);
        QCOMPARE(w.page->scrollToTodayCount(), 1);
    }

    // The tiles built again for the page's width leave no shadow of the ones they replaced
    // on screen, above the invitation.
    void the_screen_keeps_no_shadow_of_replaced_tiles()
    {
        CALENDAR_WORLD(w);
        w.reset({});
        w.open(QSize(1280, 800));
        QTRY_VERIFY(w.page->emptyState()->isVisible());
        // The replaced grid may outlive the switch for a while. Waiting until one grid is left,
        // with six columns, puts the comparison after the rebuild.
        QTRY_VERIFY(w.page->findChildren<KpiGrid *>().size() == 1 && w.page->kpiGrid()->columnCount() == 6);
        QTRY_COMPARE(staleScreenPixels(w.window.get()), QRect());
    }

    // A width that needs another row of figures shows the new row, and only it, in the same
    // turn as the refresh that made it: the paint that follows shows no old or empty row.
    void figures_rebuilt_for_a_new_width_show_in_the_same_turn_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("compact to wide") << 600 << 1280;
        QTest::newRow("wide to compact") << 1280 << 600;
        QTest::newRow("six to three columns") << 1280 << 900;
    }
    void figures_rebuilt_for_a_new_width_show_in_the_same_turn()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris")});
        w.open(QSize(from, 900));
        // Lets the page settle at the first width, so that the refresh counted below comes from
        // the resize and not from opening.
        QTRY_VERIFY(w.page->findChildren<KpiGrid *>().size() == 1 &&
                    w.page->kpiGrid()->columnCount() == calendarKpiColumns(w.page->width()));
        // A QPointer turns null when its grid is deleted, so the last check holds whether the old
        // grid is gone or just hidden.
        const QPointer<KpiGrid> old = w.page->kpiGrid();
        const int before = w.page->refreshCount();
        w.window->resize(to, 900);
        QVERIFY(w.page->width() != from);
        // Passes over the events posted so far, up to the refresh; never what it posts itself.
        while (w.page->refreshCount() == before)
            QCoreApplication::processEvents();
        // Plain checks from here on, without retries or another event pass: a grid shown one turn
        // late has to fail.
        QVERIFY(w.page->kpiGrid() != old);
        QCOMPARE(w.page->kpiGrid()->columnCount(), calendarKpiColumns(w.page->width()));
        QVERIFY(w.page->kpiGrid()->isVisible());
        QVERIFY(old.isNull() || !old->isVisible());
    }

    // Made before its window gives it a size, as the shell makes it at sign-in, the page is
    // laid out for the size it is shown at by its first paint: nothing moves once the loop runs.
    void the_first_frame_is_laid_out_for_the_size_shown()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris"), car("AA222BB", "Golf")});
        // Does not use open(), which runs the event loop. The first layout has to be read between
        // show() and the first pass.
        w.window = std::make_unique<test::StoreWindow>(w.store, QSize(1280, 900));
        w.page = w.window->add(new CalendarPage([] {}, w.window.get()));
        // Rectangles of the visible descendants in page coordinates. Comparing two such lists also
        // catches a widget that appears or disappears, not just one that moves.
        const auto shown = [&] {
            QList<QRect> out;
            for (const QWidget *c : w.page->findChildren<QWidget *>())
                if (c->isVisible())
                    out << QRect(c->mapTo(w.page, QPoint()), c->size());
            return out;
        };
        w.window->show();
        const QList<QRect> first = shown();
        QVERIFY(!first.isEmpty());
        // Several passes, because work done in one pass may post events that are delivered in the
        // next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(shown(), first);
    }

    void one_turn_of_notifications_makes_one_refresh()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris")});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible());
        const int before = w.page->refreshCount();
        // Five notifications without a return to the event loop between them must fold into the
        // one refresh that the next pass runs.
        for (int i = 0; i < 5; ++i)
            emit w.store->changed();
        QCoreApplication::processEvents();
        QCOMPARE(w.page->refreshCount(), before + 1);
    }

    void a_free_day_opens_a_new_rental_for_that_car_and_day()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris"), car("AA222BB", "Corolla")});
        w.open();
        // Tap positions come from the chart's geometry, so the viewport needs its real width
        // before dayPoint() is asked.
        QTRY_VERIFY(w.chart()->isVisible() && w.chart()->viewport()->width() > 300);
        w.tap(w.dayPoint(1, 4));
        QTRY_VERIFY_WITH_TIMEOUT(w.top() && w.top()->findChild<RentalForm *>(), kWait);
        auto *form = w.top()->findChild<RentalForm *>();
        QCOMPARE(form->carId(), w.carId(1));
        // Day 4 counted from 18 May is 22 May. The tap lands mid-column, which would be noon on
        // the time scale, yet the form starts at 10:00: only the day is taken from the tap.
        QCOMPARE(form->start(), at(2025, 5, 22, 10, 0));
    }

    void a_label_opens_its_car_whatever_its_status_and_the_empty_fleet_a_new_one()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris"), car("AA222BB", "Corolla", "mirembajtje")});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible() && w.chart()->viewport()->width() > 300);
        // Row 1 holds the car in maintenance, to show that its status does not stop the label from
        // opening it.
        w.tap(w.chart()->labelRect(1).center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(w.top() && w.top()->findChild<CarForm *>(), kWait);
        auto *form = w.top()->findChild<CarForm *>();
        QVERIFY(!form->isNew());
        QCOMPARE(form->values().plate, QString("AA222BB"));
        // The first dialog must be gone before the next step, or top() would find the old form
        // again.
        form->cancel();
        QTRY_VERIFY(!w.top());

        // Empties the fleet under the open page, which has to go back to the invitation by itself.
        w.reset({});
        QTRY_VERIFY(w.page->emptyState()->isVisible());
        w.page->addCarButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.top() && w.top()->findChild<CarForm *>(), kWait);
        QVERIFY(w.top()->findChild<CarForm *>()->isNew());
    }

    void a_maintenance_track_ignores_free_taps_and_keeps_the_arrow()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris", "mirembajtje")},
                {booking("Ardit", "0", at(2025, 5, 19, 10), at(2025, 5, 21, 10), "aktiv")});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible() && w.chart()->viewport()->width() > 300);
        // Day 8 is 26 May, well past the rental that ends on 21 May, so this point is bare track.
        const QPoint free = w.dayPoint(0, 8);
        // The point is still recognised as track; it is the car's status that makes the tap do
        // nothing and leaves the arrow cursor.
        QCOMPARE(w.chart()->hitAt(free).kind, GanttView::Hit::Track);
        w.tap(free);
        QCoreApplication::processEvents();
        QVERIFY(!w.top());
        QTest::mouseMove(w.chart()->viewport(), free);
        QCOMPARE(w.chart()->viewport()->cursor().shape(), Qt::ArrowCursor);
        const QRectF bar = *w.chart()->barRect(w.rentalId("Ardit"));
        QTest::mouseMove(w.chart()->viewport(), bar.center().toPoint());
        QCOMPARE(w.chart()->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(w.chart()->hitAt(bar.center()).rentalId, w.rentalId("Ardit"));
        // x = 20 lies in the label column, and 30 below the first row's top is near the middle of
        // its 66.
        QCOMPARE(w.chart()->hitAt(QPointF(20, 82 + 30)).kind, GanttView::Hit::Label);
        // Its bars still open their rentals.
        w.tap(bar.center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(w.top() && w.top()->findChild<RentalDetail *>(), kWait);
        QVERIFY(shownTexts(w.top()).contains("Ardit"));
    }

    // A double booking saved on purpose must show on the chart: both bars in halves of the
    // track, outlined, while the car's other bars keep the whole track.
    void overlapping_bars_of_a_car_are_both_visible()
    {
        CALENDAR_WORLD(w);
        // Ardit and Besa share the first car from 21 to 23 May. Cara has the same car later on,
        // and Dea has Ardit's dates on the other car, so neither of them overlaps anything.
        w.reset({car("AA111BB", "Yaris"), car("AA222BB", "Corolla")},
                {booking("Ardit", "0", at(2025, 5, 19, 10), at(2025, 5, 23, 10), "aktiv"),
                 booking("Besa", "0", at(2025, 5, 21, 10), at(2025, 5, 25, 10)),
                 booking("Cara", "0", at(2025, 5, 27, 10), at(2025, 5, 29, 10)),
                 booking("Dea", "1", at(2025, 5, 19, 10), at(2025, 5, 23, 10), "aktiv")});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible() && w.chart()->viewport()->width() > 300);
        // Top of the first row in viewport coordinates. A bar with the track to itself starts 11
        // below its row's top and is 44 high, leaving 11 under it: 11 + 44 + 11 = 66.
        const double row0 = 82 - w.chart()->verticalScrollBar()->value();
        // barRect() is empty for a rental without a bar, so dereferencing it relies on the rental
        // being drawn.
        const QRectF ardit = *w.chart()->barRect(w.rentalId("Ardit"));
        const QRectF besa = *w.chart()->barRect(w.rentalId("Besa"));
        QVERIFY(ardit.bottom() < besa.top());
        QVERIFY(ardit.top() >= row0 && besa.bottom() < row0 + 66);
        QCOMPARE(w.chart()->barRect(w.rentalId("Cara"))->top(), row0 + 11);
        QCOMPARE(w.chart()->barRect(w.rentalId("Cara"))->height(), 44.0);
        QCOMPARE(w.chart()->barRect(w.rentalId("Dea"))->top(), row0 + 66 + 11);
        QCOMPARE(w.chart()->barRect(w.rentalId("Dea"))->height(), 44.0);
        // Where they overlap in time, each is still found and painted where it lies.
        const double overlapX = (besa.left() + ardit.right()) / 2;
        QCOMPARE(w.chart()->hitAt(QPointF(overlapX, ardit.center().y())).rentalId, w.rentalId("Ardit"));
        QCOMPARE(w.chart()->hitAt(QPointF(overlapX, besa.center().y())).rentalId, w.rentalId("Besa"));
        const QImage shot = w.chart()->viewport()->grab().toImage();
        // Uses viewport coordinates as pixel indexes, which holds at a device pixel ratio of 1.
        const auto colour = [&](double x, double y) { return QColor(shot.pixel(int(x), int(y))); };
        QVERIFY(colour(overlapX, ardit.center().y()).blue() > 150 &&
                colour(overlapX, ardit.center().y()).red() < 120);
        // Four pixels down is past the outline, which is sampled one pixel from the edge further
        // on.
        QCOMPARE(colour(overlapX, besa.top() + 4), QColor(0xFFDDE5FB)); // the booking's own fill
        // The outline in the error colour on the shared bars only.
        QCOMPARE(colour(ardit.center().x(), ardit.top() + 1), QColor(KavloColors::error));
        QCOMPARE(colour(besa.center().x(), besa.bottom() - 1), QColor(KavloColors::error));
        const QRectF cara = *w.chart()->barRect(w.rentalId("Cara"));
        QVERIFY(colour(cara.center().x(), cara.top() + 1) != QColor(KavloColors::error));

        // A pressed bar lightens until the release.
        const QColor before = colour(cara.center().x(), cara.top() + 6);
        // Press and release are sent apart so that a picture can be taken in between; the release
        // completes the click and opens the rental.
        QTest::mousePress(w.chart()->viewport(), Qt::LeftButton, {}, cara.center().toPoint());
        const QColor pressed = QColor(
            w.chart()->viewport()->grab().toImage().pixel(int(cara.center().x()), int(cara.top() + 6)));
        QVERIFY2(pressed.lightness() > before.lightness(), qPrintable(pressed.name() + " " + before.name()));
        QTest::mouseRelease(w.chart()->viewport(), Qt::LeftButton, {}, cara.center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(w.top() && w.top()->findChild<RentalDetail *>(), kWait);
    }

    void bars_sit_on_their_days_with_the_texts_of_their_rental()
    {
        CALENDAR_WORLD(w);
        // With the clock at 20 May noon, the nameless rental is still active past its end of 19
        // May 09:00 and so counts as late. Besa's began before the range, and the cancelled one
        // must get no bar.
        w.reset({car("AA111BB", "Yaris"), car("AA222BB", "Corolla")},
                {booking("Ardit", "0", at(2025, 5, 19, 10), at(2025, 5, 21, 10), "aktiv"),
                 booking("Besa", "1", at(2025, 5, 10, 9), at(2025, 5, 19, 9), "perfunduar"),
                 booking("Cancelled", "1", at(2025, 5, 22, 9), at(2025, 5, 23, 9), "anuluar"),
                 booking("<b>Dritan</b>", "1", at(2025, 5, 25, 9), at(2025, 5, 27, 9)),
                 booking("", "0", at(2025, 5, 14, 9), at(2025, 5, 19, 9), "aktiv")});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible() && w.chart()->viewport()->width() > 300);
        const GanttView::Content &c = w.chart()->content();
        const double D = c.dayWidth;
        const double x0 = c.labelWidth - w.chart()->horizontalScrollBar()->value();
        const QRectF ardit = *w.chart()->barRect(w.rentalId("Ardit"));
        // 19 May 10:00 is 1 + 10/24 days after 18 May, and a bar is inset by 1.5 at either end.
        // With a day width of 40 the left edge is 56.67 + 1.5 = 58.17 past the label column and
        // the two-day bar is 80 - 3 = 77 wide.
        QVERIFY(qAbs(ardit.left() - (x0 + (1 + 10.0 / 24) * D + 1.5)) < 1e-6);
        QVERIFY(qAbs(ardit.width() - (2 * D - 3)) < 1e-6);
        // Cut by the range's start, cancelled: none or clipped.
        QVERIFY(!w.chart()->barRect(w.rentalId("Cancelled")));
        const QRectF besa = *w.chart()->barRect(w.rentalId("Besa"));
        // Begun on 10 May, so the bar is clipped to the first visible day rather than placed at a
        // negative offset.
        QCOMPARE(besa.left(), x0 + 1.5);
        // The angle brackets in the name must come through as plain characters.
        QCOMPARE(w.chart()->barToolTip(w.rentalId("<b>Dritan</b>")),
                 QString("<b>Dritan</b>\n25.05.2025 09:00 – 27.05.2025 09:00\nRezervuar"));
        // A late rental with no name: "Klient" and the late label.
        const QString late = w.chart()->barToolTip(w.rentalId(""));
        QVERIFY2(late.startsWith("Klient\n") && late.endsWith("\nNë vonesë"), qPrintable(late));
        // Both active rentals are on the first car, so this figure counts rentals. The second car
        // has only finished, cancelled and later ones, which leaves it free today.
        QCOMPARE(tileValue(w.page, "kpiRented"), QString("2"));
        QCOMPARE(tileValue(w.page, "kpiLate"), QString("1"));
        QCOMPARE(tileValue(w.page, "kpiFree"), QString("1"));
    }

    void search_period_and_span_survive_refreshes()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris"), car("BB222CC", "Corolla"), car("CC333DD", "Auris")});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible());
        const QDateTime first = *w.page->rangeStart();

        // moveFromFirst is measured from the range start at opening, not from the step before, and
        // the steps build on one another, so their order matters.
        struct Step {
            const char *what;
            std::function<void()> act;
            int moveFromFirst;
        };
        // A period move shifts by half the span: 15 days at 30, 7 at 14 and 30 at 60. Changing the
        // span keeps the first day, so the offsets run 15, 0, 0, 7, 7, 37, 7.
        const QList<Step> steps{
            {"next with 30 days", [&] { w.page->nextPeriod(); }, 15},
            {"previous with 30 days", [&] { w.page->previousPeriod(); }, 0},
            {"14 days keep the first day", [&] { w.page->setDays(14); }, 0},
            {"next with 14 days", [&] { w.page->nextPeriod(); }, 7},
            {"60 days", [&] { w.page->setDays(60); }, 7},
            {"next with 60 days", [&] { w.page->nextPeriod(); }, 37},
            {"previous with 60 days", [&] { w.page->previousPeriod(); }, 7},
        };
        for (const Step &s : steps) {
            s.act();
            QCOMPARE(*w.page->rangeStart(), addDays(first, s.moveFromFirst));
        }
        QCOMPARE(w.page->days(), 60);
        QTRY_COMPARE(w.page->spanToggle()->selectedIndex(), 2);

        // Spaces and lower case are there on purpose: the search has to ignore both, while the
        // field keeps the text as typed through the refresh below.
        QTest::keyClicks(w.page->searchField(), "  corolla ");
        QCOMPARE(w.chart()->content().cars.size(), 1);
        QCOMPARE(w.chart()->captionText(), QString("1 nga 3"));
        // A position other than 0, so that a refresh which reset the scroll would be noticed.
        w.chart()->scrollTimelineTo(200);
        emit w.store->changed();
        QCoreApplication::processEvents();
        QCOMPARE(w.page->searchField()->text(), QString("  corolla "));
        QCOMPARE(w.chart()->horizontalScrollBar()->value(), 200);
        QCOMPARE(*w.page->rangeStart(), addDays(first, 7));

        w.page->searchField()->clear();
        QTest::keyClicks(w.page->searchField(), " xyz ");
        QVERIFY(!w.chart()->isVisible());
        QVERIFY(w.page->noMatchLine()->isVisible());
        QCOMPARE(w.page->noMatchLine()->text(), QString("Asnjë makinë nuk përputhet me «xyz»"));
        QTRY_VERIFY(w.page->kpiGrid()->isVisible());
        QVERIFY(w.page->spanToggle()->isVisible());
        w.page->searchField()->clear();
        QVERIFY(w.chart()->isVisible());

        // "Sot" brings back today less two days and the start of the timeline.
        w.clock.set(at(2025, 5, 23, 8, 0));
        w.page->findChild<QToolButton *>("calendarToday")->click();
        QCOMPARE(*w.page->rangeStart(), at(2025, 5, 21));
        QTRY_COMPARE(w.chart()->horizontalScrollBar()->value(), 0);
        // One scroll from opening and one from this button; the period moves, span changes and
        // refreshes in between added none.
        QCOMPARE(w.page->scrollToTodayCount(), 2);
    }

    void the_first_scroll_puts_the_day_before_yesterday_at_the_left()
    {
        CALENDAR_WORLD(w);
        w.reset({car("AA111BB", "Yaris")});
        w.open(QSize(700, 800));
        QTRY_VERIFY(w.chart()->isVisible());
        // The timeline has to be wider than the narrow window, otherwise the scroll value of 0
        // below would prove nothing.
        QVERIFY(w.chart()->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(w.chart()->horizontalScrollBar()->value(), 0);
        // Column 0 is 18 May, so today, 20 May, is column 2.
        QCOMPARE(w.chart()->todayIndex(), std::optional<int>(2));
    }

    void the_document_tile_opens_the_alerts()
    {
        CALENDAR_WORLD(w);
        Car due = car("AA111BB", "Yaris");
        // Five days after the clock's today. The tile is then compared with the store's own alert
        // count, so the two have to agree.
        due.docs.insert(QStringLiteral("insurance"), QStringLiteral("2025-05-25"));
        w.reset({due});
        w.open();
        QTRY_VERIFY(w.chart()->isVisible());
        auto *tile = w.page->kpiGrid()->findChild<KpiTile *>("kpiDocs");
        QCOMPARE(tile->valueLine()->text(), QString::number(w.store->alertCount()));
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(w.alerts, 1);
    }
};

// The demo company on its own backend.
class CalendarOnDemo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    void every_car_has_its_row_and_a_second_clients_rental_arrives()
    {
        test::SupaWorld demo({"--seed=demo"});
        QVERIFY2(demo.backend.ok(), qPrintable(demo.backend.error()));
        // Builds a client and a store of its own at each call, so the two results share nothing
        // but the backend. The store works through a raw pointer to the client, so both are kept
        // in the one returned object.
        auto signIn = [&demo] {
            test::SignedInStore s;
            s.client = demo.client();
            test::await(s.client->auth()->initialize());
            test::await(s.client->auth()->signInWithPassword("arben.hoxha@shqiponja-rent.example", "Pronari-2026"));
            const AppSession session = test::await(loadSession(s.client.get()));
            s.store = std::make_unique<KavloStore>(session, s.client.get(), demo.config());
            test::await(s.store->load());
            return s;
        };
        test::SignedInStore desk = signIn();
        test::SignedInStore other = signIn();
        test::ScopedFakePageServices fakes;
        // Declared after the stores so that it is destroyed first, as it points into one of them.
        test::StoreWindow window(desk.store.get(), QSize(1280, 900));
        auto *page = window.add(new CalendarPage([] {}, &window));
        window.show();
        QTRY_VERIFY(page->chart()->isVisible());
        GanttView *chart = page->chart();

        const QList<Shared<Car>> cars = desk.store->carsSorted();
        QVERIFY(!cars.isEmpty());
        QCOMPARE(chart->content().cars.size(), cars.size());
        // No fake clock is handed to these stores, so positions are worked out from the page's own
        // first day and not from fixed dates.
        const QDateTime start = *page->rangeStart();
        const double D = chart->content().dayWidth;
        int checked = 0;
        for (int row = 0; row < cars.size(); ++row) {
            for (const Rental &r : desk.store->rentals().values()) {
                if (r.carId != cars[row]->id)
                    continue;
                // Positions are in days from the start of the range: a rental starting at 12:00 on
                // the third day is at 2.5, and one from before the range is negative.
                const double s = ganttPosition(start, r.start);
                const double e = ganttPosition(start, r.end);
                const std::optional<QRectF> rect = chart->barRect(r.id);
                // Cancelled rentals and those outside the visible days must have no bar.
                if (r.status == "anuluar" || !ganttBarShown(s, e, page->days())) {
                    QVERIFY2(!rect, qPrintable(r.id));
                    continue;
                }
                QVERIFY2(rect, qPrintable(r.id));
                const double x0 = chart->content().labelWidth - chart->horizontalScrollBar()->value();
                // A start of -3 is clipped to 0, so the bar begins 1.5 past the label column; a
                // start of 2.5 puts it 2.5 day widths further on.
                QVERIFY(qAbs(rect->left() - (x0 + std::max(s, 0.0) * D + 1.5)) < 1e-6);
                QCOMPARE(chart->hitAt(QPointF(rect->left() + 2, rect->center().y())).carId, cars[row]->id);
                ++checked;
            }
        }
        // Guards against a loop that passes because no rental fell inside the range.
        QVERIFY(checked > 0);

        // The first store has to be subscribed before the second one saves, or the change could go
        // out with nobody listening.
        QTRY_VERIFY(test::storeListening(desk.client.get()));
        // From 09:00 on the day at offset 20 to 09:00 the day after, which falls inside the
        // visible range, so a bar is due once the rental arrives.
        Rental fresh{.companyId = other.store->companyId(), .carId = cars.first()->id,
                     .contractNo = other.store->nextContractNo(),
                     .start = addDays(start, 20).addSecs(9 * 3600), .end = addDays(start, 21).addSecs(9 * 3600)};
        fresh.client->name = QStringLiteral("Nga tjetri");
        const Rental saved = test::await(other.store->saveRental(fresh, true));
        // Nothing reloads the first store here, so the bar can appear only if the change was
        // passed on to it.
        QTRY_VERIFY_WITH_TIMEOUT(chart->barRect(saved.id).has_value(), kWait);
        QCOMPARE(chart->hitAt(chart->barRect(saved.id)->center()).carId, cars.first()->id);
    }
};

// The classes above carry Q_OBJECT in a source file instead of a header, so moc's output has to be
// included here, after their definitions.
KAVLO_TEST(CalendarPageTest)
KAVLO_TEST(CalendarOnDemo)
#include "calendar_page_test.moc"
