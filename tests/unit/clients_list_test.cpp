/*
 * Runs the clients page's list logic over a small store of rentals: what a search finds, whom a
 * filter keeps, how a sort orders, which layout a width gets and whether the memoized list follows
 * changes. Searches, filters and sorts yield positions in the built list of entries, which keysOf
 * turns into folded names, so an expectation reads as names in display order. A slot ending in
 * _data supplies the rows for the slot it is named after, which runs once per row. Tests that need
 * a store build their own, so a change made in one cannot reach another.
 */
#include "support/kavlo_test.h"

#include "core/store_views.h"
#include "features/clients/clients_list.h"

#include <QtTest>

#include <algorithm>

using namespace kavlo;

namespace {
QDateTime day(int d, int h = 10)
{
    return QDateTime(QDate(2024, 5, d), QTime(h, 0));
}
// Lies between the end of Ana's running rental (the 15th) and that of Besa's (the 25th), so of the
// two only Ana's is late.
const QDateTime kNow = day(20);

Rental rent(const QString &id, const QString &name, const QString &carId, int startDay, int endDay,
            const QString &status = "perfunduar", double total = 100)
{
    Rental r{.id = id, .companyId = "k1", .carId = carId, .status = status, .start = day(startDay), .end = day(endDay)};
    r.client->name = name;
    // Counted from the day numbers, so a rental from 10 to 15 has 5 days.
    r.days = endDay - startDay;
    r.total = total;
    return r;
}

// Ana: late and repeat; Besa: renting, one cancelled rental of a second car; Çelo: only cancelled;
// Dritë: the car of her only rental is gone.
StoreData fixture()
{
    StoreData d;
    d.cars.put(Car{.id = "c1", .plate = "AA 123 BB"});
    d.cars.put(Car{.id = "c2", .plate = "ZZ 777 KK"});
    Rental a1 = rent("a1", "Ana Kola", "c1", 1, 3, "perfunduar", 300);
    // Without blanks, signs and capitals these four read i1234567, lic9988, anakolamailal and
    // 355691234567; the search rows are typed against those forms.
    a1.client->idNo = "I 12345 67";
    a1.client->license = "LIC-99 88";
    a1.client->email = "ana.kola@mail.al";
    a1.client->phone = "+355 69 123 4567";
    // Capitals fold to the same key as a1, which makes Ana one client with two rentals that count.
    Rental a2 = rent("a2", "ANA KOLA", "c1", 10, 15, "aktiv", 200);
    d.rentals.put(a1);
    d.rentals.put(a2);
    Rental b1 = rent("b1", "Besa Hoxha", "c1", 18, 25, "aktiv", 400);
    b1.client->phone = "068 45";
    d.rentals.put(b1);
    // If cancelled totals counted, this one would lift Besa to 1300 and put her before Ana's 500
    // in the revenue sort.
    d.rentals.put(rent("b2", "Besa Hoxha", "c2", 2, 4, "anuluar", 900));
    // Rental ids may equal car ids, since rentals and cars are kept in separate maps.
    d.rentals.put(rent("c1", "Çelo Çela", "c1", 5, 6, "anuluar"));
    d.rentals.put(rent("c2", "çelo çela", "c1", 7, 8, "anuluar"));
    d.rentals.put(rent("d1", "Dritë Leka", "gone", 12, 13, "perfunduar", 50));
    d.revision = 1;
    return d;
}

QStringList keysOf(const QList<ClientEntry> &all, const QList<int> &shown)
{
    QStringList out;
    // Follows the order of the positions, not of the list, so a sorted order survives the
    // translation.
    for (int i : shown)
        out << all[i].summary.key();
    return out;
}

QStringList searched(const StoreData &d, const QString &query, ClientIndex::When when = ClientIndex::When::now)
{
    // The hits are flags by position in this list, so the index, the loop and keysOf must all work
    // on the same one.
    const QList<ClientEntry> all = clientEntries(clients(d));
    const std::vector<char> hits = ClientIndex(all, d, when).search(ClientQuery(query));
    QList<int> shown;
    for (int i = 0; i < all.size(); ++i)
        if (hits[size_t(i)])
            shown << i;
    return keysOf(all, shown);
}
} // namespace

