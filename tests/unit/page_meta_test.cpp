/*
 * Checks the texts around a page: its title and subtitle, the line that names the day, the
 * initials of a brand and the label for a user's role. The helpers build a small in-memory store
 * around one fixed moment, so greetings and late rentals do not depend on the real clock. The
 * _data slots hold the rows, and the slot of the same name without that suffix reads one row,
 * calls the function and compares the result with the expected column. No state passes from one
 * row to the next.
 */
#include "support/kavlo_test.h"

#include "features/shell/page_meta.h"

#include <QtTest>

using namespace kavlo;

namespace {
// Only the time of day varies. The date stays fixed because the expected subtitles spell it out,
// so changing it here means changing the day text in the rows too.
QDateTime at(int h, int mi)
{
    return QDateTime(QDate(2025, 3, 3), QTime(h, mi));
}

Car car(const QString &id, const QString &status = QStringLiteral("aktiv"))
{
    Car c;
    c.id = id;
    c.status = status;
    return c;
}

// Start and end are passed as given, without any check of their order. The client is known by name
// alone, with no separate client record.
Rental rental(const QString &id, const QString &carId, const QString &client, const QString &status,
              const QDateTime &start, const QDateTime &end)
{
    Rental r;
    r.id = id;
    r.carId = carId;
    r.client->name = client;
    r.status = status;
    r.start = start;
    r.end = end;
    return r;
}

// Monday 3 March 2025, 14:00. Five cars: c5 in maintenance, c1 and c2 out now (c2 late),
// c3 booked for later; three clients, two of them with a handed-over car.
StoreData fleet()
{
    const QDateTime now = at(14, 0);
    StoreData d;
    // These four take the default status "aktiv". That is the car's own status and says nothing
    // about whether it is rented out; the rentals below decide that.
    for (const char *id : {"c1", "c2", "c3", "c4"})
        d.cars.put(car(QString::fromLatin1(id)));
    d.cars.put(car(QStringLiteral("c5"), QStringLiteral("mirembajtje")));
    d.rentals.put(rental("r1", "c1", "Arben Hoxha", "aktiv", now.addDays(-1), now.addDays(2)));
    // Ends 3600 seconds before now, at 13:00, while its status is still "aktiv". That pair is what
    // makes it late.
    d.rentals.put(rental("r2", "c2", "Blerta Kola", "aktiv", now.addDays(-3), now.addSecs(-3600)));
    d.rentals.put(rental("r3", "c3", "Dritan Lika", "rezervuar", now.addDays(3), now.addDays(5)));
    return d;
}
} // namespace

class PageMetaTexts : public QObject {
    Q_OBJECT
private slots:
    void titles_and_subtitles_data()
    {
        // The values in each row follow the order and types of these columns. Qt Test stops on a
        // type mismatch, which is why the alert counts are written as qint64(0) and not as a plain
        // 0.
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("alerts");
        QTest::addColumn<bool>("withFleet");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");

        const QString day = QStringLiteral("E hënë, 3 mars 2025 · ");
        // The greeting changes on the hour: 11:59 is still morning and 12:00 is already
        // "Mirëdita". The rows for 17:59 and 18:00 pin the change to evening in the same way.
        QTest::newRow("morning, last minute") << 0 << "Arta Berisha" << at(11, 59) << qint64(0) << false
                                              << "Mirëmëngjes, Arta" << day + "çdo gjë në rregull";
        QTest::newRow("noon") << 0 << "Arta" << at(12, 0) << qint64(0) << false << "Mirëdita, Arta"
                              << day + "çdo gjë në rregull";
        QTest::newRow("afternoon, last minute") << 0 << "Arta" << at(17, 59) << qint64(0) << false
                                                << "Mirëdita, Arta" << day + "çdo gjë në rregull";
        // The greeting uses the first word only, and spaces or tabs around the words must not leak
        // into it.
        QTest::newRow("evening") << 0 << "  Arta \t  Berisha " << at(18, 0) << qint64(0) << false
                                 << "Mirëmbrëma, Arta" << day + "çdo gjë në rregull";
        // An e-mail address in place of a name is not greeted. The title falls back to
        // "Kalendari", as it does for a blank name, while the subtitle stays the same.
        QTest::newRow("e-mail as name") << 0 << "arta@kavlo.al" << at(9, 0) << qint64(0) << false
                                        << "Kalendari" << day + "çdo gjë në rregull";
        QTest::newRow("blank name") << 0 << "   " << at(9, 0) << qint64(0) << false << "Kalendari"
                                    << day + "çdo gjë në rregull";
        // Of the two cars out at 14:00, r1 is due back in two days and r2 was due at 13:00, so
        // exactly one is late.
        QTest::newRow("one late rental") << 0 << "Arta" << at(14, 0) << qint64(0) << true << "Mirëdita, Arta"
                                         << day + "1 makinë në vonesë";
        // Five cars less c5 in maintenance and less c1 and c2, which are out, leaves 2. c3 still
        // counts as free today because its booking starts three days later.
        QTest::newRow("fleet, free cars") << 1 << "Arta" << at(14, 0) << qint64(0) << true << "Kavlo"
                                          << "5 makina · 2 të lira sot";
        QTest::newRow("fleet, empty") << 1 << "Arta" << at(14, 0) << qint64(0) << false << "Kavlo"
                                      << "0 makina · 0 të lira sot";
        // The reservation r3 counts as a contract but not as a car out, hence 3 and 2.
        QTest::newRow("rentals") << 2 << "Arta" << at(14, 0) << qint64(0) << true << "Qiratë"
                                 << "3 kontrata · 2 me qira";
        QTest::newRow("clients") << 3 << "Arta" << at(14, 0) << qint64(0) << true << "Klientët"
                                 << "3 klientë · 2 me qira tani";
        QTest::newRow("expenses") << 4 << "" << at(14, 0) << qint64(0) << false << "Shpenzimet"
                                  << "Mirëmbajtja, siguracioni dhe shpenzimet e tjera";
        QTest::newRow("reports") << 5 << "" << at(14, 0) << qint64(0) << false << "Raportet"
                                 << "Të ardhura, shpenzime, shfrytëzimi i kavlës dhe klientët";
        QTest::newRow("alerts none") << 6 << "" << at(14, 0) << qint64(0) << false << "Sinjalizimet"
                                     << "Çdo gjë është në rregull";
        // One alert takes the singular noun and verb; the next row pins the plural for both.
        QTest::newRow("alerts one") << 6 << "" << at(14, 0) << qint64(1) << false << "Sinjalizimet"
                                    << "1 gjë kërkon vëmendje";
        QTest::newRow("alerts four") << 6 << "" << at(14, 0) << qint64(4) << false << "Sinjalizimet"
                                     << "4 gjëra kërkojnë vëmendje";
        QTest::newRow("settings") << 7 << "" << at(14, 0) << qint64(0) << false << "Cilësimet"
                                  << "Të dhënat e kompanisë, kushtet dhe llogaria";
        QTest::newRow("administration") << 8 << "" << at(14, 0) << qint64(0) << false << "Administrimi"
                                        << "Qendra e administrimit të sistemit";
        // A view number past the last page must not fail; it gets the same texts as view 8.
        QTest::newRow("out of range") << 12 << "" << at(14, 0) << qint64(0) << false << "Administrimi"
                                      << "Qendra e administrimit të sistemit";
    }
    void titles_and_subtitles()
    {
        QFETCH(int, view);
        QFETCH(QString, fullName);
        QFETCH(QDateTime, now);
        QFETCH(qint64, alerts);
        QFETCH(bool, withFleet);
        const StoreData data = withFleet ? fleet() : StoreData{};
        // The binding goes by position, so the title has to stay the first member of the result.
        const auto [title, subtitle] = pageMeta(view, PageMetaInput{data, alerts, fullName, now});
        QTEST(title, "title");
        QTEST(subtitle, "subtitle");
    }

