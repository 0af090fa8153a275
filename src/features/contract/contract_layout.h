#pragma once
// A small page-layout engine for the contract: boxes measured in points on the PDF
// device, a flow broken onto A4 pages with a footer on each, and the finished pages as
// lists of drawing operations that paint the same onto a PDF writer or a printer.
#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <functional>
#include <memory>

class QBuffer;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

namespace kavlo::contract {

inline constexpr double mm = 72.0 / 25.4;

struct TextStyle {
    bool bold = false;
    double size = 9;
    QColor color = QColor(0x16, 0x19, 0x1E);
};

// The two families the document is set in; bold comes from its own font file.
struct DocumentFonts {
    QString regularFamily;
    QString boldFamily;
    // At `size` points on a 72 dpi device.
    QFont font(bool bold, double size) const;
};

struct DrawOp {
    enum class Kind { text, path, clip, unclip };
    Kind kind = Kind::path;
    QTransform transform; // local coordinates to page points
    // text: baseline start in local coordinates
    QString text;
    TextStyle style;
    QPointF at;
    // path
    QPainterPath path;
    QPen pen = Qt::NoPen;
    QBrush brush = Qt::NoBrush;
    // clip, in local coordinates
    QRectF rect;
};

// A laid-out piece: its height and what it draws, relative to its top-left corner.
struct Box {
    double height = 0;
    QList<DrawOp> ops;
    // A gap that is dropped at the top of a page.
    bool space = false;
    // Never the last thing on a page: stays with the unit that follows.
    bool keepWithNext = false;

    static Box gap(double height);
    // Adds `child`'s drawing with its top-left at `at`.
    void place(const Box &child, QPointF at);
    void place(const QList<DrawOp> &ops, QPointF at);
};

// Measures text with the PDF device's metrics, so measured and painted widths agree.
class Measure {
public:
    explicit Measure(DocumentFonts fonts);
    ~Measure();

    const DocumentFonts &fonts() const { return m_fonts; }
    double width(const QString &text, const TextStyle &style) const;
    double ascent(const TextStyle &style) const;
    double lineHeight(const TextStyle &style) const;
    // Lines of `text` broken at words to fit `width`; a word wider than that is broken.
    QStringList wrap(const QString &text, const TextStyle &style, double width) const;

private:
    DocumentFonts m_fonts;
    std::unique_ptr<QBuffer> m_sink;
    std::unique_ptr<QPdfWriter> m_device;
};

enum class Align { left, center, right };

// Extra space between the lines of one wrapped text.
inline constexpr double lineGap = 1.6;

// One text, wrapped to `width`, each line a unit of its own (so it can run onto a page).
QList<Box> textLines(const Measure &m, const QString &text, const TextStyle &style, double width,
                     Align align = Align::left);
// The same lines as one box.
Box textBox(const Measure &m, const QString &text, const TextStyle &style, double width,
            Align align = Align::left);
// A single line at its own width.
DrawOp textOp(const Measure &m, const QString &text, const TextStyle &style, QPointF topLeft);
Box stack(const QList<Box> &units);

// A part of the flow: its units in order; a kept part goes onto one page when it fits.
struct FlowItem {
    QList<Box> units;
    bool keepTogether = false;
    bool pageBreak = false;

    static FlowItem breakPage();
};

struct PageGeometry {
    QSizeF size{595.28, 841.89};
    double left = 16 * mm;
    double right = 16 * mm;
    double top = 14 * mm;
    double bottom = 14 * mm;
    double bodyWidth() const { return size.width() - left - right; }
};

struct Page {
    QList<DrawOp> ops;
};

struct DocumentLayout {
    QString title;
    QString author;
    QSizeF pageSize;
    DocumentFonts fonts;
    QList<Page> pages;
};

// Breaks the flow onto pages and adds the footer made for page a of b at each page's foot.
// A kept part taller than a page's body starts on a new page and runs on over the next.
DocumentLayout paginate(const QList<FlowItem> &flow, const PageGeometry &page,
                        const std::function<Box(int page, int pages)> &footer);

// Paints every page onto a device that has begun nothing yet; points scale to its resolution.
void paintPages(const DocumentLayout &layout, QPagedPaintDevice &device);
// Paints page `index` at the painter's origin, `scale` device pixels to a point.
void paintPage(const DocumentLayout &layout, qsizetype index, QPainter &painter, double scale);
// Page `index` on white paper, `width` pixels wide: the pixels a printer would get.
QImage pageImage(const DocumentLayout &layout, qsizetype index, int width);
// The page's texts in the order they are drawn, a line each.
QString pageText(const Page &page);
// The document as PDF bytes with its title and author; safe on a worker thread.
QByteArray writePdf(const DocumentLayout &layout);
// Adds the author to a PDF's document information by an incremental update.
QByteArray withAuthor(const QByteArray &pdf, const QString &author);

} // namespace kavlo::contract
