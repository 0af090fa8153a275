/*
 * A stored car is turned into the texts of an edit form, a test changes some of them as a user
 * would, and the form is turned back into a car whose fields are compared. The form is always
 * built by carFormValues() first, so its defaults take part in each save. carFromForm() then
 * combines it with the stored car, the company and the km now in the store. Separate tests cover
 * the duplicate-plate check and the summary of a car's expenses.
 */
#include "support/kavlo_test.h"

#include "features/fleet/car_form_values.h"

#include <QJsonArray>
#include <QtTest>

using namespace kavlo;

// Qt Test keeps column values by their meta type, so these types have to be declared before they
// can be used as columns.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(QList<kavlo::Expense>)

namespace {

// A car with more in it than the form needs to know: the "extra" date, the "other" files and the
// "w" inside a file entry are there to show whether a save loses them.
Car storedCar()
{
    Car c{.id = "c1", .companyId = "k1", .plate = "AA 123 BB", .make = "Toyota", .model = "Yaris"};
    c.year = 2019;
    c.km = 45000;
    c.rate = 40.5;
    c.docs = {{"tpl", "2025-03-01"}, {"kasko", "2025-04-02"}, {"extra", "2030-01-01"}};
    c.docFiles = QJsonObject{
        {"tpl", QJsonArray{QJsonObject{{"path", "p/tpl-1.jpg"}, {"type", "image"}, {"w", 3}}}},
        {"leje", QJsonArray{QJsonObject{{"path", "p/leje-1.pdf"}, {"type", "pdf"}}}},
        {"other", QJsonArray{QJsonObject{{"path", "p/x.jpg"}, {"type", "image"}}}},
    };
    return c;
}

// A valid new car's fields with one field set to `typed`.
CarFormValues typedInto(QString CarFormValues::*field, const QString &typed)
{
    CarFormValues v = carFormValues(std::nullopt);
    v.plate = "AA 1";
    v.make = "VW";
    v.model = "Golf";
    // The field is set after the fixed ones, so the typed text wins even if it is the plate, make
    // or model.
    v.*field = typed;
    // Typed km are read only when this is set; otherwise the save takes the km from the store.
    v.kmTouched = true;
    return v;
}

} // namespace

// What the editor opens with and what its save writes.
class CarFormSave : public QObject {
    Q_OBJECT
private slots:
    void opening_values()
    {
        const CarFormValues fresh = carFormValues(std::nullopt);
        QCOMPARE(fresh.seats, QString("5"));
        QCOMPARE(fresh.km, QString("0"));
        // The rate opens empty and not as "0", unlike the km.
        QCOMPARE(fresh.rate, QString());
        QCOMPARE(fresh.fuel, QString("Benzinë"));
        QCOMPARE(fresh.gear, QString("Manual"));
        QCOMPARE(fresh.status, QString("aktiv"));

        Car c = storedCar();
        // Missing seats and an empty fuel are filled with the same defaults as for a new car.
        c.seats.reset();
        c.fuel = "";
        c.gear = "Tiptronic";
        const CarFormValues v = carFormValues(c);
        QCOMPARE(v.year, QString("2019"));
        QCOMPARE(v.seats, QString("5"));
        QCOMPARE(v.km, QString("45000"));
        QCOMPARE(v.rate, QString("40.5"));
        QCOMPARE(v.fuel, QString("Benzinë"));
        // Outside the list: kept as stored, the drop-down then shows nothing.
        QCOMPARE(v.gear, QString("Tiptronic"));
    }

