/*
 * Checks the rules behind one rental's detail view and behind the list of rentals, by calling the
 * functions of rentaldetail and rentalslist with hand-made records and comparing the texts, widths
 * or flags they return. Both classes run under Qt Test: a slot ending in _data fills a table, and
 * the slot of the same name without the suffix then runs once per row. Rules that depend on time
 * get a moment in March 2025 passed in, so results do not change with the day of the run. Expected
 * strings are compared letter for letter, order and punctuation included.
 */
#include "support/kavlo_test.h"

#include "features/rentals/rental_detail.h"
#include "features/rentals/rentals_page.h"

#include <QtTest>

#include <functional>

using namespace kavlo;

namespace {

// Local time in March 2025, so d must be 1 to 31; another day gives an invalid date. The default
// hour keeps start, end and "now" at 10:00, so the gaps between them are whole days unless a test
// adds minutes.
QDateTime at(int d, int h = 10, int m = 0) { return QDateTime(QDate(2025, 3, d), QTime(h, m)); }

// Days, rate and total stay 3, 40 and 120 whatever the two days say; they fit the default span of
// 1 to 4 March. The id joins status and start day, so two rentals alike in both share an id until
// the caller sets another, as search() does.
Rental rental(const QString &status, int startDay = 1, int endDay = 4)
{
    Rental r;
    r.id = status + QString::number(startDay);
    r.status = status;
    r.start = at(startDay);
    r.end = at(endDay);
    r.days = 3;
    r.rate = 40;
    r.total = 120;
    return r;
}

// Joining each pair to "label=value" lets a test look for a whole row with one contains(), which
// on a QStringList matches complete entries and not parts of them.
QStringList values(const QList<std::pair<QString, QString>> &rows, bool withLabels = true)
{
    QStringList out;
    for (const auto &[label, value] : rows)
        out << (withLabels ? label + "=" + value : value);
    return out;
}

} // namespace

