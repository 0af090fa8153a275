#include "core/format.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kavlo {

namespace {

const char *const kMonths[12] = {"janar",  "shkurt", "mars",    "prill", "maj",    "qershor",
                                 "korrik", "gusht",  "shtator", "tetor", "nëntor", "dhjetor"};

// The start of the day also where a clock change skips midnight.
QDateTime localMidnight(const QDate &d)
{
    return d.startOfDay();
}

// A wall-clock time that the clocks skip (spring forward) is read with the offset in
// force before the change, so it lands just after the gap instead of being lost.
QDateTime localDateTime(const QDate &d, const QTime &t)
{
    const QDateTime dt(d, t);
    if (dt.isValid())
        return dt;
    const int before = QDateTime(d.addDays(-1), t).offsetFromUtc();
    return QDateTime(d, t, Qt::OffsetFromUTC, before).toLocalTime();
}

// Optional sign and decimal digits only.
std::optional<qint64> readWholeDecimal(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// The text a value has when it is not itself the wanted type. A real number never
// reads as a whole number, however it is written.
QString valueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return QString();
    }
}

bool isJsonInteger(const QJsonValue &v)
{
    return v.isDouble() && v.toVariant().userType() == QMetaType::LongLong;
}

} // namespace

QString monthName(int month)
{
    if (month < 1 || month > 12)
        return QString();
    return QString::fromUtf8(kMonths[month - 1]);
}

QString pad2(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString ymd(const QDateTime &dt)
{
    const QDate d = dt.date();
    return QString::number(d.year()) + '-' + pad2(d.month()) + '-' + pad2(d.day());
}

QString hm(const QDateTime &dt)
{
    const QTime t = dt.time();
    return pad2(t.hour()) + ':' + pad2(t.minute());
}

QString fmtD(const QDateTime &dt)
{
    if (!dt.isValid())
        return QStringLiteral("—");
    const QDate d = dt.date();
    return pad2(d.day()) + '.' + pad2(d.month()) + '.' + QString::number(d.year());
}

QString fmtD(const std::optional<QDateTime> &dt)
{
    return dt ? fmtD(*dt) : QStringLiteral("—");
}

QString fmtDT(const QDateTime &dt)
{
    return fmtD(dt) + ' ' + hm(dt);
}

QString fmtDayMonth(const QDateTime &dt)
{
    const QDate d = dt.date();
    return QString::number(d.day()) + ' ' + monthName(d.month());
}

namespace {
// The fields of a year-month-day text kept inside what QDate can hold, as parseYmd reads
// them; the date they name, rolling over.
std::optional<QDate> dateOfFields(qint64 y, qint64 m, qint64 d)
{
    constexpr qint64 limit = 1000000;
    if (std::abs(y) > limit || std::abs(m) > 12 * limit || std::abs(d) > 366 * limit)
        return std::nullopt;
    // A date as written: no stepping through months and days, which reads its parts anew each step.
    if (m >= 1 && m <= 12 && d >= 1 && d <= 31 && QDate::isValid(int(y), int(m), int(d)))
        return QDate(int(y), int(m), int(d));
    const QDate base(int(y), 1, 1);
    if (!base.isValid())
        return std::nullopt;
    const QDate date = base.addMonths(int(m - 1)).addDays(d - 1);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

int digitAt(const QString &text, qsizetype i)
{
    const char16_t u = text.at(i).unicode();
    return u >= '0' && u <= '9' ? int(u - '0') : -1;
}

// The form the rows hold, "2024-03-05", read without splitting; nullopt for any other.
std::optional<std::array<int, 3>> plainYmd(const QString &text)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return std::nullopt;
    std::array<int, 3> fields{};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < lengths[f]; ++i) {
            const int digit = digitAt(text, starts[f] + i);
            if (digit < 0)
                return std::nullopt;
            fields[f] = fields[f] * 10 + digit;
        }
    }
    return fields;
}
} // namespace

