/*
 * Measures and paints the blocks of a report: tables, titled cards, meter bars, notes and figure
 * boxes. Tables and meter lists measure their texts once when data arrives, keep the sizes, and
 * let painting draw only the rows that touch the dirty area. New data therefore goes through
 * setData or setRows, which measure again before asking for a repaint. Text widths and plate sizes
 * are cached in function statics shared by every block, so a rebuild with the same texts measures
 * little. A table reaches the page inside a scroll view, which watches the table's size and fixes
 * its own height to follow it.
 */
#include "features/reports/report_blocks.h"

#include "theme/tokens.h"
#include "widgets/height_kept_label.h"
#include "widgets/panel.h"
#include "widgets/plate_chip.h"
#include "widgets/text_line.h"

#include <QBoxLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace kavlo {

namespace {

// Measuring and painting must use the same four numbers, or texts would no longer fit the columns
// measured for them.
constexpr double kMargin = 8;
constexpr double kColumnGap = 20;
constexpr double kCellPad = 4;
constexpr double kHeading = 40;

TextStyle textStyleOf(const QString &family, double size, int weight, QRgb color, double spacing = 0, double line = 1.3)
{
    TextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    s.color = QColor::fromRgba(color);
    s.letterSpacing = spacing;
    s.lineHeight = line;
    return s;
}

TextStyle headingStyle() { return textStyleOf(QStringLiteral("DMSans"), 11.5, 700, KavloColors::muted, 0.3); }
// The foot wins over the first column: its first cell is 700, not 600. A plain row thus has two
// fonts, and each is measured apart.
TextStyle cellStyle(bool first, bool foot)
{
    return textStyleOf(QStringLiteral("DMSans"), 12.5, foot ? 700 : (first ? 600 : 400), KavloColors::ink);
}

// The width of the widest line, rounded up to a whole pixel; an empty text gives 0.
double textWidth(const QFont &f, const QString &text)
{
    const QFontMetricsF fm(f);
    double w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return std::ceil(w);
}

// Widths of the texts each rebuild measures again (car names, plates, amounts), by font
// and text; dropped when they grow past what a large fleet's tables hold.
QHash<QString, double> &widthsIn(const QFont &f)
{
    // The size is checked when a font's table is asked for, not on each insert, so one long table
    // may pass the limit until the next call clears it. Clearing costs only new measuring.
    static QHash<QString, QHash<QString, double>> byFont;
    QHash<QString, double> &widths = byFont[f.key()];
    if (widths.size() > 200000)
        widths.clear();
    return widths;
}

// The widest of a column's texts in one font. Measuring a text shapes it, and a table of
// 500 cars has thousands: a text is skipped when it cannot beat the widest so far, since
// it is at most as wide as its characters' own advances, a pixel each added for kerning.
class Widest {
public:
    explicit Widest(const QFont &f) : m_font(f), m_fm(f), m_known(widthsIn(f)) {}

    // max(widest, textWidth(text) + pad), as textWidth measures it.
    double with(double widest, const QString &text, double pad)
    {
        // With a widest of 100 and a pad of 8, eight characters of 7 pixels are bounded by 8 * (7
        // + 1) + 1 = 65; 73 cannot beat 100, so the text is neither looked up nor shaped.
        if (bound(text) + pad <= widest)
            return widest;
        // The cached width is without the pad, so it serves any caller using the same font,
        // whatever its padding.
        auto it = m_known.constFind(text);
        if (it == m_known.cend())
            it = m_known.insert(text, textWidth(m_font, text));
        return std::max(widest, *it + pad);
    }

private:
    // An upper limit for textWidth from single characters, taking the longest line as textWidth
    // does. It must not come out too low: a text wrongly skipped would leave its column too
    // narrow. Infinity makes the caller measure.
    double bound(const QString &text)
    {
        double line = 0, most = 0;
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                most = std::max(most, line);
                line = 0;
                continue;
            }
            // Past Latin and its accents (marks, scripts that join): no bound.
            if (c.unicode() >= 0x0300)
                return std::numeric_limits<double>::infinity();
            // Zero marks a character not measured yet. The stored value includes the extra pixel,
            // so even a character without width is measured just once.
            double &a = m_advance[c.unicode()];
            if (a == 0)
                a = m_fm.horizontalAdvance(c) + 1;
            line += a;
        }
        // The last line ends without a line break, so it is compared here.
        return std::ceil(std::max(most, line)) + 1;
    }

    QFont m_font;
    QFontMetricsF m_fm;
    QHash<QString, double> &m_known;
    std::array<double, 0x0300> m_advance{};
};

