/*
 * Pins down the text, date and number helpers of core/format.h with tables of input and expected
 * output. Dates are checked first, then numbers, then search keys and names, each group in its own
 * QObject class. Nearly all tests pair a _data function, which fills the rows, with a function of
 * the same name that runs once per row. Optional results are written in the tables as an invalid
 * date or as -999, and the test functions turn these back into "no value". The local-time rows
 * hold only in the zone that initTestCase demands.
 */
#include "support/kavlo_test.h"

#include "core/format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QtTest>

#include <limits>

using namespace kavlo;

namespace {
// Builds a wall-clock time in the system zone, midnight unless told otherwise, so its UTC offset
// depends on the date: one hour in winter, two in summer.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
// The same fields pinned to UTC. Used where a row must show whether a function converts the zone
// or reads the fields as they stand.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
// A value as it arrives in a row: parsed from JSON text.
QJsonValue fromJson(const char *literal)
{
    // The literal is wrapped in an object because a JSON document has an object or array at its
    // top. A malformed literal would make the document null and the result Undefined.
    const auto doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + literal + "}");
    return doc.object().value("v");
}
} // namespace

// Runs in Europe/Tirane: summer time starts 2024-03-31 02:00 and ends 2024-10-27 03:00.
class FormatDates : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before the other slots and skips them if it fails, so a wrong system zone
    // shows up as one clear failure, not as many shifted hours.
    void initTestCase() { QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Tirane")); }

    // Day and month are padded in the numeric forms but not in the day-and-month text. The UTC row
    // would read 18 May 01:30 if it were converted to local time.
    void texts_of_a_date_data()
    {
        QTest::addColumn<QDateTime>("dt");
        QTest::addColumn<QString>("ymd");
        QTest::addColumn<QString>("hm");
        QTest::addColumn<QString>("fmtD");
        QTest::addColumn<QString>("fmtDT");
        QTest::addColumn<QString>("dayMonth");
        QTest::newRow("padded") << local(2024, 3, 5, 9, 5) << "2024-03-05"
                                << "09:05"
                                << "05.03.2024"
                                << "05.03.2024 09:05"
                                << "5 mars";
        QTest::newRow("two digits") << local(2024, 12, 31, 23, 59) << "2024-12-31"
                                    << "23:59"
                                    << "31.12.2024"
                                    << "31.12.2024 23:59"
                                    << "31 dhjetor";
        QTest::newRow("midnight, november") << local(2025, 11, 1) << "2025-11-01"
                                            << "00:00"
                                            << "01.11.2025"
                                            << "01.11.2025 00:00"
                                            << "1 nëntor";
        // Fields are read in the value's own zone, not converted.
        QTest::newRow("utc value") << utc(2024, 5, 17, 23, 30) << "2024-05-17"
                                   << "23:30"
                                   << "17.05.2024"
                                   << "17.05.2024 23:30"
                                   << "17 maj";
    }
    void texts_of_a_date()
    {
        QFETCH(QDateTime, dt);
        // QTEST compares with the named column of the current row, so the expected texts need no
        // QFETCH.
        QTEST(ymd(dt), "ymd");
        QTEST(hm(dt), "hm");
        QTEST(fmtD(dt), "fmtD");
        QTEST(fmtDT(dt), "fmtDT");
        QTEST(fmtDayMonth(dt), "dayMonth");
    }

    // An empty optional and an invalid QDateTime both count as absent; an optional that holds a
    // date prints like the date itself.
    void absent_date_shows_dash()
    {
        QCOMPARE(fmtD(std::optional<QDateTime>()), QString("—"));
        QCOMPARE(fmtD(QDateTime()), QString("—"));
        QCOMPARE(fmtD(std::optional<QDateTime>(local(2024, 3, 5))), QString("05.03.2024"));
    }

    // Two is a minimum width, not a limit: 123 keeps all three digits.
    void pad2_pads_to_two_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("5") << qint64(5) << "05";
        QTest::newRow("0") << qint64(0) << "00";
        QTest::newRow("12") << qint64(12) << "12";
        QTest::newRow("123") << qint64(123) << "123";
    }
    void pad2_pads_to_two()
    {
        QFETCH(qint64, n);
        QTEST(pad2(n), "text");
    }

    // Out-of-range days and months roll over, but pieces that are not plain digits give no value.
    // A time after a two-digit day is dropped, while 2024-05-7T fails because its letter follows a
    // one-digit day.
    void parseYmd_reads_and_rolls_over_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: none
        QTest::newRow("null") << QString() << QDate();
        QTest::newRow("empty") << "" << QDate();
        QTest::newRow("two pieces") << "2024-05" << QDate();
        QTest::newRow("letters") << "abc-01-02" << QDate();
        QTest::newRow("blank piece") << "2024- 5-07" << QDate();
        QTest::newRow("plain") << "2024-03-05" << QDate(2024, 3, 5);
        QTest::newRow("no zeros") << "2024-5-7" << QDate(2024, 5, 7);
        QTest::newRow("time dropped") << "2024-05-17T23:59:00Z" << QDate(2024, 5, 17);
        QTest::newRow("time dropped, late utc") << "2024-05-17T10:00:00Z" << QDate(2024, 5, 17);
        QTest::newRow("extra pieces ignored") << "2024-05-17-99" << QDate(2024, 5, 17);
        // February 2024 has 29 days, so day 30 is one day beyond its end: 1 March.
        QTest::newRow("feb 30") << "2024-02-30" << QDate(2024, 3, 1);
        QTest::newRow("month 13") << "2024-13-01" << QDate(2025, 1, 1);
        // Day 0 is the day before the 1st, here the leap day.
        QTest::newRow("day 0") << "2024-03-00" << QDate(2024, 2, 29);
        QTest::newRow("month 0") << "2024-00-15" << QDate(2023, 12, 15);
        QTest::newRow("one digit day then letter") << "2024-05-7T" << QDate();
        QTest::newRow("huge") << "99999999999999999999-01-01" << QDate();
    }
    void parseYmd_reads_and_rolls_over()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const auto got = parseYmd(text);
        // An invalid QDate in the row means that no value is expected.
        QCOMPARE(got.has_value(), date.isValid());
        if (got) {
            QCOMPARE(got->date(), date);
            // Besides the date, the result must be midnight in local time, even where the text
            // carried a time and a Z.
            QCOMPARE(got->time(), QTime(0, 0));
            QCOMPARE(got->timeSpec(), Qt::LocalTime);
        }
    }

    // Whole calendar days are added to the value's own date, and the time of day is lost. The UTC
    // row keeps 1 June, although 23:30 UTC is already 2 June in local time.
    void addDays_lands_on_midnight_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("n");
        QTest::addColumn<QDate>("date");
        QTest::newRow("month end") << local(2024, 1, 31, 15, 20) << 1 << QDate(2024, 2, 1);
        QTest::newRow("back into leap day") << local(2024, 3, 1) << -1 << QDate(2024, 2, 29);
        QTest::newRow("into spring change") << local(2024, 3, 30, 23, 30) << 1 << QDate(2024, 3, 31);
        // Adding 48 hours instead would give 01:00 on 1 April, since the night between is an hour
        // short.
        QTest::newRow("over spring change") << local(2024, 3, 30) << 2 << QDate(2024, 4, 1);
        QTest::newRow("over autumn change") << local(2024, 10, 26, 1) << 2 << QDate(2024, 10, 28);
        // Going back 24 hours would stop at 01:00 on 27 October, because that day lasts 25 hours.
        QTest::newRow("back over autumn change") << local(2024, 10, 28) << -1 << QDate(2024, 10, 27);
        QTest::newRow("utc value late in day") << utc(2024, 6, 1, 23, 30) << 0 << QDate(2024, 6, 1);
        QTest::newRow("year") << local(2024, 12, 31) << 1 << QDate(2025, 1, 1);
    }
    void addDays_lands_on_midnight()
    {
        QFETCH(QDateTime, from);
        QFETCH(int, n);
        QFETCH(QDate, date);
        const QDateTime got = addDays(from, n);
        QCOMPARE(got.date(), date);
        QCOMPARE(got.time(), QTime(0, 0));
        QCOMPARE(got.timeSpec(), Qt::LocalTime);
        // startOfDay is checked on the same inputs: it keeps the value's own date fields and gives
        // local midnight of that date.
        QCOMPARE(startOfDay(from), local(from.date().year(), from.date().month(), from.date().day()));
    }

    // Only the dates count, not the hours between them. The sign follows the order of the
    // arguments.
    void daysBetween_counts_calendar_days_data()
    {
        QTest::addColumn<QDateTime>("a");
        QTest::addColumn<QDateTime>("b");
        QTest::addColumn<qint64>("days");
        QTest::newRow("over spring change") << local(2024, 3, 30) << local(2024, 4, 1) << qint64(2);
        // Only 23 hours and 2 minutes really pass here, yet two midnights are crossed, so the
        // answer is 2.
        QTest::newRow("spring, late to early")
            << local(2024, 3, 30, 23, 59) << local(2024, 4, 1, 0, 1) << qint64(2);
        QTest::newRow("spring, early to late")
            << local(2024, 3, 30, 0, 1) << local(2024, 4, 1, 23, 59) << qint64(2);
        QTest::newRow("over autumn change")
            << local(2024, 10, 26, 23) << local(2024, 10, 28, 0, 30) << qint64(2);
        QTest::newRow("same day") << local(2024, 5, 1, 1) << local(2024, 5, 1, 23) << qint64(0);
        // The gap is 25 hours, but the dates are two apart, which gives -2.
        QTest::newRow("backwards") << local(2024, 5, 3) << local(2024, 5, 1, 23) << qint64(-2);
        // 2024 is a leap year, hence 366.
        QTest::newRow("year") << local(2024, 1, 1) << local(2025, 1, 1) << qint64(366);
    }
    void daysBetween_counts_calendar_days()
    {
        QFETCH(QDateTime, a);
        QFETCH(QDateTime, b);
        QTEST(daysBetween(a, b), "days");
    }

    // The time of day in now must not matter. Text that parseYmd cannot read, such as the dotted
    // display form, gives no value, not zero.
    void daysUntil_counts_from_today_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("days"); // -999: none
        const QDateTime beforeSpring = local(2024, 3, 30, 23, 30);
        QTest::newRow("today") << beforeSpring << "2024-03-30" << qint64(0);
        QTest::newRow("yesterday") << beforeSpring << "2024-03-29" << qint64(-1);
        // From 23:30 on 30 March to midnight on 1 April is 23.5 hours, which still counts as 2
        // days.
        QTest::newRow("two ahead over change") << beforeSpring << "2024-04-01" << qint64(2);
        QTest::newRow("just after midnight") << local(2024, 10, 27, 0, 5) << "2024-10-28" << qint64(1);
        QTest::newRow("unreadable") << beforeSpring << "31.03.2024" << qint64(-999);
        QTest::newRow("empty") << beforeSpring << "" << qint64(-999);
    }
    void daysUntil_counts_from_today()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(qint64, days);
        const auto got = daysUntil(text, now);
        // -999 is safe as a marker only while no row expects it as a real number of days.
        QCOMPARE(got.has_value(), days != -999);
        if (got)
            QCOMPARE(*got, days);
    }

    // The rows fit one rule: take three hours off the elapsed time, count each started 24 hours as
    // a day, and bill at least one day. So 51 h leaves 48 h and 2 days, and 75 h leaves 72 h and 3
    // days.
    void rentalDays_bills_with_tolerance_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("days");
        const QDateTime s = local(2024, 6, 10, 10);
        QTest::newRow("equal") << s << s << qint64(1);
        // A negative span is not an error; it falls to the minimum of one day.
        QTest::newRow("end before start") << s << s.addSecs(-3600) << qint64(1);
        QTest::newRow("two hours") << s << s.addSecs(2 * 3600) << qint64(1);
        QTest::newRow("24 h") << s << s.addSecs(24 * 3600) << qint64(1);
        QTest::newRow("27 h") << s << s.addSecs(27 * 3600) << qint64(1);
        // One millisecond over the tolerance is enough to start the second day, so the elapsed
        // time must not be cut to whole hours or seconds first.
        QTest::newRow("27 h + 1 ms") << s << s.addMSecs(27 * 3600 * 1000LL + 1) << qint64(2);
        QTest::newRow("48 h") << s << s.addSecs(48 * 3600) << qint64(2);
        QTest::newRow("51 h") << s << s.addSecs(51 * 3600) << qint64(2);
        QTest::newRow("3 days 3 h") << s << s.addSecs(75 * 3600) << qint64(3);
        // Real time: the spring night is 23 h long, the autumn night 25 h.
        QTest::newRow("spring, 27.5 h on the wall")
            << local(2024, 3, 30, 10) << local(2024, 3, 31, 13, 30) << qint64(1);
        // The repeated hour makes this 27.5 real hours, past the tolerance, so a second day is
        // billed.
        QTest::newRow("autumn, 26.5 h on the wall")
            << local(2024, 10, 26, 10) << local(2024, 10, 27, 12, 30) << qint64(2);
        // 13:00 local is 11:00 UTC, so the span is exactly 27 hours. Subtracting the wall-clock
        // fields would give 29 and a second day.
        QTest::newRow("mixed zones") << utc(2024, 6, 10, 8) << local(2024, 6, 11, 13) << qint64(1);
    }
    void rentalDays_bills_with_tolerance()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QTEST(rentalDays(start, end), "days");
    }

    // Output ends in Z and has three millisecond digits even when they are zero. Local input moves
    // back two hours in summer and one in winter.
    void toIso_writes_utc_data()
    {
        QTest::addColumn<QDateTime>("dt");
        QTest::addColumn<QString>("iso");
        QTest::newRow("summer local") << local(2024, 6, 5, 10, 30) << "2024-06-05T08:30:00.000Z";
        QTest::newRow("winter local") << local(2024, 3, 5, 9, 30) << "2024-03-05T08:30:00.000Z";
        QTest::newRow("milliseconds") << local(2024, 3, 5, 9, 30, 1, 7) << "2024-03-05T08:30:01.007Z";
        QTest::newRow("local midnight is previous utc day")
            << local(2024, 1, 1) << "2023-12-31T23:00:00.000Z";
        QTest::newRow("utc value") << utc(2024, 3, 5, 8, 30) << "2024-03-05T08:30:00.000Z";
    }
    void toIso_writes_utc()
    {
        QFETCH(QDateTime, dt);
        QTEST(toIso(dt), "iso");
    }

    // Stricter than parseYmd: 30 February is refused here, not rolled over. A text with a zone
    // fixes the instant, and one without is taken as local time.
    void toDateTime_reads_instants_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QDateTime>("instant"); // invalid: none
        QTest::newRow("null") << QJsonValue() << QDateTime();
        QTest::newRow("empty") << QJsonValue("") << QDateTime();
        QTest::newRow("blanks") << QJsonValue("  ") << QDateTime();
        QTest::newRow("garbage") << QJsonValue("yesterday") << QDateTime();
        QTest::newRow("number") << QJsonValue(12.5) << QDateTime();
        QTest::newRow("feb 30") << QJsonValue("2024-02-30T10:00:00Z") << QDateTime();
        QTest::newRow("hour 25") << QJsonValue("2024-02-03T25:00:00Z") << QDateTime();
        QTest::newRow("utc Z") << QJsonValue("2024-03-05T08:30:00Z") << utc(2024, 3, 5, 8, 30);
        QTest::newRow("millis") << QJsonValue("2024-03-05T08:30:00.123Z") << utc(2024, 3, 5, 8, 30, 0, 123);
        // Digits past the third are cut off, so 123456 microseconds become 123 ms.
        QTest::newRow("micros kept to ms")
            << QJsonValue("2024-03-05T08:30:00.123456+00:00") << utc(2024, 3, 5, 8, 30, 0, 123);
        // The digits are a decimal fraction, not a count: .5 means 500 ms, not 5.
        QTest::newRow("one fraction digit")
            << QJsonValue("2024-03-05T08:30:00.5Z") << utc(2024, 3, 5, 8, 30, 0, 500);
        // A blank in place of the T and an offset of hours alone are accepted as well.
        QTest::newRow("database form")
            << QJsonValue("2024-03-05 08:30:00.25+00") << utc(2024, 3, 5, 8, 30, 0, 250);
        QTest::newRow("offset +02:00") << QJsonValue("2024-06-05T10:30:00+02:00") << utc(2024, 6, 5, 8, 30);
        // A negative offset is added to reach UTC: 03:00 plus 5:30 is 08:30.
        QTest::newRow("offset -0530") << QJsonValue("2024-06-05T03:00:00-0530") << utc(2024, 6, 5, 8, 30);
        QTest::newRow("no zone is local") << QJsonValue("2024-06-05T10:30") << local(2024, 6, 5, 10, 30);
        // 02:30 does not exist on this day. It is read with the winter offset, giving 01:30 UTC,
        // which the clock shows as 03:30.
        QTest::newRow("local time the clocks skip")
            << QJsonValue("2024-03-31T02:30:00") << utc(2024, 3, 31, 1, 30);
        QTest::newRow("date alone is local midnight") << QJsonValue("2024-03-05") << local(2024, 3, 5);
        QTest::newRow("surrounding blanks") << QJsonValue(" 2024-03-05T08:30:00Z ") << utc(2024, 3, 5, 8, 30);
    }
    void toDateTime_reads_instants()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QDateTime, instant);
        const auto got = toDateTime(value);
        QCOMPARE(got.has_value(), instant.isValid());
        if (got) {
            // Milliseconds since the epoch compare the instant alone, as some rows state it in
            // UTC. The next check then covers the zone of the result.
            QCOMPARE(got->toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
            QCOMPARE(got->timeSpec(), Qt::LocalTime);
        }
    }

    // The overload for a ready date-time converts to local time, 08:30 UTC to 09:30, and turns an
    // invalid one into no value.
    void toDateTime_of_a_date_time_is_local()
    {
        const auto got = toDateTime(utc(2024, 3, 5, 8, 30));
        QVERIFY(got);
        QCOMPARE(got->timeSpec(), Qt::LocalTime);
        QCOMPARE(got->time(), QTime(9, 30));
        QVERIFY(!toDateTime(QDateTime()));
    }

    void iso_round_trip_keeps_the_instant()
    {
        // The first time is 1 ms after the spring jump, the second lies in the hour that occurs
        // twice, and the third falls on the previous day and year in UTC.
        for (const QDateTime &dt :
             {local(2024, 3, 31, 3, 0, 0, 1), local(2024, 10, 27, 2, 30), local(2024, 1, 1)}) {
            const auto back = toDateTime(QJsonValue(toIso(dt)));
            QVERIFY(back);
            QCOMPARE(*back, dt);
        }
    }
};
KAVLO_TEST(FormatDates)

