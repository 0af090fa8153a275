/*
 * Runs the SQL helpers auth.uid(), auth.role(), auth.email() and auth.jwt() with claims placed by
 * hand in request.jwt.claims, then reads the Postgres catalog to see how functions in the private
 * and public schemas are declared. Each test opens its own TestDatabase and stops if it did not
 * come up. The claims have to be set on the connection that then calls the helper, so both steps
 * go through the same database object.
 */
#include "support/act_as.h"
#include "support/kavlo_test.h"
#include "support/test_backend.h"

#include <QtTest>

using kavlo::test::runScript;
using kavlo::test::TestDatabase;

// The helpers that row rules use to know the caller read the claims the server sets for
// the transaction, and nothing once it is over.
class AuthHelpers : public QObject {
    Q_OBJECT
private slots:
    void helpers_readTheClaims_data()
    {
        QTest::addColumn<QString>("claims");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        const QString user = R"({"sub": "a0000000-0000-4000-8000-000000000001", "role": "authenticated",
                                 "aud": "authenticated", "email": "ana@alfa.example"})";
        QTest::newRow("uid") << user << "auth.uid()::text"
                             << "a0000000-0000-4000-8000-000000000001";
        QTest::newRow("role") << user << "auth.role()"
                              << "authenticated";
        QTest::newRow("email") << user << "auth.email()"
                               << "ana@alfa.example";
        // The operator ->> yields plain text; with -> the value would keep its JSON quotes and not
        // equal the expected word.
        QTest::newRow("jwt") << user << "auth.jwt() ->> 'aud'"
                             << "authenticated";
        QTest::newRow("anon has no uid") << R"({"role": "anon"})"
                                         << "coalesce(auth.uid()::text, 'none')"
                                         << "none";
        // One coalesce covers two helpers: 'none' comes out only when auth.uid() and auth.role()
        // are both null.
        QTest::newRow("no claims at all") << ""
                                          << "coalesce(auth.uid()::text, auth.role(), 'none')"
                                          << "none";
    }
    void helpers_readTheClaims()
    {
        QFETCH(QString, claims);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // set_config stands first in the select list because the helper after it must already see
        // the claims. The false makes the setting last for the session, not just the transaction.
        const auto rows =
            db.query("select set_config('request.jwt.claims', $1, false), " + expression, {claims});
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
        QCOMPARE(rows.size(), 1);
        // Columns are joined by tabs and column 0 is the claims text that set_config returns, so
        // section 1 is the helper's answer: for the role row, "authenticated".
        QCOMPARE(rows.first().section('\t', 1), expected);
    }

    // A pooled connection reads the setting as '' after a transaction-local set_config.
    void helpers_afterATransaction_seeNobody()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // The true ties the claims to the transaction, so the commit drops them before the last
        // select. Each helper has its own coalesce because || with a null operand gives null for
        // the whole string.
        const auto r =
            runScript(db, "begin; select set_config('request.jwt.claims', "
                          "'{\"sub\": \"a0000000-0000-4000-8000-000000000001\"}', true); commit; "
                          "select coalesce(auth.uid()::text, 'none') || ',' || "
                          "coalesce(auth.jwt()::text, 'none') || ',' || coalesce(auth.role(), 'none')");
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(r.outcome(), QString("none,none,none"));
    }

    // The row rule helpers are callable by the API roles but not reachable as REST
    // procedures: they live outside the exposed schema and run with a fixed search path.
    void privateHelpers_areDefinerFunctionsWithAFixedPath()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // Counts the security definer functions that lack an empty search path. proconfig is null
        // for a function without settings; without the coalesce the condition would be null and
        // such a function would drop out of the count.
        QCOMPARE(db.scalar("select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                           "where n.nspname = 'private' and p.prosecdef "
                           "and not coalesce(p.proconfig, '{}') @> array['search_path=\"\"']"),
                 QString("0"));
        QCOMPARE(db.scalar("select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                           "where n.nspname = 'public' and p.prosecdef "
                           "and not coalesce(p.proconfig, '{}') @> array['search_path=\"\"']"),
                 QString("0"));
        QCOMPARE(db.scalar("select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                           "where n.nspname = 'public' and p.proname in ('my_company', 'is_admin')"),
                 QString("0"));
        // Postgres grants execute on new functions to public by default, and this check counts
        // that grant for anon too, so "f" means neither a direct nor an inherited grant.
        QCOMPARE(
            db.scalar("select has_function_privilege('anon', 'public.admin_company_stats()', 'execute')"),
            QString("f"));
    }
};
KAVLO_TEST(AuthHelpers)

#include "auth_helpers_test.moc"