    void typed_numbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("km");
        QTest::addColumn<std::optional<qint64>>("year");
        QTest::addColumn<std::optional<qint64>>("seats");
        // Rows that do not type a year or seats expect what a new car gives: no year, and the five
        // seats the form opens with.
        const std::optional<qint64> none;
        const std::optional<qint64> five = 5;
        QTest::newRow("rate with a decimal comma") << "rate" << "35,5" << 35.5 << qint64(0) << none << five;
        QTest::newRow("whole rate") << "rate" << "40" << 40.0 << qint64(0) << none << five;
        // With both signs present, the point groups thousands and the comma starts the decimals.
        QTest::newRow("grouped rate") << "rate" << "1.234,5" << 1234.5 << qint64(0) << none << five;
        // A point followed by exactly three digits groups thousands, so this is 1200 and not 1.2.
        // The next row has two digits after the point and is read as 12.5.
        QTest::newRow("rate as the program writes it") << "rate" << "1.200" << 1200.0 << qint64(0) << none << five;
        QTest::newRow("rate with a decimal point") << "rate" << "12.50" << 12.5 << qint64(0) << none << five;
        QTest::newRow("unreadable rate") << "rate" << "abc" << 0.0 << qint64(0) << none << five;
        QTest::newRow("km grouped by a point") << "km" << "12.500" << 0.0 << qint64(12500) << none << five;
        QTest::newRow("km grouped by a blank") << "km" << "45 210" << 0.0 << qint64(45210) << none << five;
        // The group after the blank has two digits instead of three, so the text is refused and
        // gives 0, not 1250.
        QTest::newRow("km badly grouped") << "km" << "12 50" << 0.0 << qint64(0) << none << five;
        QTest::newRow("km not a number") << "km" << "abc" << 0.0 << qint64(0) << none << five;
        QTest::newRow("year") << "year" << " 2021 " << 0.0 << qint64(0) << std::optional<qint64>(2021) << five;
        QTest::newRow("year left empty") << "year" << "" << 0.0 << qint64(0) << none << five;
        QTest::newRow("year not whole") << "year" << "20,5" << 0.0 << qint64(0) << none << five;
        // The default of five applies only when the form opens. Clearing the field afterwards
        // saves no seat count.
        QTest::newRow("seats cleared") << "seats" << "" << 0.0 << qint64(0) << none << none;
        QTest::newRow("seats typed") << "seats" << "7" << 0.0 << qint64(0) << none << std::optional<qint64>(7);
    }
    void typed_numbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(double, rate);
        QFETCH(qint64, km);
        QFETCH(std::optional<qint64>, year);
        QFETCH(std::optional<qint64>, seats);
        // Rows name their field by text, and this table turns the name into a member pointer. A
        // new row must use one of these names, because value() returns a null pointer for any
        // other.
        const QHash<QString, QString CarFormValues::*> fields{{"rate", &CarFormValues::rate},
                                                               {"km", &CarFormValues::km},
                                                               {"year", &CarFormValues::year},
                                                               {"seats", &CarFormValues::seats}};
        const Car car = carFromForm(typedInto(fields.value(field), typed), std::nullopt, "k1", std::nullopt);
        QCOMPARE(car.rate, rate);
        QCOMPARE(car.km, km);
        QCOMPARE(car.year, year);
        QCOMPARE(car.seats, seats);
    }

    void texts_are_trimmed_but_notes_are_not()
    {
        CarFormValues v = carFormValues(std::nullopt);
        // The plate is also put in capitals, while its inner blanks stay: the result is "AA 123
        // BB".
        v.plate = " aa 123 bb ";
        v.make = " Toyota ";
        v.model = "Yaris ";
        v.vin = " VIN1 ";
        v.color = " e bardhë";
        v.notes = "  gomat e dimrit \n";
        const Car car = carFromForm(v, std::nullopt, "k1", std::nullopt);
        // The save leaves the id of a new car empty; it does not make one up.
        QCOMPARE(car.id, QString());
        QCOMPARE(car.companyId, QString("k1"));
        QCOMPARE(car.plate, QString("AA 123 BB"));
        QCOMPARE(car.make, QString("Toyota"));
        QCOMPARE(car.model, QString("Yaris"));
        QCOMPARE(car.vin, QString("VIN1"));
        QCOMPARE(car.color, QString("e bardhë"));
        QCOMPARE(car.notes, QString("  gomat e dimrit \n"));
    }

    void duplicate_plate_ignores_spaces_and_the_car_itself_data()
    {
        QTest::addColumn<QString>("typed");
        // The id of the car being edited, empty for a new car. A car with this id is left out of
        // the comparison, or saving it unchanged would report its own plate as taken.
        QTest::addColumn<QString>("editedId");
        QTest::addColumn<bool>("taken");
        QTest::newRow("new car, spaced plate") << " aa 123 bb " << "" << true;
        QTest::newRow("another car") << "AA 123 BB" << "c2" << true;
        QTest::newRow("the same car") << "AA 123 BB" << "c1" << false;
        QTest::newRow("a different plate") << "AA 123 BC" << "" << false;
    }
    void duplicate_plate_ignores_spaces_and_the_car_itself()
    {
        QFETCH(QString, typed);
        QFETCH(QString, editedId);
        QFETCH(bool, taken);
        IdMap<Car> cars;
        // Stored without blanks but typed with them, so the match depends on blanks being ignored.
        cars.put(Car{.id = "c1", .companyId = "k1", .plate = "AA123BB"});
        cars.put(Car{.id = "c2", .companyId = "k1", .plate = "ZZ 1"});
        QCOMPARE(plateTaken(cars, normalisedPlate(typed), editedId), taken);
    }

    void fuel_and_gear_outside_the_lists_are_saved_back()
    {
        Car stored = storedCar();
        // Opening the form must not replace this with the default fuel. Only an empty value gets
        // the default, so saving an untouched form changes nothing here.
        stored.fuel = "LPG";
        stored.status = "servis";
        const CarFormValues v = carFormValues(stored);
        const Car car = carFromForm(v, stored, "k1", stored.km);
        QCOMPARE(car.fuel, QString("LPG"));
        QCOMPARE(car.status, QString("servis"));
        QCOMPARE(car.id, QString("c1"));
    }

    void documents_keep_unknown_keys_and_drop_emptied_ones()
    {
        const Car stored = storedCar();
        CarFormValues v = carFormValues(stored);
        // An empty date removes the key from the saved car; it is not stored as an empty text.
        v.docs.insert("kasko", ""); // cleared
        v.docs.insert("taksa", "2026-01-31");
        v.docFiles.insert("leje", {}); // last file removed
        const Car car = carFromForm(v, stored, "k1", stored.km);
        const QMap<QString, QString> docs{{"tpl", "2025-03-01"}, {"extra", "2030-01-01"}, {"taksa", "2026-01-31"}};
        QCOMPARE(car.docs, docs);
        // keys() returns the names in sorted order, so "other" comes before "tpl". "leje" is gone
        // because its file list was emptied.
        QCOMPARE(car.docFiles.keys(), QStringList({"other", "tpl"}));
        // An entry's further keys stay.
        QCOMPARE(car.docFiles.value("tpl").toArray().at(0).toObject().value("w").toInt(), 3);
    }

    // The km the store holds is written unless the user changed the field.
    void km_follows_the_store_until_typed_data()
    {
        QTest::addColumn<bool>("touched");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("saved");
        // The form opened with 45000 and the store has since moved to 47300. Saving the old text
        // would set the car back by 2300 km.
        QTest::newRow("untouched") << false << "45000" << qint64(47300);
        // A typed value wins even when it is lower than the one in the store, so a wrong reading
        // can be corrected.
        QTest::newRow("changed") << true << "46.000" << qint64(46000);
    }
    void km_follows_the_store_until_typed()
    {
        QFETCH(bool, touched);
        QFETCH(QString, typed);
        QFETCH(qint64, saved);
        const Car opened = storedCar();
        CarFormValues v = carFormValues(opened);
        v.km = typed;
        v.kmTouched = touched;
        QCOMPARE(carFromForm(v, opened, "k1", qint64(47300)).km, saved);
    }
};
KAVLO_TEST(CarFormSave)

