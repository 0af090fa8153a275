/*
 * Checks the admin console in two parts. The first hands JSON rows to the functions that make its
 * texts, menus, search matches and sums, with the current time passed in so that ages are fixed.
 * The second puts an AdminPage in front of a server that holds each request until the test answers
 * it, so answers can arrive in any order. A load asks for companies, then statistics, then users,
 * and sends each request only after the previous answer; the tests count requests on that basis.
 */
#include "support/kavlo_test.h"

#include "support/fake_clock.h"
#include "support/held_server.h"

#include "features/admin/admin_page.h"
#include "features/admin/console_rows.h"

#include <supa/client.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace kavlo;
using console::MenuItem;

namespace {

QJsonObject row(const char *json)
{
    // Text that does not parse gives an empty object, so a slip in a row's JSON looks like missing
    // fields.
    return QJsonDocument::fromJson(json).object();
}

const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

} // namespace

// What the console reads out of its rows.
class ConsoleRows : public QObject {
    Q_OBJECT
private slots:
    void ago_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("text");
        // Stores the time as UTC text, the way a server sends it, counted back from kNow. A
        // negative number of seconds gives a time in the future.
        const auto before = [](qint64 secs) { return QJsonValue(kNow.addSecs(-secs).toUTC().toString(Qt::ISODate)); };
        // 3599 seconds: units are rounded down, and one second more turns minutes into hours.
        QTest::newRow("59 min") << before(59 * 60 + 59) << "para 59 min";
        QTest::newRow("60 min") << before(60 * 60) << "para 1 orësh";
        // 86399 seconds, one short of a day.
        QTest::newRow("23 h") << before(23 * 3600 + 3599) << "para 23 orësh";
        QTest::newRow("24 h") << before(24 * 3600) << "para 1 ditësh";
        QTest::newRow("29 d") << before(29 * 86400 + 3600) << "para 29 ditësh";
        // From 30 days on, the date replaces the age. February 2026 has 28 days, so 30 days before
        // 10 March is 8 February.
        QTest::newRow("30 d") << before(30 * 86400) << "08.02.2026";
        QTest::newRow("missing") << QJsonValue() << "asnjëherë";
        // Text that is not a date reads the same as no date at all.
        QTest::newRow("unreadable") << QJsonValue("dje") << "asnjëherë";
        // A server clock ahead of ours.
        QTest::newRow("5 min ahead") << before(-5 * 60) << "para 0 min";
    }
    void ago()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, text);
        QCOMPARE(console::ago(stored, kNow), text);
    }

    void searches_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("company");
        QTest::addColumn<bool>("user");
        // Company "Shqiponja Rent", contact "069 111"; user "Ëndri Kola" <endri@x.al> of "Përmet Cars".
        QTest::newRow("empty") << "" << true << true;
        // The search is trimmed first, so blanks alone match everything, as an empty search does.
        QTest::newRow("blanks only") << "   " << true << true;
        QTest::newRow("trimmed, any case") << "  SHQIPONJA " << true << false;
        QTest::newRow("the contact") << "069" << true << false;
        // Spans the end of "Shqiponja Rent" and the start of "069 111", so the two are searched as
        // one text with a blank between them.
        QTest::newRow("across name and contact") << "rent 069" << true << false;
        QTest::newRow("the e-mail") << "ENDRI@" << false << true;
        QTest::newRow("the full name") << "ëndri kola" << false << true;
        QTest::newRow("the company name") << "përmet" << false << true;
        // Case is ignored but accents are not, unlike in the search for clients, where "drite"
        // finds Dritë.
        QTest::newRow("not accent-folded") << "permet" << false << false;
        QTest::newRow("no match") << "zzz" << false << false;
    }
    void searches()
    {
        QFETCH(QString, search);
        QFETCH(bool, company);
        QFETCH(bool, user);
        QCOMPARE(console::companyMatches(row(R"({"name": "Shqiponja Rent", "contact": "069 111"})"), search), company);
        QCOMPARE(console::userMatches(row(R"({"email": "endri@x.al", "full_name": "Ëndri Kola",
                                              "company_name": "Përmet Cars"})"),
                                      search),
                 user);
    }

    void users_menu_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("activeLabel");
        // The menu for a staff member offers the role of owner, and the one for an owner offers
        // staff instead. The item with the empty value stands just before delete.
        const QStringList staffItems{"pw", "reset", "active", "owner", "move", "", "delete"};
        // The id equals the one passed as the signed-in user, and nobody gets a menu for their own
        // row.
        QTest::newRow("own row") << R"({"id": "me", "role": "owner"})" << QStringList{} << "";
        QTest::newRow("owner") << R"({"id": "u", "role": "owner"})"
                               << QStringList{"pw", "reset", "active", "staff", "move", "", "delete"} << "Pezullo";
        QTest::newRow("staff") << R"({"id": "u", "role": "staff"})" << staffItems << "Pezullo";
        // Without a role a user is treated as staff.
        QTest::newRow("role missing") << R"({"id": "u"})" << staffItems << "Pezullo";
        QTest::newRow("suspended") << R"({"id": "u", "role": "staff", "active": false})" << staffItems << "Aktivizo";
        // Only an explicit false suspends an account; null and a missing field both leave it
        // active.
        QTest::newRow("active null counts as active") << R"({"id": "u", "active": null})" << staffItems << "Pezullo";
    }
    void users_menu()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, values);
        QFETCH(QString, activeLabel);
        const QList<MenuItem> menu = console::userMenu(row(json.toUtf8()), "me");
        QStringList got;
        for (const MenuItem &m : menu)
            got << m.value;
        QCOMPARE(got, values);
        // Looks for the item instead of expecting it, because the user's own row has an empty menu
        // and no label to compare.
        for (const MenuItem &m : menu)
            if (m.value == "active")
                QCOMPARE(m.label, activeLabel);
        // Compares value and label together, which the list of values above does not cover.
        if (values.contains("staff"))
            QVERIFY(menu.contains(MenuItem{"staff", "Bëje staf"}));
        if (values.contains("owner"))
            QVERIFY(menu.contains(MenuItem{"owner", "Bëje pronar"}));
    }

    void company_card_lines_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("stats"); // "" for no statistics row
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("owners");
        QTest::addColumn<bool>("suspended");
        QTest::newRow("no statistics row")
            << R"({"id": "c9", "name": "X"})" << "" << "0 llogari · 0 makina · 0 qira · aktiviteti i fundit: asnjëherë"
            << "" << false;
        // The last activity, 10:30 UTC, is 30 minutes before the 11:00 UTC that the test takes as
        // now.
        QTest::newRow("counts as they come")
            << R"({"id": "c1", "name": "A", "active": true})"
            << R"({"users": 3, "cars": 12, "rentals": 40, "last_activity": "2026-03-10T10:30:00Z"})"
            << "3 llogari · 12 makina · 40 qira · aktiviteti i fundit: para 30 min" << "Pronari: a@x, b@x" << false;
        // The one user of c2 is staff and so is not named as owner. Counts missing from a
        // statistics row read as 0, just as when there is no row.
        QTest::newRow("neither owner nor contact")
            << R"({"id": "c2", "name": "B", "active": false})" << R"({"users": 1})"
            << "1 llogari · 0 makina · 0 qira · aktiviteti i fundit: asnjëherë" << "" << true;
        QTest::newRow("contact only") << R"({"id": "c2", "name": "B", "contact": "069 1"})" << ""
                                      << "0 llogari · 0 makina · 0 qira · aktiviteti i fundit: asnjëherë" << "069 1"
                                      << false;
        QTest::newRow("owners and contact")
            << R"({"id": "c1", "name": "A", "contact": "info@a.al", "notes": "VIP"})" << ""
            << "0 llogari · 0 makina · 0 qira · aktiviteti i fundit: asnjëherë" << "Pronari: a@x, b@x · info@a.al"
            << false;
    }
    void company_card_lines()
    {
        QFETCH(QString, company);
        QFETCH(QString, stats);
        QFETCH(QString, counts);
        QFETCH(QString, owners);
        QFETCH(bool, suspended);
        // The owners of c1 are first and last, with a staff member and another company's user
        // between them, so the line has to filter by both company and role and keep the order of
        // the list.
        const QJsonArray users{
            row(R"({"email": "a@x", "company_id": "c1", "role": "owner"})"),
            row(R"({"email": "s@x", "company_id": "c1", "role": "staff"})"),
            row(R"({"email": "o@x", "company_id": "c2", "role": "staff"})"),
            row(R"({"email": "b@x", "company_id": "c1", "role": "owner"})"),
        };
        // Fixed in UTC and then converted, so the ages do not depend on the time zone of the
        // machine.
        const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(11, 0), Qt::UTC).toLocalTime();
        // An empty string in the table means no row at all, which is a different case from a row
        // that lacks some counts.
        const std::optional<QJsonObject> s = stats.isEmpty() ? std::nullopt : std::optional(row(stats.toUtf8()));
        const QJsonObject c = row(company.toUtf8());
        QCOMPARE(console::countsLine(s, now), counts);
        QCOMPARE(console::ownersLine(c, users), owners);
        QCOMPARE(console::isSuspended(c), suspended);
    }

    void overview_sums_skip_what_is_missing()
    {
        const QHash<QString, QJsonObject> stats{
            {"a", row(R"({"cars": 3, "rentals": 10})")},
            {"b", row(R"({"rentals": "4"})")},
            {"c", row(R"({"cars": "x", "rentals": null})")},
        };
        const console::Sums sums = console::overviewSums(stats);
        QCOMPARE(sums.cars, 3);
        // 10 plus the text "4", which is read as a number. The null here and the "x" among the
        // cars add nothing.
        QCOMPARE(sums.rentals, 14);
        QCOMPARE(console::overviewSums({}).cars, 0);
    }

    void a_company_row_has_the_four_columns_trimmed()
    {
        const QJsonObject r = console::companyRow("  Alfa  ", false, " 069 ", "  ");
        // Blank notes become an empty string, and the key stays in the row instead of being left
        // out.
        QCOMPARE(r, row(R"({"name": "Alfa", "active": false, "contact": "069", "notes": ""})"));
    }

    void user_subtitle_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("subtitle");
        // A null company name is shown the same as having no company.
        QTest::newRow("never signed in, no company, no date")
            << R"({"email": "a@x", "company_name": null})"
            << "a@x · pa kompani · hyrja e fundit: asnjëherë · regjistruar —";
        QTest::newRow("all there")
            << R"({"email": "a@x", "company_name": "Alfa", "last_sign_in_at": "2026-03-10T08:00:00Z",
                  "created_at": "2025-01-05T09:00:00Z"})"
            << "a@x · Alfa · hyrja e fundit: para 3 orësh · regjistruar 05.01.2025";
    }
    void user_subtitle()
    {
        QFETCH(QString, json);
        QFETCH(QString, subtitle);
        const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(11, 0), Qt::UTC).toLocalTime();
        QCOMPARE(console::userSubtitle(row(json.toUtf8()), now), subtitle);
    }
};
KAVLO_TEST(ConsoleRows)

