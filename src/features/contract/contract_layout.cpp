/*
 * Measures text, breaks a flow of boxes onto pages and paints those pages to a PDF, a paged device
 * or an image. Text becomes line boxes, paginate gives each box a page and a position, and
 * paintPage replays the resulting operations at the device's scale. Positions are in points
 * throughout, which is why measuring and PDF writing both use 72 dpi. paginate fills in only the
 * page size and the pages, so the caller sets fonts, title and author before painting or writing.
 */
#include "features/contract/contract_layout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <cmath>
#include <QTextLayout>

namespace kavlo::contract {

namespace {
constexpr double pdfDpi = 72;
}

QFont DocumentFonts::font(bool bold, double size) const
{
    QFont f(bold ? boldFamily : regularFamily);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setPointSizeF(size);
    // Unhinted advances: the widths measured are the widths the PDF gets.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

Box Box::gap(double height)
{
    Box b;
    b.height = height;
    b.space = true;
    return b;
}

void Box::place(const QList<DrawOp> &childOps, QPointF at)
{
    const QTransform shift = QTransform::fromTranslate(at.x(), at.y());
    for (DrawOp op : childOps) {
        // Qt applies the left factor first: the operation's own scale, then the shift. The other
        // way round, the shift would be scaled too.
        op.transform = op.transform * shift;
        ops.append(std::move(op));
    }
}

void Box::place(const Box &child, QPointF at) { place(child.ops, at); }

// A writer that never paints: only its resolution matters for the metrics.
Measure::Measure(DocumentFonts fonts)
    : m_fonts(std::move(fonts)), m_sink(std::make_unique<QBuffer>()),
      m_device(std::make_unique<QPdfWriter>(m_sink.get()))
{
    // At 72 dpi a device unit is a point; at the writer's much finer default, widths would not
    // come out in points.
    m_device->setResolution(int(pdfDpi));
}

// Defined here because deleting the buffer and writer needs their full types. The writer, declared
// after the buffer it points to, is destroyed first.
Measure::~Measure() = default;

double Measure::width(const QString &text, const TextStyle &style) const
{
    return QFontMetricsF(m_fonts.font(style.bold, style.size), m_device.get()).horizontalAdvance(text);
}

double Measure::ascent(const TextStyle &style) const
{
    return QFontMetricsF(m_fonts.font(style.bold, style.size), m_device.get()).ascent();
}

double Measure::lineHeight(const TextStyle &style) const
{
    return QFontMetricsF(m_fonts.font(style.bold, style.size), m_device.get()).height();
}

// Gives at least one line for any text: each blank paragraph yields an empty string, so "a\n\nb"
// makes three lines and an empty text makes one.
QStringList Measure::wrap(const QString &text, const TextStyle &style, double width) const
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.trimmed().isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, m_fonts.font(style.bold, style.size), m_device.get());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The floor of 1 keeps a zero or negative column width out of the layout.
            line.setLineWidth(std::max(1.0, width));
            static const QRegularExpression trailing(QStringLiteral("\\s+$"));
            // The spaces at a break belong to the line before it; left in, they would push
            // right-aligned and centred text off its place.
            lines << paragraph.mid(line.textStart(), line.textLength()).remove(trailing);
        }
        layout.endLayout();
    }
    return lines;
}

DrawOp textOp(const Measure &m, const QString &text, const TextStyle &style, QPointF topLeft)
{
    DrawOp op;
    op.kind = DrawOp::Kind::text;
    op.text = text;
    op.style = style;
    // drawText positions text by its baseline, so the ascent is added to the top.
    op.at = topLeft + QPointF(0, m.ascent(style));
    return op;
}

QList<Box> textLines(const Measure &m, const QString &text, const TextStyle &style, double width, Align align)
{
    const QStringList lines = m.wrap(text, style, width);
    const double h = m.lineHeight(style);
    QList<Box> units;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Box line;
        line.height = h + (i + 1 < lines.size() ? lineGap : 0);
        if (!lines[i].isEmpty()) {
            double x = 0;
            if (align != Align::left) {
                const double free = width - m.width(lines[i], style);
                x = align == Align::right ? free : free / 2;
            }
            line.ops << textOp(m, lines[i], style, QPointF(x, 0));
        }
        units << line;
    }
    return units;
}

// Uses the growing height as the next unit's top. The units' space and keepWithNext flags are not
// carried over to the result.
Box stack(const QList<Box> &units)
{
    Box all;
    for (const Box &u : units) {
        all.place(u, QPointF(0, all.height));
        all.height += u.height;
    }
    return all;
}