// Sideways scrolling only; as tall as the table plus the bar when it shows.
class TableScroll : public QScrollArea {
public:
    explicit TableScroll(ReportTable *table)
    {
        setObjectName(QStringLiteral("reportTableScroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // The table takes its full measured size, and as the view does not resize its widget, a
        // narrow view scrolls instead of squeezing the columns. ReportTable::setData recognises
        // this fixed size later and renews it.
        table->setFixedSize(table->sizeHint());
        setWidget(table);
        // setWidget turns the table's auto-fill on: it would paint the page colour over the card.
        table->setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // Must come before fit, which reads the table's size through it.
        m_table = table;
        fit();
    }

protected:
    // A new width can make the bar appear or go, which changes the height needed.
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        fit();
    }
    // New data resize the table.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // QScrollArea filters its widget's events itself since setWidget, so no filter is
        // installed here. The base goes first to adjust its scroll range, and its answer is passed
        // on unchanged.
        const bool done = QScrollArea::eventFilter(watched, e);
        if (watched == m_table && e->type() == QEvent::Resize)
            fit();
        return done;
    }

private:
    void fit()
    {
        // A table 700 wide and 236 tall in a viewport 600 wide needs the bar; with a bar 12 tall
        // the view becomes 248. A view without any width yet counts as having no bar.
        const bool bar = m_table->width() > viewport()->width() && width() > 0;
        const int h = m_table->height() + (bar ? horizontalScrollBar()->sizeHint().height() : 0);
        // setFixedHeight causes a resize, which calls fit again; the height already set ends that
        // loop.
        if (h == maximumHeight())
            return;
        setFixedHeight(h);
        // Set while the card lays itself out, a smaller height alone left the layouts above at
        // the old one: a shorter table kept its card tall.
        if (parentWidget())
            parentWidget()->updateGeometry();
    }
    ReportTable *m_table = nullptr;
};

} // namespace

ReportTable::ReportTable(ReportTableData data, QWidget *parent) : QWidget(parent), m_data(std::move(data))
{
    setObjectName(QStringLiteral("reportTable"));
    // Measured at once, because TableScroll reads sizeHint right after construction.
    measure();
}

void ReportTable::setData(ReportTableData data)
{
    m_data = std::move(data);
    // Kept before measure overwrites it, to tell below whether the widget was fixed to its old
    // size.
    const QSize was = m_size;
    measure();
    // Resizing the table here is what sends TableScroll the resize event that refits its height. A
    // table whose maximum is something else is not fixed, and its layout follows the new size hint
    // instead.
    if (m_size != was && maximumSize() == was)
        setFixedSize(m_size); // as the scroll view around it fixed it
    updateGeometry();
    // Needed even when the size stays the same, as changed texts or colours alone cause no
    // repaint.
    update();
}

