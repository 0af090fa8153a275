/*
 * Runs a real AppShell against CountingStore objects that a test factory hands to it, so loading,
 * failure, layouts, sign-out and the update banner can be checked without a server. The shell
 * starts a load and the test ends it with finish(), whose changed() signal moves the shell on to
 * its next mode. A shared Made record keeps one slot per store in creation order, so counts can
 * still be read after a store is gone. Most tests follow one order: make the record, build the
 * shell, give it a size, end the load, then act and compare. The banner tests put a Messenger on
 * the window and read the opened links back from a fake launcher.
 */
#include "support/kavlo_test.h"

#include "theme/kavlo_theme.h"

#include "core/kavlo_scope.h"
#include "features/shell/account_menu.h"
#include "features/shell/app_shell.h"
#include "features/shell/more_sheet.h"
#include "features/shell/page_header.h"
#include "features/shell/sidebar.h"
#include "features/shell/update_banner.h"
#include "support/fake_url_launcher.h"
#include "theme/tokens.h"
#include "widgets/app_bar_title.h"
#include "widgets/kavlo_card.h"
#include "widgets/messenger.h"

#include "widgets/navigation_bar.h"
#include <QPushButton>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

using namespace kavlo;

namespace {
// Declared ahead because the two types refer to each other: the store holds a shared pointer to
// Made, and Made holds pointers to stores. For the same reason load() and dispose() are defined
// further down, where the lists of Made are known.
struct Made;

// A store of one unit test: loads when told, counts what the shell does with it.
class CountingStore : public ShellStore {
public:
    // The slot is this store's index in all three lists of Made. The entries behind it are
    // appended by the factory just after construction, so load() and dispose() must not run from
    // in here: the index would still be out of range.
    CountingStore(AppSession s, std::shared_ptr<Made> made, qsizetype slot)
        : session(std::move(s)), m_made(std::move(made)), m_slot(slot)
    {
    }
    // True once a load has ended, even with an error. Whether it went well is told by errorText()
    // and loadedInFull().
    bool loaded() const override { return m_loaded; }
    QString errorText() const override { return error; }
    bool loadedInFull() const override { return full; }
    const StoreData &data() const override { return store; }
    qint64 alertCount() const override { return alerts; }
    // Empty for a session without a company, as an administrator may have.
    QString brandName() const override
    {
        return session.company() ? session.company()->value(QStringLiteral("name")).toString() : QString();
    }
    void load() override;
    // Counted like a first load, so a store that was loaded once and reloaded once shows 2.
    void reload() override { load(); }
    void dispose() override;

    // Ends the running load.
    void finish(const QString &err = {})
    {
        // The state is set in full before changed() goes out, because directly connected listeners
        // read it during the emit. Calling this without an argument also clears an earlier error.
        m_loaded = true;
        error = err;
        // One success is remembered for good: finish() followed by finish("x") leaves full true
        // with error "x", the state of a failed retry.
        full = full || err.isEmpty();
        emit changed();
    }

