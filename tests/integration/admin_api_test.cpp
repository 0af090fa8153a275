/*
 * Signs accounts in against a running backend and calls AdminApi as each of them. Effects are
 * checked from outside the client, by signing in again and seeing whether the password is
 * accepted, and refusals by the text of the AdminApiException. AdminApi acts with the session of
 * the client it is given, so that client is signed in first and outlives the api object.
 */
#include "supa_fixture.h"
#include "support/kavlo_test.h"

#include "core/admin_api.h"
#include "core/session.h"

#include <supa/errors.h>

using kavlo::AdminApi;
using kavlo::AdminApiException;
using kavlo::test::SupaWorld;

namespace {
// The refusal's text as the user sees it, or empty when the call succeeded.
template <class T> QString refusalOf(QCoro::Task<T> task)
{
    const auto e = kavlo::test::failureOf<AdminApiException>(std::move(task));
    return e ? e->message() : QString();
}

// Uses a new client each time, so a session left from an earlier sign-in cannot make the answer
// true. An AuthError counts as no.
bool signsIn(const SupaWorld &world, const QString &email, const QString &password)
{
    auto c = world.client();
    kavlo::test::await(c->auth()->initialize());
    return !kavlo::test::failureOf<supa::AuthError>(c->auth()->signInWithPassword(email, password));
}
} // namespace

// The account-administration client against the backend's function.
class AdminUsers : public QObject {
    Q_OBJECT
private slots:
    void owner_manages_their_staff()
    {
        SUPA_WORLD(world);
        auto owner = world.signedIn(kavlo::test::kOwnerA);
        AdminApi api(owner.get());
        const QString company = SupaWorld::id("companyA");
        const QString id = kavlo::test::await(
            api.createUser("new.staff@alfa.example", "Fillim-2026", "Drita Re", company, "staff"));
        QVERIFY(!id.isEmpty());
        QVERIFY(signsIn(world, "new.staff@alfa.example", "Fillim-2026"));

        kavlo::test::await(api.setPassword(id, "Tjeter-2026"));
        // The old password must stop working; success with the new one alone would not prove that
        // it was replaced.
        QVERIFY(!signsIn(world, "new.staff@alfa.example", "Fillim-2026"));
        QVERIFY(signsIn(world, "new.staff@alfa.example", "Tjeter-2026"));

        // Deactivation does not block the sign-in itself: the password is still accepted below.
        // The block shows when loadSession reads the account and gives the status user-inactive.
        kavlo::test::await(api.setActive(id, false));
        auto blocked = world.client();
        kavlo::test::await(blocked->auth()->initialize());
        kavlo::test::await(blocked->auth()->signInWithPassword("new.staff@alfa.example", "Tjeter-2026"));
        QCOMPARE(kavlo::test::await(kavlo::loadSession(blocked.get())).status(), QString("user-inactive"));

        // An inactive account can still sign in, as just shown, so the failed sign-in afterwards
        // is due to the deletion.
        kavlo::test::await(api.deleteUser(id));
        QVERIFY(!signsIn(world, "new.staff@alfa.example", "Tjeter-2026"));
    }

    void refusals_come_as_the_function_words_them_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("staff may not create") << kavlo::test::kStaffA << "create"
                                              << "Nuk keni të drejtë për këtë veprim.";
        QTest::newRow("short password") << kavlo::test::kOwnerA << "password"
                                        << "Fjalëkalimi duhet të ketë të paktën 8 shenja.";
        QTest::newRow("another company's user") << kavlo::test::kOwnerA << "foreign"
                                                << "Mund të menaxhoni vetëm stafin e kompanisë suaj.";
        QTest::newRow("wrong own password") << "loner@nowhere.example"
                                            << "self"
                                            << "Fjalëkalimi nuk është i saktë.";
    }
    void refusals_come_as_the_function_words_them()
    {
        QFETCH(QString, who);
        QFETCH(QString, action);
        QFETCH(QString, message);
        SUPA_WORLD(world);
        auto client = world.signedIn(who);
        AdminApi api(client.get());
        QString refusal;
        // The calls are built so that the expected refusal is the one reached: the staff member
        // creates in their own company with a long enough password, "short" has 5 characters where
        // 8 are needed, and ownerB belongs to another company. An action without a branch of its
        // own, here "self", goes to deleteSelf.
        if (action == "create")
            refusal = refusalOf(
                api.createUser("x@alfa.example", "Fillim-2026", "X", SupaWorld::id("companyA"), "staff"));
        else if (action == "password")
            refusal = refusalOf(api.setPassword(SupaWorld::id("staffA"), "short"));
        else if (action == "foreign")
            refusal = refusalOf(api.setActive(SupaWorld::id("ownerB"), false));
        else
            refusal = refusalOf(api.deleteSelf("not-my-password"));
        // A call that succeeds leaves refusal empty and fails here.
        QCOMPARE(refusal, message);
    }

    void delete_self_ends_the_account()
    {
        SUPA_WORLD(world);
        auto loner = world.signedIn("loner@nowhere.example");
        AdminApi api(loner.get());
        QCOMPARE(kavlo::test::await(api.deleteSelf(kavlo::test::kPassword)),
                 false); // no company to take along
        QVERIFY(!signsIn(world, "loner@nowhere.example", kavlo::test::kPassword));
    }
};
KAVLO_TEST(AdminUsers)

#include "admin_api_test.moc"
