/*
 * Checks how rentals are grouped into clients by folded name, and what is then read from a group:
 * figures, latest contact details, suggestions, lookup by name and likely duplicates. Small
 * hand-made lists pin down single rules. Generated lists are compared with a plain grouping
 * written here, which shares only the name folding with the code under test. The grouping that is
 * kept between changes is compared, after each step of a fixed sequence, with one made afresh from
 * the same map, so those steps depend on their order.
 */
#include "support/kavlo_test.h"

#include "core/clients.h"
#include "core/format.h"
#include "core/id_map.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

using namespace kavlo;
// A test row below carries a Client as a column, which goes through Qt's meta-types. The macro has
// to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(kavlo::Client)

namespace {
QDateTime day(int d, int h = 10)
{
    return QDateTime(QDate(2024, 5, d), QTime(h, 0));
}
// Each rental is two days long and costs 100 unless a test changes it, so three of them add up to
// 6 days and 300. One that starts on the 10th ends on the 12th.
Rental rentalOf(const QString &id, const QString &name, int startDay, const QString &status = "perfunduar")
{
    Rental r{.id = id,
             .companyId = "k1",
             .carId = "c1",
             .status = status,
             .start = day(startDay),
             .end = day(startDay + 2)};
    r.client->name = name;
    r.days = 2;
    r.total = 100;
    return r;
}
// Whatever a row leaves out stays empty, so a duplicate can be found only through the fields it
// gives.
Client clientWith(const QString &name, const QString &idNo = {}, const QString &license = {},
                  const QString &phone = {})
{
    Client c{.name = name, .idNo = idNo, .license = license, .phone = phone};
    return c;
}
QStringList keys(const QList<ClientSummary> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << s.key();
    return out;
}

// Each client as its key and its rentals' ids, in list order.
QStringList described(const QList<ClientSummary> &list)
{
    QStringList out;
    for (const ClientSummary &c : list) {
        QStringList ids;
        for (const auto &r : c.rentals())
            ids << r->id;
        // Gives lines such as "ana:r6,r3", so one comparison covers the order of clients and of
        // their rentals.
        out << c.key() + ":" + ids.join(',');
    }
    return out;
}

// The same, grouped the plain way: keys in the order their first rental comes, rentals
// by start latest first (map order among equal starts), clients by their latest
// billable start (the order of their first rentals among equal ones).
QStringList groupedPlainly(const QList<Shared<Rental>> &rentals)
{
    struct Group {
        QString key;
        QList<Shared<Rental>> rentals;
        // The start the group is sorted by; it is set only after the group's rentals are in order.
        QDateTime last;
    };
    QList<Group> groups;
    // Holds positions in groups rather than pointers, because appending may move the groups in
    // memory.
    QHash<QString, qsizetype> byKey;
    for (const Shared<Rental> &r : rentals) {
        // Uses the library's own folding, so this is a check of the grouping and not of how names
        // fold.
        const QString key = foldText(r->client->name);
        // A name that is empty or all signs, such as " -- ", folds to nothing and belongs to no
        // client.
        if (key.isEmpty())
            continue;
        if (!byKey.contains(key)) {
            // The size before the append is the position the new group is about to get, so these
            // two lines cannot be swapped.
            byKey.insert(key, groups.size());
            groups.append(Group{key, {}, {}});
        }
        groups[byKey.value(key)].rentals.append(r);
    }
    for (Group &g : groups) {
        // Stable, so rentals with equal starts stay in the order they came in.
        std::stable_sort(g.rentals.begin(), g.rentals.end(),
                         [](const Shared<Rental> &a, const Shared<Rental> &b) { return b->start < a->start; });
        // Stands when all rentals are cancelled; otherwise the loop replaces it with the latest
        // that is not. Starts of 9 (cancelled) and 5 give 5, while 7 and 3, both cancelled, give
        // 7. A group is never empty here, as it gets its first rental when it is made.
        g.last = g.rentals.first()->start;
        for (const Shared<Rental> &r : g.rentals) {
            if (r->status != "anuluar") {
                g.last = r->start;
                break;
            }
        }
    }
    // The groups arrive in the order of their first rentals, and a stable sort keeps that order
    // between equal dates.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return b.last < a.last; });
    QStringList out;
    for (const Group &g : groups) {
        QStringList ids;
        for (const auto &r : g.rentals)
            ids << r->id;
        out << g.key + ":" + ids.join(',');
    }
    return out;
}
} // namespace