Box textBox(const Measure &m, const QString &text, const TextStyle &style, double width, Align align)
{
    return stack(textLines(m, text, style, width, align));
}

FlowItem FlowItem::breakPage()
{
    FlowItem item;
    item.pageBreak = true;
    return item;
}

// Works in two passes, because the footer needs the page count: the first assigns each unit a page
// and a top, the second builds the sheets. The first keeps pointers into `flow` rather than
// copies.
DocumentLayout paginate(const QList<FlowItem> &flow, const PageGeometry &page,
                        const std::function<Box(int, int)> &footer)
{
    // One trial footer sets the body height for all pages, so the footer's height must not depend
    // on the page numbers.
    const double footerHeight = footer(1, 1).height;
    const double bodyHeight = page.size.height() - page.top - page.bottom - footerHeight;
    // Absorbs rounding in the summed heights, so that units which exactly fill a page still fit.
    constexpr double slack = 1e-6;

    // Starts with one page, so an empty flow still gives a page with its footer.
    QList<QList<std::pair<const Box *, double>>> placed{{}};
    double y = 0;
    const auto newPage = [&] {
        placed.append(QList<std::pair<const Box *, double>>());
        y = 0;
    };
    const auto fits = [&](double h) { return y + h <= bodyHeight + slack; };
    const auto put = [&](const Box &unit) {
        if (unit.space && y == 0)
            return;
        placed.last().append({&unit, y});
        y += unit.height;
    };

    for (const FlowItem &item : flow) {
        if (item.pageBreak) {
            newPage();
            continue;
        }
        if (item.keepTogether) {
            double total = 0;
            for (const Box &u : item.units)
                total += u.height;
            if (!fits(total) && y > 0)
                newPage();
            // Asked again because y may now be 0. With a 700-point body and y at 600, a kept part
            // of 200 moves to a new page whole; one of 800 still fails there and goes unit by unit
            // below.
            if (fits(total)) {
                for (const Box &u : item.units)
                    put(u);
                continue;
            }
            // Taller than a whole body: it runs on from the top of this page.
        }
        for (qsizetype i = 0; i < item.units.size(); ++i) {
            const Box &unit = item.units[i];
            // Looks one unit ahead, within this item only. With a 700-point body and y at 660, a
            // heading of 20 kept with a line of 30 needs 50 and moves on, though it would fit
            // alone.
            double need = unit.height;
            if (unit.keepWithNext && i + 1 < item.units.size())
                need += item.units[i + 1].height;
            // The y test puts a unit taller than the body at the top of a page without leaving a
            // blank page before it.
            if (!fits(need) && y > 0) {
                newPage();
                if (unit.space)
                    continue;
            }
            put(unit);
        }
    }

    DocumentLayout layout;
    layout.pageSize = page.size;
    const int count = int(placed.size());
    for (int i = 0; i < count; ++i) {
        Box sheet;
        for (const auto &[unit, top] : placed[i])
            sheet.place(*unit, QPointF(page.left, page.top + top));
        sheet.place(footer(i + 1, count), QPointF(page.left, page.size.height() - page.bottom - footerHeight));
        layout.pages.append(Page{sheet.ops});
    }
    return layout;
}

void paintPage(const DocumentLayout &layout, qsizetype index, QPainter &painter, double scale)
{
    painter.save();
    const QTransform toDevice = QTransform::fromScale(scale, scale) * painter.transform();
    // Fonts are sized against the device's resolution and then scaled again by the painter.
    const double fontScale = pdfDpi / painter.device()->logicalDpiY();
    for (const DrawOp &op : layout.pages[index].ops) {
        // Replaces the transform instead of adding to it, so one operation's position never leaks
        // into the next.
        painter.setTransform(op.transform * toDevice);
        switch (op.kind) {
        case DrawOp::Kind::text:
            // At 600 dpi with a scale of 600 / 72, a 9-point font is set at 1.08 points, which is
            // 9 device pixels; the transform enlarges them to 75, which is 9 points again.
            painter.setFont(layout.fonts.font(op.style.bold, op.style.size * fontScale));
            painter.setPen(op.style.color);
            painter.drawText(op.at, op.text);
            break;
        case DrawOp::Kind::path:
            painter.setPen(op.pen);
            painter.setBrush(op.brush);
            painter.drawPath(op.path);
            break;
        case DrawOp::Kind::clip:
            painter.setClipRect(op.rect);
            break;
        case DrawOp::Kind::unclip:
            // Switches clipping off altogether, so clip pairs cannot be nested.
            painter.setClipping(false);
            break;
        }
    }
    painter.restore();
}

