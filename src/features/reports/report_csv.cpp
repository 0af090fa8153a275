/*
 * Turns the figures of one report into semicolon-separated text and writes it to a file the user
 * picks. reportCsv collects lines whose fields are formatted by csvCell or as bare whole numbers,
 * then joins them into UTF-8 bytes. exportReportCsv is the step the page starts: it makes the text
 * and the file name first, waits for the save dialog, writes through QSaveFile and reports the
 * outcome as a toast. A failed write travels as an exception carrying the text from fileError.
 */
#include "features/reports/report_csv.h"

#include "core/format.h"
#include "widgets/messenger.h"
#include "widgets/page_services.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWidget>

#include <cmath>

namespace kavlo {

namespace {

// Joins without any escaping, so a field must already be a csvCell result or bare digits: a raw
// ";" here would push the rest of the row one column to the right.
QString joinLine(const QStringList &fields) { return fields.join(QLatin1Char(';')); }

// A text that is only a phone-like number may keep its leading sign.
bool onlyNumberish(QStringView rest)
{
    // Reads what follows the sign. "+355 69 12" passes, "-A1" stops at the A. An empty rest passes
    // as well, so a lone "-" is kept as typed.
    for (QChar c : rest)
        if (!c.isDigit() && c != QLatin1Char(' ') && !QStringView(u"()-./").contains(c))
            return false;
    return true;
}

// A file that could not be written, in Albanian: the toolkit's own texts are English.
QString fileError(const QFileDevice &file)
{
    // These texts end up after "Eksporti dështoi: " in the toast, hence the small first letter and
    // no full stop.
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("nuk ka leje për të shkruar në këtë dosje");
    case QFileDevice::ResourceError:
        return QStringLiteral("nuk ka vend në disk");
    case QFileDevice::OpenError:
        return QStringLiteral("skedari nuk u hap për shkrim");
    default:
        return QStringLiteral("skedari nuk u shkrua");
    }
}

} // namespace