std::optional<QDate> parseYmdDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (const auto plain = plainYmd(text))
        return dateOfFields((*plain)[0], (*plain)[1], (*plain)[2]);
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() < 3)
        return std::nullopt;
    QString dayPart = parts[2];
    if (dayPart.size() >= 3)
        dayPart = dayPart.left(2);
    const auto y = readWholeDecimal(parts[0]);
    const auto m = readWholeDecimal(parts[1]);
    const auto d = readWholeDecimal(dayPart);
    if (!y || !m || !d)
        return std::nullopt;
    return dateOfFields(*y, *m, *d);
}

std::optional<QDateTime> parseYmd(const QString &text)
{
    const auto date = parseYmdDate(text);
    if (!date)
        return std::nullopt;
    return localMidnight(*date);
}

QDateTime startOfDay(const QDateTime &dt)
{
    return localMidnight(dt.date());
}

QDateTime addDays(const QDateTime &dt, qint64 n)
{
    return localMidnight(dt.date().addDays(n));
}

qint64 daysBetween(const QDateTime &a, const QDateTime &b)
{
    return a.date().daysTo(b.date());
}

std::optional<qint64> daysUntil(const QString &text, const QDateTime &now)
{
    return daysUntil(text, now.toLocalTime().date());
}

std::optional<qint64> daysUntil(const QString &text, const QDate &today)
{
    const auto date = parseYmdDate(text);
    if (!date)
        return std::nullopt;
    return today.daysTo(*date);
}

qint64 wallClockMs(const QDateTime &dt)
{
    return dt.date().toJulianDay() * 86400000 + dt.time().msecsSinceStartOfDay();
}

bool earlier(const QDateTime &a, const QDateTime &b)
{
    // QDateTime's own comparison of local times on two sides of a clock change asks the
    // system's zone rules each time: sorting thousands of rentals spent seconds there.
    if (a.isValid() && b.isValid()) {
        const qint64 d = wallClockMs(b) - wallClockMs(a);
        if (d > kZoneOffsetSpanMs)
            return true;
        if (d < -kZoneOffsetSpanMs)
            return false;
    }
    return a < b;
}

QString toIso(const QDateTime &dt)
{
    return dt.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

std::optional<QDateTime> toDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return std::nullopt;
    return value.toLocalTime();
}