// The expenses section's summary and rows.
class CarExpensesSummary : public QObject {
    Q_OBJECT
private slots:
    void summary_data()
    {
        QTest::addColumn<QList<Expense>>("expenses");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("rows");
        auto e = [](const QString &id, const QString &date, double amount, std::optional<qint64> nextKm = {}) {
            Expense x{.id = id, .companyId = "k1", .carId = "c1", .category = "Goma", .date = date, .amount = amount};
            x.nextKm = nextKm;
            return x;
        };
        QTest::newRow("none") << QList<Expense>{} << "Këtë vit: 0 € · Gjithsej: 0 € (0 regjistrime)" << 0;
        // 10.5 + 20.25 = 30.75, shown as 31.
        QTest::newRow("sums rounded half away from zero")
            << QList<Expense>{e("e1", "2024-02-01", 10.5), e("e2", "2024-03-01", 20.25)}
            << "Këtë vit: 31 € · Gjithsej: 31 € (2 regjistrime)" << 2;
        // 2.5 becomes 3 and 1002.5 becomes 1.003, with a point between the thousands. Rounding
        // halves to the even number would give 2 and 1.002.
        QTest::newRow("an earlier year counts in the total only")
            << QList<Expense>{e("e1", "2023-12-31", 1000), e("e2", "2024-01-01", 2.5)}
            << "Këtë vit: 3 € · Gjithsej: 1.003 € (2 regjistrime)" << 2;
        QList<Expense> eight;
        // The day is padded to two digits to keep the dates in ISO form, running from 2024-01-01
        // for e1 to 2024-01-08 for e8.
        for (int i = 1; i <= 8; ++i)
            eight << e(QString("e%1").arg(i), QString("2024-01-%1").arg(i, 2, 10, QChar('0')), 100);
        // Only the list is cut to six rows. The sums and the count still cover all eight: 8 × 100
        // = 800.
        QTest::newRow("eight: six rows, count 8") << eight << "Këtë vit: 800 € · Gjithsej: 800 € (8 regjistrime)" << 6;
        // Overdue: the car is past the next service; the next km shows, not the km left.
        QTest::newRow("overdue service")
            << QList<Expense>{e("e1", "2024-01-01", 50, 40000)}
            << "Këtë vit: 50 € · Gjithsej: 50 € (1 regjistrime) · Servisi i radhës: 40.000 km" << 1;
    }
    void summary()
    {
        QFETCH(QList<Expense>, expenses);
        QFETCH(QString, summary);
        QFETCH(int, rows);
        StoreData data;
        Car car{.id = "c1", .companyId = "k1"};
        // Past the 40000 of the overdue row, which makes that service 5000 km late.
        car.km = 45000;
        data.cars.put(car);
        data.cars.put(Car{.id = "c2", .companyId = "k1"});
        for (const Expense &x : expenses)
            data.expenses.put(x);
        // An expense of another car, dated in the current year. If the view did not filter by car,
        // its 999 would appear in both sums and in the count.
        Expense other{.id = "o1", .companyId = "k1", .carId = "c2", .date = "2024-05-05", .amount = 999};
        data.expenses.put(other);
        // The time is passed in, so "this year" is 2024 whenever the test runs.
        const CarExpensesView view = carExpensesView(data, car, QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
        QCOMPARE(view.summary, summary);
        QCOMPARE(view.rows.size(), rows);
        // The count covers the car's expenses, including those that did not fit in the rows.
        QCOMPARE(view.count, int(expenses.size()));
        // Newest first.
        if (rows == 6)
            QCOMPARE(view.rows.first().id, QString("e8"));
    }
};
KAVLO_TEST(CarExpensesSummary)

#include "car_form_values_test.moc"