class ClientsFromRentals : public QObject {
    Q_OBJECT
private slots:
    void names_fold_into_one_client()
    {
        // The first three names differ in case, blanks and a hyphen but fold to "arben hoxha". The
        // two blank ones start on the 9th and would lead the list if they made a client.
        const QList<Shared<Rental>> rentals{rentalOf("r1", "Arben Hoxha", 1), rentalOf("r2", "ARBEN  HOXHA", 5),
                                    rentalOf("r3", "Arben-Hoxha", 3), rentalOf("r4", "", 9),
                                    rentalOf("r5", " -- ", 9),        rentalOf("r6", "Ëlsa", 2)};
        const auto clients = buildClients(rentals);
        QCOMPARE(keys(clients), QStringList({"arben hoxha", "elsa"}));
        QStringList order;
        for (const auto &r : clients[0].rentals())
            order << r->id;
        QCOMPARE(order, QStringList({"r2", "r3", "r1"}));
        QCOMPARE(clients[0].count(), 3);
        QCOMPARE(clients[0].days(), 6);
        QCOMPARE(clients[0].revenue(), 300.0);
        QCOMPARE(*clients[0].firstStart(), day(1));
        QCOMPARE(clients[0].lastStart(), day(5));
        QVERIFY(clients[0].isRepeat());
        QVERIFY(!clients[1].isRepeat());
    }

    // Rentals read together share one text per client; one text can also begin another.
    void names_sharing_their_text()
    {
        // Static because fromRawData makes strings that point at these characters without copying
        // them, and the rentals keep such strings. Taken with 3 and with 9 characters, the array
        // gives "Ana" and "Ana Hoxha" at one address, so an address without a length cannot tell
        // the two names apart.
        static const QChar text[] = {u'A', u'n', u'a', u' ', u'H', u'o', u'x', u'h', u'a'};
        const QString shared = QStringLiteral("Ana Hoxha");
        const QList<Shared<Rental>> rentals{rentalOf("r1", shared, 1),
                                            rentalOf("r2", shared, 2),
                                            rentalOf("r3", QString::fromRawData(text, 3), 3),
                                            rentalOf("r4", QString::fromRawData(text, 9), 4),
                                            rentalOf("r5", QStringLiteral("ana hoxha"), 5),
                                            rentalOf("r6", QString::fromRawData(text, 3), 6)};
        const auto clients = buildClients(rentals);
        // Ana's latest rental starts on the 6th and Ana Hoxha's on the 5th.
        QCOMPARE(keys(clients), QStringList({"ana", "ana hoxha"}));
        QStringList ana, anaHoxha;
        for (const auto &r : clients[0].rentals())
            ana << r->id;
        for (const auto &r : clients[1].rentals())
            anaHoxha << r->id;
        QCOMPARE(ana, QStringList({"r6", "r3"}));
        QCOMPARE(anaHoxha, QStringList({"r5", "r4", "r2", "r1"}));
    }