    // The session this store was made for, public so that a test can see which company the shell
    // asked for.
    AppSession session;
    StoreData store;
    QString error;
    bool full = false;
    // Setting this notifies no one, so tests set it before finish() and let that signal carry it
    // to the shell.
    qint64 alerts = 0;
    // This count goes away with the store; the one in Made is needed for a store that has been
    // replaced.
    int loads = 0;

private:
    // Shared ownership, so a store disposed late still finds the record to count in.
    std::shared_ptr<Made> m_made;
    qsizetype m_slot;
    bool m_loaded = false;
};

// What the factory made, kept beyond the stores' lives.
struct Made {
    // A QPointer becomes null when its store is deleted, while the entry itself stays. The list's
    // length is therefore the number of stores ever made, not of those alive.
    QList<QPointer<CountingStore>> stores;
    // Indexed by slot, so a store disposed twice shows as 2 there and cannot make up for one that
    // was never disposed.
    QList<int> disposals;
    QList<int> loads;
};

// Only counts. It neither changes the loaded flag nor emits, so the shell stays in its waiting
// state until the test calls finish(), and a test can look at the time in between.
void CountingStore::load()
{
    ++loads;
    ++m_made->loads[m_slot];
}

// Records the call and leaves the object alive; deleting the store is not done here.
void CountingStore::dispose()
{
    ++m_made->disposals[m_slot];
}

// The lambda holds its own share of the record, so the factory stays usable for as long as the
// shell keeps it.
StoreFactory countingFactory(std::shared_ptr<Made> made)
{
    return [made](const AppSession &s) -> ShellStore * {
        // The list's size before the append is the new slot: the first store gets 0, the second 1.
        // The three lists must grow together, or the slot would point at another store's counters.
        auto *store = new CountingStore(s, made, made->stores.size());
        made->stores.append(store);
        made->disposals.append(0);
        made->loads.append(0);
        return store;
    };
}

QJsonObject company(const QString &id, const QString &name)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// The profile's role is "owner" in both cases; administrator rights come from the separate flag.
// The full name matters too, since the greeting test expects the title to end in ", Arta".
AppSession session(bool admin, bool withCompany)
{
    supa::User user;
    user.id = QStringLiteral("u1");
    user.email = QStringLiteral("arta@kavlo.al");
    const QJsonObject profile{{QStringLiteral("role"), QStringLiteral("owner")},
                              {QStringLiteral("full_name"), QStringLiteral("Arta Berisha")}};
    // Left empty without a company, which is different from a company with empty fields.
    std::optional<QJsonObject> own;
    if (withCompany)
        own = company(QStringLiteral("c-own"), QStringLiteral("Auto Rent Tirana"));
    return AppSession(user, profile, own, admin);
}

// The newest store, that is, the one of the company now open. Ask again after openCompany() or
// closeCompany(), because each makes another store. At least one store must exist, and the result
// is null if the newest has been deleted.
CountingStore *last(const Made &m)
{
    return m.stores.last().data();
}

// An update check that has its answer ready: there is nothing to await in it, so the body never
// suspends. The parameter is taken by value and lives in the coroutine's frame, not in the caller.
QCoro::Task<std::optional<UpdateInfo>> published(std::optional<UpdateInfo> info)
{
    co_return info;
}

// Searches the whole tree below the widget, hidden buttons included, and returns the first exact
// match of the label or null.
QPushButton *buttonLabelled(QWidget *in, const QString &text)
{
    for (auto *b : in->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Just an id and no other field, for tests where it matters only that the store holds some car.
Car aCar()
{
    Car c;
    c.id = QStringLiteral("car1");
    return c;
}
} // namespace

// Follows the stores through the shell's life: when one is made, loaded, replaced and disposed,
// and when the pages on top of it are built.
class AppShellLifecycle : public QObject {
    Q_OBJECT
private slots:
    void store_loads_only_with_a_company_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("withCompany");
        QTest::addColumn<int>("loads");
        QTest::addColumn<QString>("mode");
        QTest::newRow("owner") << false << true << 1 << "loading";
        QTest::newRow("administrator with company") << true << true << 1 << "loading";
        QTest::newRow("administrator without company") << true << false << 0 << "nocompany";
    }
    // A store is made in all three cases, even without a company; what differs is whether the
    // shell asks it to load. finish() is not called, so a shell with a company is still in
    // "loading" when compared.
    void store_loads_only_with_a_company()
    {
        QFETCH(bool, admin);
        QFETCH(bool, withCompany);
        auto made = std::make_shared<Made>();
        AppShell shell(session(admin, withCompany), countingFactory(made));
        QCOMPARE(made->stores.size(), 1);
        QTEST(last(*made)->loads, "loads");
        QTEST(shell.mode(), "mode");
        // Compared as QObject pointers because QCOMPARE needs both sides to have the same type.
        QCOMPARE(KavloScope::storeOf(&shell), static_cast<QObject *>(last(*made)));
    }

    // An error takes over the screen unless two things hold together: an earlier load succeeded
    // and there are cars to show. The third row has both and keeps the wide layout; each of the
    // others lacks at least one.
    void failure_page_until_a_full_load_data()
    {
        QTest::addColumn<bool>("fullBefore");
        QTest::addColumn<bool>("withCars");
        QTest::addColumn<QString>("mode");
        QTest::newRow("first load failed, cars in memory") << false << true << "failure";
        QTest::newRow("first load failed, no cars") << false << false << "failure";
        QTest::newRow("retry failed after success, cars") << true << true << "wide";
        QTest::newRow("retry failed after success, no cars") << true << false << "failure";
    }
    void failure_page_until_a_full_load()
    {
        QFETCH(bool, fullBefore);
        QFETCH(bool, withCars);
        auto made = std::make_shared<Made>();
        AppShell shell(session(false, true), countingFactory(made));
        shell.resize(1280, 800);
        CountingStore *store = last(*made);
        // Put in before the load ends, so the shell already finds the car when it is notified.
        if (withCars)
            store->store.cars.put(aCar());
        // A success followed by the failure below leaves loadedInFull() true while the error is
        // set, which stands for a failed retry.
        if (fullBefore)
            store->finish();
        store->finish(QStringLiteral("Nuk ka lidhje me internetin."));
        QTEST(shell.mode(), "mode");
    }

    // After closing, an administrator with an own company lands on view 8 while that company loads
    // again. One without a company is back at view 0 in "nocompany".
    void administrator_opens_and_closes_a_company_data()
    {
        QTest::addColumn<bool>("withCompany");
        QTest::addColumn<int>("indexAfterClose");
        QTest::addColumn<QString>("modeAfterClose");
        QTest::newRow("own company") << true << 8 << "loading";
        QTest::newRow("console alone") << false << 0 << "nocompany";
    }
    void administrator_opens_and_closes_a_company()
    {
        QFETCH(bool, withCompany);
        // Kept outside the inner block so that the disposal counts can be read after the shell is
        // destroyed.
        auto made = std::make_shared<Made>();
        {
            AppShell shell(session(true, withCompany), countingFactory(made));
            shell.resize(1280, 800);
            if (withCompany)
                last(*made)->finish();
            // Moves off view 0 first; otherwise the index of 0 checked after opening could not
            // show that opening resets the view.
            shell.goTo(3);

            shell.openCompany(company(QStringLiteral("c-other"), QStringLiteral("Drive Durrës")));
            // Opening makes a second store whose session carries the other company, and starts its
            // load at once.
            QCOMPARE(made->stores.size(), 2);
            QCOMPARE(last(*made)->session.company()->value("id").toString(), QStringLiteral("c-other"));
            QCOMPARE(last(*made)->loads, 1);
            QCOMPARE(shell.currentIndex(), 0);
            QCOMPARE(shell.mode(), QStringLiteral("loading"));
            // The layout and the company banner are looked at only after this, since the shell is
            // in "loading" until the new store has finished.
            last(*made)->finish();
            QCOMPARE(shell.mode(), QStringLiteral("wide"));
            QVERIFY(shell.companyBanner());
            const auto texts = shell.companyBanner()->findChildren<QLabel *>();
            QVERIFY(std::any_of(texts.begin(), texts.end(), [](QLabel *l) {
                return l->text() == QStringLiteral("Po shikon kompaninë «Drive Durrës» si administrator.");
            }));
            // The greeting names the signed-in user also inside another company.
            QCOMPARE(shell.header()->title().endsWith(QStringLiteral(", Arta")), true);

            shell.closeCompany();
            // Closing makes a third store and does not return to the first one, also when there is
            // no own company to load.
            QCOMPARE(made->stores.size(), 3);
            QTEST(shell.currentIndex(), "indexAfterClose");
            QTEST(shell.mode(), "modeAfterClose");
            QCOMPARE(last(*made)->loads, withCompany ? 1 : 0);
            QVERIFY(!shell.companyBanner());
        }
        // A deferred delete normally waits for an event loop, and none runs here. Delivering those
        // events by hand lets pending deletions happen before the counts are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The slots are the first store, the opened company's store and the one made on closing.
        // Each must read exactly 1: a 0 is a store left undisposed, a 2 one disposed twice.
        QCOMPARE(made->disposals, QList<int>({1, 1, 1}));
    }

    // The shell is not shown here, so every view is expected to be ready as soon as finish()
    // returns. The test with a shown shell covers building them one after another.
    void each_view_built_once_per_store()
    {
        auto made = std::make_shared<Made>();
        // Declared before the shell and therefore destroyed after it, because the page factory
        // keeps a reference to it.
        QHash<int, int> built;
        AppShell shell(session(true, true), countingFactory(made));
        // Set before the load ends, since that is when the pages are made. Returning null is
        // allowed: viewPage() still gives a widget from which the store can be found.
        shell.setPageFactory([&built](int index, AppShell *) -> QWidget * {
            ++built[index];
            return nullptr;
        });
        shell.resize(1280, 800);
        last(*made)->finish();
        // Nine views, 0 to 8, because the session is an administrator's; an owner has eight.
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(built.value(i), 1);
            // Hidden pages reach the same store, so they hear its notifications too.
            QCOMPARE(KavloScope::storeOf(shell.viewPage(i)), static_cast<QObject *>(last(*made)));
        }
        // Notifications, view switches and layout switches build nothing again.
        emit last(*made)->changed();
        shell.goTo(5);
        // Down to the narrow layout and back to the wide one, so both directions of the switch are
        // covered.
        shell.resize(600, 900);
        shell.resize(1280, 800);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(built.value(i), 1);
        // Another store means another set of pages: every count goes from 1 to 2, and the new
        // pages must find the new store above them.
        shell.openCompany(company(QStringLiteral("c2"), QStringLiteral("B")));
        last(*made)->finish();
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(built.value(i), 2);
            QCOMPARE(KavloScope::storeOf(shell.viewPage(i)), static_cast<QObject *>(last(*made)));
        }
    }

    // A shown shell makes the view on screen first and the others after it, each once;
    // a view asked for meanwhile is made at once.
    void a_shown_shell_makes_the_shown_view_first_and_every_other_once()
    {
        auto made = std::make_shared<Made>();
        QHash<int, int> built;
        AppShell shell(session(true, true), countingFactory(made));
        shell.setPageFactory([&built](int index, AppShell *) -> QWidget * {
            ++built[index];
            return nullptr;
        });
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        last(*made)->finish();
        // The hash gains a key when a view is first built, so its size is the number of different
        // views made so far. Right after the load that is view 0 alone.
        QCOMPARE(built.size(), 1);
        QCOMPARE(built.value(0), 1);
        shell.goTo(5);
        // Compared without waiting: a view asked for must exist when goTo() returns, ahead of its
        // turn.
        QCOMPARE(built.value(5), 1);
        // The remaining views are made from the event loop, which this macro keeps running while
        // it polls.
        QTRY_COMPARE(built.size(), 9);
        // Also proves that view 5, made out of turn, was not made a second time when its turn
        // came.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(built.value(i), 1);
        // A second company's pages: made anew, once each, whatever the first one left pending.
        shell.openCompany(company(QStringLiteral("c2"), QStringLiteral("B")));
        last(*made)->finish();
        QTRY_VERIFY(std::all_of(built.cbegin(), built.cend(), [](int n) { return n == 2; }));
        // Keeps the event loop running after all counts have reached 2. A build still pending from
        // the first company would come through in this time and push a count to 3.
        QTest::qWait(2100);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(built.value(i), 2);
    }
};