class RentalDetailRules : public QObject {
    Q_OBJECT
private slots:
    // Status alone does not decide: a handover takes "Dorëzo makinën" from a booked rental but
    // leaves "Anulo qiranë", and a return takes "Kthe makinën" from an active one. "Fshi" is
    // expected only for finished and cancelled rentals.
    void buttons_by_stored_status_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<bool>("returned");
        QTest::addColumn<QStringList>("buttons");
        const QStringList base{"Kontrata", "Ndrysho"};
        QTest::newRow("booked") << "rezervuar" << false << false
                                << base + QStringList{"Dorëzo makinën", "Anulo qiranë"};
        QTest::newRow("booked, handed over") << "rezervuar" << true << false << base + QStringList{"Anulo qiranë"};
        QTest::newRow("active") << "aktiv" << true << false << base + QStringList{"Kthe makinën"};
        QTest::newRow("active, returned") << "aktiv" << true << true << base;
        QTest::newRow("finished") << "perfunduar" << true << true << base + QStringList{"Fshi"};
        QTest::newRow("cancelled") << "anuluar" << false << false << base + QStringList{"Fshi"};
    }
    void buttons_by_stored_status()
    {
        QFETCH(QString, status);
        QFETCH(bool, handedOver);
        QFETCH(bool, returned);
        QFETCH(QStringList, buttons);
        Rental r = rental(status);
        // One key is enough to make the handover or the return count as done. The km values have
        // no effect on the expected buttons.
        if (handedOver)
            r.checkout = QJsonObject{{"km", 1}};
        if (returned)
            r.checkin = QJsonObject{{"km", 2}};
        QCOMPARE(rentaldetail::buttons(r), buttons);
    }

    void a_late_rental_is_returned_not_cancelled()
    {
        Rental r = rental("aktiv", 1, 4);
        r.checkout = QJsonObject{{"km", 1}};
        // The end is 4 March and the moment asked about is 6 March, so the effective status is two
        // days late while the stored one stays "aktiv". buttons() gets no time and goes by the
        // stored one.
        QCOMPARE(r.effStatus(at(6)), QString("vonese"));
        QCOMPARE(rentaldetail::buttons(r), (QStringList{"Kontrata", "Ndrysho", "Kthe makinën"}));
    }

    // The first 180 minutes are free, and each 24 hours begun after them count as a day at 40. So
    // 181 minutes cost one day, 27:00 leaves exactly 24 hours and still costs one, and 27:01 costs
    // two, 80 €. Hours are rounded down: 181 minutes read as 3. At exactly 180 the text already
    // changes, though the fee is 0.
    void late_text_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("2:59") << 179 << "brenda tolerancës prej 3 orësh";
        QTest::newRow("3:00") << 180 << "vonesë 3 orë ≈ 0 ditë shtesë (0 €)";
        QTest::newRow("3:01") << 181 << "vonesë 3 orë ≈ 1 ditë shtesë (40 €)";
        QTest::newRow("27:00") << 27 * 60 << "vonesë 27 orë ≈ 1 ditë shtesë (40 €)";
        QTest::newRow("27:01") << 27 * 60 + 1 << "vonesë 27 orë ≈ 2 ditë shtesë (80 €)";
    }
    void late_text()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        const Rental r = rental("aktiv");
        QCOMPARE(rentaldetail::lateText(r, r.end.addSecs(minutes * 60LL), "€"), text);
    }

    void days_text_data()
    {
        QTest::addColumn<double>("extra");
        QTest::addColumn<QString>("text");
        // The minus is U+2212, not the keyboard hyphen, and the amount behind it loses its own
        // sign: -15 ends as 15 €. An extra of 0 adds no term at all.
        QTest::newRow("discount") << -15.0 << QString("3 × 40 € \u2212 15 €");
        QTest::newRow("surcharge") << 10.0 << "3 × 40 € + 10 €";
        QTest::newRow("none") << 0.0 << "3 × 40 €";
    }
    void days_text()
    {
        QFETCH(double, extra);
        QFETCH(QString, text);
        Rental r = rental("rezervuar");
        r.extra = extra;
        QCOMPARE(rentaldetail::daysText(r, "€"), text);
    }

    // Of a total of 120, "Mbetet" shows only when something is paid and something is still owed.
    // Nothing paid shows neither middle row, and 150 paid must not show a negative rest.
    void payment_rows_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<QStringList>("labels");
        const QStringList head{"Ditë", "Sigurimi", "Depozita"};
        QTest::newRow("nothing paid") << 0.0 << head + QStringList{"Totali"};
        QTest::newRow("paid in full") << 120.0 << head + QStringList{"Paguar", "Totali"};
        QTest::newRow("paid above") << 150.0 << head + QStringList{"Paguar", "Totali"};
        QTest::newRow("paid in part") << 50.0 << head + QStringList{"Paguar", "Mbetet", "Totali"};
    }
    void payment_rows()
    {
        QFETCH(double, paid);
        QFETCH(QStringList, labels);
        Rental r = rental("rezervuar");
        r.paid = paid;
        const auto rows = rentaldetail::paymentRows(r, "€");
        QStringList got;
        for (const auto &row : rows)
            got << row.first;
        QCOMPARE(got, labels);
        // The value comes unchanged from the table and 50 is exact as a double, so == holds. This
        // row also has its amount checked, 120 - 50 = 70; the others are checked by label.
        if (paid == 50)
            QVERIFY(values(rows).contains("Mbetet=70 €"));
    }

    // The identity type is the label of the number and falls back to "ID" when empty. An expiry is
    // read as year-month-day: an empty one drops the "skadon" part, while one in another form
    // keeps it with a dash.
    void client_rows_data()
    {
        QTest::addColumn<QString>("idType");
        QTest::addColumn<QString>("license");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QStringList>("expected"); // rows that must be there
        QTest::newRow("no licence") << "Pasaportë" << "" << "2027-05-31"
                                    << QStringList{"Pasaportë=P1", "Patenta=—"};
        QTest::newRow("licence without expiry") << "Letërnjoftim" << "AB1" << "" << QStringList{"Patenta=AB1"};
        QTest::newRow("licence with expiry") << "Letërnjoftim" << "AB1" << "2027-05-31"
                                             << QStringList{"Patenta=AB1 · skadon 31.05.2027"};
        QTest::newRow("unreadable expiry") << "Letërnjoftim" << "AB1" << "31/05/2027"
                                           << QStringList{"Patenta=AB1 · skadon —"};
        QTest::newRow("no identity type") << "" << "AB1" << "" << QStringList{"ID=P1", "Emri=Ana", "Tel.=—"};
    }
    void client_rows()
    {
        QFETCH(QString, idType);
        QFETCH(QString, license);
        QFETCH(QString, expiry);
        QFETCH(QStringList, expected);
        // Designated initializers must follow the order in which Client declares its members, so
        // reordering them there breaks this line.
        const Client c{.name = "Ana", .idNo = "P1", .license = license, .idType = idType, .licenseExpiry = expiry};
        const QStringList rows = values(rentaldetail::clientRows(c));
        for (const QString &e : expected)
            QVERIFY2(rows.contains(e), qPrintable(rows.join(" | ")));
        // Rows without a value here are left out, unlike the phone, which stays with a dash.
        QVERIFY(!rows.join('|').contains("Shtetësia") && !rows.join('|').contains("Email"));
    }
};
KAVLO_TEST(RentalDetailRules)