// Fills the column widths, the row heights and the total size that paintEvent and sizeHint rely
// on. The heights are in painting order: heading, data rows, then the foot if there is one.
void ReportTable::measure()
{
    const int n = m_data.columns.size();
    m_heights.clear();
    const QFont head = headingStyle().font();
    m_widths = QList<double>(n, 0);
    // Headings start off each column without padding, since paintEvent draws them without it too.
    for (int c = 0; c < n; ++c)
        m_widths[c] = textWidth(head, m_data.columns[c]);
    const QFont first = cellStyle(true, false).font();
    const QFont other = cellStyle(false, false).font();
    const QFont foot = cellStyle(false, true).font();
    // The tallest cell decides for the row. With lines of 16 pixels, one line gives 24, raised to
    // 36; two give 40; three give 56, cut to 48.
    auto rowHeight = [](const QStringList &cells, const TextStyle &s) {
        qsizetype lines = 1;
        for (const QString &cell : cells)
            lines = std::max(lines, cell.count(QLatin1Char('\n')) + 1);
        return std::clamp(std::ceil(double(lines) * s.linePixels() + 8), 36.0, 48.0);
    };
    m_heights.append(kHeading);
    Widest firstWidest(first), otherWidest(other);
    const TextStyle rowStyle = cellStyle(false, false);
    // A row shorter than the headings leaves its last columns alone, and cells beyond the headings
    // are ignored; paintEvent applies the same two limits.
    for (const QStringList &row : m_data.rows) {
        for (int c = 0; c < n && c < row.size(); ++c)
            m_widths[c] = (c == 0 ? firstWidest : otherWidest).with(m_widths[c], row[c], 2 * kCellPad);
        m_heights.append(rowHeight(row, rowStyle));
    }
    if (m_data.foot) {
        // A single row in its own bold font, so it is measured directly, without the skipping and
        // caching used for the data rows.
        for (int c = 0; c < n && c < m_data.foot->size(); ++c)
            m_widths[c] = std::max(m_widths[c], textWidth(foot, m_data.foot->at(c)) + 2 * kCellPad);
        m_heights.append(rowHeight(*m_data.foot, cellStyle(false, true)));
    }
    // Three columns of 50, 60 and 70 give 16 + 40 + 180 = 236. The max keeps a table without
    // columns at its two margins instead of taking a gap off.
    double w = 2 * kMargin + kColumnGap * std::max(0, n - 1);
    for (double cw : m_widths)
        w += cw;
    double h = 0;
    for (double rh : m_heights)
        h += rh;
    m_size = QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void ReportTable::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    const int n = m_data.columns.size();
    // The left edge of each column, worked out once and shared by all rows.
    QList<double> xs;
    double x = kMargin;
    for (int c = 0; c < n; ++c) {
        xs.append(x);
        x += m_widths[c] + kColumnGap;
    }
    const QRect dirty = e->rect();
    // Draws one row from back to front: foot fill, cell colours, texts, then the divider on the
    // row's last pixel, where no fill can cover it. Heading and foot pass row -1, which never
    // reaches cellColor.
    auto drawRow = [&](double top, double height, const QStringList &cells, bool isHeading, bool isFoot, int row) {
        if (top > dirty.bottom() || top + height < dirty.top())
            return;
        if (isFoot)
            p.fillRect(QRectF(0, top, width(), height), QColor::fromRgba(KavloColors::softFill));
        for (int c = 0; c < n && c < cells.size(); ++c) {
            if (!isHeading && !isFoot && m_data.cellColor) {
                // The colour takes half the gap on either side, so coloured neighbours meet
                // without a stripe. A column at 8 and 50 wide is filled from -2 to 68, and the
                // next, at 78, from 68.
                if (const std::optional<QColor> fill = m_data.cellColor(row, c))
                    p.fillRect(QRectF(xs[c] - kColumnGap / 2, top, m_widths[c] + kColumnGap, height), *fill);
            }
            const TextStyle s = isHeading ? headingStyle() : cellStyle(c == 0, isFoot);
            p.setFont(s.font());
            p.setPen(s.color);
            const double pad = isHeading ? 0 : kCellPad;
            // Takes off the padding that measure added, which leaves at least the measured text
            // width.
            const QRectF box(xs[c] + pad, top, m_widths[c] - 2 * pad, height);
            const Qt::Alignment align = (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            p.drawText(box, int(align), cells[c]);
        }
        p.fillRect(QRectF(0, top + height - 1, width(), 1), QColor::fromRgba(KavloColors::divider));
    };
    double top = 0;
    drawRow(top, m_heights[0], m_data.columns, true, false, -1);
    top += m_heights[0];
    // The heading holds height 0, so data row r has height r + 1. The top advances for skipped
    // rows too, or the rows after them would move.
    for (int r = 0; r < m_data.rows.size(); ++r) {
        drawRow(top, m_heights[r + 1], m_data.rows[r], false, false, r);
        top += m_heights[r + 1];
    }
    if (m_data.foot)
        drawRow(top, m_heights.last(), *m_data.foot, false, true, -1);
}

// The scroll view owns the table; the caller gets a view without a parent and has to place it in a
// layout or give it one.
QWidget *reportTable(ReportTableData data) { return new TableScroll(new ReportTable(std::move(data))); }

QWidget *reportCard(const QString &title, const QList<QWidget *> &children)
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    // The layout belongs to content, so adding a child also makes content its parent.
    for (QWidget *child : children)
        v->addWidget(child);
    auto *panel = new Panel(title, content, 22);
    panel->setObjectName(QStringLiteral("reportCard"));
    return panel;
}