// Checks what depends on the window's width and the session. Below 840 the layout is narrow with a
// bottom bar; from 840 it is wide with a sidebar of 232, which grows to 272 from 1100.
class AppShellLayouts : public QObject {
    Q_OBJECT
private slots:
    // Each pair is the width at the start and the width resized to. The rows sit on the limits
    // themselves: 839 to 840 changes the layout, while 1280 to 1099 changes only the sidebar from
    // 272 to 232. A sidebar width of 0 means there is none.
    void resize_keeps_view_and_typed_text_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("sidebarWidth");
        QTest::newRow("wide to narrow") << QList<int>{1280, 600} << "narrow" << 0;
        QTest::newRow("narrow to wide") << QList<int>{600, 900} << "wide" << 232;
        QTest::newRow("across 1100") << QList<int>{900, 1100} << "wide" << 272;
        QTest::newRow("down across 1100") << QList<int>{1280, 1099} << "wide" << 232;
        QTest::newRow("at 840") << QList<int>{839, 840} << "wide" << 232;
    }
    void resize_keeps_view_and_typed_text()
    {
        QFETCH(QList<int>, widths);
        auto made = std::make_shared<Made>();
        // Filled in by the page factory, so it stays null until view 3 has been built.
        QLineEdit *field = nullptr;
        AppShell shell(session(false, true), countingFactory(made));
        shell.setPageFactory([&field](int index, AppShell *) -> QWidget * {
            if (index != 3)
                return nullptr;
            field = new QLineEdit;
            return field;
        });
        shell.resize(widths[0], 800);
        shell.show();
        // Keyboard focus exists only in an active window, so the test activates the shell and
        // waits for it before typing.
        shell.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        last(*made)->finish();
        shell.goTo(3);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, "Arben");
        // Neither a notification nor a layout switch may rebuild the page. If one did, the typed
        // "Arben" would be lost with the old field.
        emit last(*made)->changed();
        shell.resize(widths[1], 800);
        QTEST(shell.mode(), "mode");
        QCOMPARE(shell.currentIndex(), 3);
        QCOMPARE(field->text(), QStringLiteral("Arben"));
        // Polled because focus may return only after further events, once the page sits in the
        // other layout.
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);
        QFETCH(int, sidebarWidth);
        QCOMPARE(shell.sidebar() ? shell.sidebar()->width() : 0, sidebarWidth);
    }

    // The bar has fewer places than there are views. Alerts are view 6 but place 3, while clients
    // (3), settings (7) and administration (8) all light up place 4, the one that opens the sheet.
    void narrow_selection_and_title_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("barIndex");
        QTest::addColumn<QString>("title");
        QTest::newRow("calendar") << 0 << 0 << "Auto Rent Tirana · Kalendari";
        QTest::newRow("alerts") << 6 << 3 << "Auto Rent Tirana · Sinjalizimet";
        QTest::newRow("clients under more") << 3 << 4 << "Auto Rent Tirana · Klientët";
        QTest::newRow("settings under more") << 7 << 4 << "Auto Rent Tirana · Cilësimet";
        QTest::newRow("administration") << 8 << 4 << "Auto Rent Tirana · Administrimi";
    }
    void narrow_selection_and_title()
    {
        QFETCH(int, view);
        auto made = std::make_shared<Made>();
        // An administrator's session, since the last row needs view 8.
        AppShell shell(session(true, true), countingFactory(made));
        shell.resize(600, 900);
        last(*made)->finish();
        shell.goTo(view);
        QCOMPARE(shell.mode(), QStringLiteral("narrow"));
        QTEST(shell.bottomBar()->currentIndex(), "barIndex");
        QTEST(shell.narrowTitle(), "title");
    }

    // Choosing a row moves to view 5 and leaves the bar on 4. The scrim and Escape choose nothing,
    // so view 1 stays and the bar must go back from 4 to 1.
    void more_sheet_closes_with_or_without_a_choice_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("barIndex");
        QTest::newRow("reports chosen") << "row" << 5 << 4;
        QTest::newRow("scrim") << "scrim" << 1 << 1;
        QTest::newRow("escape") << "escape" << 1 << 1;
    }
    void more_sheet_closes_with_or_without_a_choice()
    {
        QFETCH(QString, how);
        auto made = std::make_shared<Made>();
        AppShell shell(session(false, true), countingFactory(made));
        shell.resize(600, 900);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        last(*made)->finish();
        shell.goTo(1);
        NavigationBar *bar = shell.bottomBar();
        // There is no separate button to address, so the click goes 20 pixels in from the right
        // edge, at half height, which falls on the last place of the bar.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 20, bar->height() / 2));
        MoreSheet *sheet = nullptr;
        // The assignment inside the condition is intended: the macro evaluates it again on every
        // try, so the pointer is set when the sheet is found.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = shell.findChild<MoreSheet *>()), 5000);
        QCOMPARE(bar->currentIndex(), 4);
        // The plain pointer dangles once the sheet is deleted; this one turns null, which is how
        // its end is noticed below.
        QPointer<MoreSheet> alive(sheet);
        if (how == QLatin1String("row")) {
            QAbstractButton *reports = sheet->rowButtons().at(2);
            // The row is picked by position, so its label is compared before the click; a changed
            // order then fails here and not at the view index.
            QCOMPARE(reports->text(), QStringLiteral("Raportet"));
            QTest::mouseClick(reports, Qt::LeftButton);
        } else if (how == QLatin1String("scrim")) {
            // This point lies 20 pixels below the top of the sheet widget, on the scrim and above
            // the rows.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 20));
        } else {
            QTest::keyClick(sheet, Qt::Key_Escape);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 5000);
        QTEST(shell.currentIndex(), "view");
        QFETCH(int, barIndex);
        QTRY_COMPARE_WITH_TIMEOUT(bar->currentIndex(), barIndex, 5000);
    }

    // The values are wrapped in qint64 because Qt Test requires the type put into a row to match
    // the column's type exactly.
    void badges_follow_alert_count_data()
    {
        QTest::addColumn<qint64>("alerts");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("none") << qint64(0) << "Sinjalizime";
        QTest::newRow("three") << qint64(3) << "Sinjalizime (3)";
    }
    void badges_follow_alert_count()
    {
        QFETCH(qint64, alerts);
        auto made = std::make_shared<Made>();
        AppShell shell(session(false, true), countingFactory(made));
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // Must come before finish(), whose signal is what makes the shell read the count.
        last(*made)->alerts = alerts;
        last(*made)->finish();
        const auto tiles = shell.sidebar()->tiles();
        // Tile 6 carries the count and the others must stay at 0, so a count given to the wrong
        // entry is noticed as well.
        for (int i = 0; i < tiles.size(); ++i)
            QCOMPARE(tiles[i]->item().count, i == 6 ? alerts : 0);
        QCOMPARE(shell.header()->bell()->count(), alerts);
        QTEST(shell.header()->bell()->card()->toolTip(), "tooltip");
        // View 0 has the greeting for a title; on view 1 the header falls back to the plain name.
        shell.goTo(1);
        QCOMPARE(shell.header()->title(), QStringLiteral("Kavlo"));
        // The bell leads to the alerts.
        KavloCard *bell = shell.header()->bell()->card();
        QTest::mouseClick(bell, Qt::LeftButton, {}, bell->rect().center());
        QCOMPARE(shell.currentIndex(), 6);
        QCOMPARE(shell.sidebar()->selected(), 6);
    }

    void administration_entry_stands_apart_for_administrators_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("entries");
        QTest::newRow("administrator") << true << 9;
        QTest::newRow("owner") << false << 8;
    }
    // Checks the distances between the tiles as well as their number: administration is set off by
    // a wider gap, and an owner does not get it at all.
    void administration_entry_stands_apart_for_administrators()
    {
        QFETCH(bool, admin);
        auto made = std::make_shared<Made>();
        AppShell shell(session(admin, true), countingFactory(made));
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        last(*made)->finish();
        const auto tiles = shell.sidebar()->tiles();
        QTEST(int(tiles.size()), "entries");
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A tile at y 0
        // with height 40 has its bottom at 39; the next at y 44 gives 44 - 39 - 1 = 4.
        const auto gapAbove = [&tiles](int i) {
            return tiles[i]->y() - tiles[i - 1]->geometry().bottom() - 1;
        };
        // The first gap is polled until the layout has settled; the others can then be compared
        // directly.
        QTRY_COMPARE_WITH_TIMEOUT(gapAbove(1), 4, 5000);
        // Stops before 8, which exists only for an administrator and has its own gap of 14.
        for (int i = 2; i < 8; ++i)
            QCOMPARE(gapAbove(i), 4);
        if (admin) {
            QVERIFY(tiles[8]->item().admin);
            QCOMPARE(gapAbove(8), 14);
        }
        // A view an owner does not have cannot be reached.
        shell.goTo(8);
        // For an owner the request is ignored and the shell stays on view 0.
        QCOMPARE(shell.currentIndex(), admin ? 8 : 0);
    }
};