class RentalsListRules : public QObject {
    Q_OBJECT
private slots:
    void chips_match_and_count()
    {
        const QDateTime now = at(10);
        // Both this and the next rental are stored as "aktiv"; only the end, the 5th or the 12th
        // against a "now" of the 10th, tells them apart.
        Rental late = rental("aktiv", 1, 5); // past its end: late
        Rental running = rental("aktiv", 8, 12);
        const QList<Shared<Rental>> all{rental("rezervuar", 11, 13), running, late, rental("perfunduar", 1, 3),
                                        rental("anuluar", 2, 3)};
        QCOMPARE(rentalslist::chips().size(), 7);
        const QList<int> n = rentalslist::counts(all, now);
        // open, rezervuar, aktiv, vonese, perfunduar, anuluar, all
        QCOMPARE(n, (QList<int>{3, 1, 1, 1, 1, 1, 5}));
        // A late rental must leave the "aktiv" count, or this sum would count it twice: 1 + 1 + 1
        // = 3.
        QCOMPARE(n[0], n[1] + n[2] + n[3]);
        QStringList underLate;
        for (const auto &chip : rentalslist::chips())
            if (rentalslist::matches(late, chip.key, now))
                underLate << chip.key;
        QCOMPARE(underLate, (QStringList{"open", "vonese", "all"}));
    }