class ClientsList : public QObject {
    Q_OBJECT
private slots:
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("keys");
        // Built order is by latest start that was not cancelled: Besa 18, Dritë 12, Ana 10. Çelo
        // has none, so the later of the cancelled ones, the 7th, places him last.
        const QStringList all{"besa hoxha", "drite leka", "ana kola", "celo cela"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("punctuation only") << " -.,! " << all;
        QTest::newRow("accents and case") << "ÇELO" << QStringList{"celo cela"};
        QTest::newRow("accented name typed plain") << "drite" << QStringList{"drite leka"};
        QTest::newRow("idNo with blanks") << "i1234 567" << QStringList{"ana kola"};
        QTest::newRow("licence with blanks") << "lic 9988" << QStringList{"ana kola"};
        QTest::newRow("e-mail run together") << "anakolamail" << QStringList{"ana kola"};
        QTest::newRow("e-mail as typed") << "ana.kola@mail" << QStringList{"ana kola"};
        // The digits alone make 912, which occurs in 355691234567.
        QTest::newRow("phone from three digits across signs") << "9-1 x2" << QStringList{"ana kola"};
        QTest::newRow("phone across the phone's blanks") << "691234" << QStringList{"ana kola"};
        // Besa's digits are 06845 and do contain 68; it is the length of the query that keeps her
        // out.
        QTest::newRow("two digits never test the phone") << "68" << QStringList{};
        QTest::newRow("three digits of a short phone") << "845" << QStringList{"besa hoxha"};
        // Besa's digits end in 845 and Ana's begin with 355, with only Dritë, who has no phone,
        // between them. Phones joined without a break would match here.
        QTest::newRow("one phone never runs into the next") << "845 355" << QStringList{};
        // Dritë is absent because her rental names a car that is not in the store.
        QTest::newRow("plate without spaces, lower case") << "aa123" << QStringList{"besa hoxha", "ana kola", "celo cela"};
        QTest::newRow("plate through a cancelled rental") << "zz 777" << QStringList{"besa hoxha"};
        // Besa has rented both aa123bb and zz777kk, so her plates need a break between them.
        QTest::newRow("one plate never runs into the next") << "bbzz" << QStringList{};
        QTest::newRow("a name never runs into the next") << "hoxhadrite" << QStringList{};
        QTest::newRow("nobody") << "qqq" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, keys);
        const StoreData d = fixture();
        QCOMPARE(searched(d, query), keys);
        // Read on a worker, the fields answer alike.
        QCOMPARE(searched(d, query, ClientIndex::When::background), keys);
    }

    void deleted_car_matches_no_plate()
    {
        StoreData d = fixture();
        // Besa's cancelled rental still names c2, but the plate is read from the car and goes with
        // it.
        d.cars.remove("c2");
        QCOMPARE(searched(d, "zz777"), QStringList{});
    }

    void filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("all") << "all" << QStringList{"besa hoxha", "drite leka", "ana kola", "celo cela"};
        QTest::newRow("renting counts the late one") << "renting" << QStringList{"besa hoxha", "ana kola"};
        // Çelo has two rentals and Besa has two, but without the cancelled ones they are left with
        // none and one.
        QTest::newRow("repeat leaves the all-cancelled out") << "repeat" << QStringList{"ana kola"};
        QTest::newRow("late") << "late" << QStringList{"ana kola"};
        QTest::newRow("unknown key") << "x" << QStringList{"besa hoxha", "drite leka", "ana kola", "celo cela"};
    }
    void filters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, keys);
        const StoreData d = fixture();
        const QList<ClientEntry> all = clientEntries(clients(d));
        QList<int> shown;
        for (int i = 0; i < all.size(); ++i)
            if (clientMatches(all[i], filter, kNow))
                shown << i;
        QCOMPARE(keysOf(all, shown), keys);
    }

    void all_cancelled_client_has_no_figures()
    {
        const StoreData d = fixture();
        const auto list = clients(d);
        const auto celo = clientNamed(list, "Çelo Çela");
        // Leaves the test when no client is found, before the result is dereferenced below.
        QVERIFY(celo);
        QCOMPARE(celo->count(), 0);
        QCOMPARE(celo->days(), 0);
        QCOMPARE(celo->revenue(), 0.0);
        // The last date still comes from a cancelled rental, though none of them counts in the
        // figures.
        QCOMPARE(clientStackedLine(*celo), QString("0 qira · 0 ditë · e fundit 07.05.2024"));
    }

    void sorts_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("recent keeps the built order") << "recent" << QStringList{"besa hoxha", "drite leka", "ana kola", "celo cela"};
        QTest::newRow("name puts Ç among C") << "name" << QStringList{"ana kola", "besa hoxha", "celo cela", "drite leka"};
        QTest::newRow("revenue, cancelled not counted") << "revenue" << QStringList{"ana kola", "besa hoxha", "drite leka", "celo cela"};
        // Besa and Dritë tie at one rental each and stay in built order.
        QTest::newRow("count") << "count" << QStringList{"ana kola", "besa hoxha", "drite leka", "celo cela"};
    }
    void sorts()
    {
        QFETCH(QString, sort);
        QFETCH(QStringList, keys);
        StoreData d = fixture();
        // A name in capitals before "celo" in code order would sort first if case counted.
        d.rentals.put(rent("e1", "CA", "c1", 1, 2, "anuluar"));
        const QList<ClientEntry> all = clientEntries(clients(d));
        const ClientIndex index(all, d);
        const std::vector<int> &order = index.order(sort);
        QStringList sorted = keysOf(all, QList<int>(order.begin(), order.end()));
        if (sort == "name")
            QCOMPARE(sorted.indexOf("ca"), 2);
        // The extra client is checked by its position under the name sort alone, then taken out so
        // that the rows list just the fixture's clients.
        sorted.removeAll("ca");
        QCOMPARE(sorted, keys);
        // Made on a worker, or at once as the order asked for first, it is the same order.
        for (const QString &now : {QString("recent"), QString("name"), QString("count")}) {
            // The order named here is the one asked for first; asking for another, such as revenue
            // on an index made with name, must give the same result too.
            const ClientIndex later(all, d, ClientIndex::When::background, now);
            QCOMPARE(later.order(sort), order);
        }
    }

    void layouts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("layout");
        // The widths sit on both sides of the two limits: compact begins at 720 and full at 1000.
        QTest::newRow("719") << 719 << int(ClientsLayout::stacked);
        QTest::newRow("720") << 720 << int(ClientsLayout::compact);
        QTest::newRow("999") << 999 << int(ClientsLayout::compact);
        QTest::newRow("1000") << 1000 << int(ClientsLayout::full);
    }
    void layouts()
    {
        QFETCH(int, width);
        QFETCH(int, layout);
        QCOMPARE(int(clientsLayout(width)), layout);
    }

    void memo_follows_every_kind_of_change()
    {
        StoreData d = fixture();
        ViewMemo memo;
        // Compares the memo's answer with a list grouped from scratch, in client order and in the
        // order of each client's rentals. The sizes are compared first so that the loop can index
        // both lists.
        auto same = [&memo](const StoreData &data) {
            const auto got = memo.clients(data);
            const auto fresh = buildClients(data.rentals.values());
            if (got.size() != fresh.size())
                return false;
            for (qsizetype i = 0; i < got.size(); ++i)
                if (got[i].key() != fresh[i].key() ||
                    !std::ranges::equal(got[i].rentals(), fresh[i].rentals()))
                    return false;
            return true;
        };
        QVERIFY(same(d));
        Rental renamed = *d.rentals.find("d1");
        // Dritë's only rental moves to Ana, so one client has to vanish while another gains a
        // rental.
        renamed.client->name = "Ana Kola";
        d.rentals.put(renamed);
        // The changes are made directly on the maps, so the test raises the revision itself before
        // it asks the memo again.
        ++d.revision;
        QVERIFY(same(d));
        d.rentals.put(rent("n1", "Nova", "c2", 19, 21, "aktiv"));
        ++d.revision;
        QVERIFY(same(d));
        d.rentals.remove("b1");
        d.rentals.remove("b2");
        ++d.revision;
        QVERIFY(same(d));
        // Clients are grouped from rentals alone, so losing a car must leave the list as it was.
        d.cars.remove("c1");
        ++d.revision;
        QVERIFY(same(d));
    }
};

KAVLO_TEST(ClientsList)
#include "clients_list_test.moc"