class FormatNumbers : public QObject {
    Q_OBJECT
private slots:
    // Thousands are split by a dot and decimals by a comma. Rounding is to the nearest, with exact
    // ties going away from zero for both signs.
    void fmtNum_groups_and_rounds_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << 0 << "0";
        QTest::newRow("999") << 999.0 << 0 << "999";
        QTest::newRow("1000") << 1000.0 << 0 << "1.000";
        QTest::newRow("-1000") << -1000.0 << 0 << "-1.000";
        QTest::newRow("1234567") << 1234567.0 << 0 << "1.234.567";
        QTest::newRow("1234.5 / 2") << 1234.5 << 2 << "1.234,50";
        QTest::newRow("-1234.567 / 1") << -1234.567 << 1 << "-1.234,6";
        QTest::newRow("12.345 / 1") << 12.345 << 1 << "12,3";
        QTest::newRow("tie 0.5") << 0.5 << 0 << "1";
        // Rounding ties to the even digit would give 2 here, so this row tells the two rules
        // apart.
        QTest::newRow("tie 2.5") << 2.5 << 0 << "3";
        QTest::newRow("tie -2.5") << -2.5 << 0 << "-3";
        QTest::newRow("tie 3.5") << 3.5 << 0 << "4";
        // 0.125 is exact in binary and so a real tie, unlike most two-decimal cases below.
        QTest::newRow("tie 0.125 / 2") << 0.125 << 2 << "0,13";
        QTest::newRow("tie 0.375 / 2") << 0.375 << 2 << "0,38";
        QTest::newRow("tie -0.125 / 2") << -0.125 << 2 << "-0,13";
        // Rounding adds a digit, so grouping has to happen after it; otherwise the dot would be
        // missing.
        QTest::newRow("tie 999.5 carries") << 999.5 << 0 << "1.000";
        QTest::newRow("tie 9.995 is below") << 9.995 << 2 << "9,99";
        QTest::newRow("tie 0.25 / 1") << 0.25 << 1 << "0,3";
        QTest::newRow("1.005 held below") << 1.005 << 2 << "1,00";
        QTest::newRow("0.035 held above") << 0.035 << 2 << "0,04";
        // The double nearest 2.675 lies just below it, so 2,67 is right. Multiplying by 100 first
        // yields exactly 267.5 and would round up to 2,68.
        QTest::newRow("2.675 held below") << 2.675 << 2 << "2,67";
        // The minus sign must go when the rounded digits are all zero; -0.0 below follows the same
        // rule.
        QTest::newRow("negative to zero") << -0.4 << 0 << "0";
        QTest::newRow("large") << 123456789012.0 << 0 << "123.456.789.012";
        QTest::newRow("99.996 / 2 carries") << 99.996 << 2 << "100,00";
        QTest::newRow("-0") << -0.0 << 0 << "0";
        QTest::newRow("whole with decimals") << 1000.0 << 2 << "1.000,00";
        QTest::newRow("largest exact whole") << 9007199254740991.0 << 0 << "9.007.199.254.740.991";
        // This is 2 to the power 54, which a double holds exactly, so each digit has to come out
        // unchanged.
        QTest::newRow("past exact wholes") << 18014398509481984.0 << 0 << "18.014.398.509.481.984";
        // Six digits fill two groups exactly, and no dot may appear between the minus sign and the
        // first one.
        QTest::newRow("-999999") << -999999.0 << 0 << "-999.999";
    }
    void fmtNum_groups_and_rounds()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QTEST(fmtNum(value, decimals), "text");
    }

    // Whole amounts show no decimals and others show two. The currency follows the number after a
    // blank, whatever its text.
    void money_picks_decimals_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("1500") << 1500.0 << "€"
                              << "1.500 €";
        QTest::newRow("45.5") << 45.5 << "€"
                              << "45,50 €";
        QTest::newRow("-20") << -20.0 << "€"
                             << "-20 €";
        QTest::newRow("10") << 10.0 << "€"
                            << "10 €";
        QTest::newRow("10.5") << 10.5 << "€"
                              << "10,50 €";
        // The choice is made on the amount before rounding, so the two zeros stay although the
        // printed value looks whole.
        QTest::newRow("10.004 not whole") << 10.004 << "€"
                                          << "10,00 €";
        QTest::newRow("other currency") << 12500.0 << "ALL"
                                        << "12.500 ALL";
    }
    void money_picks_decimals()
    {
        QFETCH(double, amount);
        QFETCH(QString, currency);
        QTEST(money(amount, currency), "text");
    }

    // Anything unreadable becomes 0, so a caller can't tell it from a real zero. Text uses a
    // decimal point; the form that fmtNum writes, such as 1.200,50, is not read back.
    void toNum_reads_tolerantly_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("number");
        QTest::newRow("none") << QJsonValue() << 0.0;
        QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << 0.0;
        QTest::newRow("number") << QJsonValue(12.5) << 12.5;
        QTest::newRow("json integer") << fromJson("12500") << 12500.0;
        QTest::newRow("text 12.5") << QJsonValue("12.5") << 12.5;
        QTest::newRow("text 12,5") << QJsonValue("12,5") << 0.0;
        QTest::newRow("text padded") << QJsonValue(" 42 ") << 42.0;
        QTest::newRow("text negative") << QJsonValue("-3.25") << -3.25;
        QTest::newRow("text grouped") << QJsonValue("1.200,50") << 0.0;
        // NaN and infinity are valid to many number parsers, but one of them would spoil every sum
        // it entered, so both turn into 0.
        QTest::newRow("text nan") << QJsonValue("NaN") << 0.0;
        QTest::newRow("text infinity") << QJsonValue("Infinity") << 0.0;
        QTest::newRow("text empty") << QJsonValue("") << 0.0;
        QTest::newRow("bool") << QJsonValue(true) << 0.0;
        QTest::newRow("array") << QJsonValue(QJsonArray{1}) << 0.0;
    }
    void toNum_reads_tolerantly()
    {
        QFETCH(QJsonValue, value);
        QTEST(toNum(value), "number");
    }

    // Unlike toNum, a bad value is kept apart from zero. Nothing is rounded: 12500.5 gives no
    // value, whether it comes as a number or as text.
    void toIntOrNull_wants_whole_numbers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("number"); // -999: none
        QTest::newRow("none") << QJsonValue() << qint64(-999);
        QTest::newRow("json 12500") << fromJson("12500") << qint64(12500);
        QTest::newRow("json 12500.5") << fromJson("12500.5") << qint64(-999);
        QTest::newRow("text 12500") << QJsonValue("12500") << qint64(12500);
        QTest::newRow("text 12500.5") << QJsonValue("12500.5") << qint64(-999);
        QTest::newRow("text 7") << QJsonValue("7") << qint64(7);
        QTest::newRow("text 7 padded") << QJsonValue(" 7\n") << qint64(7);
        QTest::newRow("text -7") << QJsonValue("-7") << qint64(-7);
        // Text must be digits with an optional sign, so even a zero fraction is refused.
        QTest::newRow("text 7.0") << QJsonValue("7.0") << qint64(-999);
        QTest::newRow("real 7.5") << QJsonValue(7.5) << qint64(-999);
        QTest::newRow("text hex") << QJsonValue("0x10") << qint64(-999);
        // Too large for 64 bits: the result is no value, not the nearest limit.
        QTest::newRow("text overflow") << QJsonValue("99999999999999999999") << qint64(-999);
        // Grouped display text is refused, so it is read neither as 12500 nor as 12.5.
        QTest::newRow("text grouped") << QJsonValue("12.500") << qint64(-999);
        QTest::newRow("bool") << QJsonValue(false) << qint64(-999);
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << qint64(-999);
    }
    void toIntOrNull_wants_whole_numbers()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, number);
        const auto got = toIntOrNull(value);
        QCOMPARE(got.has_value(), number != -999);
        if (got)
            QCOMPARE(*got, number);
    }
};
KAVLO_TEST(FormatNumbers)