    // The stacked card's chip and label share what the total leaves: both natural while they
    // fit, else each gives way towards half, the chip never below its minimum.
    void chip_and_label_share_the_room_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("chip");
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("chipWidth");
        QTest::addColumn<int>("labelWidth");
        // A gap of 8 comes off the room first. Of 200, 192 remain, so two long texts get 96 each,
        // while a chip of 90 is below that half, keeps its width and leaves 102. Of 100, half of
        // 92 would be 46, so the chip stays at 60 and the label gets 32.
        QTest::newRow("both fit") << 300 << 90 << 120 << 90 << 120;
        QTest::newRow("long label") << 200 << 90 << 300 << 90 << 102;
        QTest::newRow("long plate") << 180 << 150 << 40 << 132 << 40;
        QTest::newRow("both long") << 200 << 150 << 300 << 96 << 96;
        QTest::newRow("chip at its minimum") << 100 << 150 << 300 << 60 << 32;
    }
    void chip_and_label_share_the_room()
    {
        QFETCH(int, room);
        QFETCH(int, chip);
        QFETCH(int, label);
        const QPair<int, int> got = rentalslist::sharedWidths(room, chip, label, 60);
        // QTEST fetches the named column itself, so the two expected widths need no QFETCH.
        QTEST(got.first, "chipWidth");
        QTEST(got.second, "labelWidth");
        // The limit never drops below 68, as the chip's minimum and the gap are kept even when the
        // room is narrower.
        QVERIFY(got.first + 8 + got.second <= std::max(room, 60 + 8));
    }

    // Case and outer blanks are ignored, but ë and e stay different letters. A query may run from
    // one field into the next because the fields are joined by one space.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("capitals") << "ARBËR" << QStringList{"a"};
        QTest::newRow("small letters") << "  arbër " << QStringList{"a"};
        QTest::newRow("no folding of ë") << "arber" << QStringList{};
        QTest::newRow("phone") << "069 11" << QStringList{"a"};
        QTest::newRow("plate") << "aa 123" << QStringList{"a"};
        QTest::newRow("car label") << "toyota" << QStringList{"a"};
        QTest::newRow("deleted car by number") << "2025/002" << QStringList{"b"};
        QTest::newRow("deleted car by name") << "drita" << QStringList{"b"};
        QTest::newRow("deleted car by phone") << "068 22" << QStringList{"b"};
        QTest::newRow("across two fields") << "2025/001 arbër" << QStringList{"a"};
        QTest::newRow("empty finds all") << "" << QStringList{"a", "b"};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        Rental a = rental("perfunduar");
        a.id = "a";
        a.contractNo = "2025/001";
        a.carId = "c1";
        a.client = Client{.name = "Arbër Hoxha", .phone = "069 11 22 333"};
        Rental b = rental("perfunduar");
        b.id = "b";
        b.contractNo = "2025/002";
        // No car in the map has this id, so the rental must still be found by its number, name and
        // phone.
        b.carId = "gone";
        b.client = Client{.name = "Drita Leka", .phone = "068 22 33 444"};
        const IdMap<Car> cars(QList<Car>{Car{.id = "c1", .plate = "AA 123 BB", .make = "Toyota", .model = "Yaris"}});
        QStringList got;
        for (const Shared<Rental> &r : rentalslist::shown({a, b}, cars, "all", query, at(10)))
            got << r->id;
        QCOMPARE(got, found);
        // The two spaces at the end stand before the empty plate and the empty car name. The query
        // "444  " in the index test relies on them.
        QCOMPARE(rentalslist::searchText(b, nullptr), QString("2025/002 drita leka 068 22 33 444  "));
    }

    // The page searches one string of all texts; it must find what each rental's own text finds,
    // at the edges between rentals and where a small letter is longer than its capital.
    void index_finds_what_the_texts_find_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("one letter") << "a";
        QTest::newRow("number") << "2025/00";
        QTest::newRow("last letters of a text") << "yaris";
        // No single text holds a line break, so this must find nothing, whatever separates the
        // rentals in the joined string. The next row tries the same without a break.
        QTest::newRow("across two rentals") << "yaris\n2025";
        QTest::newRow("end of one, start of the next") << "333 aa 123 bb toyota yaris2025";
        QTest::newRow("trailing spaces of a deleted car") << "444  ";
        // U+0130 becomes two characters in lower case, i and U+0307, which moves every later
        // position by one. For the same reason "ilir" misses rental 3 and first matches when
        // rental 2 is renamed Ilir Leka.
        QTest::newRow("capital i with dot") << QString::fromUtf8("i\u0307lir");
        QTest::newRow("after the longer small letter") << "ilir";
        QTest::newRow("phone after it") << "067";
        QTest::newRow("a letter beyond ASCII") << QString::fromUtf8("\u00eb");
        QTest::newRow("across a letter beyond ASCII") << QString::fromUtf8("b\u00ebr h");
        QTest::newRow("nothing") << "zzz";
    }
    void index_finds_what_the_texts_find()
    {
        QFETCH(QString, query);
        IdMap<Car> cars(QList<Car>{Car{.id = "c1", .plate = "AA 123 BB", .make = "Toyota", .model = "Yaris"}});
        // Returns a new shared record on each call, so a step replaces a list entry instead of
        // editing one the index has already seen.
        const auto make = [](const QString &id, const QString &car, const QString &name, const QString &phone) {
            Rental r = rental("perfunduar");
            r.id = id;
            r.contractNo = "2025/00" + id;
            r.carId = car;
            r.client = Client{.name = name, .phone = phone};
            return Shared<Rental>(r);
        };
        QList<Shared<Rental>> all{make("1", "c1", "Arbër Hoxha", "069 11 22 333"),
                                  make("2", "gone", "Drita Leka", "068 22 33 444"),
                                  make("3", "c1", QString::fromUtf8("\u0130lir Berisha"), "067 1"),
                                  make("4", "c1", "", "")};
        // One index through a row of changes, each compared with the texts of the list as it is then.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"first", [] {}},
            {"unchanged", [] {}},
            {"one changed", [&] { all[1] = make("2", "gone", "Ilir Leka", "068 22 33 444"); }},
            {"moved", [&] { all.move(0, 3); }},
            {"added first", [&] { all.prepend(make("5", "c1", "Yaris Kola", "069 5")); }},
            {"removed", [&] { all.removeAt(2); }},
            {"car changed", [&] { cars.put(Car{.id = "c1", .plate = "ZZ 999 ZZ", .make = "Fiat", .model = "Panda"}); }},
            {"many changed", [&] {
                 // With the Fiat now under c1, "yaris" can be found only through the names, which
                 // gain it here.
                 for (Shared<Rental> &r : all)
                     r = make(r->id, r->carId, r->client->name + " Yaris", r->client->phone);
             }},
        };
        // One index lives through all steps, so leftovers of an earlier state would show. The
        // steps must run in order, as each edits the list the last one left: ids 1 2 3 4, then 2 3
        // 4 1, then 5 2 3 4 1, then 5 2 4 1.
        rentalslist::SearchIndex index;
        for (const auto &[name, change] : steps) {
            change();
            index.update(all, cars);
            const std::vector<char> found = index.find(query);
            // There is one flag per rental in list order; the loop below indexes by it, so the
            // size is checked first.
            QCOMPARE(found.size(), size_t(all.size()));
            for (qsizetype i = 0; i < all.size(); ++i)
                QVERIFY2(bool(found[size_t(i)]) ==
                             rentalslist::searchText(*all[i], cars.find(all[i]->carId)).contains(query),
                         qPrintable(QString::fromLatin1(name) + " " + all[i]->id));
        }
    }

    void layouts_by_card_width()
    {
        // Each limit belongs to the wider layout: 720 is already compact and 1000 already full.
        QCOMPARE(rentalslist::layoutFor(719), rentalslist::Layout::stacked);
        QCOMPARE(rentalslist::layoutFor(720), rentalslist::Layout::compact);
        QCOMPARE(rentalslist::layoutFor(999), rentalslist::Layout::compact);
        QCOMPARE(rentalslist::layoutFor(1000), rentalslist::Layout::full);
        const QList<QRect> full = rentalslist::cells(rentalslist::Layout::full, 1000, 0, 10);
        QCOMPARE(full[0], QRect(22, 0, 104, 10));
        // QRect::right() is left + width - 1, so a margin of 22 ends the last cell at 977.
        QCOMPARE(full[6].right(), 1000 - 22 - 1);
        const QList<QRect> compact = rentalslist::cells(rentalslist::Layout::compact, 800, 0, 10);
        // A column dropped by the compact layout leaves a null rectangle, so the cells after it
        // keep their index.
        QVERIFY(compact[4].isNull());
        QCOMPARE(compact[0], QRect(18, 0, 88, 10));
        QCOMPARE(compact[6].width(), 108);
    }
};
KAVLO_TEST(RentalsListRules)

#include "rentals_rules_test.moc"
