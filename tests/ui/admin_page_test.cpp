/*
 * Drives the administrator's console with clicks and typed text against a running backend, then
 * compares what the page shows with what the database holds. One backend serves the whole class,
 * while each case signs in anew and builds its own window. Cases run in the order they are
 * declared and see the rows earlier ones left; the last two delete the companies and stop the
 * backend, so they have to stay last. A reload replaces the page's body, so widgets are looked up
 * again after it, and a kept body pointer tells whether one took place.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"
#include "support/auth_calls.h"
#include "support/fake_page_services.h"

#include "features/admin/admin_page.h"
#include "features/admin/console_rows.h"
#include "features/settings/staff_manager.h"
#include "features/shell/app_shell.h"
#include "theme/kavlo_theme.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/kavlo_switch.h"
#include "widgets/kpi_tile.h"
#include "widgets/lazy_column.h"
#include "widgets/password_field.h"
#include "widgets/text_line.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;
using kavlo::test::SupaWorld;

namespace {

const QString kAdmin = QStringLiteral("admin@operator.example");

// The administrator's console alone in a window with messages and dialogs.
struct Console {
    // Members go in reverse order: the window takes the page with it while the client and the
    // clock the page was given still exist.
    std::unique_ptr<supa::Client> client;
    test::FakeClock clock{QDateTime::currentDateTime()};
    std::unique_ptr<QWidget> window;
    AdminPage *page = nullptr;
    // Filled by the page's callback when a company is opened. Being optional, it tells a callback
    // that never ran from one that brought an empty row.
    std::optional<QJsonObject> opened;

    // Signs in and shows the page, but returns while the first load is still running. Call
    // waitLoaded() before reading rows, cards or tiles.
    explicit Console(const SupaWorld &world, int width = 1280)
    {
        client = world.signedIn(kAdmin);
        const AppSession session = test::await(loadSession(client.get()));
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        Messenger::install(window.get());
        auto *l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        // The window owns the page, so the raw pointer is good as long as the window. The callback
        // captures this, so a Console has to stay where it was built.
        page = new AdminPage(
            client.get(), session, [this](const QJsonObject &row) { opened = row; }, clock, window.get());
        l->addWidget(page);
        window->show();
    }

    // QtTest's checks return from the function they stand in. When one fails in a helper like
    // this, the failure is recorded but the case itself runs on.
    void waitLoaded() const { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000); }
    // The dialog in front, or null when none is open; cases use both answers.
    HostedDialog *top() const { return DialogHost::of(window.get())->topDialog(); }
    QString toast(bool *error = nullptr) const
    {
        // A hidden toast counts as none and gives an empty text. The error flag is written only
        // when a toast is showing, so the caller's starting value stands until then.
        Toast *t = Messenger::of(window.get())->currentToast();
        if (!t || t->isHidden())
            return {};
        if (error)
            *error = t->isError();
        return t->message();
    }
    void press(const QString &label) const
    {
        // The whole label has to match, so "Krijo" does not press "Krijo llogarinë". A dialog must
        // be open, as top() is used without a test.
        for (QPushButton *b : top()->findChildren<QPushButton *>())
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        QFAIL(qPrintable("no button " + label));
    }
    // Sets the text in one step instead of typing it, spaces included, so that cases can check how
    // the form trims it.
    void fill(const char *field, const QString &text) const
    {
        auto *f = top()->findChild<FField *>(field);
        QVERIFY(f);
        f->setText(text);
    }
    // Looks in the rows of the page's last load, not in the database. An empty object means the
    // page has no such company, which is how cases see that one is gone.
    QJsonObject company(const QString &name) const
    {
        for (const QJsonValue &v : page->companies())
            if (v.toObject().value("name").toString() == name)
                return v.toObject();
        return {};
    }
    QJsonObject user(const QString &email) const
    {
        for (const QJsonValue &v : page->users())
            if (v.toObject().value("email").toString() == email)
                return v.toObject();
        return {};
    }
    // Cards carry their company's id as a property, so the name is first turned into the id
    // through the loaded rows. The search covers the whole body, so a card is found whichever tab
    // is in front.
    QWidget *card(const QString &name) const
    {
        const QString id = company(name).value("id").toString();
        for (QWidget *w : page->body()->findChildren<QWidget *>("companyCard"))
            if (w->property("companyId").toString() == id)
                return w;
        return nullptr;
    }
    // Clicks a button on the card itself, so cases bring the companies tab to the front first.
    void clickOnCard(const QString &name, const char *button) const
    {
        QWidget *c = card(name);
        QVERIFY2(c, qPrintable("no card " + name));
        QTest::mouseClick(c->findChild<QPushButton *>(button), Qt::LeftButton);
    }
    // Asks the page for the menu of a loaded row, so the user's tile need not be in view or even
    // built. popup() returns at once, unlike exec(), which would block before the click. The items
    // are buttons inside the menu, found by object name.
    void chooseUser(const QString &email, const char *item) const
    {
        QMenu *menu = page->userMenu(user(email));
        menu->popup(QPoint(10, 10));
        auto *b = menu->findChild<QPushButton *>(item);
        QVERIFY2(b, item);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The same path for a company's menu; the company has to be among the loaded rows.
    void chooseCompany(const QString &name, const char *item) const
    {
        QMenu *menu = page->companyMenu(company(name));
        menu->popup(QPoint(10, 10));
        QTest::mouseClick(menu->findChild<QPushButton *>(item), Qt::LeftButton);
    }
    // One text for each tile, label and value joined, such as "kompani=3", so a single comparison
    // covers the numbers, their labels and their order.
    QStringList tileValues() const
    {
        QStringList out;
        for (KpiTile *t : page->body()->findChildren<KpiTile *>())
            out << t->labelLine()->text() + "=" + t->valueLine()->text();
        return out;
    }
};

// Runs `onShow` when the next toast shows, at that moment.
class ToastWatch : public QObject {
public:
    // A filter on the application sees the events of the widgets in it, so the toast need not
    // exist yet when the watch is set up.
    explicit ToastWatch(std::function<void()> onShow) : m_onShow(std::move(onShow)) { qApp->installEventFilter(this); }
    ~ToastWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<Toast *>(watched) && m_onShow) {
            // Moved out and cleared before it runs, so a toast shown from inside the callback, or
            // any later one, does not run it again.
            auto run = std::move(m_onShow);
            m_onShow = nullptr;
            run();
        }
        // The event is only watched; true would keep it from the toast.
        return false;
    }

private:
    std::function<void()> m_onShow;
};

// Nothing was read again: the body built by the last load still stands.
void noReload(const Console &c, QWidget *body)
{
    // Gives a reload that was wrongly queued the time to begin. After that isLoading() catches one
    // still under way, and the changed body pointer one that has already finished. The pointer
    // passed in has to be taken after waitLoaded().
    QTest::qWait(300);
    QVERIFY(!c.page->isLoading());
    QCOMPARE(c.page->body(), body);
}

} // namespace

// The console on a real backend, signed in as the company world's administrator.
class AdminPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    std::unique_ptr<test::ScopedFakePageServices> m_fakes;
    SupaWorld &world() { return *m_world; }
    test::TestDatabase &db() { return m_world->backend.db(); }

private slots:
    void initTestCase()
    {
        // Runs once before the first case. The page services are replaced before any page exists,
        // and a failed check here keeps QtTest from running the cases, which could do nothing
        // without a backend.
        applyKavloTheme(*qApp);
        m_fakes = std::make_unique<test::ScopedFakePageServices>();
        m_world = std::make_unique<SupaWorld>();
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    void cleanupTestCase()
    {
        // The reverse of the setup: the backend is stopped and its database dropped first, then
        // the fakes go.
        m_world.reset();
        m_fakes.reset();
    }

    void the_overview_counts_the_world_and_its_tiles_switch_tabs()
    {
        Console c(world());
        // The load needs the event loop, which has not run since the page was made, so the spinner
        // is certain to be there still.
        QVERIFY(c.page->isLoading());
        QVERIFY(c.page->body()->findChild<QWidget *>("adminSpinner"));
        c.waitLoaded();
        QCOMPARE(c.page->body()->objectName(), QString("adminTabView"));
        // These are the counts of the world as it was built, so this case stands before those that
        // add companies and accounts.
        QCOMPARE(c.tileValues(), (QStringList{"kompani=3", "përdorues=7", "makina në sistem=4", "qira gjithsej=2"}));
        // Companies from Z to A.
        QCOMPARE(c.page->companies().first().toObject().value("name").toString(), QString("Gama Auto"));
        QList<KpiTile *> tiles = c.page->body()->findChildren<KpiTile *>();
        // The third tile, the cars, has no tab of its own: a click on it leaves the overview in
        // front.
        QTest::mouseClick(tiles.at(2), Qt::LeftButton);
        QCOMPARE(c.page->currentTab(), int(AdminPage::overviewTab));
        QTest::mouseClick(tiles.at(1), Qt::LeftButton);
        QCOMPARE(c.page->currentTab(), int(AdminPage::usersTab));
        // The click before moved to the users tab; the tiles are on the overview, so it is brought
        // back for the next one.
        c.page->tabBar()->setCurrentIndex(AdminPage::overviewTab);
        QTest::mouseClick(tiles.at(0), Qt::LeftButton);
        QCOMPARE(c.page->currentTab(), int(AdminPage::companiesTab));
    }

    void a_refused_read_shows_its_own_text_until_a_retry_succeeds()
    {
        // Takes one function from the role of signed-in users. Signing in still works, but one of
        // the console's reads is refused.
        db().query("revoke execute on function public.admin_company_stats() from authenticated");
        Console c(world());
        c.waitLoaded();
        // Given back before the checks: a failed check leaves the case at once, and the right
        // would then be missing for the later ones. The page still holds the refusal it has
        // already read.
        db().query("grant execute on function public.admin_company_stats() to authenticated");
        QVERIFY(c.page->error());
        QVERIFY2(c.page->error()->contains("admin_company_stats"), qPrintable(*c.page->error()));
        QCOMPARE(c.page->body()->findChild<QLabel *>("emptyStateTitle")->text(), QString("Nuk u lexuan të dhënat"));
        QCOMPARE(c.page->body()->findChild<QLabel *>("emptyStateMessage")->text(), *c.page->error());
        // One refused read leaves the list empty instead of showing a part of the data.
        QVERIFY(c.page->companies().isEmpty());
        QTest::mouseClick(c.page->body()->findChild<QPushButton *>("adminRetry"), Qt::LeftButton);
        c.waitLoaded();
        QVERIFY(!c.page->error());
        QCOMPARE(c.page->body()->objectName(), QString("adminTabView"));
        QCOMPARE(c.page->companies().size(), 3);
    }

    void one_search_filters_both_lists()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        auto *companySearch = c.page->body()->findChild<QLineEdit *>("companySearch");
        // Typed with outer spaces and in capitals, it still finds "Alfa Rent": the search trims
        // and ignores case, while the field keeps the text as typed.
        QTest::keyClicks(companySearch, "  ALFA ");
        QCOMPARE(c.page->body()->findChildren<QWidget *>("companyCard").size(), 1);
        // The users whose company is Alfa Rent, and the other field shows the text.
        QCOMPARE(c.page->body()->findChildren<QWidget *>("userTile").size(), 3);
        // Both fields stand for one search, so typing in one shows in the other.
        QCOMPARE(c.page->body()->findChild<QLineEdit *>("userSearch")->text(), QString("  ALFA "));
        companySearch->setText("zzz");
        QVERIFY(c.page->body()->findChild<QWidget *>("noCompanies"));
        QVERIFY(c.page->body()->findChild<QWidget *>("noUsers"));
        // After a reload the rebuilt fields show the search in force.
        QTest::mouseClick(c.page->refreshButton(), Qt::LeftButton);
        // The old fields went with the old body, so the ones checked next are looked up again.
        c.waitLoaded();
        QCOMPARE(c.page->body()->findChild<QLineEdit *>("companySearch")->text(), QString("zzz"));
        QVERIFY(c.page->body()->findChild<QWidget *>("noUsers"));
    }

    void a_new_company_holds_the_four_values()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        QTest::mouseClick(c.page->body()->findChild<QPushButton *>("newCompany"), Qt::LeftButton);
        QTRY_VERIFY(c.top() && c.top()->findChild<QWidget *>("companyForm"));
        // A new company starts as active. The click further down turns that off, which is the "f"
        // in the row expected from the database.
        QVERIFY(c.top()->findChild<KavloSwitch *>("activeSwitch")->isChecked());
        c.fill("nameField", "  Delta Rent ");
        c.fill("contactField", " 069 000 ");
        c.fill("notesField", "  Klient i ri\n ");
        QTest::mouseClick(c.top()->findChild<KavloSwitch *>("activeSwitch"), Qt::LeftButton);
        c.press("Krijo");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Kompania u krijua. Tani shtoni llogarinë e pronarit (Stafi)."),
                                  20000);
        // Outer spaces and the line break are gone from the texts. The two last columns show that
        // the row also got an id and a creation time within the last minute.
        QCOMPARE(db().query("select name, active, contact, notes, id is not null, created_at > now() - interval '1 "
                            "minute' from companies where name like 'Delta%'"),
                 QStringList{"Delta Rent\tf\t069 000\tKlient i ri\tt\tt"});
        c.waitLoaded();
        // The three companies of the world and this one, which stays for the cases that follow.
        QCOMPARE(c.page->companies().size(), 4);
        QCOMPARE(c.page->currentTab(), int(AdminPage::companiesTab));
        QVERIFY(c.card("Delta Rent")->findChild<QLabel *>("companySuspended"));
    }

    void an_update_writes_the_four_values_only()
    {
        Console c(world());
        c.waitLoaded();
        // Kept to show that saving the form does not touch the creation time.
        const QString before = db().scalar("select created_at from companies where name = 'Beta Cars'");
        c.chooseCompany("Beta Cars", "menuEdit");
        QTRY_VERIFY(c.top() && c.top()->findChild<QWidget *>("companyForm"));
        QCOMPARE(c.top()->findChild<FField *>("nameField")->text(), QString("Beta Cars"));
        c.fill("contactField", "info@beta.example");
        c.press("Ruaj");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Kompania u përditësua."), 20000);
        // The texts the form left alone are compared too. The empty column between the two tabs is
        // the notes.
        QCOMPARE(db().query("select name, active, contact, notes, created_at from companies where id = '" +
                            SupaWorld::id("companyB") + "'"),
                 QStringList{"Beta Cars\tt\tinfo@beta.example\t\t" + before});
        c.waitLoaded();
        // The card joins the owner's address and the contact just written with a middle dot.
        QCOMPARE(c.card("Beta Cars")->findChild<QLabel *>("companyOwners")->text(),
                 QString("Pronari: owner.b@beta.example · info@beta.example"));
    }

    void an_empty_name_or_a_cancel_writes_and_reads_nothing()
    {
        Console c(world());
        c.waitLoaded();
        // The whole table as one text, compared again at the end, so a change to any column of any
        // company would show.
        const QString before = db().query("select * from companies order by id").join('\n');
        QWidget *body = c.page->body();
        c.chooseCompany("Alfa Rent", "menuEdit");
        QTRY_VERIFY(c.top());
        // Spaces alone count as no name. The contact is filled too, to show that a refused form
        // saves no part of itself.
        c.fill("nameField", "   ");
        c.fill("contactField", "lost");
        c.press("Ruaj");
        bool error = false;
        QTRY_COMPARE(c.toast(&error), QString("Shkruani emrin e kompanisë."));
        QVERIFY(error);
        // The form closes also when it is refused; the message is all that stays.
        QVERIFY(!c.top());
        noReload(c, body);

        c.chooseCompany("Alfa Rent", "menuEdit");
        QTRY_VERIFY(c.top());
        // A valid new name this time, so it is the cancel alone that keeps it from being written.
        c.fill("nameField", "Tjetër");
        c.press("Anulo");
        QTRY_VERIFY(!c.top());
        noReload(c, body);
        c.chooseCompany("Alfa Rent", "menuDelete");
        QTRY_VERIFY(c.top());
        c.press("Anulo");
        noReload(c, body);
        QCOMPARE(db().query("select * from companies order by id").join('\n'), before);
    }

    void a_confirmed_delete_takes_the_company_and_its_cars()
    {
        // A company made for this case, so that the ones other cases rely on are not used up. It
        // is inserted before the console is built, whose first load then has it.
        const QString id = db().scalar("insert into companies (name) values ('Fshirje') returning id");
        // The car is there to show that rows belonging to the company go with it.
        db().query("insert into cars (company_id, plate) values ('" + id + "', 'ZZ 999 ZZ')");
        Console c(world());
        c.waitLoaded();
        c.chooseCompany("Fshirje", "menuDelete");
        // The dialog's own name is checked too, so that another dialog in front would not be taken
        // for the question.
        QTRY_VERIFY(c.top() && c.top()->objectName() == "confirmDialog");
        QCOMPARE(c.top()->findChild<QLabel *>("confirmTitle")->text(), QString("Të fshihet kompania?"));
        QCOMPARE(c.top()->findChild<QLabel *>("confirmMessage")->text(),
                 QString("«Fshirje» fshihet bashkë me makinat, qiratë dhe shpenzimet e saj. Llogaritë e stafit mbeten "
                         "pa kompani."));
        c.press("Fshi");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Kompania u fshi."), 20000);
        QCOMPARE(db().scalar("select count(*) from companies where id = '" + id + "'"), QString("0"));
        QCOMPARE(db().scalar("select count(*) from cars where company_id = '" + id + "'"), QString("0"));
        c.waitLoaded();
        QVERIFY(c.company("Fshirje").isEmpty());
    }

    void closing_the_staff_dialog_reads_again()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        // Kept to see the reload at the end, which puts another body in its place.
        QWidget *body = c.page->body();
        c.clickOnCard("Alfa Rent", "companyStaff");
        QTRY_VERIFY(c.top() && c.top()->findChild<StaffManager *>());
        QCOMPARE(c.top()->findChild<QWidget *>("dialogHeader")->findChild<QLabel *>()->text(),
                 QString("Stafi — Alfa Rent"));
        auto *manager = c.top()->findChild<StaffManager *>();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isLoading(), 20000);
        // The three accounts of Alfa Rent, the same number the search for "ALFA" finds.
        QCOMPARE(manager->rows().size(), 3);
        // The dialog reads its list by itself; the page behind it does not load again until the
        // dialog closes.
        QVERIFY(!c.page->isLoading());
        QTest::mouseClick(c.top()->findChild<QToolButton *>("dialogCloseButton"), Qt::LeftButton);
        // Waiting for isLoading() to end could pass before the reload has begun. A changed body
        // shows that it has, and the wait after it then covers the rest.
        QTRY_VERIFY(c.page->body() != body);
        c.waitLoaded();
        QCOMPARE(c.page->currentTab(), int(AdminPage::companiesTab));
    }

    void open_hands_the_row_over_at_once()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        c.clickOnCard("Alfa Rent", "openCompany");
        // Checked without waiting: the callback runs within the click, with the row the page
        // already holds.
        QVERIFY(c.opened);
        QCOMPARE(*c.opened, c.company("Alfa Rent"));
        // Emptied so that the next check cannot pass on the row from the card's button.
        c.opened.reset();
        c.chooseCompany("Beta Cars", "menuOpen");
        QVERIFY(c.opened);
        QCOMPARE(c.opened->value("id").toString(), SupaWorld::id("companyB"));
    }

    void inside_the_shell_open_shows_the_company_with_its_notice()
    {
        auto client = world().signedIn(kAdmin);
        const AppSession session = test::await(loadSession(client.get()));
        // Declared after the client, so the window and the shell inside it go before the client
        // they use.
        QWidget window;
        window.resize(1280, 800);
        Messenger::install(&window);
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        AppShell *shell = AppShell::create(client.get(), session, world().config(), &window);
        l->addWidget(shell);
        window.show();
        // The administrator belongs to no company, so the shell starts with the console.
        QCOMPARE(shell->mode(), QString("nocompany"));
        // Turns null by itself when the page is deleted, which is what the wait further down looks
        // for.
        QPointer<AdminPage> page = shell->findChild<AdminPage *>();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
        page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        // Found by id as in Console::card(), written out because this case has the shell's page
        // and no Console.
        QWidget *card = nullptr;
        for (QWidget *w : page->body()->findChildren<QWidget *>("companyCard"))
            if (w->property("companyId").toString() == SupaWorld::id("companyA"))
                card = w;
        QVERIFY(card);
        QTest::mouseClick(card->findChild<QPushButton *>("openCompany"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shell->mode(), QString("wide"), 20000);
        // The opened company is in the effective session only. The administrator's own session
        // stays without one, and so closing the notice can lead back to the console.
        QCOMPARE(shell->effectiveSession().company()->value("id").toString(), SupaWorld::id("companyA"));
        QVERIFY(!shell->session().company());
        QVERIFY(shell->companyBanner());
        QVERIFY(shell->companyBanner()->findChild<QLabel *>() != nullptr);
        QStringList texts;
        for (QLabel *label : shell->companyBanner()->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains("Po shikon kompaninë «Alfa Rent» si administrator."));
        QCOMPARE(shell->currentIndex(), 0);
        // Opening a company deletes the console instead of hiding it.
        QTRY_VERIFY(!page);
        // The notice's close goes back to a new console.
        for (QPushButton *b : shell->companyBanner()->findChildren<QPushButton *>())
            if (b->text() == "Mbyll")
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(shell->mode(), QString("nocompany"));
        // A new page, as the first one is gone.
        QTRY_VERIFY(shell->findChild<AdminPage *>());
    }

    void a_role_change_and_a_move_write_only_their_column()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::usersTab);
        // Five columns are read and compared each time, so a write that touched more than the role
        // or the company would show.
        const QString query = "select full_name, email, role, company_id, active from profiles where id = '" +
                              SupaWorld::id("staffA") + "'";
        QCOMPARE(db().query(query), QStringList{"Sokol Alfa\tstaff.a@alfa.example\tstaff\t" +
                                                SupaWorld::id("companyA") + "\tt"});
        c.chooseUser(test::kStaffA, "menu_owner");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("U bë pronar."), 20000);
        QCOMPARE(db().query(query), QStringList{"Sokol Alfa\tstaff.a@alfa.example\towner\t" +
                                                SupaWorld::id("companyA") + "\tt"});
        // The next menu is made from the page's rows, so the reload has to be over before the user
        // is looked up again.
        c.waitLoaded();
        QCOMPARE(c.page->currentTab(), int(AdminPage::usersTab));

        c.chooseUser(test::kStaffA, "menu_move");
        QTRY_VERIFY(c.top() && c.top()->findChild<QWidget *>("moveForm"));
        auto *field = c.top()->findChild<DropdownField *>("companyField");
        // The field starts at the user's present company; the move is made by choosing another.
        QCOMPARE(field->value(), SupaWorld::id("companyA"));
        field->setValue(SupaWorld::id("companyB"));
        c.press("Kalo");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Përdoruesi u kalua te kompania tjetër."), 20000);
        // The role changed before is still "owner": moving to another company does not reset it.
        QCOMPARE(db().query(query), QStringList{"Sokol Alfa\tstaff.a@alfa.example\towner\t" +
                                                SupaWorld::id("companyB") + "\tt"});
        c.waitLoaded();
        // Back as it was, for the cases after this one.
        c.chooseUser(test::kStaffA, "menu_staff");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("U bë staf."), 20000);
        c.waitLoaded();
        // The company is put back directly in the database. The open page is not told, which does
        // not matter as the next case builds its own.
        db().query("update profiles set company_id = '" + SupaWorld::id("companyA") + "' where id = '" +
                   SupaWorld::id("staffA") + "'");
    }

    void a_move_without_a_company_does_nothing()
    {
        Console c(world());
        c.waitLoaded();
        QWidget *body = c.page->body();
        c.chooseUser("loner@nowhere.example", "menu_move");
        QTRY_VERIFY(c.top() && c.top()->findChild<QWidget *>("moveForm"));
        // This user has no company, so nothing is selected, and pressing the button leaves it that
        // way.
        QCOMPARE(c.top()->findChild<DropdownField *>("companyField")->currentIndex(), -1);
        c.press("Kalo");
        QTRY_VERIFY(!c.top());
        noReload(c, body);
        // Neither a success nor an error is reported: the form just closes.
        QVERIFY(c.toast().isEmpty());
        // A NULL company reads as an empty text, as scalar() gives it.
        QCOMPARE(db().scalar("select company_id from profiles where email = 'loner@nowhere.example'"), QString());
    }

    void the_reset_mail_reaches_the_mailbox()
    {
        Console c(world());
        c.waitLoaded();
        c.chooseUser(test::kStaffA, "menu_reset");
        QVERIFY(!c.top()); // asks nothing
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Emaili për fjalëkalim të ri u dërgua te staff.a@alfa.example."),
                                  20000);
        // Looked up after the toast, when the backend has answered the request and the mail has
        // been sent.
        test::AuthCalls calls(world().backend);
        QVERIFY(!calls.newestLink(test::kStaffA).isEmpty());
    }

    void a_new_account_is_checked_then_created_trimmed()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::usersTab);
        // Used twice, because a refused form closes and the second try has to start from an empty
        // one.
        auto open = [&] {
            QTest::mouseClick(c.page->body()->findChild<QPushButton *>("newAccount"), Qt::LeftButton);
            QTRY_VERIFY(c.top() && c.top()->findChild<QWidget *>("newAccountForm"));
        };
        open();
        // The first company of the list (Z to A), the owner role, no field focused.
        QCOMPARE(c.top()->findChild<DropdownField *>("companyField")->value(),
                 c.page->companies().first().toObject().value("id").toString());
        QCOMPARE(c.top()->findChild<DropdownField *>("roleField")->value(), QString("owner"));
        QCOMPARE(c.top()->findChild<DropdownField *>("roleField")->items().first().text, QString("Pronar"));
        // Focus may be given after the dialog shows, so a moment passes before checking that no
        // field has it.
        QTest::qWait(100);
        for (QLineEdit *e : c.top()->findChildren<QLineEdit *>())
            QVERIFY(!e->hasFocus());
        auto *password = c.top()->findChild<PasswordField *>("passwordField");
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(password->revealButton(), Qt::LeftButton);
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Normal);
        // Chosen by hand, so that the row checked later shows the selection was used and not the
        // starting value.
        c.top()->findChild<DropdownField *>("companyField")->setValue(SupaWorld::id("companyB"));
        c.fill("nameField", " Ana Re ");
        c.fill("emailField", " ana@x.example ");
        // Seven characters, one short of the eight the message asks for. The second try uses
        // eight, the least that passes.
        c.fill("passwordField", "1234567");
        c.press("Krijo llogarinë");
        bool error = false;
        QTRY_COMPARE(c.toast(&error), QString("Email i vlefshëm dhe fjalëkalim me të paktën 8 shenja."));
        QVERIFY(error);
        QVERIFY(!c.top());
        // Checked in the sign-in table itself, so no account without a profile was left behind
        // either. The pattern would also find the address with its spaces.
        QCOMPARE(db().scalar("select count(*) from auth.users where email like '%ana@x%'"), QString("0"));

        open();
        c.top()->findChild<DropdownField *>("companyField")->setValue(SupaWorld::id("companyB"));
        c.fill("nameField", " Ana Re ");
        c.fill("emailField", " ana@x.example ");
        c.fill("passwordField", "12345678");
        c.press("Krijo llogarinë");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Llogaria u krijua."), 20000);
        // The address and the name are stored without the outer spaces they were typed with.
        QCOMPARE(db().query("select email, full_name, role, company_id from profiles where email like '%ana@x%'"),
                 QStringList{"ana@x.example\tAna Re\towner\t" + SupaWorld::id("companyB")});
        c.waitLoaded();
        // The seven users of the world and this one.
        QCOMPARE(c.page->users().size(), 8);
    }

    void suspending_asks_and_reactivating_does_not()
    {
        Console c(world());
        c.waitLoaded();
        c.chooseUser(test::kStaffA, "menu_active");
        QTRY_VERIFY(c.top() && c.top()->objectName() == "confirmDialog");
        QCOMPARE(c.top()->findChild<QLabel *>("confirmTitle")->text(), QString("Të pezullohet llogaria?"));
        c.press("Pezullo");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Llogaria u pezullua."), 20000);
        c.waitLoaded();
        // Read from the page's row, so the wait for the reload has to come first.
        QVERIFY(console::isSuspended(c.user(test::kStaffA)));
        c.chooseUser(test::kStaffA, "menu_active");
        // The same menu item now does the opposite, and it goes ahead without a question.
        QVERIFY(!c.top());
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Llogaria u aktivizua."), 20000);
        c.waitLoaded();
        QVERIFY(!console::isSuspended(c.user(test::kStaffA)));
    }

    void a_refused_password_shows_the_functions_text()
    {
        Console c(world());
        c.waitLoaded();
        QWidget *body = c.page->body();
        c.chooseUser(test::kStaffA, "menu_pw");
        QTRY_VERIFY(c.top() && c.top()->findChild<QWidget *>("newPasswordForm"));
        auto *password = c.top()->findChild<PasswordField *>("passwordField");
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        // Four characters, half of what the message requires. The refusal changes nothing, so the
        // page must not load again.
        c.fill("passwordField", "kurt");
        c.press("Ruaj");
        bool error = false;
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(&error), QString("Fjalëkalimi duhet të ketë të paktën 8 shenja."), 20000);
        QVERIFY(error);
        noReload(c, body);
    }

    void after_a_success_the_toast_comes_then_the_spinner_on_the_same_tab()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::usersTab);
        // Hold the backend still the moment the toast shows: the reload after it then waits.
        std::optional<test::FrozenBackend> frozen;
        // Starts as true, so the check below passes only if the callback ran and saw the page at
        // rest.
        bool loadingAtToast = true;
        // Runs inside the toast's show event and so sees the page's state at that very moment,
        // which a polling wait would miss. The watch is declared after frozen and c, so it stops
        // watching before they go.
        ToastWatch watch([&] {
            loadingAtToast = c.page->isLoading();
            frozen.emplace(world().backend.pid());
        });
        c.chooseUser(test::kStaffA, "menu_pw");
        QTRY_VERIFY(c.top());
        c.fill("passwordField", "Sekret-123");
        c.press("Ruaj");
        // Waits for the freeze and not for the text: from here on the backend cannot answer, and
        // the order of toast and reload can be examined at leisure.
        QTRY_VERIFY_WITH_TIMEOUT(frozen.has_value(), 20000);
        QCOMPARE(c.toast(), QString("Fjalëkalimi u ndryshua. Jepjani klientit."));
        QVERIFY(!loadingAtToast);
        // The reload's requests stay unanswered, so the spinner lasts long enough to be seen. With
        // a running backend it could be over between two polls.
        QTRY_VERIFY(c.page->isLoading());
        QVERIFY(c.page->body()->findChild<QWidget *>("adminSpinner"));
        // Lets the process run on, and the waiting reload completes. Had a check failed before
        // this, the end of the case would have done the same.
        frozen.reset();
        c.waitLoaded();
        QCOMPARE(c.page->currentTab(), int(AdminPage::usersTab));
    }

    // The administrator's round: a company and its owner from nothing to gone again.
    void a_company_and_its_owner_from_start_to_end()
    {
        Console c(world());
        c.waitLoaded();
        c.page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        QTest::mouseClick(c.page->body()->findChild<QPushButton *>("newCompany"), Qt::LeftButton);
        QTRY_VERIFY(c.top());
        c.fill("nameField", "Omega Rent");
        c.press("Krijo");
        // This wait can pass before the reload has started, so the next line waits for the new
        // company itself to appear.
        c.waitLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(!c.company("Omega Rent").isEmpty(), 20000);
        // Kept for the last check, when the page no longer has a row to take the id from.
        const QString omega = c.company("Omega Rent").value("id").toString();

        c.page->tabBar()->setCurrentIndex(AdminPage::usersTab);
        QTest::mouseClick(c.page->body()->findChild<QPushButton *>("newAccount"), Qt::LeftButton);
        QTRY_VERIFY(c.top());
        c.top()->findChild<DropdownField *>("companyField")->setValue(omega);
        c.fill("nameField", "Olta Omega");
        c.fill("emailField", "olta@omega.example");
        c.fill("passwordField", "Sekret-123");
        c.press("Krijo llogarinë");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Llogaria u krijua."), 20000);
        c.waitLoaded();
        // The users tab is in front here; the card on the other tab is still found and already
        // names the new owner.
        QCOMPARE(c.card("Omega Rent")->findChild<QLabel *>("companyOwners")->text(),
                 QString("Pronari: olta@omega.example"));

        // Edited and suspended.
        c.page->tabBar()->setCurrentIndex(AdminPage::companiesTab);
        c.clickOnCard("Omega Rent", "editCompany");
        QTRY_VERIFY(c.top());
        c.fill("notesField", "Provë");
        // The company was made active, so one click on the switch suspends it.
        QTest::mouseClick(c.top()->findChild<KavloSwitch *>("activeSwitch"), Qt::LeftButton);
        c.press("Ruaj");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Kompania u përditësua."), 20000);
        c.waitLoaded();
        QVERIFY(c.card("Omega Rent")->findChild<QLabel *>("companySuspended"));
        QCOMPARE(c.card("Omega Rent")->findChild<QLabel *>("companyNotes")->text(), QString("Provë"));

        // Its staff through "Stafi".
        c.clickOnCard("Omega Rent", "companyStaff");
        QTRY_VERIFY(c.top() && c.top()->findChild<StaffManager *>());
        auto *manager = c.top()->findChild<StaffManager *>();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isLoading(), 20000);
        // Only the owner created above.
        QCOMPARE(manager->rows().size(), 1);
        QTest::mouseClick(c.top()->findChild<QToolButton *>("dialogCloseButton"), Qt::LeftButton);
        c.waitLoaded();

        // The account: suspended, moved, reset, deleted.
        c.chooseUser("olta@omega.example", "menu_active");
        QTRY_VERIFY(c.top());
        c.press("Pezullo");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Llogaria u pezullua."), 20000);
        c.waitLoaded();
        c.chooseUser("olta@omega.example", "menu_move");
        QTRY_VERIFY(c.top());
        // Moved away first, so by the time Omega Rent is deleted it has no account left.
        c.top()->findChild<DropdownField *>("companyField")->setValue(SupaWorld::id("companyB"));
        c.press("Kalo");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Përdoruesi u kalua te kompania tjetër."), 20000);
        c.waitLoaded();
        // The user's row carries the company's name as well as its id, and the reload brings the
        // new one.
        QCOMPARE(c.user("olta@omega.example").value("company_name").toString(), QString("Beta Cars"));
        c.chooseUser("olta@omega.example", "menu_reset");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Emaili për fjalëkalim të ri u dërgua te olta@omega.example."),
                                  20000);
        c.waitLoaded();
        c.chooseUser("olta@omega.example", "menu_delete");
        QTRY_VERIFY(c.top());
        QCOMPARE(c.top()->findChild<QLabel *>("confirmTitle")->text(), QString("Të fshihet llogaria?"));
        c.press("Fshi");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Llogaria u fshi."), 20000);
        c.waitLoaded();
        // The page has dropped the user after the reload.
        QVERIFY(c.user("olta@omega.example").isEmpty());

        // And the company goes.
        c.chooseCompany("Omega Rent", "menuDelete");
        QTRY_VERIFY(c.top());
        c.press("Fshi");
        QTRY_COMPARE_WITH_TIMEOUT(c.toast(), QString("Kompania u fshi."), 20000);
        c.waitLoaded();
        QVERIFY(c.company("Omega Rent").isEmpty());
        QCOMPARE(db().scalar("select count(*) from companies where id = '" + omega + "'"), QString("0"));
    }

    // Long lists make only the rows near the view, each as tall as it needs: names and notes
    // that wrap, suspended ones, companies without owners, the own account without a menu.
    void long_lists_build_the_rows_in_view_at_their_heights()
    {
        // Sixty companies in a mix of shapes: every fifth has a long name, every seventh is
        // suspended, and every third has notes that grow with its number. Number 15 has a long
        // name and its note text 15 times over; number 35 has a long name and is suspended.
        db().query("insert into companies (name, active, notes) select 'Firma ' || lpad(i::text, 2, '0') || "
                   "case when i % 5 = 0 then repeat(' me emër të gjatë', 6) else '' end, i % 7 <> 0, "
                   "case when i % 3 = 0 then repeat('shënim i gjatë ', i) else '' end "
                   "from generate_series(1, 60) i");
        // The same rows in a narrow and in a wide window, as the texts wrap differently and the
        // heights change with them.
        for (const int width : {600, 1280}) {
            Console c(world(), width);
            c.waitLoaded();
            for (const auto &[tab, name] : {std::pair(AdminPage::companiesTab, "companyCards"),
                                            std::pair(AdminPage::usersTab, "userTiles")}) {
                c.page->tabBar()->setCurrentIndex(tab);
                auto *column = c.page->body()->findChild<LazyColumn *>(name);
                QVERIFY(column);
                QTRY_VERIFY(!column->builtRows().isEmpty());
                // The loaded body is a stack with a scroll area for each tab. The current one is
                // taken after the tab change, so it is the one that holds this column.
                auto *scroll =
                    qobject_cast<QScrollArea *>(static_cast<QStackedWidget *>(c.page->body())->currentWidget());
                QVERIFY(scroll);
                // First at the top, then at the end. The order matters: the check on the last row
                // further down relies on the list being left at its end.
                for (const bool atEnd : {false, true}) {
                    if (atEnd)
                        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    // Lets the column build and lay out the rows for the new scroll position
                    // before they are read.
                    QCoreApplication::processEvents();
                    const QList<QWidget *> rows = column->builtRows();
                    QVERIFY(!rows.isEmpty());
                    // A row must be exactly as tall as its texts need at its width; less would cut
                    // them off, more would leave gaps.
                    for (QWidget *row : rows)
                        QCOMPARE(row->height(), row->heightForWidth(row->width()));
                }
                if (tab == AdminPage::companiesTab) {
                    // Checked for companies only: with over sixty of them some rows must be left
                    // unbuilt, while the few users may all fit near the view.
                    QVERIFY2(column->builtRows().size() < column->count(), qPrintable(QString::number(width)));
                    // At the end of the list the last company's row has to be among those built,
                    // or scrolling would not reach it.
                    QCOMPARE(column->builtRows().last()->property("companyId").toString(),
                             c.page->companies().last().toObject().value("id").toString());
                }
            }
        }
        db().query("delete from companies where name like 'Firma %'");
    }

    void with_no_company_a_new_account_opens_nothing()
    {
        // Nothing puts the companies back, so only a case that can do without them may follow this
        // one.
        db().query("delete from companies");
        Console c(world());
        c.waitLoaded();
        QCOMPARE(c.tileValues().first(), QString("kompani=0"));
        c.page->tabBar()->setCurrentIndex(AdminPage::usersTab);
        QTest::mouseClick(c.page->body()->findChild<QPushButton *>("newAccount"), Qt::LeftButton);
        bool error = false;
        // An account needs a company to belong to, so the page answers with an error and opens no
        // form.
        QTRY_COMPARE(c.toast(&error), QString("Krijoni së pari një kompani."));
        QVERIFY(error);
        QVERIFY(!c.top());
        QVERIFY(c.page->body()->findChild<QWidget *>("noCompanies"));
    }

    void with_the_backend_stopped_the_friendly_sentence()
    {
        Console c(world());
        c.waitLoaded();
        QWidget *body = c.page->body();
        // Stopped after the load, so the page has its rows and only the action meets a missing
        // backend. No later case starts it again.
        world().backend.stop();
        c.chooseUser(test::kStaffA, "menu_reset");
        bool error = false;
        // Waits for any toast and compares the text afterwards, so a different message fails with
        // both texts shown instead of running into the time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!c.toast(&error).isEmpty(), 30000);
        QVERIFY(error);
        QCOMPARE(c.toast(), QString("Nuk ka lidhje me internetin."));
        noReload(c, body);
        // The users read before the failure are still there; losing the connection does not empty
        // the page.
        QVERIFY(c.page->users().size() > 0);
    }
};
KAVLO_TEST(AdminPageOnBackend)

#include "admin_page_test.moc"