// Reloads of the console whose answers come back out of order.
class ConsoleReads : public QObject {
    Q_OBJECT

    static QByteArray companies(const char *name)
    {
        // The name is pasted in unescaped, so it must not contain quotes or backslashes.
        return QByteArray("[{\"id\": \"c1\", \"name\": \"") + name + "\"}]";
    }

    // Answers the reads of the load whose companies request is `first`.
    static void answerLoad(test::HeldServer &server, int first, const char *name)
    {
        // The number held() gives includes answered requests, and positions start at 0. With first
        // = 5 the statistics request becomes number 6, and held() reaches 7. This works only if no
        // other request arrives meanwhile, so `first` must be the latest one sent.
        server.answer(first, companies(name));
        QTRY_COMPARE(server.held(), first + 2);
        QVERIFY(server.path(first + 1).contains("admin_company_stats"));
        server.answer(first + 1, R"([{"company_id": "c1", "cars": 2}])");
        QTRY_COMPARE(server.held(), first + 3);
        QVERIFY(server.path(first + 2).contains("admin_users_overview"));
        server.answer(first + 2, R"([{"id": "u1", "email": "u@x"}])");
    }

private slots:
    void only_the_newest_load_applies_and_ends_the_spinner()
    {
        test::HeldServer server;
        supa::Client client(server.url(), "anon");
        test::FakeClock clock;
        QWidget window;
        // The window is the page's parent and deletes it. As the last of these locals it is
        // destroyed first, so the page goes before the clock, client and server it uses.
        auto *page = new AdminPage(&client, AppSession(), [](const QJsonObject &) {}, clock, &window);
        // Creating the page starts a load by itself, without a call to reload().
        QTRY_COMPARE(server.held(), 1);
        QVERIFY(server.path(0).startsWith("/rest/v1/companies?"));
        QVERIFY(server.path(0).contains("order=name.desc.nullslast"));
        // Starts a second load while the first still waits for its companies.
        page->reload();
        QTRY_COMPARE(server.held(), 2);

        // The older load's answer first: it is dropped and the spinner stays.
        server.answer(0, companies("Old"));
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
        // wrongly applied answer or a further request time to show up.
        QTest::qWait(200);
        QVERIFY(page->isLoading());
        QVERIFY(page->companies().isEmpty());
        QCOMPARE(server.held(), 2); // the overtaken load reads no further

        // The newer load ends it.
        server.answer(1, companies("New"));
        QTRY_COMPARE(server.held(), 3);
        server.answer(2, R"([{"company_id": "c1", "cars": 2}])");
        QTRY_COMPARE(server.held(), 4);
        server.answer(3, R"([{"id": "u1", "email": "u@x"}])");
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->companies().first().toObject().value("name").toString(), QString("New"));
        QCOMPARE(page->stats().value("c1").value("cars").toInt(), 2);
        QCOMPARE(page->users().size(), 1);