QString csvCell(double number)
{
    // NaN and the infinities have no digits to write, and converting them to an integer further
    // down would be undefined.
    if (!std::isfinite(number))
        return QStringLiteral("0,0");
    // Rounding happens once, on the cents, so the whole and the fraction can't disagree: 1234.567
    // becomes 123457 and then "1234" and "57".
    const double cents = std::round(number * 100);
    if (cents == 0)
        return QStringLiteral("0,0"); // -0 too
    // Below this bound, which lies under 2^53, a double holds each whole number of cents exactly
    // and the value fits a qint64.
    if (std::fabs(cents) < 9.0e15) {
        const auto c = static_cast<qint64>(cents);
        // The sign is taken off first and put back as text, because -0.5 has a whole part of 0
        // that would lose it: -50 cents gives "0", "5" and then "-0,5".
        const qint64 a = c < 0 ? -c : c;
        // Padding keeps 5 cents as "05" rather than "5". At most one closing zero is cut, so 300
        // cents gives "00", then "0", and the field reads "3,0".
        QString frac = QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
        if (frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
        return (c < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char(',') + frac;
    }
    // Beyond the cents a double can hold: the whole number in plain digits.
    return QString::number(cents / 100, 'f', 0) + QStringLiteral(",0");
}

QString csvCell(const QString &text)
{
    QString t = text;
    if (!t.isEmpty()) {
        const QChar first = t.front();
        // The formula test comes before the quoting, so the apostrophe lands inside the quotes:
        // =A;B becomes "'=A;B" with the quotes around it.
        const bool formula = first == QLatin1Char('=') || first == QLatin1Char('@') || first == QLatin1Char('\t') ||
                             first == QLatin1Char('\r') ||
                             ((first == QLatin1Char('+') || first == QLatin1Char('-')) &&
                              !onlyNumberish(QStringView(t).mid(1)));
        if (formula)
            t.prepend(QLatin1Char('\''));
    }
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
        t.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair goes on; the other way round would double
        // the outer ones too.
        t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

QByteArray reportCsv(const ReportExport &d)
{
    QList<QString> lines;
    auto line = [&lines](QStringList fields) { lines.append(joinLine(fields)); };
    auto num = [](double v) { return csvCell(v); };
    // Counts, days, km and years are whole numbers: the amounts' "1,0" would misread as a decimal.
    auto whole = [](qint64 v) { return QString::number(v); };
    auto txt = [](const QString &v) { return csvCell(v); };
    // An empty line goes before each title, so sections stay apart in the sheet.
    auto section = [&](const QString &title) {
        lines.append(QString());
        line({txt(title)});
    };

    const RepTot &t = d.report.totals;
    const double possible = double(d.report.days) * double(d.report.cars.size());
    line({txt(QStringLiteral("Raport i kavlës")), txt(d.periodLabel)});
    line({txt(QStringLiteral("Kompania")), txt(d.company)});
    line({txt(QStringLiteral("Monedha")), txt(d.currency)});
    lines.append(QString());
    line({txt(QStringLiteral("Të ardhura")), num(t.revenue)});
    line({txt(QStringLiteral("Shpenzime")), num(t.expenses)});
    line({txt(QStringLiteral("Fitimi bruto")), num(t.revenue - t.expenses)});
    line({txt(QStringLiteral("Ditë pune")), whole(t.days)});
    // Both factors are widened before multiplying, so the product is made in 64 bits.
    line({txt(QStringLiteral("Ditë të mundshme")),
          whole(qint64(d.report.days) * qint64(d.report.cars.size()))});
    // With no days or no cars the share is 0 instead of a division by zero. 150 rented days out of
    // 30 days × 10 cars give "50,0".
    line({txt(QStringLiteral("Shfrytëzimi %")), num(possible > 0 ? double(t.days) / possible * 100 : 0)});
    line({txt(QStringLiteral("Çmimi mesatar ditor")), num(avg(t.revenue, t.days))});

    section(QStringLiteral("Sipas automjetit"));
    line({txt(QStringLiteral("Automjeti")), txt(QStringLiteral("Targa")), txt(QStringLiteral("Qira")),
          txt(QStringLiteral("Ditë pune")), txt(QStringLiteral("Shfrytëzimi %")), txt(QStringLiteral("Të ardhura")),
          txt(QStringLiteral("Shpenzime")), txt(QStringLiteral("Fitimi bruto")),
          txt(QStringLiteral("Çmimi mes./ditë")), txt(QStringLiteral("Ditë/qira")), txt(QStringLiteral("Km")),
          txt(QStringLiteral("Dëmtime të reja"))});
    for (const RepCar &c : d.report.perCar) {
        line({txt(c.car->label()), txt(c.car->plate), whole(c.rentals), whole(c.days),
              num(d.report.days > 0 ? double(c.days) / double(d.report.days) * 100 : 0), num(c.revenue),
              num(c.expenses), num(c.revenue - c.expenses), num(c.days > 0 ? c.revenue / double(c.days) : 0),
              num(c.started > 0 ? double(c.startedDays) / double(c.started) : 0), whole(c.km),
              whole(c.damages)});
    }

    section(QStringLiteral("Shpenzimet sipas shërbimit"));
    line({txt(QStringLiteral("Shërbimi")), txt(QStringLiteral("Regjistrime")), txt(QStringLiteral("Shuma"))});
    for (const RepCat &c : d.report.categories)
        line({txt(c.category), whole(c.count), num(c.amount)});

    section(QStringLiteral("Sipas muajve, ") + QString::number(d.shownYear));
    line({txt(QStringLiteral("Muaji")), txt(QStringLiteral("Qira")), txt(QStringLiteral("Ditë pune")),
          txt(QStringLiteral("Shfrytëzimi %")), txt(QStringLiteral("Të ardhura")), txt(QStringLiteral("Shpenzime")),
          txt(QStringLiteral("Fitimi bruto"))});
    // The list starts at January while monthName counts from 1, hence i + 1.
    for (int i = 0; i < d.months.size(); ++i) {
        const RepMonth &m = d.months[i];
        line({txt(monthName(i + 1)), whole(m.rentals), whole(m.days),
              num(m.capacity > 0 ? double(m.days) / double(m.capacity) * 100 : 0), num(m.revenue),
              num(m.expenses), num(m.revenue - m.expenses)});
    }

    section(QStringLiteral("Krahasimi i viteve"));
    line({txt(QStringLiteral("Viti")), txt(QStringLiteral("Qira")), txt(QStringLiteral("Ditë pune")),
          txt(QStringLiteral("Të ardhura")), txt(QStringLiteral("Shpenzime")), txt(QStringLiteral("Fitimi bruto"))});
    for (const RepYear &y : d.years)
        line({whole(y.year), whole(y.rentals), whole(y.days), num(y.revenue), num(y.expenses),
              num(y.revenue - y.expenses)});

    const ClientReport &cr = d.clients;
    section(QStringLiteral("Raporti i klientëve"));
    line({txt(QStringLiteral("Klientë në periudhë")), whole(cr.rows.size())});
    line({txt(QStringLiteral("Klientë të rinj")), whole(cr.newN())});
    line({txt(QStringLiteral("Klientë të kthyer")), whole(cr.returning())});
    line({txt(QStringLiteral("Klientë gjithsej")), whole(cr.clients)});
    line({txt(QStringLiteral("Qira për klient")), num(cr.avgQira())});
    line({txt(QStringLiteral("Të ardhura për klient")), num(cr.avgRev())});

    section(QStringLiteral("Klientët"));
    line({txt(QStringLiteral("Klienti")), txt(QStringLiteral("Shtetësia")), txt(QStringLiteral("Telefoni")),
          txt(QStringLiteral("Lloji")), txt(QStringLiteral("Qira")), txt(QStringLiteral("Ditë")),
          txt(QStringLiteral("Të ardhura")), txt(QStringLiteral("Pesha %"))});
    // The total comes from the listed clients themselves, so the shares are parts of this list; a
    // total of 0 writes 0 for each row.
    double sum = 0;
    for (const ClientRow &r : cr.rows)
        sum += r.revenue;
    for (const ClientRow &r : cr.rows) {
        // The name is taken from the client of the first rental in the summary; a summary without
        // rentals leaves the field empty.
        const auto rentals = r.summary->rentals();
        const QString name = rentals.isEmpty() ? QString() : rentals.first()->client->name.trimmed();
        line({txt(name), txt(r.summary->nationality()), txt(r.summary->phone()),
              txt(r.isNew ? QStringLiteral("I ri") : QStringLiteral("I kthyer")), whole(r.rentals),
              whole(r.days), num(r.revenue), num(sum != 0 ? r.revenue / sum * 100 : 0)});
    }

    // Excel takes the byte-order mark as the sign of UTF-8; without it letters such as "ë" and "ç"
    // may be read in a local code page.
    QByteArray out("\xEF\xBB\xBF");
    out += QStringList(lines).join(QStringLiteral("\r\n")).toUtf8();
    return out;
}

QString reportFileName(const QString &periodLabel)
{
    // "Viti 2025" becomes "Viti-2025", so the name is Raport-kavlo-Viti-2025.csv. Letters outside
    // ASCII, such as "ë", turn into "-" too. The pattern is compiled once and reused.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_]+"));
    QString label = periodLabel;
    label.replace(others, QStringLiteral("-"));
    return QStringLiteral("Raport-kavlo-") + label + QStringLiteral(".csv");
}

QCoro::Task<> exportReportCsv(QWidget *page, ReportExport data)
{
    // The page can be destroyed while the dialog is open. The raw pointer is used only before the
    // wait; after it, the toast goes through this guarded one.
    QPointer<QWidget> self(page);
    const QByteArray text = reportCsv(data);
    const QString name = reportFileName(data.periodLabel);
    auto toast = [&self](const QString &message, bool error) {
        if (self)
            if (Messenger *m = Messenger::of(self))
                m->showToast(message, error);
    };
    try {
        FileDialogs &dialogs = PageServices::of(page).fileDialogs();
        auto ask = dialogs.savePath(page, name,
                                    FileTypeGroup{QStringLiteral("CSV (Excel)"), {QStringLiteral("csv")},
                                                  {QStringLiteral("text/csv")}});
        // A closed dialog gives no path, and the export ends without a toast.
        const std::optional<QString> path = co_await std::move(ask);
        if (!path)
            co_return;
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(fileError(file).toStdString());
        // QSaveFile writes to a temporary file and puts it in place at commit. After a short write
        // commit is not reached, the temporary file is dropped, and an existing file at that path
        // keeps its content.
        if (file.write(text) != text.size() || !file.commit())
            throw std::runtime_error(fileError(file).toStdString());
        toast(QStringLiteral("Raporti u ruajt: ") + *path, false);
    } catch (const std::exception &e) {
        toast(QStringLiteral("Eksporti dështoi: ") + QString::fromUtf8(e.what()), true);
    }
}

} // namespace kavlo