QLabel *reportNote(const QString &text)
{
    auto *l = new HeightKeptLabel(text);
    l->setObjectName(QStringLiteral("reportNote"));
    // Keeps a text with angle brackets or ampersands from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    const TextStyle s = textStyleOf(QStringLiteral("DMSans"), 12.5, 400, KavloColors::muted, 0, 1.4);
    l->setFont(s.font());
    l->setStyleSheet(QStringLiteral("color: %1;").arg(s.color.name()));
    return l;
}

namespace {

TextStyle meterLabelStyle() { return textStyleOf(QStringLiteral("DMSans"), 13, 400, KavloColors::muted); }
TextStyle meterValueStyle() { return textStyleOf(QStringLiteral("Sora"), 14, 700, KavloColors::ink); }

constexpr int kMeterGap = 10; // plate, label, figure
constexpr int kMeterBarGap = 8;
constexpr int kMeterBar = 8;
constexpr int kMeterSpacing = 14; // between rows

// Every meter of a card painted by one widget: a card per car of a large fleet made
// thousands of widgets to lay out on every rebuild. Each row: plate, label (cut with an
// ellipsis), figure; the bar under them.
class MeterList : public QWidget {
public:
    explicit MeterList(const QList<MeterRow> &rows)
    {
        setObjectName(QStringLiteral("meterList"));
        // The height is fixed by setRows; only the width is left to the layout.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setRows(rows);
    }

    // Measures all that does not depend on the widget's width; what does is settled in paintEvent.
    // The measurements stay parallel to the rows, one entry each in the same order, as painting
    // reads both by one index.
    void setRows(const QList<MeterRow> &rows)
    {
        m_rows = rows;
        m_measured.clear();
        const QFont valueFont = meterValueStyle().font();
        QHash<QString, double> &values = widthsIn(valueFont);
        // The upper part of every row is as tall as the tallest label, figure or plate in the
        // whole list. Equal rows let paintEvent find the first one to draw by a division.
        int top = int(std::ceil(meterLabelStyle().linePixels()));
        top = std::max(top, int(std::ceil(meterValueStyle().linePixels())));
        // A plate's size follows its text and the text scale; the fleet's plates come back
        // with every rebuild.
        static QHash<QString, QSize> plates;
        if (plates.size() > 20000)
            plates.clear();
        // The scale is part of the key, so a plate measured at another text scale is not reused.
        const QString scale = QString::number(textScale()) + QLatin1Char('/');
        for (const MeterRow &row : m_rows) {
            Measured m;
            const QString key = scale + row.plate;
            auto known = plates.constFind(key);
            if (known == plates.cend())
                known = plates.insert(key, PlateChip::sizeFor(row.plate));
            m.plate = *known;
            auto value = values.constFind(row.valueText);
            if (value == values.cend())
                value = values.insert(row.valueText, textWidth(valueFont, row.valueText));
            m.value = int(*value) + 1;
            top = std::max(top, m.plate.height());
            m_measured.append(m);
        }
        m_top = top;
        const qsizetype n = m_rows.size();
        // Three rows with an upper part of 24 take 24 + 8 + 8 = 40 each, so 3 * 40 + 2 * 14 = 148.
        // Without the test, an empty list would come out at -14.
        m_height = n == 0 ? 0 : int(n * rowHeight() + (n - 1) * kMeterSpacing);
        setFixedHeight(m_height);
        update();
    }

