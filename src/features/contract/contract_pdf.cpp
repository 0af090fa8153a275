/*
 * Turns one rental, its optional car and the company settings into a paginated contract and then
 * into PDF bytes. build() awaits layout(), which loads the fonts, lets _body() produce an ordered
 * list of flow items, and hands them to paginate() together with a footer callback; the finished
 * layout is then written on a worker thread. The block helpers nest: small row boxes are stacked
 * into blocks, blocks are paired into columns, and a parent places its children at offsets within
 * itself. Printed labels come from ContractTexts for the chosen language, while the loaded fonts
 * are shared by the whole process through fontSlots().
 */
#include "features/contract/contract_pdf.h"

#include "core/format.h"
#include "features/contract/contract_drawings.h"

#include <QFile>
#include <QFontDatabase>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <stdexcept>

namespace kavlo {

using namespace contract;

namespace {

// Ink is for values and heavy rules, grey for labels and secondary text, ruleGrey for the thin
// line under section headings.
const QColor ink(0x16, 0x19, 0x1E);
const QColor grey(0x5F, 0x66, 0x70);
const QColor ruleGrey(0xC8, 0xCD, 0xD4);
// This is the typographic minus sign, not a hyphen. priceRows() puts it in front of an absolute
// amount, so money() never has to format a negative number there.
const QString minus = QStringLiteral("\u2212");
const QString times = QStringLiteral(" \u00D7 ");

// The process-wide font slots: both filled or both empty.
struct FontSlots {
    // The defaults are Qt resource paths, so the fonts come from the resources built into the
    // program until setFontAssets() replaces them.
    QString regularPath = QStringLiteral(":/assets/fonts/LiberationSans-Regular.ttf");
    QString boldPath = QStringLiteral(":/assets/fonts/LiberationSans-Bold.ttf");
    // The raw font bytes double as the loaded flag: an empty array means the slot is not filled,
    // which is why readAsset() must never return one.
    QByteArray regular;
    QByteArray bold;
    // QFontDatabase gives ids from 0 upwards, so -1 stands for not registered.
    int regularId = -1;
    int boldId = -1;
    DocumentFonts fonts;
};

// The slots live in a function-local static, created on first use, so all ContractPdf objects
// share one registration instead of adding the fonts again for each document.
FontSlots &fontSlots()
{
    static FontSlots held;
    return held;
}

// Reads a whole file or throws with the path in the message, so a caller that gets a result can
// rely on it being non-empty.
QByteArray readAsset(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray data = file.readAll();
    // A file that opens but yields no bytes must fail here: stored in a slot, an empty array would
    // look like a font that was never loaded.
    if (data.isEmpty())
        throw std::runtime_error(QStringLiteral("%1: bosh").arg(path).toStdString());
    return data;
}

// Makes a box that only paints a rectangle. Its height is not set from the rectangle, so a caller
// that draws a rule has to add the rule's thickness to its own height, as _h() and _head() do.
Box filledRect(const QRectF &rect, const QColor &color)
{
    Box b;
    DrawOp op;
    op.kind = DrawOp::Kind::path;
    op.path.addRect(rect);
    op.brush = color;
    b.ops << op;
    return b;
}

// An empty box that only takes up vertical room, used as a spacer inside a stack or between flow
// units.
Box solid(double height)
{
    Box b;
    b.height = height;
    return b;
}

// A small rounding before comparing with the cent threshold, so 120.004 − 120 is 0.004.
double cleaned(double v) { return std::round(v * 1e9) / 1e9; }

} // namespace

// The clock is held by reference and must outlive this object; the other arguments are moved or
// copied into it.
ContractPdf::ContractPdf(Rental rental, std::optional<Car> car, CompanySettings settings, QString lang, bool kasko,
                         const Clock &clock)
    : m_rental(std::move(rental)), m_car(std::move(car)), m_settings(std::move(settings)), m_lang(std::move(lang)),
      m_kasko(kasko), m_clock(clock)
{
}

// The returned table is one of two process-wide statics, so the reference stays valid after this
// object is gone.
const ContractTexts &ContractPdf::t() const { return ContractTexts::of(m_lang); }

// Translates a word that is stored in Albanian in the data, such as a fuel or damage type; a word
// without a translation comes back as it is.
QString ContractPdf::w(const QString &word) const { return contractWord(word, m_lang); }

QString ContractPdf::fileName() const
{
    // The number may come from any client: every character a Windows file name refuses
    // (a ':' would even name an NTFS stream) becomes '-', as '/' always did.
    QString number = m_rental.contractNo;
    // Works on a copy, so the number printed in the contract keeps its original characters. For
    // example, 12/2030 gives Kontrata-12-2030.pdf.
    for (QChar &c : number)
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('-');
    return QStringLiteral("Kontrata-") + number + QStringLiteral(".pdf");
}

// Switches the paths and drops what was loaded, so the next _loadFonts() reads and registers the
// new files.
void ContractPdf::setFontAssets(const QString &regular, const QString &bold)
{
    FontSlots &s = fontSlots();
    s.regularPath = regular;
    s.boldPath = bold;
    s.regular.clear();
    s.bold.clear();
    // The old ids have to be released before they are reset below, or the registrations could no
    // longer be removed.
    for (const int id : {s.regularId, s.boldId})
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
    s.regularId = s.boldId = -1;
}

bool ContractPdf::fontsLoaded() { return !fontSlots().regular.isEmpty() && !fontSlots().bold.isEmpty(); }

std::pair<int, int> ContractPdf::fontIds() { return {fontSlots().regularId, fontSlots().boldId}; }

// Returns the font families, reading and registering the fonts on the first call only. Results go
// into locals first and reach the slots once both fonts are registered, so an exception leaves the
// slots empty and a later call tries again. QFontDatabase needs a running QGuiApplication.
DocumentFonts ContractPdf::_loadFonts()
{
    FontSlots &s = fontSlots();
    // Checking one slot is enough because both are filled together at the end of this function.
    if (!s.regular.isEmpty())
        return s.fonts;
    const QByteArray regular = readAsset(s.regularPath);
    const QByteArray bold = readAsset(s.boldPath);
    const int regularId = QFontDatabase::addApplicationFontFromData(regular);
    const int boldId = QFontDatabase::addApplicationFontFromData(bold);
    // One font may have been registered while the other failed, so both ids are given back;
    // removing -1 does nothing.
    if (regularId < 0 || boldId < 0) {
        QFontDatabase::removeApplicationFont(regularId);
        QFontDatabase::removeApplicationFont(boldId);
        throw std::runtime_error("the contract fonts cannot be registered");
    }
    s.regular = regular;
    s.bold = bold;
    s.regularId = regularId;
    s.boldId = boldId;
    // Documents refer to fonts by family name. The value(0) call takes the first family and gives
    // an empty string if the list is empty.
    s.fonts = DocumentFonts{QFontDatabase::applicationFontFamilies(regularId).value(0),
                            QFontDatabase::applicationFontFamilies(boldId).value(0)};
    return s.fonts;
}

// The name shown at the top and as the document's author: the trade name if there is one, then the
// company name, then the placeholder text of the chosen language, so a heading is still printed
// when the settings are blank.
QString ContractPdf::_brand() const
{
    const QString trade = m_settings.tradeName.trimmed();
    if (!trade.isEmpty())
        return trade;
    if (!m_settings.company.isEmpty())
        return m_settings.company;
    return t()["bizName"];
}

// The name used for the lessor as a contracting party and under the signature. It prefers the
// company name, the reverse of _brand(), and falls back to the brand only when no company is set.
QString ContractPdf::_legal() const { return m_settings.company.isEmpty() ? _brand() : m_settings.company; }

// Joins only the parts that are filled in, so no stray comma appears. With neither set the result
// is empty, which _kvRow() shows as a dash and _head() leaves out.
QString ContractPdf::companyAddress() const
{
    QStringList parts;
    for (const QString &p : {m_settings.address, m_settings.city})
        if (!p.isEmpty())
            parts << p;
    return parts.join(QStringLiteral(", "));
}

// A rental without a creation time is dated with the current time of the injected clock.
QString ContractPdf::issuedOn() const
{
    return fmtD(m_rental.createdAt ? *m_rental.createdAt : m_clock.now());
}

// Has no suspension point, so fonts, measuring and pagination run in one go on the calling thread.
// A font failure reaches whoever awaits the task. This object must stay alive until the task is
// done.
QCoro::Task<DocumentLayout> ContractPdf::layout() const
{
    const DocumentFonts fonts = _loadFonts();
    const Measure m(fonts);
    const PageGeometry page;
    // The footer is built per page because its text carries the page number and the page total.
    // The lambda borrows m, so it may only be called while this function is running.
    const auto footerOf = [this, &m](int a, int b) { return footer(m, a, b); };
    DocumentLayout doc = paginate(_body(m), page, footerOf);
    doc.fonts = fonts;
    doc.author = _brand();
    doc.title = t()["doc"] + QLatin1Char(' ') + m_rental.contractNo;
    co_return doc;
}

QCoro::Task<QByteArray> ContractPdf::build() const
{
    auto laying = layout();
    const DocumentLayout doc = co_await laying;
    // The layout is captured by value, so the worker has its own copy and touches neither this
    // object nor the shared font slots. Awaiting the future keeps the calling thread free while
    // the file is written.
    QFuture<QByteArray> writing = QtConcurrent::run([doc] { return writePdf(doc); });
    co_return co_await writing;
}

// --- blocks ----------------------------------------------------------------------------

Box ContractPdf::_h(const Measure &m, const QString &title, double width) const
{
    const TextStyle style{true, 10};
    Box b;
    const double lh = m.lineHeight(style);
    b.place(textBox(m, title, style, width), QPointF(0, 6));
    // Repeats the wrapping to find where the rule goes. Two lines take twice the line height plus
    // one gap, since the last line has no gap after it.
    const double textHeight = m.wrap(title, style, width).size() * (lh + lineGap) - lineGap;
    b.place(filledRect(QRectF(0, 6 + textHeight + 2, width, 0.5), ruleGrey), QPointF());
    b.height = 6 + textHeight + 2 + 0.5 + 5;
    // Asks pagination not to leave the heading alone at the bottom of a page with its content on
    // the next.
    b.keepWithNext = true;
    return b;
}

// One label on the left with its value right-aligned beside it. Both may wrap, and the taller one
// sets the row height.
Box ContractPdf::_kvRow(const Measure &m, const QString &label, const QString &value, double width) const
{
    const TextStyle labelStyle{false, 8.8, grey};
    const TextStyle valueStyle{true, 8.8, ink};
    // The label takes its natural width up to 60 percent, so a long label cannot squeeze out the
    // value. In a width of 200 it gets at most 120, which leaves 70 for the value after the gap of
    // 10.
    const double labelWidth = std::min(m.width(label, labelStyle), width * 0.6);
    const Box l = textBox(m, label, labelStyle, labelWidth);
    const double valueWidth = width - labelWidth - 10;
    // An empty value prints as a dash, so callers can pass missing data straight through.
    const Box v = textBox(m, value.isEmpty() ? QStringLiteral("—") : value, valueStyle, valueWidth, Align::right);
    Box row;
    row.place(l, QPointF());
    row.place(v, QPointF(labelWidth + 10, 0));
    row.height = std::max(l.height, v.height) + 3.2;
    return row;
}

// Unlike _kvRow(), the amount stays on one line at its full width and the label wraps in what is
// left.
Box ContractPdf::_priceRow(const Measure &m, const QString &label, const QString &value, double width,
                           bool bold) const
{
    const TextStyle style{bold, 9, ink};
    const double valueWidth = m.width(value, style);
    // The lower bound of 1 keeps the wrapping width positive when the amount fills nearly the
    // whole row.
    const Box l = textBox(m, label, style, std::max(1.0, width - valueWidth - 10));
    Box row;
    row.place(l, QPointF());
    row.ops << textOp(m, value, style, QPointF(width - valueWidth, 0));
    row.height = std::max(l.height, m.lineHeight(style)) + 3.6;
    return row;
}

Box ContractPdf::_block(const Measure &m, const QString &title, const QList<std::pair<QString, QString>> &rows,
                        double width) const
{
    // The heading comes first, and its keepWithNext flag concerns the row that follows it in the
    // list.
    QList<Box> units{_h(m, title, width)};
    for (const auto &[label, value] : rows)
        units << _kvRow(m, label, value, width);
    return stack(units);
}

// Places two finished blocks side by side as one box. Both must already be built for the column
// width computed here, since nothing is wrapped again; _body() uses the same formula.
Box ContractPdf::_two(const Box &left, const Box &right, double width) const
{
    const double column = (width - 8 * mm) / 2;
    Box b;
    b.place(left, QPointF());
    b.place(right, QPointF(column + 8 * mm, 0));
    b.height = std::max(left.height, right.height);
    return b;
}

Box ContractPdf::_head(const Measure &m) const
{
    const double width = PageGeometry().bodyWidth();
    const TextStyle brandStyle{true, 14};
    const TextStyle lineStyle{false, 8.5, grey};
    const TextStyle numberStyle{true, 11};

    QStringList company;
    if (!m_settings.nipt.isEmpty())
        company << t()["nipt"] + QLatin1Char(' ') + m_settings.nipt;
    for (const QString &part : {companyAddress(), m_settings.phone, m_settings.email})
        if (!part.isEmpty())
            company << part;
    const QString companyLine = company.isEmpty() ? t()["bizHint"] : company.join(QStringLiteral(", "));

    const QString number = t()["no"] + QLatin1Char(' ') +
                           (m_rental.contractNo.isEmpty() ? QStringLiteral("—") : m_rental.contractNo);
    const QString issued = t()["issued"] + QLatin1Char(' ') + issuedOn();
    // The right column is exactly as wide as its wider line, so number and date do not wrap; the
    // company text gets the remainder less a gap of 20.
    const double rightWidth = std::max(m.width(number, numberStyle), m.width(issued, lineStyle));
    const double leftWidth = width - rightWidth - 20;

    const Box left = stack({textBox(m, _brand(), brandStyle, leftWidth), solid(2),
                            textBox(m, companyLine, lineStyle, leftWidth)});
    const Box right = stack({textBox(m, number, numberStyle, rightWidth, Align::right), solid(2),
                             textBox(m, issued, lineStyle, rightWidth, Align::right)});
    const double content = std::max(left.height, right.height);
    Box head;
    head.place(left, QPointF());
    head.place(right, QPointF(width - rightWidth, 0));
    // The heavy rule sits below the taller of the two columns, so a company line that wraps pushes
    // it down instead of running into it.
    head.place(filledRect(QRectF(0, content + 7, width, 1.4), ink), QPointF());
    head.height = content + 7 + 1.4 + 10;
    return head;
}

// Rows about the client. Name, licence and phone appear even when empty, while nationality and
// address are added only if filled in.
QList<std::pair<QString, QString>> ContractPdf::lesseeRows() const
{
    const Client &c = m_rental.client;
    QList<std::pair<QString, QString>> rows{{t()["name"], c.name}};
    const QString licence = c.license.trimmed();
    // When the licence is itself the identity document and both numbers match after trimming, the
    // identity row is dropped so the same number is not printed twice.
    const bool sameAsLicence = c.idType == QStringLiteral("Patentë") && !licence.isEmpty() && c.idNo.trimmed() == licence;
    if (!sameAsLicence) {
        // The id type is compared with the Albanian words stored in the data, whatever the
        // contract language is. Any other type gets the general ID label.
        const char *key = c.idType == QStringLiteral("Pasaportë") ? "passport"
                          : c.idType == QStringLiteral("Patentë") ? "licenseId"
                                                                 : "idNo";
        rows.append({t()[key], c.idNo});
    }
    QString licenceText;
    if (!c.license.isEmpty()) {
        licenceText = c.license;
        if (!c.licenseExpiry.isEmpty())
            licenceText += QStringLiteral(", ") + t()["until"] + QLatin1Char(' ') + fmtD(parseYmd(c.licenseExpiry));
    }
    rows.append({t()["license"], licenceText});
    rows.append({t()["phone"], c.phone});
    if (!c.nationality.isEmpty())
        rows.append({t()["nat"], c.nationality});
    if (!c.address.isEmpty())
        rows.append({t()["address"], c.address});
    return rows;
}

// Splits the total into rows that explain it: days times rate, the extra, and whatever remains.
// With 3 days at 40, an extra of -10 and a total of 145, the rows are 120, a discount of 10 and a
// remainder of 35.
QList<std::pair<QString, QString>> ContractPdf::priceRows() const
{
    const Rental &r = m_rental;
    const QString &cur = m_settings.currency;
    const double base = double(r.days) * r.rate;
    QList<std::pair<QString, QString>> rows;
    rows.append({QString::number(r.days) + QLatin1Char(' ') + t()["days"] + times + money(r.rate, cur),
                 money(base, cur)});
    // The sign picks the label, surcharge or discount. An extra of zero gets no row.
    if (r.extra > 0)
        rows.append({t()["extraP"], money(r.extra, cur)});
    else if (r.extra < 0)
        rows.append({t()["extraM"], minus + money(std::abs(r.extra), cur)});
    // What the total contains beyond base and extra. Anything within 0.004 either way counts as
    // floating-point noise and prints nothing; a larger positive rest is labelled KASKO or other,
    // a negative one discount.
    const double residual = cleaned(r.total - base - r.extra);
    if (residual > 0.004)
        rows.append({t()[m_kasko ? "kaskoLine" : "otherLine"], money(residual, cur)});
    else if (residual < -0.004)
        rows.append({t()["extraM"], minus + money(std::abs(residual), cur)});
    return rows;
}

// Lays out one inspection as a list of units instead of one tall box: the car diagram on the left,
// details on the right. The right column is collected first, then each of its boxes is wrapped in
// a full-width unit.
QList<Box> ContractPdf::_inspection(const Measure &m, const QString &heading, const Inspection &in,
                                    const QList<DamageMark> &earlier, const QList<DamageMark> &added) const
{
    const double width = PageGeometry().bodyWidth();
    const double gap = 8 * mm;
    const double columnX = diagramWidth + gap;
    const double column = width - columnX;

    // This small spacer becomes the first unit, the one that carries the diagram.
    QList<Box> right{solid(3)};

    // The three key rows beside the gauge.
    const QString level = w(fuelLabel(in.fuel));
    const TextStyle captionStyle{true, 8};
    // The gauge area must fit its caption too, so it takes the wider of the two plus 4 mm of space
    // from the keys.
    const double gaugeWidthTotal = 4 * mm + std::max(gaugeWidth, m.width(level, captionStyle));
    const double keysWidth = column - gaugeWidthTotal;
    const TextStyle keyLabel{false, 9, grey};
    const TextStyle keyValue{true, 9, ink};
    const double labelColumn = 34 * mm;
    QList<Box> keys;
    for (const auto &[label, value] : QList<std::pair<QString, QString>>{
             {t()["at"], fmtDT(in.at)}, {t()["km"], fmtNum(double(in.km)) + QStringLiteral(" km")}, {t()["fuel"], level}}) {
        const Box l = textBox(m, label, keyLabel, labelColumn);
        const Box v = textBox(m, value, keyValue, std::max(1.0, keysWidth - labelColumn));
        Box row;
        row.place(l, QPointF());
        row.place(v, QPointF(labelColumn, 0));
        row.height = std::max(l.height, v.height) + 4;
        keys << row;
    }
    const Box keyColumn = stack(keys);
    const Box gauge = fuelGaugeBlock(m, in.fuel, level);
    Box top;
    top.place(keyColumn, QPointF());
    top.place(gauge, QPointF(keysWidth, 0));
    top.height = std::max(keyColumn.height, gauge.height);
    right << top;

    const TextStyle dmgHeading{true, 9};
    Box dmg;
    dmg.place(textBox(m, t()["dmg"], dmgHeading, column), QPointF(0, 4));
    dmg.height = 4 + m.lineHeight(dmgHeading) + 3;
    dmg.keepWithNext = true;
    right << dmg;

    const TextStyle lineStyle{false, 8.8, ink};
    // Adds wrapped text to the right column with 1.5 of extra space after its last line. The text
    // must yield at least one line, because last() needs a non-empty list.
    const auto addLines = [&](const QString &text) {
        QList<Box> lines = textLines(m, text, lineStyle, column);
        lines.last().height += 1.5;
        right << lines;
    };
    if (earlier.isEmpty() && added.isEmpty())
        addLines(t()["none"]);
    // The counter runs on from the earlier marks into the added ones: after two earlier marks the
    // first added one is number 3.
    int k = 0;
    const auto damageLine = [&](const DamageMark &d, bool isNew) {
        QString line = QString::number(++k) + QStringLiteral(". ") + w(d.type);
        if (!d.note.isEmpty())
            line += QStringLiteral(", ") + d.note;
        // The suffix only helps to tell new marks from old, so it is left out when there are no
        // earlier marks.
        if (isNew && !earlier.isEmpty())
            line += QLatin1Char(' ') + t()["newMark"];
        addLines(line);
    };
    for (const DamageMark &d : earlier)
        damageLine(d, false);
    for (const DamageMark &d : added)
        damageLine(d, true);
    if (!in.notes.trimmed().isEmpty()) {
        right << solid(4);
        right << textLines(m, in.notes, TextStyle{false, 8.8, grey}, column);
    }

    QList<Box> units{_h(m, heading, width)};
    double rightHeight = 0;
    // Each right-hand box becomes a unit of its own and keeps its height and keepWithNext flag,
    // since the wrapping box does not take them over by itself.
    for (qsizetype i = 0; i < right.size(); ++i) {
        Box unit;
        if (i == 0)
            unit.place(carDiagram(m, earlier, added, t()["front"], t()["rear"]), QPointF());
        unit.place(right[i], QPointF(columnX, 0));
        unit.height = right[i].height;
        unit.keepWithNext = right[i].keepWithNext;
        rightHeight += unit.height;
        units << unit;
    }
    // The diagram is drawn from the first unit down; make room for it.
    if (rightHeight < diagramHeight)
        units << solid(diagramHeight - rightHeight);
    return units;
}

// Two signature fields at the outer edges, lessor left and lessee right, with 12 mm left blank
// above the lines for signing.
Box ContractPdf::_signatures(const Measure &m, double width) const
{
    const double column = 70 * mm;
    const TextStyle labelStyle{true, 9};
    const TextStyle nameStyle{false, 8.5, grey};
    // Stacks one field by hand: the line, then the centred label, then the centred name, with y
    // tracking how far down the next part starts.
    const auto signature = [&](const QString &label, const QString &name) {
        Box b;
        b.place(filledRect(QRectF(0, 0, column, 0.35 * mm), ink), QPointF());
        double y = 0.35 * mm + 4;
        const Box l = textBox(m, label, labelStyle, column, Align::center);
        b.place(l, QPointF(0, y));
        y += l.height + 1;
        const Box n = textBox(m, name, nameStyle, column, Align::center);
        b.place(n, QPointF(0, y));
        b.height = y + n.height;
        return b;
    };
    const Box left = signature(t()["lessor"], _legal());
    const Box right = signature(t()["lessee"], m_rental.client->name);
    Box row;
    row.place(left, QPointF(0, 12 * mm));
    row.place(right, QPointF(width - column, 12 * mm));
    row.height = 12 * mm + std::max(left.height, right.height);
    return row;
}

// The foot of one page: signatures, then contract number and page count. The page text holds {a}
// and {b}, so each language can place the numbers where its wording needs them.
Box ContractPdf::footer(const Measure &m, int page, int pages) const
{
    const double width = PageGeometry().bodyWidth();
    const QString label = t()["contract"] + QLatin1Char(' ') +
                          (m_rental.contractNo.isEmpty() ? QStringLiteral("—") : m_rental.contractNo) +
                          QStringLiteral(" — ") +
                          QString(t()["page"])
                              .replace(QStringLiteral("{a}"), QString::number(page))
                              .replace(QStringLiteral("{b}"), QString::number(pages));
    const Box signatures = _signatures(m, width);
    const Box pageLabel = textBox(m, label, TextStyle{false, 7.5, grey}, width, Align::center);
    Box b;
    b.place(signatures, QPointF());
    b.place(pageLabel, QPointF(0, signatures.height + 8));
    b.height = signatures.height + 8 + pageLabel.height;
    return b;
}

// Lists the contract's content in print order: head, title, parties, vehicle and period, prices,
// inspections, notes, terms. Nothing is positioned on a page here; items only carry hints such as
// keepTogether and explicit breaks.
QList<FlowItem> ContractPdf::_body(const Measure &m) const
{
    const double width = PageGeometry().bodyWidth();
    const double column = (width - 8 * mm) / 2;
    // Read once, so both inspections are parsed against the same moment.
    const QDateTime now = m_clock.now();
    QList<FlowItem> flow;

    flow << FlowItem{{_head(m)}};

    const TextStyle titleStyle{true, 14};
    const TextStyle subStyle{false, 9, grey};
    flow << FlowItem{{solid(4), textBox(m, t()["doc"].toUpper(), titleStyle, width, Align::center), solid(3),
                      textBox(m, t()["sub"], subStyle, width, Align::center), solid(8)}};

    QList<std::pair<QString, QString>> lessor{{t()["name"], _legal()},
                                              {t()["nipt"], m_settings.nipt},
                                              {t()["address"], companyAddress()},
                                              {t()["phone"], m_settings.phone}};
    if (!m_settings.email.isEmpty())
        lessor.append({t()["email"], m_settings.email});
    flow << FlowItem{{_two(_block(m, t()["lessor"], lessor, column), _block(m, t()["lessee"], lesseeRows(), column),
                           width)}};
    flow << FlowItem{{Box::gap(4)}};

    QStringList fuelGear;
    // The car is optional. Without it the vehicle rows are still printed, each with an empty value
    // that shows as a dash.
    if (m_car) {
        for (const QString &word : {w(m_car->fuel), w(m_car->gear)})
            if (!word.isEmpty())
                fuelGear << word;
    }
    const QList<std::pair<QString, QString>> vehicle{
        {t()["vehicle"], m_car ? m_car->label() : QString()},
        {t()["plate"], m_car ? m_car->plate : QString()},
        {t()["year"], m_car && m_car->year ? QString::number(*m_car->year) : QString()},
        {t()["color"], m_car ? m_car->color : QString()},
        {t()["fuelGear"], fuelGear.join(QStringLiteral(", "))}};
    const QList<std::pair<QString, QString>> period{
        {t()["pickup"], fmtDT(m_rental.start)},
        {t()["place"], m_rental.pickupPlace},
        {t()["ret"], fmtDT(m_rental.end)},
        {t()["place"], m_rental.returnPlace},
        {t()["duration"], QString::number(m_rental.days) + QLatin1Char(' ') + t()["days"]}};
    flow << FlowItem{{_two(_block(m, t()["vehicle"], vehicle, column), _block(m, t()["period"], period, column),
                           width)}};
    flow << FlowItem{{Box::gap(4)}};

    FlowItem prices{{_h(m, t()["price"], width)}};
    for (const auto &[label, value] : priceRows())
        prices.units << _priceRow(m, label, value, width);
    const QString &cur = m_settings.currency;
    // The total is taken from the rental, not added up from the rows above; priceRows() already
    // accounts for the difference.
    prices.units << _priceRow(m, t()["total"], money(m_rental.total, cur), width, true);
    prices.units << _priceRow(m, t()["paid"], money(m_rental.paid, cur), width);
    // Clamped at zero, so paying 150 on a total of 120 shows nothing left to pay instead of a
    // negative balance.
    prices.units << _priceRow(m, t()["remaining"], money(std::max(0.0, m_rental.total - m_rental.paid), cur), width,
                              true);
    prices.units << _priceRow(m, t()["deposit"], money(m_rental.deposit, cur), width);
    prices.units << _priceRow(m, t()["ins"], t()[m_kasko ? "withK" : "withoutK"], width);
    prices.units << solid(3);
    flow << prices;

    bool returnPrinted = false;
    // The return section is nested here because it is read against the marks of the hand-over;
    // without a hand-over record no return is printed.
    if (m_rental.checkout) {
        const Inspection out = Inspection::fromJson(m_rental.checkout, now);
        FlowItem section{_inspection(m, t()["condOut"], out, out.marks, {})};
        // The diagram hangs below the small unit that carries it, so a page break between these
        // units would part it from the rows beside it.
        section.keepTogether = true;
        flow << section;
        if (m_rental.checkin) {
            const Inspection in = Inspection::fromJson(m_rental.checkin, now);
            // A return starts as a copy of the hand-over's marks: only those past them are new.
            const QList<DamageMark> added = in.marks.mid(out.marks.size());
            flow << FlowItem::breakPage();
            FlowItem back{_inspection(m, t()["condIn"], in, out.marks, added)};
            back.keepTogether = true;
            flow << back;
            returnPrinted = true;
        }
    }

    const QString notes = m_rental.notes.trimmed();
    if (!notes.isEmpty()) {
        FlowItem block{{_h(m, t()["notes"], width)}};
        block.units << textLines(m, notes, TextStyle{}, width);
        block.keepTogether = true;
        flow << block;
    }

    // The terms start on a fresh page, unless a return section was printed: that one has already
    // opened a new page and the terms follow it.
    if (!returnPrinted)
        flow << FlowItem::breakPage();

    FlowItem terms{{_h(m, t()["terms"], width)}};
    const TextStyle termStyle{false, 8.8, ink};
    const double numberColumn = 6 * mm;
    int k = 0;
    // Each non-blank line of the settings text is one term. Blank lines are skipped before the
    // counter moves, so they leave no hole in the numbering.
    for (const QString &piece : (m_lang == QLatin1String("en") ? m_settings.termsEn : m_settings.terms).split('\n')) {
        const QString term = piece.trimmed();
        if (term.isEmpty())
            continue;
        QList<Box> lines = textLines(m, term, termStyle, width - numberColumn);
        QList<Box> row;
        // Every wrapped line is its own unit, which lets a long term continue on the next page.
        // The number goes beside the first line only, and the last line adds 3 of space before the
        // next term.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            Box unit;
            if (i == 0)
                unit.ops << textOp(m, QString::number(++k) + QLatin1Char('.'), termStyle, QPointF());
            unit.place(lines[i], QPointF(numberColumn, 0));
            unit.height = lines[i].height + (i + 1 == lines.size() ? 3 : 0);
            row << unit;
        }
        terms.units << row;
    }
    flow << terms;
    return flow;
}

} // namespace kavlo