        // The older answer after the newer one applied changes nothing.
        page->reload();
        // The two reloads wait as requests 4 and 5. This time the newer is answered in full before
        // the older gets its answer.
        QTRY_COMPARE(server.held(), 5);
        page->reload();
        QTRY_COMPARE(server.held(), 6);
        answerLoad(server, 5, "Newest");
        QTRY_VERIFY(!page->isLoading());
        server.answer(4, companies("Stale"));
        // By now no load is running, so the late answer must neither replace the companies nor
        // start the spinner again.
        QTest::qWait(200);
        QCOMPARE(page->companies().first().toObject().value("name").toString(), QString("Newest"));
        QVERIFY(!page->isLoading());
    }

    void a_reply_that_is_not_a_list_fails_naming_the_procedure()
    {
        test::HeldServer server;
        supa::Client client(server.url(), "anon");
        test::FakeClock clock;
        QWidget window;
        auto *page = new AdminPage(&client, AppSession(), [](const QJsonObject &) {}, clock, &window);
        QTRY_COMPARE(server.held(), 1);
        server.answer(0, companies("A"));
        QTRY_COMPARE(server.held(), 2);
        // A single object where a list is expected. The companies answer before it was good, yet
        // it must not be shown once this read fails.
        server.answer(1, R"({"company_id": "c1"})");
        QTRY_VERIFY(!page->isLoading());
        // Ends the test when there is no error, before the next line dereferences it.
        QVERIFY(page->error());
        QVERIFY2(page->error()->contains("admin_company_stats"), qPrintable(*page->error()));
        // Nothing of the failed load is kept.
        QVERIFY(page->companies().isEmpty());
    }
};
KAVLO_TEST(ConsoleReads)

#include "console_rows_test.moc"