// Goes through the controls around the pages: signing out, messages, the narrow title, the account
// menu, reloading and the failure page.
class ShellChrome : public QObject {
    Q_OBJECT
private slots:
    // The console row is the one without a company. It has no load to finish and none of the
    // account menus, only a button in its app bar.
    void every_dil_signs_out_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("withCompany");
        QTest::newRow("sidebar footer") << "footer" << true;
        QTest::newRow("account card menu") << "card" << true;
        QTest::newRow("narrow account menu") << "narrow" << true;
        QTest::newRow("console app bar") << "console" << false;
    }
    void every_dil_signs_out()
    {
        QFETCH(QString, where);
        QFETCH(bool, withCompany);
        auto made = std::make_shared<Made>();
        int signOuts = 0;
        ShellHooks hooks;
        // Counts and does nothing else, so the shell stays alive after signing out and can be
        // examined.
        hooks.signOut = [&signOuts] { ++signOuts; };
        AppShell shell(session(true, withCompany), countingFactory(made), hooks);
        shell.resize(where == QLatin1String("narrow") ? QSize(600, 900) : QSize(1280, 800));
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        if (withCompany)
            last(*made)->finish();
        if (where == QLatin1String("footer")) {
            auto *footer = shell.findChild<SidebarFooter *>();
            QVERIFY(footer);
            footer->signOutButton()->click();
        } else if (where == QLatin1String("console")) {
            QToolButton *out = nullptr;
            // Found by its tooltip, as the test has no accessor for this button.
            for (auto *b : shell.findChildren<QToolButton *>())
                if (b->toolTip() == QStringLiteral("Dil"))
                    out = b;
            QVERIFY(out);
            out->click();
        } else {
            AccountMenu *menu = nullptr;
            // In the wide layout the menu is reached through the sidebar's footer; in the narrow
            // one it is looked up in the shell itself.
            if (where == QLatin1String("card"))
                menu = shell.findChild<SidebarFooter *>()->accountMenu();
            else
                menu = shell.findChild<AccountMenu *>();
            QVERIFY(menu);
            menu->trigger()->click();
            QVERIFY(menu->openMenu());
            // The name, the e-mail and the support line cannot be chosen; "Dil" is the one choice.
            QAction *logout = nullptr;
            int selectable = 0;
            // Separators are left out of the count, and the entry is recognised by its data, not
            // its label.
            for (QAction *a : menu->openMenu()->actions()) {
                if (a->isEnabled() && !a->isSeparator())
                    ++selectable;
                if (a->data().toString() == QLatin1String("logout"))
                    logout = a;
            }
            QCOMPARE(selectable, 1);
            QVERIFY(logout);
            // Opening the menu must not sign out yet.
            QCOMPARE(signOuts, 0);
            logout->trigger();
        }
        // Exactly one call: a hook connected twice would give 2.
        QCOMPARE(signOuts, 1);
    }

    // Toasts and snack bars stand above the narrow layout's bottom bar, not over it.
    void messages_stand_above_the_bottom_bar_data()
    {
        // The first two sizes have a bottom bar; the wide one has none, so there the window's
        // height is the limit.
        QTest::addColumn<QSize>("size");
        QTest::newRow("400") << QSize(400, 800);
        QTest::newRow("600") << QSize(600, 900);
        QTest::newRow("wide") << QSize(1280, 800);
    }
    void messages_stand_above_the_bottom_bar()
    {
        QFETCH(QSize, size);
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        v->setContentsMargins(0, 0, 0, 0);
        Messenger *messenger = Messenger::install(&window);
        auto made = std::make_shared<Made>();
        auto *shell = new AppShell(session(false, true), countingFactory(made), {}, &window);
        v->addWidget(shell);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        last(*made)->finish();
        messenger->showSnackBar(QStringLiteral("Fjalëkalimi u ndryshua."));
        messenger->showToast(QStringLiteral("Qiraja u ruajt."));
        QApplication::processEvents();
        // The bar sits deeper in the tree, so its top is mapped into the window, where the
        // messages are measured too. Without a bar, the foot is the window's lower edge.
        const int foot = shell->bottomBar() ? shell->bottomBar()->mapTo(&window, QPoint(0, 0)).y() : window.height();
        QVERIFY(messenger->currentSnackBar()->geometry().bottom() < foot);
        // Shown together they stack, the toast above the snack bar, without sharing a row.
        QVERIFY(messenger->currentToast()->geometry().bottom() < messenger->currentSnackBar()->geometry().top());
        // Back to wide: the bar is gone and the messages go down to the window's foot.
        window.resize(1280, 800);
        QApplication::processEvents();
        QVERIFY(!shell->bottomBar());
        // In a window 800 high the snack bar must end below 760, which it could not do if room
        // were still kept for a bar.
        QVERIFY(messenger->currentSnackBar()->geometry().bottom() > window.height() - 40);
    }

    // The view's name stays whole on a narrow bar: the company's name gives way first.
    void narrow_title_keeps_the_view_name_data()
    {
        // Both a smaller width and a larger text scale leave less room, so the last row is the
        // tightest.
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("600") << 600 << 1.0;
        QTest::newRow("400") << 400 << 1.0;
        QTest::newRow("400 at 1.3") << 400 << 1.3;
        QTest::newRow("360 at 1.3") << 360 << 1.3;
    }
    void narrow_title_keeps_the_view_name()
    {
        QFETCH(int, width);
        QFETCH(double, scale);
        // The scale applies to the whole process, so the old value is kept for putting back.
        const double before = textScale();
        setTextScale(scale);
        auto made = std::make_shared<Made>();
        // An empty user and profile are enough here. The long company name is what makes the title
        // too wide for a small bar.
        AppSession s(supa::User{}, QJsonObject{}, company(QStringLiteral("c1"), QStringLiteral("Shqiponja Rent a Car")),
                     false);
        AppShell shell(s, countingFactory(made));
        shell.resize(width, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        last(*made)->finish();
        shell.goTo(6);
        QApplication::processEvents();
        AppBarTitle *title = shell.appBarTitle();
        QVERIFY(title);
        // The shown text and the font are read while the scale under test is still set.
        const QString shown = title->shownText();
        const QFontMetricsF fm(title->font());
        // Restored ahead of the assertions, because a failing one leaves the function at once and
        // later tests would measure with the wrong scale.
        setTextScale(before);
        QVERIFY2(shown.endsWith(QStringLiteral(" · Sinjalizimet")), qPrintable(shown));
        // The company's name may be cut but not dropped: at least its first letter has to remain.
        QVERIFY(shown.startsWith(QStringLiteral("S")));
        QVERIFY(fm.horizontalAdvance(shown) <= title->width());
        // Works in both directions: the text is shortened only if the full one does not fit, and a
        // full one that fits must be shown unshortened.
        QCOMPARE(shown == title->text(), fm.horizontalAdvance(title->text()) <= title->width());
    }

    // The account menu: dividers drawn, the support line without an empty second line when
    // no number is set, and the opened menu inside the window whatever its width.
    void account_menu_data()
    {
        // A phone of one blank and an empty phone both count as no number, so the support line
        // then has a single row and no line break.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("support");
        QTest::newRow("wide, number") << QSize(1280, 800) << "+355 69 123 4567"
                                      << "Ndihmë: PELK Consult\n+355 69 123 4567";
        QTest::newRow("narrow, no number") << QSize(600, 900) << " "
                                           << "Ndihmë: PELK Consult";
        QTest::newRow("400, no number") << QSize(400, 800) << ""
                                        << "Ndihmë: PELK Consult";
    }
    void account_menu()
    {
        QFETCH(QSize, size);
        QFETCH(QString, phone);
        QWidget window;
        window.resize(size);
        auto *h = new QHBoxLayout(&window);
        // The stretch pushes the trigger to the window's right edge, where a menu opening to the
        // right would stick out.
        h->addStretch(1);
        // The sign-out callback is an empty function, which is enough because the test never picks
        // that entry.
        auto *menu = new AccountMenu(AccountInfo{QStringLiteral("Arta Berisha"), QStringLiteral("arta@kavlo.al"),
                                                 QStringLiteral("Pronar"), phone},
                                     std::function<void()>{});
        h->addWidget(menu, 0, Qt::AlignTop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        menu->open();
        QMenu *open = menu->openMenu();
        QVERIFY(open);
        QTRY_VERIFY_WITH_TIMEOUT(open->isVisible(), 5000);
        // Both are top-level windows, so both geometries are in screen coordinates and can be
        // compared as they are.
        const QRect frame = window.geometry();
        QVERIFY2(open->geometry().left() >= frame.left() && open->geometry().right() <= frame.right(),
                 "the menu hangs outside the window");
        QStringList texts;
        for (QLabel *l : open->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Arta Berisha")));
        // value(0) gives an empty string if no label matches, so a missing support line fails the
        // comparison and does not index an empty list.
        QTEST(texts.filter(QStringLiteral("Ndihmë")).value(0), "support");
        // The dividers as the menu draws them: rows of the divider colour inside its border.
        const QImage shot = open->grab().toImage().scaled(open->size());
        // Walks down one column of pixels in the middle and counts runs of the divider colour, not
        // rows. With the rows plain, rule, rule, plain, rule the counter goes 0, 1, 1, 1, 2, so a
        // thicker line still counts once. Two rows at the top and bottom are left out for the
        // menu's border.
        int drawn = 0;
        bool onRule = false;
        for (int y = 2; y < shot.height() - 2; ++y) {
            const bool rule = shot.pixel(shot.width() / 2, y) == KavloColors::divider;
            drawn += rule && !onRule;
            onRule = rule;
        }
        QCOMPARE(drawn, 2);
        // Without this variable nothing is written; the checks do not depend on the saved picture.
        const QString dir = qEnvironmentVariable("KAVLO_SHOTS_DIR");
        if (!dir.isEmpty())
            open->grab().save(dir + QStringLiteral("/account-menu-%1.png").arg(size.width()));
        open->close();
    }

    void reload_buttons_reload_the_current_store()
    {
        auto made = std::make_shared<Made>();
        // An administrator's session, because another company is opened further down.
        AppShell shell(session(true, true), countingFactory(made));
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        last(*made)->finish();
        shell.findChild<SidebarFooter *>()->reloadButton()->click();
        // One load from building the shell and one from the button.
        QCOMPARE(last(*made)->loads, 2);
        shell.resize(600, 900);
        QToolButton *refresh = nullptr;
        // The narrow layout has a tool button for this, found by its tooltip after the switch.
        for (auto *b : shell.findChildren<QToolButton *>())
            if (b->toolTip() == QStringLiteral("Rifresko"))
                refresh = b;
        QVERIFY(refresh);
        refresh->click();
        QCOMPARE(last(*made)->loads, 3);
        // After another company opened, the buttons reach its store, not the disposed one.
        shell.openCompany(company(QStringLiteral("c2"), QStringLiteral("Drive Durrës")));
        last(*made)->finish();
        shell.resize(1280, 800);
        shell.findChild<SidebarFooter *>()->reloadButton()->click();
        // The new store starts over: one load on opening plus one from the button.
        QCOMPARE(last(*made)->loads, 2);
        // Read from the record because the first store has been replaced. It must still be at 3,
        // or the button reached the old store.
        QCOMPARE(made->loads.first(), 3);
    }

    void failure_page_retries_and_gives_way()
    {
        auto made = std::make_shared<Made>();
        AppShell shell(session(false, true), countingFactory(made));
        shell.resize(1280, 800);
        // The server's words may look like markup; they are shown as they are.
        const QString error = QStringLiteral("Gabim: <img src=x> <b>500</b>");
        last(*made)->finish(error);
        QCOMPARE(shell.mode(), QStringLiteral("failure"));
        // The shell is never shown in this test, so isVisible() would be false for each label;
        // isVisibleTo() asks whether it would show along with its window. The plain text format
        // matters as much as the text, since a QLabel left on its default would render the tags.
        const auto labels = shell.findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&error](QLabel *l) {
            return l->isVisibleTo(l->window()) && l->text() == error && l->textFormat() == Qt::PlainText;
        }));
        QPushButton *retry = buttonLabelled(&shell, QStringLiteral("Provo përsëri"));
        QVERIFY(retry);
        retry->click();
        // The retry is a second load of the same store, not of a new one.
        QCOMPARE(last(*made)->loads, 2);
        // The page stays until the reload ends.
        QCOMPARE(shell.mode(), QStringLiteral("failure"));
        last(*made)->finish();
        QCOMPARE(shell.mode(), QStringLiteral("wide"));
    }

    void hidden_views_hear_notifications()
    {
        auto made = std::make_shared<Made>();
        QHash<int, int> refreshed;
        AppShell shell(session(false, true), countingFactory(made));
        shell.setPageFactory([&refreshed](int index, AppShell *parent) -> QWidget * {
            auto *page = new QWidget(parent);
            // As a page does: find the store above it and follow its notifications.
            auto *store = qobject_cast<ShellStore *>(KavloScope::storeOf(page));
            if (store)
                QObject::connect(store, &ShellStore::changed, page,
                                 [&refreshed, index] { ++refreshed[index]; });
            return page;
        });
        shell.resize(1280, 800);
        // The pages connect while finish() is emitting. Qt does not deliver a running emission to
        // connections made during it, so this one is not counted and the emit below brings each
        // page to 1.
        last(*made)->finish();
        shell.goTo(2);
        emit last(*made)->changed();
        // An owner's eight views are all counted, although view 2 is the one on screen.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(refreshed.value(i), 1);
    }
};