    // Asks for no width, so long labels never widen the card; painting cuts them instead.
    QSize sizeHint() const override { return QSize(0, m_height); }
    QSize minimumSizeHint() const override { return QSize(0, m_height); }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        const QRect dirty = e->rect();
        const TextStyle labelStyle = meterLabelStyle();
        const TextStyle valueStyle = meterValueStyle();
        const QFont labelFont = labelStyle.font();
        const QFont valueFont = valueStyle.font();
        const QFontMetricsF labelMetrics(labelFont);
        const QString fontKey = labelFont.key();
        const int labelH = int(std::ceil(labelStyle.linePixels()));
        const int valueH = int(std::ceil(valueStyle.linePixels()));
        const int step = rowHeight() + kMeterSpacing;
        // With a step of 54, a dirty area from 120 starts at row 2, whose top is 108. The loop
        // ends at the first row below the area.
        const int first = std::max(0, dirty.top() / step);
        for (qsizetype i = first; i < m_rows.size(); ++i) {
            const int y = int(i) * step;
            if (y > dirty.bottom())
                break;
            const MeterRow &row = m_rows[i];
            // A reference that can be written to, as elided keeps the cut label in it for the next
            // paint.
            Measured &m = m_measured[i];
            // As a box layout shares the width: the figure and the plate keep theirs (the
            // plate gives way down to its minimum), the label takes what is left.
            const int valueW = std::min(m.value, width());
            int plateW = m.plate.width();
            // At width 200 with a figure of 60 and a plate of 90, the room is 200 - 60 - 20 = 120:
            // the plate fits and the label gets 30. At width 140 the room is 60, so the plate
            // shrinks to 60 or its minimum, and the label gets 0.
            const int room = width() - valueW - 2 * kMeterGap;
            if (plateW > room)
                plateW = std::max(PlateChip::minimumWidth(), room);
            const int labelW = std::max(0, width() - plateW - valueW - 2 * kMeterGap);
            // Centres a part of the given height in the row's upper part, since plate, label and
            // figure differ in height.
            const auto centred = [this, y](int h) { return y + (m_top - h) / 2; };

            PlateChip::paint(p, QRectF(0, centred(m.plate.height()), plateW, m.plate.height()), row.plate);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(labelFont);
            p.setPen(labelStyle.color);
            p.drawText(QRectF(plateW + kMeterGap, centred(labelH), labelW, labelH), int(Qt::AlignLeft | Qt::AlignVCenter),
                       elided(labelMetrics, fontKey, m, row.label, labelW));
            p.setFont(valueFont);
            p.setPen(valueStyle.color);
            p.drawText(QRectF(width() - valueW, centred(valueH), valueW, valueH), int(Qt::AlignLeft | Qt::AlignVCenter),
                       row.valueText);

            const QRectF bar(0, y + m_top + kMeterBarGap, width(), kMeterBar);
            // A fraction that is not a number would pass through clamp unchanged, so it is drawn
            // as 0. Infinity also becomes 0 rather than a full bar, while 1.4 becomes 1.
            paintBar(p, bar, std::clamp(std::isfinite(row.fraction) ? row.fraction : 0.0, 0.0, 1.0));
        }
    }

private:
    struct Measured {
        QSize plate;
        int value = 0;
        // The label as last cut to a width in a font: every paint would shape it again to cut it.
        int elidedWidth = -1;
        QString elidedFont;
        QString elided;
    };

    static const QString &elided(const QFontMetricsF &fm, const QString &fontKey, Measured &m, const QString &label,
                                 int width)
    {
        // The width starts at -1 and a label is never given less than 0, so the first paint always
        // cuts. The text itself needs no comparing: setRows throws these entries away along with
        // the old rows.
        if (m.elidedWidth != width || m.elidedFont != fontKey) {
            m.elided = fm.elidedText(label, Qt::ElideRight, width);
            m.elidedWidth = width;
            m.elidedFont = fontKey;
        }
        return m.elided;
    }

    int rowHeight() const { return m_top + kMeterBarGap + kMeterBar; }

