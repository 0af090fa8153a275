#pragma once
// Dates, amounts and names turned into text and back. Pure functions; the only outside
// input is the current time, which callers pass in.
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace kavlo {

// Month names, January first, lower case.
QString monthName(int month); // 1..12; "" outside

// --- dates and times -------------------------------------------------------------------
// Calendar fields are read in the value's own zone; created date-times are local.

QString pad2(qint64 n);
QString ymd(const QDateTime &dt);  // 2024-03-05
QString hm(const QDateTime &dt);   // 09:05
QString fmtD(const QDateTime &dt); // 05.03.2024; "—" for an invalid (absent) value
QString fmtD(const std::optional<QDateTime> &dt);
QString fmtDT(const QDateTime &dt);       // 05.03.2024 09:05
QString fmtDayMonth(const QDateTime &dt); // 5 mars

// Local midnight of a year-month-day text; out-of-range fields roll over.
std::optional<QDateTime> parseYmd(const QString &text);
// The date parseYmd's midnight falls on.
std::optional<QDate> parseYmdDate(const QString &text);
QDateTime startOfDay(const QDateTime &dt);
QDateTime addDays(const QDateTime &dt, qint64 n);
qint64 daysBetween(const QDateTime &a, const QDateTime &b);
// Calendar days from the date of `now` to the date the text names.
std::optional<qint64> daysUntil(const QString &text, const QDateTime &now);
// The same from today's local date, for loops that read the clock once.
std::optional<qint64> daysUntil(const QString &text, const QDate &today);
// a < b, the same answer, without consulting the zone rules for instants days apart.
bool earlier(const QDateTime &a, const QDateTime &b);
// The wall-clock reading of a valid date-time in its own zone, in ms. Two readings
// further apart than any two zone offsets can be are in the order of their instants.
qint64 wallClockMs(const QDateTime &dt);
inline constexpr qint64 kZoneOffsetSpanMs = 2 * 86400000LL;

QString toIso(const QDateTime &dt); // UTC, 2024-03-05T08:30:00.000Z
// A local date-time from a date-time or an ISO-8601 text (zone optional; without one
// the text is local time; a date alone is its local midnight).
std::optional<QDateTime> toDateTime(const QJsonValue &value);
// toDateTime of a text value.
std::optional<QDateTime> instantOfText(const QString &text);
std::optional<QDateTime> toDateTime(const QDateTime &value);

// --- numbers and money -----------------------------------------------------------------

// "." between thousands, "," before the decimals; halves away from zero on the exact value.
QString fmtNum(double value, int decimals = 0);
QString money(double amount, const QString &currency);
// The one reading of an amount typed in a form, trimmed. A first group of one to three
// digits not beginning with 0, then "." and three digits once or more, is grouping as the
// program writes it ("12.500", "1.234.567", "1.200,50"); any other "." is the decimal mark
// ("12.5", "0.500"), and so is a "," that no "." follows ("12,5"). None for an empty or
// unreadable text.
std::optional<double> readAmount(const QString &text);
// What an amount field says under a text it cannot read: stored as 0, or not stored.
enum class AmountMiss { storedAsZero, notStored };
// Empty for a readable or empty text.
QString amountFieldError(const QString &text, AmountMiss miss);
// An amount as the program writes it, grouped ("12.500", "1.200,5"), in a text that
// readAmount reads back as the same number.
QString groupedAmountText(double value);
// The one reading of a whole number (km) typed in a form: trimmed; "." or blanks between
// groups of three digits are grouping ("10.000" and "45 210"). None for an empty text or
// one that is not a whole number ("12,5", "abc").
std::optional<qint64> readWholeNumber(const QString &text);
// An amount as a form shows it for editing: 35.0 "35", 35.5 "35.5"; no grouping.
QString amountText(double value);
// Billed days: elapsed time less three hours of tolerance, rounded up, at least 1.
qint64 rentalDays(const QDateTime &start, const QDateTime &end);
double toNum(const QJsonValue &value);
std::optional<qint64> toIntOrNull(const QJsonValue &value);

// --- text ------------------------------------------------------------------------------

QString capFirst(const QString &text);
// The key with which names are grouped and searched: lower-case ASCII words separated
// by single blanks, accents folded.
QString foldText(const QString &text);
// The units of foldText(text) appended to `out`, without making a text; their count.
qsizetype appendFolded(QStringView text, std::vector<char16_t> &out);

} // namespace kavlo