namespace {
// Two ASCII digits at i, or -1.
int twoDigits(const QString &text, qsizetype i)
{
    if (i + 1 >= text.size())
        return -1;
    const int a = digitAt(text, i);
    const int b = digitAt(text, i + 1);
    return a < 0 || b < 0 ? -1 : a * 10 + b;
}

// The form rows carry, "2024-03-05T08:30:00.123+00:00" (fraction and zone optional, zone
// Z, +hh:mm, +hhmm or +hh), read without the regular expression; the same answer as
// it. nullopt (outer) for any other form, which the expression then reads.
std::optional<std::optional<QDateTime>> plainInstant(const QString &text)
{
    if (text.size() < 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') ||
        text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const QChar sep = text.at(10);
    if (sep != QLatin1Char('T') && sep != QLatin1Char('t') && sep != QLatin1Char(' '))
        return std::nullopt;
    const int y1 = twoDigits(text, 0), y2 = twoDigits(text, 2), mo = twoDigits(text, 5), d = twoDigits(text, 8);
    const int h = twoDigits(text, 11), mi = twoDigits(text, 14), sec = twoDigits(text, 17);
    if (y1 < 0 || y2 < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0)
        return std::nullopt;
    qsizetype i = 19;
    int ms = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('.') || text.at(i) == QLatin1Char(','))) {
        ++i;
        int digits = 0;
        for (; i < text.size() && digitAt(text, i) >= 0; ++i, ++digits)
            if (digits < 3)
                ms = ms * 10 + digitAt(text, i);
        if (digits == 0)
            return std::nullopt;
        for (int k = digits; k < 3; ++k)
            ms *= 10;
    }
    enum class Zone { local, utc, offset } zone = Zone::local;
    int offset = 0;
    if (i < text.size()) {
        const QChar z = text.at(i);
        if (z == QLatin1Char('Z') || z == QLatin1Char('z')) {
            zone = Zone::utc;
            ++i;
        } else if (z == QLatin1Char('+') || z == QLatin1Char('-')) {
            const int oh = twoDigits(text, i + 1);
            if (oh < 0)
                return std::nullopt;
            i += 3;
            int om = 0;
            if (i < text.size()) {
                if (text.at(i) == QLatin1Char(':'))
                    ++i;
                om = twoDigits(text, i);
                if (om < 0)
                    return std::nullopt;
                i += 2;
            }
            zone = Zone::offset;
            if (oh > 23 || om > 59)
                return std::optional<QDateTime>();
            offset = (oh * 3600 + om * 60) * (z == QLatin1Char('-') ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (i != text.size())
        return std::nullopt;
    const QDate date(y1 * 100 + y2, mo, d);
    if (!date.isValid())
        return std::optional<QDateTime>();
    const QTime time(h, mi, sec, ms);
    if (!time.isValid())
        return std::optional<QDateTime>();
    switch (zone) {
    case Zone::utc:
        return std::optional<QDateTime>(QDateTime(date, time, Qt::UTC).toLocalTime());
    case Zone::offset:
        return std::optional<QDateTime>(QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime());
    case Zone::local:
        break;
    }
    const QDateTime local = localDateTime(date, time);
    if (!local.isValid())
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(local);
}
} // namespace

std::optional<QDateTime> toDateTime(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return instantOfText(valueText(value));
}

std::optional<QDateTime> instantOfText(const QString &untrimmed)
{
    const QString text = untrimmed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const auto plain = plainInstant(text))
        return *plain;
    // Extended and basic forms, "T" or a blank between date and time, any number of
    // fraction digits (milliseconds are kept), zone as Z or +hh, +hhmm, +hh:mm.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[Tt ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "\\s?(?:([Zz])|([+-])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!m.hasCaptured(4))
        return localMidnight(date);
    const int hour = m.captured(4).toInt();
    const int minute = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    const int second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    const int ms = m.hasCaptured(7) ? m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt() : 0;
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return std::nullopt;
    if (m.hasCaptured(8))
        return QDateTime(date, time, Qt::UTC).toLocalTime();
    if (m.hasCaptured(9)) {
        const int oh = m.captured(10).toInt();
        const int om = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (oh > 23 || om > 59)
            return std::nullopt;
        const int offset = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
    }
    const QDateTime local = localDateTime(date, time);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

QString fmtNum(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("—");
    decimals = std::clamp(decimals, 0, 20);
    const double mag = std::fabs(value);

    // Whole numbers, most of those shown (km, counts, whole amounts), without printf.
    if (decimals == 0 && mag < 9007199254740992.0 && value == std::trunc(value)) {
        auto n = quint64(mag);
        char digits[20];
        int len = 0;
        do {
            digits[len++] = char('0' + n % 10);
            n /= 10;
        } while (n);
        QString out;
        out.reserve(len + len / 3 + 1);
        if (std::signbit(value) && mag != 0.0)
            out += QLatin1Char('-');
        for (int i = len - 1; i >= 0; --i) {
            out += QLatin1Char(digits[i]);
            if (i > 0 && i % 3 == 0)
                out += QLatin1Char('.');
        }
        return out;
    }

    // A tie at `decimals` places is a value m * 2^e (m odd) with e == -(decimals + 1):
    // only then does the exact value end in a 5 right after the last kept digit.
    bool tie = false;
    if (mag != 0.0) {
        int exp = 0;
        const double frac = std::frexp(mag, &exp);
        auto mant = static_cast<qint64>(std::ldexp(frac, 53));
        int e = exp - 53;
        while ((mant & 1) == 0) {
            mant >>= 1;
            ++e;
        }
        tie = (e == -(decimals + 1));
    }

    // printf converts the exact binary value; it only needs help with ties, which it
    // rounds to even.
    const int prec = tie ? decimals + 1 : decimals;
    const int len = std::snprintf(nullptr, 0, "%.*f", prec, mag);
    std::string buf(std::size_t(len) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%.*f", prec, mag);
    buf.resize(std::size_t(len));
    if (tie) {
        buf.pop_back(); // the 5
        if (!buf.empty() && buf.back() == '.')
            buf.pop_back();
        int i = int(buf.size()) - 1;
        for (; i >= 0; --i) {
            if (buf[std::size_t(i)] == '.')
                continue;
            if (buf[std::size_t(i)] == '9') {
                buf[std::size_t(i)] = '0';
                continue;
            }
            ++buf[std::size_t(i)];
            break;
        }
        if (i < 0)
            buf.insert(buf.begin(), '1');
    }

    const auto point = buf.find('.');
    const std::string intDigits = buf.substr(0, point);
    const std::string decDigits = point == std::string::npos ? std::string() : buf.substr(point + 1);

    QString out;
    const int n = int(intDigits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char('.');
        out += QLatin1Char(intDigits[std::size_t(i)]);
    }
    if (!decDigits.empty())
        out += QLatin1Char(',') + QString::fromLatin1(decDigits.c_str());
    // A negative amount that rounds to nothing is shown as 0, never as "-0".
    const bool allZero = buf.find_first_not_of("0.") == std::string::npos;
    if (std::signbit(value) && !allZero)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString money(double amount, const QString &currency)
{
    const bool whole = std::isfinite(amount) && amount == std::trunc(amount);
    return fmtNum(amount, whole ? 0 : 2) + ' ' + currency;
}

qint64 rentalDays(const QDateTime &start, const QDateTime &end)
{
    if (!(end > start))
        return 1;
    const qint64 ms = start.msecsTo(end);
    const auto days = static_cast<qint64>(std::ceil(double(ms - 10800000) / 86400000.0));
    return std::max<qint64>(days, 1);
}

double toNum(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isNull() || value.isUndefined())
        return 0;
    // Decimal notation only: no decimal comma, no grouping, no "NaN" or "Infinity".
    static const QRegularExpression re(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString text = valueText(value).trimmed();
    if (!re.match(text).hasMatch())
        return 0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

std::optional<qint64> toIntOrNull(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (isJsonInteger(value))
        return value.toInteger();
    if (value.isDouble())
        return std::nullopt; // a real number, even 5.0
    return readWholeDecimal(valueText(value).trimmed());
}

QString capFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                               ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                               : char32_t(text.at(0).unicode());
    const qsizetype width = QChar::requiresSurrogates(first) ? 2 : 1;
    return QString::fromUcs4(&first, 1).toUpper() + text.mid(width);
}

namespace {
const char *foldingOf(char32_t c)
{
    switch (c) {
    case 0x00EB:
    case 0x00CB:
    case 0x00E9:
    case 0x00E8:
    case 0x00EA:
        return "e";
    case 0x00E7:
    case 0x00C7:
    case 0x010D:
    case 0x010C:
    case 0x0107:
        return "c";
    case 0x0161:
    case 0x0160:
        return "s";
    case 0x017E:
    case 0x017D:
        return "z";
    case 0x0111:
        return "d";
    case 0x00E1:
    case 0x00E0:
    case 0x00E2:
    case 0x00E4:
        return "a";
    case 0x00ED:
    case 0x00EC:
    case 0x00EE:
    case 0x00EF:
        return "i";
    case 0x00F3:
    case 0x00F2:
    case 0x00F4:
    case 0x00F6:
        return "o";
    case 0x00FA:
    case 0x00F9:
    case 0x00FB:
    case 0x00FC:
        return "u";
    case 0x00F1:
        return "n";
    case 0x00DF:
        return "ss";
    default:
        return nullptr;
    }
}
} // namespace

namespace {
// foldText's units appended to `out`, which has push_back.
template <class Out> qsizetype foldUnits(QStringView text, Out &out)
{
    // One pass over the UTF-16 units. A surrogate (a character beyond the BMP, or a
    // broken one) never folds to a letter or digit, so it is a gap like any other.
    qsizetype count = 0;
    bool gap = false;
    auto keep = [&](char16_t u) {
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            if (gap && count > 0) {
                out.push_back(u' ');
                ++count;
            }
            gap = false;
            out.push_back(u);
            ++count;
        } else {
            gap = true;
        }
    };
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            keep(u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u);
            continue;
        }
        if (ch.isSurrogate()) {
            gap = true;
            continue;
        }
        if (u == 0x0130) {
            // İ is the one letter whose full lower case is two characters: i and a
            // combining dot, which breaks the word. The simple mapping would drop the i.
            keep(u'i');
            gap = true;
            continue;
        }
        const char *f = foldingOf(u);
        const char32_t lower = QChar::toLower(char32_t(u));
        if (!f)
            f = foldingOf(lower);
        if (f) {
            for (; *f; ++f)
                keep(char16_t(*f));
            continue;
        }
        if (lower < 0x10000)
            keep(char16_t(lower));
        else
            gap = true;
    }
    return count;
}
} // namespace

QString foldText(const QString &text)
{
    // The folded units go to a buffer first: appending to a QString one unit at a time
    // cost more than the folding itself.
    QVarLengthArray<char16_t, 128> out;
    if (foldUnits(text, out) == 0)
        return QString();
    return QString(reinterpret_cast<const QChar *>(out.constData()), out.size());
}

qsizetype appendFolded(QStringView text, std::vector<char16_t> &out)
{
    return foldUnits(text, out);
}

} // namespace kavlo

