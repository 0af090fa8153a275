/*
 * Drives the settings page in an office window against a running backend and its database, then
 * checks the outcome in the widgets, the toasts, the session and the stored rows. One backend
 * world is built before the first case and shared; the cases that save settings put company A's
 * row back to just its city, because the others expect that state. The cases that really delete an
 * account build a world of their own. Where a state would pass too quickly to observe, the backend
 * is frozen for the length of a scope.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"
#include "support/fake_page_services.h"

#include "features/settings/settings_page.h"
#include "features/settings/staff_manager.h"
#include "theme/kavlo_theme.h"
#include "widgets/f_field.h"
#include "widgets/save_notice.h"

#include <supa/auth.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

// Handed to each desk, so the cases do not depend on the day they run.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

// The page is shown because clicks and the isVisible() checks on the save notice need it: Qt
// reports a widget as visible only when its ancestors are shown too.
SettingsPage *openPage(OfficeDesk &desk)
{
    auto *page = new SettingsPage(desk.window.get());
    page->resize(1000, 800);
    page->show();
    return page;
}

// Clicks the first button whose text equals the label exactly. QFAIL returns from this helper
// only: the test is marked as failed, but the caller runs on.
void press(HostedDialog *dialog, const QString &label)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == label) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    QFAIL(qPrintable("no button " + label));
}

// Asks for the own account's deletion and answers the password dialog with `password`.
void askDeletion(OfficeDesk &desk, SettingsPage *page, const QString &password)
{
    QTest::mouseClick(page->deleteAccountButton(), Qt::LeftButton);
    // The dialog may appear after the click, so this polls. topDialog() is tested first because it
    // can be null until then.
    QTRY_VERIFY(desk.topDialog() && desk.topDialog()->findChild<QWidget *>("deletePasswordForm"));
    auto *field = desk.topDialog()->findChild<FField *>("currentPassword");
    // The typed password must be masked.
    QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
    field->lineEdit()->setText(password);
    press(desk.topDialog(), "Fshi përgjithmonë");
}

bool signedIn(const OfficeDesk &desk)
{
    // Reads the session the client holds, not the database, so it tells whether this desk has been
    // signed out.
    return desk.client->auth()->currentSession().has_value();
}

} // namespace

// The settings page over a real backend: what each role sees, how a save merges, and the
// deletion of the own account.
class SettingsPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    // Valid only between initTestCase() and cleanupTestCase().
    SupaWorld &world() { return *m_world; }

private slots:
    void initTestCase()
    {
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        // A failure here makes Qt Test skip all the cases, so none of them runs against a world
        // that did not start.
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    void cleanupTestCase() { m_world.reset(); }

    void each_role_sees_its_own_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<bool>("staff");
        // The administrator manages staff but gets no button to delete the own account; staff are
        // the reverse, and an owner has both.
        QTest::newRow("administrator") << "admin@operator.example" << "Administrator i sistemit" << false << true;
        QTest::newRow("owner") << test::kOwnerA << "Pronar" << true << true;
        QTest::newRow("staff") << test::kStaffA << "Staf" << true << false;
    }
    void each_role_sees_its_own()
    {
        QFETCH(QString, email);
        QFETCH(QString, role);
        QFETCH(bool, canDelete);
        QFETCH(bool, staff);
        const bool admin = email.startsWith("admin");
        // Only the administrator names a company; the other two pass an empty string. All three
        // must still end up on Alfa Rent.
        OfficeDesk desk(world(), email, kNow, 1000, admin ? SupaWorld::id("companyA") : QString());
        SettingsPage *page = openPage(desk);
        QCOMPARE(page->roleText(), role);
        QCOMPARE(page->findChild<QLabel *>("kvRole")->text(), role);
        QCOMPARE(page->findChild<QLabel *>("kvCompany")->text(), QString("Alfa Rent"));
        QCOMPARE(page->deleteAccountButton() != nullptr, canDelete);
        QCOMPARE(page->staffManager() != nullptr, staff);
        // The row holds only the city, so 200 and 30 are what the page shows for settings that
        // were never stored.
        QCOMPARE(page->field("city")->text(), QString("Tiranë"));
        QCOMPARE(page->field("deposit")->text(), QString("200"));
        QCOMPARE(page->field("alertDays")->text(), QString("30"));
        if (admin) {
            StaffManager *m = page->staffManager();
            // The staff list loads asynchronously; counting menus before it is done would find too
            // few rows.
            QTRY_VERIFY_WITH_TIMEOUT(!m->isLoading(), 20000);
            // With administrator rights: every row but the own has a menu, owners' too.
            QCOMPARE(m->findChild<QWidget *>("staffBody")->findChildren<QToolButton *>("staffRowMenu").size(), 3);
        }
    }

    void untouched_fields_follow_the_store_and_a_save_keeps_them()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        SettingsPage *page = openPage(desk);
        // Two fields are edited and left unsaved, so the reload below meets typed text in some
        // fields and untouched values in the others.
        page->field("tradeName")->setText("Alfa Rent Tirana");
        page->field("deposit")->setText("150,5");
        // Another user sets the alert days meanwhile; this store reads them back.
        OfficeDesk other(world(), test::kOwnerA, kNow);
        // Starts from a full copy of the settings, so that alertDays is the only difference this
        // save brings.
        CompanySettings theirs = other.store->settings();
        theirs.alertDays = 12;
        test::await(other.store->saveSettings(theirs));
        test::await(desk.store->reload());
        QCOMPARE(desk.store->settings().alertDays, 12);
        // An untouched field takes the new stored value, while the next line checks that typed
        // text survives the same reload.
        QTRY_COMPARE(page->field("alertDays")->text(), QString("12"));
        QCOMPARE(page->field("tradeName")->text(), QString("Alfa Rent Tirana"));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(desk.toast(), QString("Cilësimet u ruajtën."), 20000);
        // The columns come back joined by tabs. The row must hold both sides: 12 from the other
        // desk, and the name and deposit typed here, with the comma of "150,5" stored as the point
        // of 150.5.
        QCOMPARE(world().backend.db().query("select data->>'alertDays', data->>'tradeName', data->>'deposit', "
                                            "data->>'city' from company_settings where company_id = $1",
                                            {SupaWorld::id("companyA")}).join('|'),
                 QString("12\tAlfa Rent Tirana\t150.5\tTiranë"));
        QCOMPARE(page->field("deposit")->text(), QString("150,5"));
        QVERIFY(page->saveButton()->isEnabled());
        // The world is shared, so the row goes back to the city alone for the cases that follow.
        world().backend.db().query("update company_settings set data = '{\"city\": \"Tiranë\"}' where company_id = $1",
                                   {SupaWorld::id("companyA")});
    }

    // A save whose answer never came: the doubt stays beside the button, not in a toast that
    // goes, and turns into "U ruajt." when the settings it sent arrive once the backend wakes.
    void a_stalled_save_keeps_its_doubt_until_the_row_arrives()
    {
        supa::ClientOptions impatient;
        // A short limit lets the save give up within the test while the backend is frozen.
        impatient.writeTimeout = std::chrono::seconds(1);
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1000, {}, impatient);
        SettingsPage *page = openPage(desk);
        QVERIFY(!page->saveNotice()->isVisible());
        page->field("tradeName")->setText("Beta Rent");
        {
            // Frozen until the end of this block, so the click sends a write that gets no answer.
            // The page must then report doubt, neither success nor failure.
            test::FrozenBackend frozen(world().backend.pid());
            QTest::mouseClick(page->saveButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(page->saveNotice()->isUnsure(), 20000);
            QVERIFY(page->saveNotice()->isVisible());
            QVERIFY2(page->saveNotice()->text().startsWith("Nuk dihet nëse u ruajt"),
                     qPrintable(page->saveNotice()->text()));
            // Doubt does not lock the page: the user may save again.
            QVERIFY(page->saveButton()->isEnabled());
        }
        // Woken, the backend stores the write it had received; the change reaches the store.
        QTRY_VERIFY_WITH_TIMEOUT(page->saveNotice()->isSaved(), 30000);
        QCOMPARE(page->saveNotice()->text(), QString("U ruajt."));
        QVERIFY(page->saveNotice()->isVisible());
        QCOMPARE(desk.store->settings().tradeName, QString("Beta Rent"));
        // The next save starts without it.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // Checked without waiting, so the notice has to go during the click itself and not when
        // the answer arrives.
        QVERIFY(!page->saveNotice()->isVisible());
        // Waiting for this save to finish keeps it from landing after the reset below and leaving
        // its values in the shared row.
        QTRY_COMPARE_WITH_TIMEOUT(desk.toast(), QString("Cilësimet u ruajtën."), 20000);
        world().backend.db().query("update company_settings set data = '{\"city\": \"Tiranë\"}' where company_id = $1",
                                   {SupaWorld::id("companyA")});
    }

    // After each save every field follows what was stored, so a later save keeps what was
    // typed and what others saved since.
    void save_sequences_data()
    {
        QTest::addColumn<QString>("sequence");
        // Compared with the tab-joined query result. A phone that was never stored is an empty
        // last column, hence the trailing tab in some rows.
        QTest::addColumn<QString>("stored");  // alert days, city, deposit, phone
        QTest::addColumn<QString>("deposit"); // as the field shows it at the end
        QTest::newRow("typed back to the first value") << "back"
                                                       << "30\tTiranë\t200\t"
                                                       << "200";
        QTest::newRow("saved twice") << "twice"
                                     << "30\tTiranë\t12500\t"
                                     << "12.500";
        QTest::newRow("alert days set on another page between") << "other page"
                                                                << "60\tDurrës\t200\t069"
                                                                << "200";
        QTest::newRow("a colleague's change by realtime between") << "colleague"
                                                                  << "12\tDurrës\t200\t069"
                                                                  << "200";
        QTest::newRow("unreadable deposit stored as 0") << "unreadable"
                                                        << "30\tTiranë\t0\t"
                                                        << "0";
    }
    void save_sequences()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, stored);
        QFETCH(QString, deposit);
        auto &db = world().backend.db();
        const QString company = SupaWorld::id("companyA");
        // Reset at the start as well as at the end, because a failed check returns early and would
        // leave its values to the next data row.
        db.query("update company_settings set data = '{\"city\": \"Tiranë\"}' where company_id = $1",
                 {company});
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        SettingsPage *page = openPage(desk);
        // The button going disabled and then enabled again marks the end of this very save. The
        // toast alone could not, as a second save shows the same text as the first.
        auto save = [&] {
            QTest::mouseClick(page->saveButton(), Qt::LeftButton);
            QVERIFY(!page->saveButton()->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(page->saveButton()->isEnabled(), 20000);
            QCOMPARE(desk.toast(), QString("Cilësimet u ruajtën."));
        };
        // The second edit equals the value the page opened with. Measured against that first value
        // it would look untouched, and Durrës would stay stored; it has to be measured against the
        // last save.
        if (sequence == "back") {
            page->field("city")->setText("Durrës");
            save();
            page->field("city")->setText("Tiranë");
            save();
        } else if (sequence == "twice") {
            // The point groups thousands, so "12.500" is stored as 12500. The second save sends
            // the field as the page left it, and must read 12500 again rather than 12.5.
            page->field("deposit")->setText("12.500");
            save();
            QCOMPARE(page->field("deposit")->text(), QString("12.500"));
            save();
        } else if (sequence == "other page" || sequence == "colleague") {
            page->field("city")->setText("Durrës");
            page->field("alertDays")->setText("45");
            save();
            OfficeDesk other(world(), test::kOwnerA, kNow);
            // The same change comes either through this desk's own store (60) or through a second
            // desk's store (12), which reaches the page only by way of the backend.
            OfficeDesk &by = sequence == "other page" ? desk : other;
            CompanySettings changed = by.store->settings();
            changed.alertDays = sequence == "other page" ? 60 : 12;
            test::await(by.store->saveSettings(changed));
            // The field must drop the 45 that was typed and saved earlier. Waiting for it also
            // ensures that the phone save below starts from the newer value and does not write 45
            // back.
            QTRY_COMPARE_WITH_TIMEOUT(page->field("alertDays")->text(), QString::number(changed.alertDays),
                                      20000);
            page->field("phone")->setText("069");
            save();
        } else {
            // The last two characters are letters, not zeros, so the text is no number.
            page->field("deposit")->setText("12.9OO");
            // Called directly, so the check does not depend on the window having keyboard focus.
            page->field("deposit")->checkOnFocusOut();
            QCOMPARE(page->field("deposit")->errorText(), QString("Nuk është numër: ruhet si 0."));
            save();
        }
        QCOMPARE(
            db.query(
                  "select data->>'alertDays', data->>'city', data->>'deposit', coalesce(data->>'phone', '') "
                  "from company_settings where company_id = $1",
                  {company})
                .join('|'),
            stored);
        // Has its own expected column because field and row differ in form: 12500 is stored,
        // "12.500" is shown.
        QCOMPARE(page->field("deposit")->text(), deposit);
        const QStringList row = stored.split('\t');
        QCOMPARE(page->field("alertDays")->text(), row[0]);
        QCOMPARE(page->field("city")->text(), row[1]);
        db.query("update company_settings set data = '{\"city\": \"Tiranë\"}' where company_id = $1",
                 {company});
    }

    void the_privacy_page_opens_outside()
    {
        // Records the opened addresses in place of a browser, and has to outlive the click and the
        // check.
        test::ScopedFakePageServices fakes;
        OfficeDesk desk(world(), test::kStaffA, kNow);
        SettingsPage *page = openPage(desk);
        QTest::mouseClick(page->privacyButton(), Qt::LeftButton);
        QCOMPARE(fakes.urls->opened,
                 QList<QUrl>{QUrl(world().backend.url().toString() + "/kavlo/privatesia.html")});
    }

    void an_empty_password_sends_nothing_a_wrong_one_is_refused()
    {
        OfficeDesk desk(world(), test::kStaffA, kNow);
        SettingsPage *page = openPage(desk);
        QVERIFY(page->deletionWarning().startsWith("Llogaria juaj (staff.a@alfa.example) fshihet përgjithmonë."));
        // With an empty password the dialog closes, and the page neither becomes busy nor shows a
        // toast.
        askDeletion(desk, page, "");
        QTRY_VERIFY(!desk.topDialog());
        QVERIFY(!page->isBusy());
        QCOMPARE(desk.toast(), QString());

        {
            // Freezing holds the request open long enough to observe the busy state.
            test::FrozenBackend frozen(world().backend.pid());
            askDeletion(desk, page, "gabim-123");
            QTRY_VERIFY(page->isBusy());
            // The busy state covers the whole page: a running deletion also changes the save
            // button's text.
            QCOMPARE(page->saveButton()->text(), QString("Duke ruajtur…"));
            QVERIFY(!page->deleteAccountButton()->isEnabled());
        }
        // Filled by toast(), which tells an error toast from an ordinary one.
        bool error = false;
        QTRY_COMPARE_WITH_TIMEOUT(desk.toast(&error), QString("Fjalëkalimi nuk është i saktë."), 20000);
        QVERIFY(error);
        QVERIFY(signedIn(desk));
        QVERIFY(page->deleteAccountButton()->isEnabled());
        QCOMPARE(page->saveButton()->text(), QString("Ruaj cilësimet"));
    }

    void deleting_the_own_account_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("companiesLeft");
        QTest::newRow("staff") << "staff" << "Llogaria juaj u fshi." << "1";
        // The company goes with its only owner. It stays when a staff member leaves or when
        // another owner remains, as the other two rows expect.
        QTest::newRow("sole owner") << "owner" << "Llogaria dhe të dhënat e kompanisë u fshinë." << "0";
        QTest::newRow("second owner") << "second" << "Llogaria juaj u fshi." << "1";
    }
    void deleting_the_own_account()
    {
        QFETCH(QString, who);
        QFETCH(QString, toast);
        QFETCH(QString, companiesLeft);
        // A world for each data row, since the deletion removes accounts, and in one case the
        // company, that other cases rely on.
        SupaWorld own;
        QVERIFY2(own.ok(), qPrintable(own.error));
        // Adds another owner of company A straight into the auth table, so that the owner who
        // signs in below is not the last one. The low bcrypt cost of 4 keeps the hashing quick.
        if (who == "second")
            own.backend.db().query(
                "insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data, "
                "raw_user_meta_data) values (gen_random_uuid(), 'owner2.a@alfa.example', "
                "extensions.crypt('Sekret-123', extensions.gen_salt('bf', 4)), now(), $1::jsonb, '{}')",
                {"{\"company_id\": \"" + SupaWorld::id("companyA") + "\", \"role\": \"owner\"}"});
        OfficeDesk desk(own, who == "staff" ? test::kStaffA : test::kOwnerA, kNow);
        SettingsPage *page = openPage(desk);
        // Owners are told what the company holds before they confirm; the staff row makes no such
        // check.
        if (who != "staff")
            QVERIFY(page->deletionWarning().contains("\"Alfa Rent\": 2 makina, 1 qira, "));
        askDeletion(desk, page, "Sekret-123");
        QTRY_COMPARE_WITH_TIMEOUT(desk.toast(), toast, 20000);
        // Polled separately, because the sign-out may come after the toast.
        QTRY_VERIFY_WITH_TIMEOUT(!signedIn(desk), 20000);
        QCOMPARE(own.backend.db().scalar("select count(*) from companies where id = $1", {SupaWorld::id("companyA")}),
                 companiesLeft);
        // The login itself must be gone, not just the session.
        QCOMPARE(own.backend.db().scalar("select count(*) from auth.users where email = $1",
                                         {who == "staff" ? test::kStaffA : test::kOwnerA}),
                 QString("0"));
    }

    void the_session_ends_when_the_page_went_meanwhile()
    {
        SupaWorld own;
        QVERIFY2(own.ok(), qPrintable(own.error));
        OfficeDesk desk(own, test::kStaffA, kNow);
        // QPointer turns null once the page is deleted, so no dangling pointer stays behind.
        QPointer<SettingsPage> page = openPage(desk);
        {
            test::FrozenBackend frozen(own.backend.pid());
            askDeletion(desk, page, "Sekret-123");
            QTRY_VERIFY(page->isBusy());
            // Deleted while the request is still unanswered, so the reply arrives with no page to
            // receive it. The account is removed all the same, and the desk must not stay signed
            // in to it.
            delete page;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!signedIn(desk), 20000);
        QCOMPARE(own.backend.db().scalar("select count(*) from auth.users where email = $1", {test::kStaffA}),
                 QString("0"));
    }
};
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
KAVLO_TEST(SettingsPageOnBackend)

#include "settings_page_test.moc"