class FormatText : public QObject {
    Q_OBJECT
private slots:
    // Letters are lower-cased and lose their accents, digits stay, and other characters act as
    // breaks. A run of breaks becomes one blank, and none is left at either end.
    void foldText_makes_the_key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks") << "   \t "
                                << "";
        QTest::newRow("albanian") << "Ëngjëll ÇELA"
                                  << "engjell cela";
        QTest::newRow("apostrophe and hyphen") << "O'Brien-Smith"
                                               << "o brien smith";
        QTest::newRow("umlaut upper") << "MÜLLER"
                                      << "muller";
        // One letter can become two, so a key may be longer than its text and a buffer sized by
        // the text could be too small.
        QTest::newRow("sharp s") << "Straße 12"
                                 << "strasse 12";
        QTest::newRow("hyphen") << "Ana-Maria"
                                << "ana maria";
        QTest::newRow("acute upper") << "ÁLVARO"
                                     << "alvaro";
        QTest::newRow("acute both cases") << "Éé"
                                          << "ee";
        QTest::newRow("slavic") << "Đorđe Čolić Šaž"
                                << "dorde colic saz";
        QTest::newRow("edges trimmed") << "  --Ana--  "
                                       << "ana";
        QTest::newRow("cyrillic breaks words") << "abcЖdef"
                                               << "abc def";
        // Text is not composed first: the e stays plain and the separate accent is a break,
        // whereas a ready-made é would fold to e.
        QTest::newRow("combining accent breaks") << QString("e\u0301a") << "e a";
        // The emoji takes two UTF-16 units, yet only one blank comes out.
        QTest::newRow("surrogate pair breaks") << QString("a\U0001F600b") << "a b";
        QTest::newRow("lone surrogate breaks") << (QString("a") + QChar(0xD800) + QString("b")) << "a b";
        // The dotted capital gives an i followed by a break, which splits the word. At the end of
        // a word, as in the next row, that break merges with the blank already there.
        QTest::newRow("dotted capital I") << "İlker"
                                          << "i lker";
        QTest::newRow("dotted capital I inside") << "KAPLANİ Ana"
                                                 << "kaplani ana";
        // The dotless i is not folded to i but breaks the word; the leading break is trimmed.
        QTest::newRow("dotless i") << "ılık"
                                   << "l k";
        QTest::newRow("digits kept") << "AA-123-BB"
                                     << "aa 123 bb";
        QTest::newRow("every table entry")
            << QString("ëËçÇšŠžŽčČćđáàâäéèêíìîïóòôöúùûüñß") << "eeccsszzcccdaaaaeeeiiiioooouuuunss";
    }
    void foldText_makes_the_key()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(foldText(text), key);
        // Appended after the units of another key, with no blank between them.
        std::vector<char16_t> buffer{u'k', u'e', u'y'};
        // The return value is the number of units added, not the new size. The three units already
        // there must stay untouched, and for text that folds to nothing the buffer remains as it
        // was.
        const qsizetype count = appendFolded(text, buffer);
        QCOMPARE(count, key.size());
        QCOMPARE(qsizetype(buffer.size()), 3 + key.size());
        QCOMPARE(QStringView(buffer.data(), qsizetype(buffer.size())).toString(), "key" + key);
    }

    // Rentals are ordered by earlier(); it must agree with QDateTime on both sides of the
    // clock changes (the tests run in Europe/Tirane: 2024-03-31 and 2024-10-27).
    void earlier_agrees_with_qdatetime_data()
    {
        QTest::addColumn<QDateTime>("a");
        QTest::addColumn<QDateTime>("b");
        const QDateTime winter(QDate(2024, 1, 15), QTime(10, 0));
        const QDateTime summer(QDate(2024, 7, 15), QTime(10, 0));
        // 00:30 UTC is 02:30 local in the first pass of the repeated hour.
        const QDateTime fallBack = QDateTime(QDate(2024, 10, 27), QTime(0, 30, 0), Qt::UTC).toLocalTime();
        QTest::newRow("months apart") << winter << summer;
        QTest::newRow("same instant") << summer << summer;
        QTest::newRow("same instant, utc and local") << summer << summer.toUTC();
        // The second time is 02:10 on the clock but 40 minutes later in fact, so comparing
        // wall-clock fields would get the order wrong.
        QTest::newRow("repeated hour, first and second")
            << fallBack << QDateTime(QDate(2024, 10, 27), QTime(1, 10, 0), Qt::UTC).toLocalTime();
        QTest::newRow("across the fall-back, a day apart") << fallBack.addSecs(-86400) << fallBack;
        QTest::newRow("across the spring-forward")
            << QDateTime(QDate(2024, 3, 31), QTime(1, 30)) << QDateTime(QDate(2024, 3, 31), QTime(3, 10));
        // In UTC these are 2 May 11:00 and 2 May 10:30. The second is earlier although its date is
        // two days later, so even a gap of two dates does not settle the order across zones.
        QTest::newRow("two days in other zones")
            << QDateTime(QDate(2024, 5, 1), QTime(23, 0), Qt::OffsetFromUTC, -12 * 3600)
            << QDateTime(QDate(2024, 5, 3), QTime(0, 30), Qt::OffsetFromUTC, 14 * 3600);
        // Invalid values can reach the comparison too, and they must be ordered as QDateTime
        // orders them.
        QTest::newRow("invalid and valid") << QDateTime() << winter;
        QTest::newRow("both invalid") << QDateTime() << QDateTime();
    }
    void earlier_agrees_with_qdatetime()
    {
        QFETCH(QDateTime, a);
        QFETCH(QDateTime, b);
        // Both directions are checked against Qt's own operator, so for equal instants both
        // answers must be false, as sorting requires.
        QCOMPARE(earlier(a, b), a < b);
        QCOMPARE(earlier(b, a), b < a);
    }

    // Only the first letter changes, accented ones included; capitals further on are kept, and
    // empty text stays empty.
    void capFirst_upper_cases_first_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("janar") << "janar"
                               << "Janar";
        QTest::newRow("rest unchanged") << "nëntor ABC"
                                        << "Nëntor ABC";
        QTest::newRow("accented first") << "ëndërr"
                                        << "Ëndërr";
        QTest::newRow("already upper") << "Maj"
                                       << "Maj";
    }
    void capFirst_upper_cases_first()
    {
        QFETCH(QString, text);
        QTEST(capFirst(text), "result");
    }

    // Months count from 1, as in QDate. Zero is outside the range and gives empty text.
    void month_names_in_order()
    {
        QCOMPARE(monthName(1), QString("janar"));
        QCOMPARE(monthName(11), QString("nëntor"));
        QCOMPARE(monthName(12), QString("dhjetor"));
        QCOMPARE(monthName(0), QString());
    }
};
KAVLO_TEST(FormatText)

#include "format_test.moc"
