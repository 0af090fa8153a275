/*
 * Tests the staff account panel in two ways: against a real backend, where accounts are listed,
 * created, suspended and given passwords, and against a server that holds its requests, so that a
 * test chooses which read is answered first. Panel bundles a signed-in client, a window and the
 * manager, with helpers that read the list and press buttons as a user would. Most real-backend
 * cases share one SupaWorld and run in the order they are declared, so an account made in one case
 * is still there in the next. The case that stops its backend starts a world of its own.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"
#include "support/held_server.h"

#include "features/settings/staff_manager.h"
#include "theme/kavlo_theme.h"
#include "widgets/dropdown_field.h"
#include "widgets/password_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;
using kavlo::test::HeldServer;
using kavlo::test::SupaWorld;

namespace {

// Two staff rows and one owner row. The adjacent literals join into a single JSON array, and one
// test below relies on its first character being the opening bracket.
const char *const kThree =
    R"([{"id":"a","email":"a@x","role":"staff"},{"id":"b","email":"b@x","role":"staff"},)"
    R"({"id":"c","email":"c@x","role":"owner"}])";

// A window with messages and dialogs holding one staff manager.
struct Panel {
    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // and the manager inside it go while the client they were given still exists.
    std::unique_ptr<supa::Client> client;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link, so it is not deleted here.
    StaffManager *manager = nullptr;

    Panel(const SupaWorld &world, const QString &email, const QString &company, bool isAdmin)
    {
        client = world.signedIn(email);
        // Needs a completed sign-in, because the session is dereferenced. The id tells the manager
        // which row is the user's own.
        const QString me = client->auth()->currentSession()->user.id;
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        Messenger::install(window.get());
        manager = new StaffManager(client.get(), company, isAdmin, me, window.get());
        manager->resize(700, 500);
        window->show();
    }

    // The list as last built.
    QWidget *body() const { return manager->findChild<QWidget *>("staffBody"); }
    int menus() const { return int(body()->findChildren<QToolButton *>("staffRowMenu").size()); }
    // Null when no dialog is open; the tests use that to check that a dialog has closed.
    HostedDialog *top() const { return DialogHost::of(window.get())->topDialog(); }
    // Gives an empty string when there is no visible toast, and then leaves *error untouched, so
    // callers set their flag to false first.
    QString toast(bool *error = nullptr) const
    {
        Toast *t = Messenger::of(window.get())->currentToast();
        if (!t || t->isHidden())
            return {};
        if (error)
            *error = t->isError();
        return t->message();
    }
    QStringList titles() const
    {
        QStringList out;
        for (QLabel *l : body()->findChildren<QLabel *>("staffRowTitle"))
            out << l->text();
        return out;
    }
    // Formatted from the manager's rows, while titles() reads the labels on screen; together they
    // compare the data order with what is drawn.
    QStringList subtitles() const
    {
        QStringList out;
        for (const QJsonValue &r : manager->rows())
            out << StaffManager::subtitle(r.toObject());
        return out;
    }
    // An email that is not listed gives an empty object, so callers should wait for the row before
    // they use it.
    QJsonObject row(const QString &email) const
    {
        for (const QJsonValue &r : manager->rows())
            if (r.toObject().value("email").toString() == email)
                return r.toObject();
        return {};
    }
    // Runs a row's menu item.
    void choose(const QString &email, const char *item)
    {
        // Built from the row as it stands now, so the same item suspends an active account and
        // reactivates a suspended one.
        QMenu *menu = manager->menuFor(row(email));
        // popup() returns at once, unlike exec(), which would block before the click below.
        menu->popup(QPoint(10, 10));
        QTest::mouseClick(menu->findChild<QPushButton *>(item), Qt::LeftButton);
    }
    // Needs an open dialog, since top() is used without a null check. The label must match
    // exactly.
    void press(const QString &label)
    {
        for (QPushButton *b : top()->findChildren<QPushButton *>())
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                // Leaves the loop straight after the click, which may close the dialog and take
                // its buttons with it.
                return;
            }
        QFAIL(qPrintable("no button " + label));
    }
};

// A failed check in a helper like this one marks the test as failed but returns only from the
// helper; the calling test runs on.
void waitLoaded(Panel &p)
{
    QTRY_VERIFY_WITH_TIMEOUT(!p.manager->isLoading(), 20000);
}

// Finds the field by object name and replaces its whole text. No key events are sent, so a test of
// the keyboard has to send its own.
void fill(HostedDialog *dialog, const char *field, const QString &text)
{
    auto *f = dialog->findChild<FField *>(field);
    QVERIFY(f);
    f->lineEdit()->setText(text);
}

} // namespace

// The staff manager on a real backend: its order, its checks and the function's answers.
class StaffManagerOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    SupaWorld &world() { return *m_world; }

private slots:
    // When this fails, Qt Test runs none of the cases, so they can rely on world() being usable.
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    void cleanupTestCase() { m_world.reset(); }

    void lists_staff_first_and_emails_z_to_a()
    {
        Panel p(world(), test::kOwnerA, SupaWorld::id("companyA"), false);
        // Loading is already on right after construction: the constructor starts the first read
        // itself.
        QVERIFY(p.manager->isLoading());
        waitLoaded(p);
        QCOMPARE(p.manager->header()->text(), QString("Llogaritë (3)"));
        // By email alone, descending order would be staff.a, owner.a, blocked.a. Role comes first,
        // so the owner moves to the end. The "(ju)" mark is on the signed-in user's own row.
        QCOMPARE(p.titles(), (QStringList{"Sokol Alfa", "Blerta Alfa", "Ana Alfa (ju)"}));
        QCOMPARE(p.subtitles(), (QStringList{"staff.a@alfa.example · Staf", "blocked.a@alfa.example · Staf · PEZULLUAR",
                                             "owner.a@alfa.example · Pronar"}));
        // An owner's own row offers nothing; staff rows offer the menu.
        QCOMPARE(p.menus(), 2);
    }

    void an_empty_company()
    {
        // Inserted directly, so the company has no accounts at all; "returning id" hands its new
        // id to scalar(). An administrator opens it, as it has no member who could.
        const QString empty = world().backend.db().scalar(
            "insert into companies (name, active) values ('Bosh', true) returning id");
        Panel p(world(), "admin@operator.example", empty, true);
        waitLoaded(p);
        QCOMPARE(p.manager->header()->text(), QString("Llogaritë (0)"));
        QVERIFY(p.manager->findChild<QLabel *>("staffEmpty"));
        QCOMPARE(p.manager->findChild<QLabel *>("staffEmpty")->text(), QString("Asnjë llogari ende."));
    }

    void a_new_account_is_checked_then_created_as_staff()
    {
        Panel p(world(), test::kOwnerA, SupaWorld::id("companyA"), false);
        waitLoaded(p);
        // Used three times, because the dialog closes after each attempt, even a refused one.
        auto open = [&] {
            QTest::mouseClick(p.manager->addButton(), Qt::LeftButton);
            QTRY_VERIFY(p.top() && p.top()->findChild<QWidget *>("newAccountForm"));
        };
        open();
        QVERIFY(!p.top()->findChild<DropdownField *>("roleField")); // an owner picks no role
        auto *password = p.top()->findChild<PasswordField *>("passwordField");
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(password->revealButton(), Qt::LeftButton);
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Normal);
        fill(p.top(), "nameField", " Ana Re ");
        fill(p.top(), "emailField", " ana@x.example ");
        // Seven characters, one below the minimum; the second attempt uses eight and passes.
        fill(p.top(), "passwordField", "1234567");
        p.press("Krijo llogarinë");
        QTRY_COMPARE(p.toast(), QString("Email i vlefshëm dhe fjalëkalim me të paktën 8 shenja."));
        QVERIFY(!p.top());
        // The refusal has to come before anything is stored, so the user table is checked as well
        // as the message.
        QCOMPARE(world().backend.db().scalar("select count(*) from auth.users where email like 'ana@%'"), QString("0"));

        open();
        fill(p.top(), "nameField", " Ana Re ");
        fill(p.top(), "emailField", " ana@x.example ");
        fill(p.top(), "passwordField", "12345678");
        p.press("Krijo llogarinë");
        QTRY_COMPARE_WITH_TIMEOUT(p.toast(), QString("Llogaria u krijua."), 20000);
        // The toast and the list read again are separate events, so each has its own wait. Three
        // accounts plus the new one make four.
        QTRY_COMPARE_WITH_TIMEOUT(p.manager->rows().size(), 4, 20000);
        // The spaces typed around name and email are gone in the stored row. Columns are separated
        // by tabs, and a second matching row would show up as an extra part after "|".
        QCOMPARE(world().backend.db().query("select email, full_name, role, company_id from profiles where email = "
                                            "'ana@x.example'").join('|'),
                 "ana@x.example\tAna Re\tstaff\t" + SupaWorld::id("companyA"));

        // The same address again: the function's own words.
        open();
        fill(p.top(), "emailField", "ana@x.example");
        fill(p.top(), "passwordField", "12345678");
        p.press("Krijo llogarinë");
        bool error = false;
        // Waits for the exact words, because the success toast of the previous attempt may still
        // be showing.
        QTRY_COMPARE_WITH_TIMEOUT(p.toast(&error), QString("Ky email ka tashmë një llogari."), 20000);
        QVERIFY(error);
        QCOMPARE(p.manager->rows().size(), 4);
    }

    void enter_in_the_last_field_submits()
    {
        Panel p(world(), test::kOwnerA, SupaWorld::id("companyA"), false);
        waitLoaded(p);
        QTest::mouseClick(p.manager->addButton(), Qt::LeftButton);
        QTRY_VERIFY(p.top() && p.top()->findChild<QWidget *>("newAccountForm"));
        fill(p.top(), "emailField", "ana@x.example");
        fill(p.top(), "passwordField", "1234567");
        // Return is sent to the password field itself. The seven-character password makes the
        // submission visible through its message without creating an account.
        QTest::keyClick(p.top()->findChild<PasswordField *>("passwordField")->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(p.toast(), QString("Email i vlefshëm dhe fjalëkalim me të paktën 8 shenja."));
        QVERIFY(!p.top());
    }

    void an_administrator_creates_an_owner()
    {
        Panel p(world(), "admin@operator.example", SupaWorld::id("companyB"), true);
        waitLoaded(p);
        QTest::mouseClick(p.manager->addButton(), Qt::LeftButton);
        QTRY_VERIFY(p.top() && p.top()->findChild<QWidget *>("newAccountForm"));
        auto *role = p.top()->findChild<DropdownField *>("roleField");
        // Staff is preselected, so an owner is created only when the role is changed.
        QCOMPARE(role->value(), QString("staff"));
        role->setValue("owner");
        fill(p.top(), "emailField", "pronar2@beta.example");
        fill(p.top(), "passwordField", "Sekret-123");
        p.press("Krijo llogarinë");
        // Company B has one account before this, so the new one makes two.
        QTRY_COMPARE_WITH_TIMEOUT(p.manager->rows().size(), 2, 20000);
        QCOMPARE(world().backend.db().scalar("select role from profiles where email = 'pronar2@beta.example'"),
                 QString("owner"));
        // The administrator sees menus on owner rows too.
        QCOMPARE(p.menus(), 2);
    }

    void suspend_asks_reactivate_does_not()
    {
        Panel p(world(), test::kOwnerA, SupaWorld::id("companyA"), false);
        waitLoaded(p);
        // Suspending opens a confirmation first, and nothing is sent until it is pressed.
        p.choose(test::kStaffA, "menuActive");
        QTRY_VERIFY(p.top() && p.top()->objectName() == "confirmDialog");
        QCOMPARE(p.top()->findChild<QLabel *>("confirmTitle")->text(), QString("Të pezullohet llogaria?"));
        p.press("Pezullo");
        QTRY_COMPARE_WITH_TIMEOUT(p.toast(), QString("Llogaria u pezullua."), 20000);
        // The next menu is built from this row, so the list must already show the suspension; with
        // an older row the same item would ask to suspend again.
        QTRY_VERIFY_WITH_TIMEOUT(StaffManager::subtitle(p.row(test::kStaffA)).endsWith(" · PEZULLUAR"), 20000);

        p.choose(test::kStaffA, "menuActive");
        // Checked at once after the click: reactivating must not open a dialog.
        QVERIFY(!p.top());
        QTRY_COMPARE_WITH_TIMEOUT(p.toast(), QString("Llogaria u aktivizua."), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!StaffManager::subtitle(p.row(test::kStaffA)).contains("PEZULLUAR"), 20000);
        // PostgreSQL writes a true boolean as "t". The account ends active as it began, which
        // matters because later cases share this world.
        QCOMPARE(world().backend.db().scalar("select active from profiles where email = $1", {test::kStaffA}),
                 QString("t"));
    }

    void a_new_password_field_is_obscured_and_a_refusal_shown_as_it_comes()
    {
        Panel p(world(), test::kOwnerA, SupaWorld::id("companyA"), false);
        waitLoaded(p);
        p.choose(test::kStaffA, "menuPassword");
        QTRY_VERIFY(p.top() && p.top()->findChild<QWidget *>("newPasswordForm"));
        auto *password = p.top()->findChild<PasswordField *>("passwordField");
        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        password->lineEdit()->setText("kurt");
        p.press("Ruaj");
        bool error = false;
        // Accepts whatever text arrives, since the wording belongs to the backend and is not fixed
        // here.
        QTRY_VERIFY_WITH_TIMEOUT(!p.toast(&error).isEmpty(), 20000);
        QVERIFY(error);
        // The stopped-backend case expects the "Gabim: " prefix for a failed call; a refusal that
        // did come back is shown without it.
        QVERIFY2(!p.toast().startsWith("Gabim: "), qPrintable(p.toast()));
    }

    void a_stopped_backend_keeps_the_count()
    {
        // A separate world, as stopping the shared one would break the cases after it. It is
        // declared before the panel, so the panel is destroyed first.
        SupaWorld own;
        QVERIFY2(own.ok(), qPrintable(own.error));
        Panel p(own, test::kOwnerA, SupaWorld::id("companyA"), false);
        waitLoaded(p);
        own.backend.stop();
        p.choose("blocked.a@alfa.example", "menuActive"); // reactivating asks nothing
        bool error = false;
        QTRY_VERIFY_WITH_TIMEOUT(p.toast(&error).startsWith("Gabim: "), 30000);
        QVERIFY(error);
        QCOMPARE(p.manager->header()->text(), QString("Llogaritë (3)"));
        // This read fails too. The error is recorded and shown in the list, but the header keeps
        // the last known count of 3 instead of falling to 0.
        QTest::mouseClick(p.manager->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!p.manager->isLoading(), 30000);
        QVERIFY(p.manager->error().has_value());
        QVERIFY(p.manager->findChild<QLabel *>("staffError")->text().startsWith("Nuk u lexuan llogaritë: "));
        QCOMPARE(p.manager->header()->text(), QString("Llogaritë (3)"));
    }
};
KAVLO_TEST(StaffManagerOnBackend)

// Two reads under way: whichever answers last, the newer read's rows stand.
class StaffManagerReads : public QObject {
    Q_OBJECT
private slots:
    void the_newer_read_stands()
    {
        HeldServer server;
        supa::Client client(server.url(), "anon");
        QWidget window;
        Messenger::install(&window);
        auto *m = new StaffManager(&client, "c1", false, "me", &window);
        // Waiting for each request before starting the next fixes the numbering: 0 is the
        // constructor's read, 1 is the reload.
        QTRY_COMPARE(server.held(), 1);
        m->reload();
        QTRY_COMPARE(server.held(), 2);
        // The newer read is answered first and ends the loading.
        server.answer(1, R"([{"id":"a","email":"new@x","role":"staff"},{"id":"b","email":"b@x","role":"staff"}])");
        QTRY_VERIFY(!m->isLoading());
        QCOMPARE(m->rows().size(), 2);
        server.answer(0, R"([{"id":"c","email":"old@x","role":"staff"}])");
        // An ignored answer leaves nothing to wait for, so a fixed pause gives it time to arrive
        // before the rows are checked again.
        QTest::qWait(200);
        QCOMPARE(m->rows().size(), 2);
        QCOMPARE(m->rows().first().toObject().value("email").toString(), QString("new@x"));
        QVERIFY(!m->isLoading());
    }

    // A list read again (after an action, or the refresh) keeps its place and height until
    // the answer; the header shows that it reads.
    void a_list_read_again_stays_in_place()
    {
        HeldServer server;
        supa::Client client(server.url(), "anon");
        QWidget window;
        auto *m = new StaffManager(&client, "c1", false, "me", &window);
        window.resize(600, 400);
        m->resize(600, 400);
        window.show();
        QTRY_COMPARE(server.held(), 1);
        server.answer(0, kThree);
        QTRY_VERIFY(!m->isLoading());
        // A QPointer turns null when its widget is deleted, so the check during the second read
        // also shows that the list was not torn down and rebuilt.
        QPointer<QWidget> list = m->findChild<QWidget *>("staffBody");
        // Lets the layout settle, so the geometry compared later is the final one.
        QCoreApplication::processEvents();
        const QRect before = list->geometry();
        QVERIFY(!m->headerSpinner()->isVisible());
        m->reload();
        QTRY_COMPARE(server.held(), 2);
        QCoreApplication::processEvents();
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->geometry(), before);
        // The spinner in place of the list must not appear here; only the one in the header runs.
        QVERIFY(!m->findChild<QWidget *>("staffSpinner"));
        QVERIFY(m->headerSpinner()->isVisible());
        // mid(1) drops the opening bracket of kThree, so the new row and the three old ones form
        // one array: d, a, b, c.
        server.answer(1, R"([{"id":"d","email":"d@x","role":"staff"},)" + QByteArray(kThree).mid(1));
        QTRY_VERIFY(!m->isLoading());
        QVERIFY(!m->headerSpinner()->isVisible());
        // The list is looked up afresh, because the earlier pointer may no longer refer to the
        // current one.
        QTRY_COMPARE(m->findChild<QWidget *>("staffBody")->findChildren<QWidget *>("staffRow").size(), 4);
    }

    // In a full-window dialog on a narrow window the rows keep together at the top.
    void rows_stay_together_when_given_height()
    {
        HeldServer server;
        supa::Client client(server.url(), "anon");
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        // Created without a parent; addWidget() below hands it to the window. The layout also
        // gives it far more height than three rows need.
        auto *m = new StaffManager(&client, "c1", false, "me");
        v->addWidget(m);
        window.resize(600, 900);
        window.show();
        QTRY_COMPARE(server.held(), 1);
        server.answer(0, kThree);
        QTRY_VERIFY(!m->isLoading());
        QCoreApplication::processEvents();
        QList<QWidget *> rows = m->findChild<QWidget *>("staffBody")->findChildren<QWidget *>("staffRow");
        QCOMPARE(rows.size(), 3);
        // QRect::bottom() is y + height - 1, so the next free pixel is one further: a row at y 0
        // with height 60 has bottom 59, and the next must start at 60.
        for (int i = 1; i < rows.size(); ++i)
            QCOMPARE(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1);
        for (QWidget *row : rows) {
            // Three rows sharing a 900-pixel window would be up to 300 each, so a limit of 80
            // shows that they were not stretched.
            QVERIFY(row->height() < 80);
            const QLabel *title = row->findChild<QLabel *>("staffRowTitle");
            const QLabel *sub = row->findChild<QLabel *>("staffRowSubtitle");
            // Stretching could also open a gap inside a row, so title and subtitle must stay
            // within ten pixels.
            QVERIFY(sub->y() - title->geometry().bottom() < 10);
        }
    }

    void an_older_answer_does_not_end_the_spinner()
    {
        HeldServer server;
        supa::Client client(server.url(), "anon");
        QWidget window;
        auto *m = new StaffManager(&client, "c1", false, "me", &window);
        QTRY_COMPARE(server.held(), 1);
        m->reload();
        QTRY_COMPARE(server.held(), 2);
        // Only the older read is answered, while request 1 stays held. Its row must not be shown,
        // and loading must go on for the newer read.
        server.answer(0, R"([{"id":"c","email":"old@x","role":"staff"}])");
        QTest::qWait(200);
        QVERIFY(m->isLoading());
        QVERIFY(m->rows().isEmpty());
    }
};
// The single .moc include below serves both test classes of this file, so it comes after the
// second one.
KAVLO_TEST(StaffManagerReads)

#include "staff_manager_test.moc"