    void day_line_names_every_weekday_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("line");
        // Monday and Sunday are the two ends of Qt's weekday numbering, 1 to 7, and January and
        // December the two ends of the months, where a shifted name table would show. Days below
        // 10 carry no leading zero.
        QTest::newRow("monday") << QDate(2025, 3, 3) << "E hënë, 3 mars 2025";
        QTest::newRow("wednesday") << QDate(2025, 1, 1) << "E mërkurë, 1 janar 2025";
        QTest::newRow("sunday") << QDate(2025, 12, 28) << "E diel, 28 dhjetor 2025";
        QTest::newRow("saturday") << QDate(2024, 11, 9) << "E shtunë, 9 nëntor 2024";
    }
    void day_line_names_every_weekday()
    {
        QFETCH(QDate, date);
        QTEST(dayLine(date), "line");
    }

    void initials_of_brand_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("letters");
        // At most two words count, so the third one adds no letter.
        QTest::newRow("three words") << "Auto Rent Tirana"
                                     << "AR";
        QTest::newRow("one word") << "kavlo"
                                  << "K";
        // A run of spaces and tabs is one separator. Splitting on single spaces would produce
        // empty words here.
        QTest::newRow("spaced, lower case") << "  drive \t  now "
                                            << "DN";
        // Upper-casing has to work beyond ASCII: ë becomes Ë and ç becomes Ç.
        QTest::newRow("accented") << "ëmbël çelës"
                                  << "ËÇ";
        // With no word to take a letter from, the result is the fixed letter K, never an empty
        // string.
        QTest::newRow("only spaces") << "    "
                                     << "K";
        QTest::newRow("empty") << ""
                               << "K";
    }
    void initials_of_brand()
    {
        QFETCH(QString, brand);
        QTEST(initials(brand), "letters");
    }

    void role_of_user_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        // The admin flag wins over the role in the profile: an owner who is also an administrator
        // reads "Administrator", not "Pronar".
        QTest::newRow("administrator, also owner") << true << true << "owner"
                                                   << "Administrator";
        QTest::newRow("administrator without profile") << true << false << ""
                                                       << "Administrator";
        QTest::newRow("owner") << false << true << "owner"
                               << "Pronar";
        QTest::newRow("staff") << false << true << "staff"
                               << "Staf";
        // Without the admin flag only "owner" has its own label. An empty role and a missing
        // profile both end as "Staf".
        QTest::newRow("no role") << false << true << ""
                                 << "Staf";
        QTest::newRow("no profile") << false << false << ""
                                    << "Staf";
    }
    void role_of_user()
    {
        QFETCH(bool, admin);
        QFETCH(bool, hasProfile);
        QFETCH(QString, role);
        // Stays empty when the row has no profile, which is a different input from a profile whose
        // role is an empty string.
        std::optional<QJsonObject> profile;
        if (hasProfile)
            profile = QJsonObject{{QStringLiteral("role"), role}};
        QTEST(roleText(admin, profile), "text");
    }
};

KAVLO_TEST(PageMetaTexts)
#include "page_meta_test.moc"