    static void paintBar(QPainter &p, const QRectF &r, double fraction)
    {
        // Antialiasing is turned on for the bar alone; restore keeps it from the rows painted
        // after it.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(r, 4, 4);
        p.fillPath(track, QColor::fromRgba(0xFFDDE5FB));
        // A fraction of 0 leaves just the track.
        if (fraction > 0) {
            const QRectF f(r.left(), r.top(), r.width() * fraction, r.height());
            QPainterPath fill;
            // A narrow fill gets a smaller radius: 2 percent of 200 is 4 wide, so its corners are
            // 2 across instead of 4. The gradient below spans the filled part, so even a short bar
            // shows both colours.
            fill.addRoundedRect(f, std::min(4.0, f.width() / 2), 4);
            QLinearGradient g(f.topLeft(), f.topRight());
            g.setColorAt(0, QColor::fromRgba(0xFF3F6BF2));
            g.setColorAt(1, QColor::fromRgba(0xFF2447C4));
            p.fillPath(fill, g);
        }
        p.restore();
    }

    QList<MeterRow> m_rows;
    QList<Measured> m_measured;
    int m_top = 0;
    int m_height = 0;
};

} // namespace

MetersCard::MetersCard(const QString &title, QList<MeterRow> rows, QWidget *parent)
    : QWidget(parent), m_rows(std::move(rows))
{
    setObjectName(QStringLiteral("metersCard"));
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Kept so that setRows can put a list in later.
    m_column = v;
    if (!m_rows.isEmpty()) {
        m_list = new MeterList(m_rows);
        v->addWidget(m_list);
    }
    // Takes the spare height when the card is stretched, as beside a taller one, so the rows stay
    // at the top.
    v->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Panel(title, content, 22));
}

void MetersCard::setRows(QList<MeterRow> rows)
{
    m_rows = std::move(rows);
    // No list without rows, as a card made without them.
    if (m_rows.isEmpty()) {
        // Deleting the widget also takes it out of the layout. The pointer must be cleared, as the
        // next call decides by it whether to reuse a list or make one.
        delete m_list;
        m_list = nullptr;
    } else if (m_list) {
        // The cast holds because m_list is only ever given a MeterList; the header knows it as a
        // plain QWidget.
        static_cast<MeterList *>(m_list)->setRows(m_rows);
    } else {
        m_list = new MeterList(m_rows);
        // Position 0 puts the list above the stretch, where the constructor would have placed it.
        m_column->insertWidget(0, m_list);
    }
}

// Starts stacked; the first resize picks the direction by width. The equal stretch gives each side
// (900 - 16) / 2 = 442 at the narrowest width where they stand side by side.
PairBox::PairBox(QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::TopToBottom, this))
{
    setObjectName(QStringLiteral("meterPair"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_layout->addWidget(left, 1);
    m_layout->addWidget(right, 1);
}

bool PairBox::isSideBySide() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

void PairBox::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const auto want = width() >= 900 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Set only on a real change, since setting a direction invalidates the layout and would have
    // it redone on every resize.
    if (m_layout->direction() != want)
        m_layout->setDirection(want);
}

StatBox::StatBox(const QString &label, const QString &value, bool compact, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statBox"));
    const int pad = compact ? 12 : 16;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(pad, pad, pad, pad);
    v->setSpacing(4);
    auto *l = new HeightKeptLabel(label);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    const TextStyle ls = textStyleOf(QStringLiteral("DMSans"), 12.5, 600, KavloColors::muted, 0, 1.25);
    l->setFont(ls.font());
    // The transparent background lets the box drawn in paintEvent show behind the label.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ls.color.name()));
    v->addWidget(l);
    m_value = new TextLine(value, textStyleOf(QStringLiteral("Sora"), compact ? 20 : 24, 700, KavloColors::ink, -0.5));
    v->addWidget(m_value);
    // Boxes in one row may be stretched to the same height; the spare part goes below the figure.
    v->addStretch(1);
}

void StatBox::setValue(const QString &value) { m_value->setText(value); }

void StatBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards puts the one-pixel outline on pixel centres: in a box 100 wide it runs
    // from 0.5 to 99.5 and covers whole pixels, so its straight sides are neither blurred nor cut
    // off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(path, QColor::fromRgba(KavloColors::softFill));
    p.strokePath(path, QPen(QColor::fromRgba(KavloColors::divider), 1));
}

// The limits belong to the wider step: 1000 gives 6 and 999 gives 3; 560 gives 3 and 559 gives 2.
int reportGridColumns(int width) { return width >= 1000 ? 6 : width >= 560 ? 3 : 2; }

} // namespace kavlo