namespace kavlo {

std::optional<double> readAmount(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Thousands as the program writes them: "12.500", "1.234.567", "1.200,50".
    static const QRegularExpression grouped(QStringLiteral("^[+-]?[1-9]\\d{0,2}(\\.\\d{3})+(,\\d+)?$"));
    if (grouped.match(t).hasMatch()) {
        t.remove(QLatin1Char('.'));
    } else {
        // Any other "." is the decimal mark; a "," before one is not.
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        if (comma >= 0 && t.indexOf(QLatin1Char('.'), comma) >= 0)
            return std::nullopt;
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Digits, one optional sign and one optional point: no exponents, no "inf" or "nan".
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!plain.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString amountFieldError(const QString &text, AmountMiss miss)
{
    if (text.trimmed().isEmpty() || readAmount(text))
        return {};
    return miss == AmountMiss::storedAsZero ? QStringLiteral("Nuk është numër: ruhet si 0.")
                                            : QStringLiteral("Nuk është numër: nuk ruhet.");
}

QString groupedAmountText(double value)
{
    if (!std::isfinite(value))
        return amountText(value);
    // The fewest decimals that read back as the same number, written as fmtNum writes them.
    int decimals = 0;
    while (decimals < 6 && readAmount(fmtNum(value, decimals)) != value)
        ++decimals;
    const QString text = fmtNum(value, decimals);
    return readAmount(text) == value ? text : amountText(value);
}

std::optional<qint64> readWholeNumber(const QString &text)
{
    QString t = text.trimmed();
    static const QRegularExpression grouped(QStringLiteral("^[+-]?\\d{1,3}([. ]\\d{3})+$"));
    if (grouped.match(t).hasMatch())
        t.remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d{1,18}$"));
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

QString amountText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    // The shortest text that reads back as the same number.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace kavlo