    // Many rentals of many clients, each name written several ways that fold alike, the
    // ways shared as one text or each rental holding a copy of its own, with blank
    // names, cancelled rentals and many equal starts among them.
    void grouping_equals_plain_grouping_data()
    {
        QTest::addColumn<int>("rentals");
        QTest::addColumn<int>("people");
        QTest::addColumn<bool>("sharedTexts");
        QTest::newRow("few clients, shared texts") << 2000 << 40 << true;
        QTest::newRow("few clients, own texts") << 2000 << 40 << false;
        QTest::newRow("many clients, own texts") << 6000 << 3000 << false;
        QTest::newRow("mostly one rental each, shared texts") << 3000 << 2500 << true;
    }
    void grouping_equals_plain_grouping()
    {
        QFETCH(int, rentals);
        QFETCH(int, people);
        QFETCH(bool, sharedTexts);
        // A fixed seed repeats the same sequence of numbers, so a failure can be reproduced.
        quint32 seed = 12345;
        const auto next = [&seed](quint32 below) {
            // A linear congruential step that relies on unsigned wrap-around. The low bits of such
            // a sequence repeat after a short while, so they are shifted out before the remainder
            // is taken. The result lies from 0 to below - 1, and below must not be zero.
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % below;
        };
        QList<QStringList> ways;
        for (int p = 0; p < people; ++p) {
            // The number keeps people apart who share a first name: 1 and 5 become "Besa Kola 1"
            // and "Besa Kola 5".
            const QString name = QStringList{"Arta", "Besa", "Ëlira", "Dritan"}[p % 4] + " Kola " + QString::number(p);
            ways << QStringList{name, name.toUpper(), "  " + name + " ", QString(name).replace(' ', '-'),
                                QString(name).replace("a", "á")};
        }
        QList<Shared<Rental>> list;
        for (int i = 0; i < rentals; ++i) {
            // About one rental in a hundred gets an empty name and as many get one of signs only;
            // the rest get a random spelling of a random person.
            const quint32 pick = next(100);
            QString name;
            if (pick == 0)
                name = "";
            else if (pick == 1)
                name = " -- ";
            else
                name = ways[qsizetype(next(quint32(people)))][qsizetype(next(5))];
            // Building from pointer and length copies the characters. Without it, rentals that
            // drew the same spelling share one text through QString's implicit sharing.
            if (!sharedTexts)
                name = QString(name.constData(), name.size());
            Rental r = rentalOf("r" + QString::number(i), name, 1 + int(next(25)), next(7) == 0 ? "anuluar" : "perfunduar");
            // 25 days with three possible hours make at most 75 different starts, so among
            // thousands of rentals many are equal and the rules for ties are put to use.
            r.start = r.start.addSecs(3600 * qint64(next(3)));
            list << r;
        }
        QCOMPARE(described(buildClients(list)), groupedPlainly(list));
    }

    // A client's key is a text of its own: it lives on without the list and the other
    // keys, and writing to a copy changes no other key.
    void keys_live_apart_from_the_list()
    {
        QString besa;
        std::optional<ClientSummary> ana;
        {
            const auto clients = buildClients({rentalOf("r1", "Ana", 1), rentalOf("r2", "Besa", 2), rentalOf("r3", "Cen", 3)});
            QCOMPARE(keys(clients), QStringList({"cen", "besa", "ana"}));
            // Copies of one key and of one whole summary are taken out of the scope, and the list
            // they came from is destroyed at its end.
            besa = clients[1].key();
            ana = clients[2];
        }
        // Reads from the raw pointer up to the terminating zero, so it fails if anything else
        // follows the four letters.
        QCOMPARE(QString::fromUtf16(besa.utf16()), QString("besa"));
        besa += " kola";
        QCOMPARE(besa, QString("besa kola"));
        QCOMPARE(ana->key(), QString("ana"));
        QCOMPARE(ana->rentals().first()->id, QString("r1"));
        QString last = ana->key();
        // The summary goes away while a copy of its key is still held, and the append that follows
        // must work on that copy alone.
        ana.reset();
        last += "x";
        QCOMPARE(last, QString("anax"));
        QCOMPARE(besa, QString("besa kola"));
    }