void paintPages(const DocumentLayout &layout, QPagedPaintDevice &device)
{
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = device.logicalDpiY() / pdfDpi;
    for (qsizetype i = 0; i < layout.pages.size(); ++i) {
        // The device already has its first page open when painting begins.
        if (i > 0)
            device.newPage();
        paintPage(layout, i, painter, scale);
    }
}

QImage pageImage(const DocumentLayout &layout, qsizetype index, int width)
{
    // The width fixes the scale and the height follows: 800 pixels for a 595.28 by 841.89 page
    // gives 1131 rows.
    const double scale = width / layout.pageSize.width();
    QImage image(width, int(std::round(layout.pageSize.height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    paintPage(layout, index, painter, scale);
    return image;
}

// paginate places the footer last on each page, so its text ends the result.
QString pageText(const Page &page)
{
    QStringList lines;
    for (const DrawOp &op : page.ops)
        if (op.kind == DrawOp::Kind::text)
            lines << op.text;
    return lines.join(QLatin1Char('\n'));
}

QByteArray writePdf(const DocumentLayout &layout)
{
    QByteArray bytes;
    {
        // The inner scope ends the writer and the buffer before `bytes` is read.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(int(pdfDpi));
        writer.setPageSize(QPageSize(layout.pageSize, QPageSize::Point, QString(), QPageSize::FuzzyMatch));
        // The page coordinates already include the margins; the writer's own would shift
        // everything again.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(layout.title);
        writer.setCreator(layout.author);
        paintPages(layout, writer);
    }
    return withAuthor(bytes, layout.author);
}

namespace {

// Writes a PDF hex string in UTF-16 with its byte order mark. The added 0x10000 forces five
// digits, of which the first is dropped: "A" is 0x41, then 10041, then 0041, giving <FEFF0041>.
QByteArray pdfText(const QString &text)
{
    QByteArray hex("<FEFF");
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

} // namespace

// Appends a new copy of the information object, a cross-reference section and a trailer; the
// existing bytes stay as they are, so their offsets still hold. If an expected piece is not found,
// the PDF is returned unchanged.
QByteArray withAuthor(const QByteArray &pdf, const QString &author)
{
    // The writer has no author field; a standard incremental update adds it.
    const qsizetype startPos = pdf.lastIndexOf("startxref");
    const qsizetype trailerPos = pdf.lastIndexOf("trailer");
    if (startPos < 0 || trailerPos < 0 || trailerPos > startPos)
        return pdf;
    bool ok = false;
    // Skips the nine letters of "startxref" and reads the number on the following line, the offset
    // of the existing cross-reference table.
    const qint64 previous = pdf.mid(startPos + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok)
        return pdf;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerPos, startPos - trailerPos));
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression infoRe(QStringLiteral("/Info\\s+(\\d+)\\s+0\\s+R"));
    static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+)\\s+0\\s+R"));
    const auto size = sizeRe.match(trailer), info = infoRe.match(trailer), root = rootRe.match(trailer);
    if (!size.hasMatch() || !info.hasMatch() || !root.hasMatch())
        return pdf;
    const QByteArray infoNo = info.captured(1).toLatin1();
    // The leading newline keeps object 1 from matching inside "11 0 obj".
    const qsizetype objPos = pdf.indexOf("\n" + infoNo + " 0 obj");
    const qsizetype open = objPos < 0 ? -1 : pdf.indexOf("<<", objPos);
    const qsizetype end = objPos < 0 ? -1 : pdf.indexOf("endobj", objPos);
    const qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
    if (open < 0 || close < open)
        return pdf;

    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    const qsizetype objectAt = out.size();
    // The new object replaces the old one under the same number, so the old entries are copied in;
    // otherwise the title and creator would be lost.
    out += infoNo + " 0 obj\n<<" + pdf.mid(open + 2, close - open - 2) + "/Author " + pdfText(author) +
           "\n>>\nendobj\n";
    const qsizetype xrefAt = out.size();
    // Each entry must be exactly 20 bytes, hence the padded offset and the space before the
    // newline: 4321 becomes "0000004321 00000 n ".
    out += "xref\n0 1\n0000000000 65535 f \n" + infoNo + " 1\n" +
           QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    // /Prev leads readers to the earlier table for all other objects. /Size stays the same because
    // no object number is added.
    out += "trailer\n<<\n/Size " + size.captured(1).toLatin1() + "\n/Info " + infoNo + " 0 R\n/Root " +
           root.captured(1).toLatin1() + " 0 R\n/Prev " + QByteArray::number(previous) + "\n>>\nstartxref\n" +
           QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace kavlo::contract