// Checks the update offer twice, called directly and through the shell, and then how the banner
// lays itself out.
class UpdateBannerTest : public QObject {
    Q_OBJECT
private slots:
    // The https installer link is opened as given, while file and smb links give way to the
    // download page. The text changes only with the notes: without them the dash goes as well.
    void banner_text_and_link_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QUrl>("installer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("opened");
        const QUrl page(QStringLiteral("http://127.0.0.1:54321/kavlo/"));
        const QUrl exe(QStringLiteral("https://dl.example.al/Kavlo-2.1.0.exe"));
        QTest::newRow("with notes") << "Raporte më të shpejta." << exe
                                    << "Doli Kavlo 2.1.0 — Raporte më të shpejta. Shkarkoni instaluesin dhe "
                                       "hapeni; të dhënat mbeten."
                                    << exe;
        QTest::newRow("without notes")
            << "" << exe << "Doli Kavlo 2.1.0 Shkarkoni instaluesin dhe hapeni; të dhënat mbeten." << exe;
        QTest::newRow("file link falls back")
            << "" << QUrl(QStringLiteral("file:///tmp/evil.sh"))
            << "Doli Kavlo 2.1.0 Shkarkoni instaluesin dhe hapeni; të dhënat "
               "mbeten."
            << page;
        QTest::newRow("custom scheme falls back") << "" << QUrl(QStringLiteral("smb://host/share/k.exe"))
                                                  << "Doli Kavlo 2.1.0 Shkarkoni instaluesin dhe hapeni; të "
                                                     "dhënat mbeten."
                                                  << page;
    }
    void banner_text_and_link()
    {
        QFETCH(QString, notes);
        QFETCH(QUrl, installer);
        QWidget window;
        window.resize(1280, 800);
        Messenger::install(&window);
        // The banner is asked for from a child widget, so the messenger has to be found on the
        // window above it.
        auto *inner = new QWidget(&window);
        test::FakeUrlLauncher launcher;
        const UpdateOffer offer{QStringLiteral("2.1.0"), notes, installer,
                                QUrl(QStringLiteral("http://127.0.0.1:54321/kavlo/"))};
        QVERIFY(showUpdateBanner(inner, offer, launcher));
        QWidget *banner = Messenger::of(inner)->banner();
        QVERIFY(banner);
        QTEST(banner->findChild<QLabel *>(QStringLiteral("updateText"))->text(), "text");
        QPushButton *download = nullptr;
        for (auto *b : banner->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Shkarko"))
                download = b;
        QVERIFY(download);
        download->click();
        QFETCH(QUrl, opened);
        // Comparing the whole list also rules out a second opened link from one click.
        QCOMPARE(launcher.opened, QList<QUrl>{opened});
        // Opening the link also closes the banner, though not necessarily at once.
        QTRY_VERIFY_WITH_TIMEOUT(!Messenger::of(inner)->banner(), 5000);
    }

    // In the last row nothing newer is published, so its remaining columns are fillers that are
    // not compared.
    void shell_offers_update_once_data()
    {
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("opened");
        const QString exe = QStringLiteral("https://dl.example.al/Kavlo-2.1.0.exe");
        QTest::newRow("with notes") << true << "Raporte më të shpejta." << exe
                                    << "Doli Kavlo 2.1.0 — Raporte më të shpejta. Shkarkoni instaluesin dhe "
                                       "hapeni; të dhënat mbeten."
                                    << QUrl(exe);
        QTest::newRow("without notes")
            << true << "" << exe << "Doli Kavlo 2.1.0 Shkarkoni instaluesin dhe hapeni; të dhënat mbeten."
            << QUrl(exe);
        QTest::newRow("javascript link") << true << ""
                                         << "javascript:alert(1)"
                                         << "Doli Kavlo 2.1.0 Shkarkoni instaluesin dhe hapeni; të dhënat "
                                            "mbeten."
                                         << QUrl(QStringLiteral("http://127.0.0.1:54321/kavlo/"));
        QTest::newRow("nothing newer") << false << ""
                                       << ""
                                       << "" << QUrl();
    }
    void shell_offers_update_once()
    {
        QFETCH(bool, newer);
        QFETCH(QString, notes);
        QFETCH(QString, windows);
        QWidget window;
        window.resize(1280, 800);
        Messenger::install(&window);
        auto made = std::make_shared<Made>();
        test::FakeUrlLauncher launcher;
        int checks = 0;
        // Empty stands for no newer version, which is what the check then returns.
        std::optional<UpdateInfo> info;
        if (newer)
            info = UpdateInfo{QStringLiteral("2.1.0"), windows, notes};
        ShellHooks hooks;
        hooks.launcher = &launcher;
        hooks.downloadPage = QUrl(QStringLiteral("http://127.0.0.1:54321/kavlo/"));
        // Copies the answer but refers to the counter, so the test sees how often the shell asks.
        hooks.checkForUpdate = [&checks, info]() {
            ++checks;
            return published(info);
        };
        auto *shell = new AppShell(session(false, true), countingFactory(made), hooks, &window);
        window.show();
        // The shell asks on its own once events run, so the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(checks, 1, 5000);
        // Notifications and layout switches never ask again.
        last(*made)->finish();
        shell->resize(600, 900);
        shell->resize(1280, 800);
        QCoreApplication::processEvents();
        // Still 1 after a finished load, two layout switches and a round of events.
        QCOMPARE(checks, 1);
        Messenger *messenger = Messenger::of(shell);
        if (!newer) {
            QVERIFY(!messenger->banner());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(messenger->banner(), 5000);
        QTEST(messenger->banner()->findChild<QLabel *>(QStringLiteral("updateText"))->text(), "text");
        // The banner covers nothing of the shell: the content moves down under it and back.
        const int bannerHeight = messenger->banner()->height();
        // Without this, a banner of height 0 would satisfy the margin comparison below without
        // moving anything.
        QVERIFY(bannerHeight > 0);
        // The shell makes room through its layout's top margin, which has to equal the banner's
        // height and return to 0 after closing.
        QTRY_COMPARE_WITH_TIMEOUT(shell->layout()->contentsMargins().top(), bannerHeight, 5000);
        QPushButton *download = buttonLabelled(messenger->banner(), QStringLiteral("Shkarko"));
        QVERIFY(download);
        download->click();
        QFETCH(QUrl, opened);
        QCOMPARE(launcher.opened, QList<QUrl>{opened});
        QTRY_VERIFY_WITH_TIMEOUT(!messenger->banner(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(shell->layout()->contentsMargins().top(), 0, 5000);
    }

    // On a narrow window the actions go under the text, which keeps the whole width.
    void actions_beside_or_under_the_text_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("under");
        QTest::newRow("400") << 400 << true;
        QTest::newRow("600") << 600 << true;
        QTest::newRow("1280") << 1280 << false;
    }
    void actions_beside_or_under_the_text()
    {
        QFETCH(int, width);
        QFETCH(bool, under);
        QWidget window;
        window.resize(width, 700);
        Messenger *messenger = Messenger::install(&window);
        test::FakeUrlLauncher launcher;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Both links are left empty, as no button is pressed here.
        QVERIFY(showUpdateBanner(&window, UpdateOffer{QStringLiteral("2.1.0"), QStringLiteral("Raporte më të shpejta"),
                                                      {}, {}},
                                 launcher));
        QApplication::processEvents();
        QWidget *banner = messenger->banner();
        auto *text = banner->findChild<QLabel *>(QStringLiteral("updateText"));
        QPushButton *download = buttonLabelled(banner, QStringLiteral("Shkarko"));
        // The label and the button may have different parents, so both are mapped into the banner
        // before they are compared.
        const QRect t(text->mapTo(banner, QPoint(0, 0)), text->size());
        const QRect d(download->mapTo(banner, QPoint(0, 0)), download->size());
        // Under means that the button starts below the last row of the text. The same comparison
        // must be false on a wide window, where the button has to be to the right.
        QCOMPARE(d.top() > t.bottom(), under);
        if (!under)
            QVERIFY(d.left() > t.right());
        // Whole: the banner is as tall as what it holds.
        QVERIFY(banner->rect().contains(d));
        QVERIFY(banner->rect().contains(t));
    }

    // A widget without a messenger above it has nowhere to show the banner: the call reports
    // false, and the caller can go on.
    void no_messenger_shows_nothing()
    {
        QWidget bare;
        test::FakeUrlLauncher launcher;
        QVERIFY(!showUpdateBanner(&bare, UpdateOffer{QStringLiteral("2.1.0"), {}, {}, {}}, launcher));
    }
};

// Renders the shell at the two sizes it is looked at; with KAVLO_SHOTS_DIR set the
// pictures are kept there.
class AppShellPictures : public QObject {
    Q_OBJECT
private slots:
    // Drawn as the application draws them.
    void initTestCase() { applyKavloTheme(*qApp); }
    void renders_both_layouts_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("opened");
        QTest::newRow("wide") << QSize(1280, 800) << false;
        QTest::newRow("narrow") << QSize(600, 900) << false;
        QTest::newRow("narrow 400") << QSize(400, 800) << false;
        QTest::newRow("wide, other company") << QSize(1280, 800) << true;
    }
    void renders_both_layouts()
    {
        QFETCH(QSize, size);
        QFETCH(bool, opened);
        auto made = std::make_shared<Made>();
        AppShell shell(session(true, true), countingFactory(made));
        shell.resize(size);
        if (opened)
            shell.openCompany(company(QStringLiteral("c2"), QStringLiteral("Drive Durrës")));
        // Set after openCompany(), because opening makes a new store; values given to the earlier
        // one would not appear in the picture.
        last(*made)->alerts = 3;
        last(*made)->store.cars.put(aCar());
        last(*made)->finish();
        shell.goTo(opened ? 0 : 1);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        Messenger *messenger = Messenger::install(&shell);
        // The messenger is put on the shell only now, so it is told about the bar by hand. In the
        // wide layout the bar is null.
        messenger->setBottomBar(shell.bottomBar());
        messenger->showToast(QStringLiteral("Qiraja u ruajt."));
        QApplication::processEvents();
        QImage shot = shell.grab().toImage();
        const QString dir = qEnvironmentVariable("KAVLO_SHOTS_DIR");
        // The suffix keeps the two pictures of 1280 by 800 from overwriting each other.
        if (!dir.isEmpty())
            shot.save(dir + QStringLiteral("/shell-%1x%2%3.png")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(opened ? "-opened" : ""));
        // A grab has the screen's device pixels, so its size is divided by the ratio before it is
        // compared.
        QCOMPARE(shot.size() / shot.devicePixelRatio(), size);
        // Brought down to the shell's own size, so that pixel positions below equal widget
        // positions on any screen.
        shot = shot.scaled(size);
        // What the picture shows, not only its size: each part drawn where the layout put it.
        auto inked = [&shot](const QRect &r, QRgb background) {
            // Something counts as drawn if one pixel differs from the background by more than 60
            // in grey. On white (255), a text pixel of 100 differs by 155 and counts, while a
            // faint 230 differs by 25 and does not. Both bounds are included, since right() and
            // bottom() are the last pixels inside.
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (qAbs(qGray(shot.pixel(x, y)) - qGray(background)) > 60)
                        return true;
            return false;
        };
        // Gives a widget's place in the shell's coordinates, which are also those of the scaled
        // picture.
        auto in = [&shell](QWidget *w) { return QRect(w->mapTo(&shell, QPoint(0, 0)), w->size()); };
        const QRect toast = in(messenger->currentToast());
        QVERIFY(QRect(QPoint(0, 0), size).contains(toast));
        if (isWide(double(size.width()))) {
            const QRect side = in(shell.sidebar());
            QCOMPARE(side.height(), size.height());
            const QColor navy = shot.pixelColor(side.center().x(), side.bottom() - 160);
            QVERIFY2(navy.blue() > navy.red() + 30 && navy.lightness() < 90, "the sidebar is not navy");
            QVERIFY(inked(in(shell.header()), KavloColors::page));
        } else {
            QWidget *bar = shell.appBarTitle()->parentWidget();
            const QRect appBar = in(bar);
            QCOMPARE(appBar.top(), 0);
            // The bar's last row is its dividing line and the area above it is white. Both samples
            // are taken near the right edge, away from the title.
            QCOMPARE(shot.pixel(appBar.right() - 2, appBar.bottom()), QRgb(KavloColors::divider));
            QCOMPARE(shot.pixel(appBar.right() - 2, appBar.top() + 2), QRgb(0xFFFFFFFF));
            QVERIFY(inked(in(shell.appBarTitle()), 0xFFFFFFFF));
            const QRect nav = in(shell.bottomBar());
            // bottom() is the last row inside, so in a shell 900 high the bar must end at 899.
            QCOMPARE(nav.bottom(), size.height() - 1);
            // The background is sampled from a corner of the bar itself, so the check asks for
            // icons and labels against whatever colour the bar has.
            QVERIFY(inked(nav, shot.pixel(nav.left() + 1, nav.top() + 2)));
            QVERIFY2(toast.bottom() < nav.top(), "the toast covers the bottom bar");
        }
    }

    // The pages that stand in place of the layout, and the narrow sheet of the other views.
    void renders_states_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("mode");
        QTest::newRow("failure") << "failure"
                                 << "failure";
        QTest::newRow("console") << "console"
                                 << "nocompany";
        QTest::newRow("more sheet") << "more"
                                    << "narrow";
    }
    void renders_states()
    {
        QFETCH(QString, state);
        auto made = std::make_shared<Made>();
        const bool console = state == QLatin1String("console");
        // An administrator in all three cases, which is why the sheet below also lists
        // administration.
        AppShell shell(session(true, !console), countingFactory(made));
        const QSize size = state == QLatin1String("more") ? QSize(600, 900) : QSize(1280, 800);
        shell.resize(size);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // Three ways on: the failure ends its load with an error, the sheet's shell ends it
        // normally, and the console has no load to end.
        if (state == QLatin1String("failure"))
            last(*made)->finish(QStringLiteral("Nuk ka lidhje me internetin. Kontrolloni rrjetin."));
        else if (!console)
            last(*made)->finish();
        QTEST(shell.mode(), "mode");
        QImage shot;
        if (state == QLatin1String("more")) {
            // Settings are chosen first, so that the sheet has a row to mark as current.
            shell.goTo(7);
            NavigationBar *bar = shell.bottomBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 20, bar->height() / 2));
            MoreSheet *sheet = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((sheet = shell.findChild<MoreSheet *>()), 5000);
            QStringList labels;
            // A star is put before the checked row. One comparison then covers the labels, their
            // order and that settings alone are marked.
            for (QAbstractButton *b : sheet->rowButtons())
                labels << (b->isChecked() ? QStringLiteral("*") : QString()) + b->text();
            QCOMPARE(labels,
                     QStringList({"Klientët", "Shpenzimet", "Raportet", "*Cilësimet", "Administrimi"}));
            shot = shell.grab().toImage();
        } else {
            shot = shell.grab().toImage();
        }
        const QString dir = qEnvironmentVariable("KAVLO_SHOTS_DIR");
        if (!dir.isEmpty())
            shot.save(dir + QStringLiteral("/shell-state-%1.png").arg(state));
    }
};

// The generated moc code is included last because it needs the full definitions of the classes
// above, which exist only in this source file.
KAVLO_TEST(AppShellLifecycle)
KAVLO_TEST(AppShellLayouts)
KAVLO_TEST(ShellChrome)
KAVLO_TEST(UpdateBannerTest)
KAVLO_TEST(AppShellPictures)
#include "app_shell_test.moc"