    // Kept between changes of one map, the clients equal those grouped afresh: each step
    // changes the map as the store does, and every field the list shows is compared.
    void regrouping_equals_grouping_afresh()
    {
        // The map and the groups live through all the steps, so each step starts from what the one
        // before it left.
        IdMap<Rental> map;
        ClientGroups groups;
        int next = 0;
        const auto put = [&](const QString &id, const QString &name, int startDay, const QString &status = "perfunduar") {
            Rental r = rentalOf(id, name, startDay, status);
            r.notes = QString::number(++next); // a record unlike the one it replaces
            map.put(r);
        };
        // Hides the function of the same name above and adds the last start and the notes. A
        // replaced record that is still held by the groups then shows up by its old number, even
        // if its id, name and dates are unchanged.
        const auto described = [](const QList<ClientSummary> &list) {
            QStringList out;
            for (const ClientSummary &c : list) {
                QStringList ids;
                for (const auto &r : c.rentals())
                    ids << r->id + "/" + r->notes;
                out << c.key() + " " + c.lastStart().toString(Qt::ISODate) + " " + ids.join(',');
            }
            return out;
        };
        // Two rentals each for Ana (r0, r3), Besa (r1, r4) and Cen (r2, r5), starting on days 1 to
        // 6.
        for (int i = 0; i < 6; ++i)
            put("r" + QString::number(i), QStringList{"Ana", "Besa", "Cen"}[i % 3], 1 + i);
        // These only store the changes; the loop below runs them one at a time, with an update
        // after each.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"first", [] {}},
            {"unchanged", [] {}},
            {"notes only", [&] { put("r2", "Cen", 3); }},
            {"new client", [&] { put("n1", "Dita", 9); }},
            {"same client written otherwise", [&] { put("n2", "  ANA ", 8); }},
            {"renamed into another client", [&] { put("r1", "besa", 2); }},
            {"name made blank", [&] { put("r0", " - ", 1); }},
            {"latest cancelled", [&] { put("n1", "Dita", 9, "anuluar"); }},
            {"moved earlier", [&] { put("n2", "Ana", 0); }},
            // One start for two clients: the one whose first rental comes first leads.
            {"tie", [&] {
                 put("t1", "Elda", 20);
                 put("t2", "Flori", 20);
             }},
            {"tie turned", [&] {
                 // Elda's first rental is now t3 instead of t1. The starts are still equal, so her
                 // place against Flori depends on where t3 comes in the map.
                 QVERIFY(map.remove("t1"));
                 put("t3", "Elda", 20);
             }},
            {"removed in the middle", [&] { QVERIFY(map.remove("r2")); }},
            {"client's last rental removed", [&] { QVERIFY(map.remove("t2")); }},
            {"name back", [&] { put("r0", "Ana", 1); }},
            {"two changes at once", [&] {
                 // Two clients lose a rental and a third appears, all before the next update.
                 put("r3", "Gent", 4);
                 QVERIFY(map.remove("r4"));
                 put("n3", "Gent", 11);
             }},
            {"every record anew", [&] {
                 // Each record is copied into a new map, so the contents are equal though none of
                 // the records is the one the groups have seen.
                 IdMap<Rental> fresh;
                 for (const Rental &r : map)
                     fresh.put(Rental(r));
                 map = fresh;
             }},
            {"more than a regrouping takes", [&] {
                 // Adds 400 clients with three rentals each. The next step takes m5 from one of
                 // them, "Klient 5", and gives it to Ana.
                 for (int i = 0; i < 1200; ++i)
                     put("m" + QString::number(i), "Klient " + QString::number(i % 400), i % 28);
             }},
            {"after many", [&] { put("m5", "Ana", 30); }},
            {"cleared", [&] { map.clear(); }},
            {"after cleared", [&] { put("z", "Zana", 4); }},
        };
        for (const auto &[name, change] : steps) {
            change();
            // The kept groups are updated exactly once per step, and both results are built from
            // the same state of the map.
            const QStringList kept = described(groups.update(map.values()));
            const QStringList afresh = described(buildClients(map.values()));
            // The message names the step and shows the first eight clients of each side, as the
            // lists can hold hundreds.
            QVERIFY2(kept == afresh, qPrintable(QString::fromLatin1(name) + ": " + kept.mid(0, 8).join(" | ") +
                                                 " -- afresh: " + afresh.mid(0, 8).join(" | ")));
        }
    }

    void only_cancelled_rentals()
    {
        const auto clients = buildClients({rentalOf("r1", "Ana", 3, "anuluar"),
                                           rentalOf("r2", "Ana", 7, "anuluar"), rentalOf("r3", "Besa", 5)});
        // Ana leads with a cancelled start on the 7th against Besa's 5th: with nothing else to go
        // by, cancelled rentals still place a client.
        QCOMPARE(keys(clients), QStringList({"ana", "besa"}));
        const ClientSummary &ana = clients[0];
        QCOMPARE(ana.count(), 0);
        QCOMPARE(ana.revenue(), 0.0);
        QCOMPARE(ana.days(), 0);
        // The first start looks at rentals that count and is empty without them, while the last
        // start falls back to the cancelled ones.
        QVERIFY(!ana.firstStart());
        QVERIFY(!ana.isRepeat());
        QCOMPARE(ana.lastStart(), day(7));
        QVERIFY(ana.billable().isEmpty());
    }

    void days_below_one_use_billed_days()
    {
        Rental r = rentalOf("r1", "Ana", 1);
        r.days = 0;
        // With no stored days, the length comes from start and end. 50 hours are two days and two
        // hours, and the rest adds no third day.
        r.end = r.start.addSecs(50 * 3600);
        const auto s = buildClients({r}).first();
        QCOMPARE(s.days(), 2);
    }

    void renting_and_late()
    {
        const QDateTime now = day(20);
        Rental late = rentalOf("r1", "Ana", 10, "aktiv"); // ended on the 12th
        const auto withLate = buildClients({late}).first();
        QVERIFY(withLate.isRenting());
        QVERIFY(withLate.isLate(now));
        // The dates are the same as Ana's, so a past end is not enough: the status decides whether
        // a rental is running, and only a running one can be late.
        const auto booked = buildClients({rentalOf("r2", "Besa", 10, "rezervuar")}).first();
        QVERIFY(!booked.isRenting());
        QVERIFY(!booked.isLate(now));
    }

    void latest_values_skip_blanks()
    {
        Rental older = rentalOf("r1", "Ana Kola", 1);
        older.client->phone = "069 111 2222";
        older.client->idNo = "I111";
        older.client->setFiles("license", {QJsonObject{{"path", "l.jpg"}}});
        // A cancelled rental still supplies contact details: its number wins as the newer one and
        // is trimmed, while its phone of blanks is passed over for the older rental's.
        Rental newer = rentalOf("r2", "  Ana Kola ", 5, "anuluar");
        newer.client->phone = "   ";
        newer.client->idNo = " I222 ";
        const auto s = buildClients({older, newer}).first();
        QCOMPARE(s.phone(), QString("069 111 2222"));
        QCOMPARE(s.idNo(), QString("I222"));
        QCOMPARE(s.email(), QString());
        QCOMPARE(s.idDocs().size(), 1);
        const Client p = s.profile();
        QCOMPARE(p.name, QString("Ana Kola"));
        QCOMPARE(p.phone, QString("069 111 2222"));
        // The file counts among the client's documents above but is not carried into the profile.
        QVERIFY(p.docs.isEmpty());
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("keys");
        // A single letter counts only at the start of a word, which leaves Diana out. Names that
        // begin with it come before those where a later word does: Arta, from the 1st, precedes
        // Ben Ana, from the 8th.
        QTest::newRow("one letter: starts only") << "a" << QStringList{"ana", "arta", "ben ana"};
        QTest::newRow("ana") << "ana" << QStringList{"ana", "ben ana", "diana"};
        QTest::newRow("accented query") << "ÂNA" << QStringList{"ana", "ben ana", "diana"};
        // Ben Ana's phone begins with 06, but two digits are too few to look at phones.
        QTest::newRow("two digits no phone") << "06" << QStringList{};
        // The digits make 69771, which occurs in 0697711222.
        QTest::newRow("phone digits") << "69 77-1" << QStringList{"ben ana"};
        QTest::newRow("id part") << "k12 3" << QStringList{"arta"};
        // A query that folds to nothing suggests nobody, whereas the search of the clients page
        // then shows everyone.
        QTest::newRow("punctuation") << "--" << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void suggestions()
    {
        QFETCH(QString, query);
        Rental r1 = rentalOf("r1", "Ana", 9);
        Rental r2 = rentalOf("r2", "Ben Ana", 8);
        r2.client->phone = "069 77 11 222";
        Rental r3 = rentalOf("r3", "Diana", 7);
        Rental r4 = rentalOf("r4", "Arta", 1);
        r4.client->idNo = "K123";
        // QTEST reads the expected column itself. Fetching it would need a local variable called
        // keys, which would hide the function used here.
        QTEST(keys(matchClients(buildClients({r1, r2, r3, r4}), query)), "keys");
    }

    void suggestions_rank_then_recency_and_stop_at_six()
    {
        QList<Shared<Rental>> rentals;
        // Seven names begin with the query and six places exist, so the oldest, Ana A, drops out.
        // Bora Ana is the most recent of all but has the word later in the name, and rank goes
        // before recency.
        const QStringList names{"Ana A", "Ana B", "Ana C", "Ana D", "Ana E", "Ana F", "Ana G", "Bora Ana"};
        for (int i = 0; i < names.size(); ++i)
            rentals << rentalOf(QString::number(i), names[i], i + 1);
        const auto got = matchClients(buildClients(rentals), "ana");
        QCOMPARE(keys(got), QStringList({"ana g", "ana f", "ana e", "ana d", "ana c", "ana b"}));
    }

    void named_lookup()
    {
        const auto clients = buildClients({rentalOf("r1", "Ëngjëll Çela", 1)});
        QCOMPARE(clientNamed(clients, "ENGJELL  cela")->key(), QString("engjell cela"));
        // The whole folded name has to match; a first name alone finds nobody.
        QVERIFY(!clientNamed(clients, "engjell"));
        QVERIFY(!clientNamed(clients, "  "));
    }

    void duplicates_data()
    {
        QTest::addColumn<Client>("candidate");
        QTest::addColumn<QString>("key"); // empty: none
        QTest::addColumn<int>("reason");
        // Both spellings reduce to j12345678a, and the name X rules out a match by name.
        QTest::newRow("id number") << clientWith("X", "j 1234-5678 a") << "ana kola"
                                   << int(DuplicateReason::idNo);
        QTest::newRow("id of four skips pass") << clientWith("Nobody", "J123") << "" << 0;
        QTest::newRow("licence") << clientWith("X", "", "LIC-55555") << "besa"
                                 << int(DuplicateReason::license);
        // The digits are 355691234567 against 0691234567: they differ in the country code and the
        // leading zero and agree in the last nine.
        QTest::newRow("phone with country code")
            << clientWith("X", "", "", "+355 69 123 4567") << "besa" << int(DuplicateReason::phone);
        // 123456 does occur inside Besa's number, yet so few digits do not count as the same
        // phone.
        QTest::newRow("short phone") << clientWith("X", "", "", "123 456") << "" << 0;
        // Two different id numbers outweigh an equal name. The next two rows show that the name is
        // enough once either side has no id.
        QTest::newRow("same name, other id") << clientWith("Ana Kola", "Z99999") << "" << 0;
        QTest::newRow("same name, no id")
            << clientWith("ana  kola") << "ana kola" << int(DuplicateReason::name);
        QTest::newRow("same name, their id empty")
            << clientWith("Besa", "Z99999") << "besa" << int(DuplicateReason::name);
        // The name matches as well, but the id number is the reason reported.
        QTest::newRow("same name, same id differently written")
            << clientWith("Ana Kola", "J12345678A ") << "ana kola" << int(DuplicateReason::idNo);
        QTest::newRow("nothing") << clientWith("") << "" << 0;
    }
    void duplicates()
    {
        QFETCH(Client, candidate);
        QFETCH(QString, key);
        QFETCH(int, reason);
        Rental a = rentalOf("r1", "Ana Kola", 3);
        a.client->idNo = "J12345678A";
        Rental b = rentalOf("r2", "Besa", 2);
        b.client->license = "lic 55555";
        b.client->phone = "069 123 4567";
        const auto got = findDuplicate(buildClients({a, b}), candidate);
        // Compared before the result is used. Where no duplicate is expected, the row's reason of
        // 0 is a filler and is not looked at.
        QCOMPARE(got.has_value(), !key.isEmpty());
        if (got) {
            QCOMPARE(got->summary.key(), key);
            QCOMPARE(int(got->reason), reason);
        }
    }

    void normal_forms()
    {
        // The expected text comes out as 35569123.
        QCOMPARE(digitsOf("+355 (69) 12-3"), QString("3556912 3").remove(' '));
        QCOMPARE(squashDoc(" Ë-12 ab "), QString("e12ab"));
    }
};
KAVLO_TEST(ClientsFromRentals)

#include "clients_test.moc"
