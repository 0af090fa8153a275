/*
 * Shows options as one outlined bar and, on a click or key press, changes its own selection. Both
 * kinds of input go through `setSelected`, which repaints and signals only real changes. `widths`
 * gives each segment's natural size; `sizeHint` adds these up, and `segmentRects` scales them to
 * the actual width for painting and hit testing. `m_focus` tracks the keyboard's segment apart
 * from `m_selected`.
 */
#include "widgets/segmented_button.h"

#include "theme/icons.h"
#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {
constexpr double height_ = 40, pad = 16, check = 18, checkGap = 6, radius = 11;
QFont buttonFont()
{
    return kavloFont(family::text, 13, 600);
}
} // namespace

SegmentedButton::SegmentedButton(const Options &options, const QVariant &selected, QWidget *parent)
    : QWidget(parent), m_options(options), m_selected(selected)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // If several options hold the same value, the last one gets the focus, though painting
    // highlights them all.
    for (int i = 0; i < m_options.size(); ++i)
        if (m_options[i].first == selected)
            m_focus = i;
}

void SegmentedButton::setSelected(const QVariant &value)
{
    // The value is not checked against the options; one that matches none leaves every segment
    // unhighlighted. The keyboard focus is not moved here either.
    if (value == m_selected)
        return;
    m_selected = value;
    update();
    // Emitted after the state is updated, so a handler that sets the same value again returns
    // early instead of looping.
    emit selectionChanged(value);
}

void SegmentedButton::setShowsCheck(bool shows)
{
    if (m_showsCheck == shows)
        return;
    m_showsCheck = shows;
    // The size hint changes by 24 for each segment, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QList<double> SegmentedButton::widths() const
{
    QList<double> w;
    const QFontMetricsF fm(buttonFont());
    // Room for the check is reserved in every segment, not just the selected one, so the layout
    // stays put when the selection moves. A label 40 wide needs 96 with checks and 72 without.
    const double mark = m_showsCheck ? check + checkGap : 0;
    for (const auto &o : m_options)
        w.append(std::ceil(2 * pad + mark + fm.horizontalAdvance(o.second)));
    return w;
}

QList<QRectF> SegmentedButton::segmentRects() const
{
    // Segments share the width in proportion to their labels, so the selected check never cuts.
    const QList<double> w = widths();
    double total = 0;
    for (double x : w)
        total += x;
    QList<QRectF> rects;
    double x = 0;
    for (double s : w) {
        // Natural widths 96 and 144 in a widget 300 wide become 120 and 180. The zero test avoids
        // a division by zero.
        const double sw = total > 0 ? s * width() / total : 0;
        rects.append(QRectF(x, 0, sw, height()));
        x += sw;
    }
    return rects;
}

QSize SegmentedButton::sizeHint() const
{
    double total = 0;
    for (double x : widths())
        total += x;
    // The height grows only with large text: at scale 1 the formula gives 36.9 and the minimum of
    // 40 wins, at scale 2 it gives 53.8, cut to 53.
    return QSize(int(std::ceil(total)), int(std::max(height_, 13 * 1.3 * textScale() + 20)));
}

int SegmentedButton::indexAt(const QPointF &pos) const
{
    const QList<QRectF> r = segmentRects();
    for (int i = 0; i < r.size(); ++i)
        if (r[i].contains(pos))
            return i;
    return -1;
}

void SegmentedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel keeps the one-pixel outline inside the widget and aligned to whole
    // pixels.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    p.fillPath(shape, Qt::white);
    p.save();
    // Segment fills are plain rectangles; the clip keeps them out of the bar's rounded corners.
    p.setClipPath(shape);
    const QList<QRectF> rects = segmentRects();
    p.setFont(buttonFont());
    for (int i = 0; i < rects.size(); ++i) {
        const bool sel = m_options[i].first == m_selected;
        const QRectF r = rects[i];
        if (sel)
            p.fillRect(r, QColor(KavloColors::lightBlue));
        if (isEnabled() && (i == m_hover || i == m_pressed))
            p.fillRect(r, QColor(14, 24, 56, i == m_pressed ? 20 : 8));
        const QColor text = !isEnabled() ? QColor(KavloColors::faint)
                            : sel        ? QColor(KavloColors::primaryDark)
                                         : QColor(KavloColors::muted);
        const double labelW = QFontMetricsF(buttonFont()).horizontalAdvance(m_options[i].second);
        const bool mark = sel && m_showsCheck;
        const double contentW = mark ? check + checkGap + labelW : labelW;
        // Centres the check and label as one group: in a segment from 0 to 120 with a label of 40,
        // the group is 64 wide, the check starts at 28 and the label at 52.
        double x = r.center().x() - contentW / 2;
        if (mark) {
            paintIcon(p, QRectF(x, r.center().y() - check / 2, check, check), QStringLiteral("check"), text,
                      check, IconStyle::Filled);
            x += check + checkGap;
        }
        p.setPen(text);
        p.drawText(QRectF(x, r.top(), labelW + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_options[i].second);
        if (i > 0) {
            p.setPen(QPen(QColor(KavloColors::outline), 1));
            // Rounding plus one half puts the divider on a single pixel column, although scaled
            // segment edges can be fractional.
            p.drawLine(QPointF(std::round(r.left()) + 0.5, 0), QPointF(std::round(r.left()) + 0.5, height()));
        }
        if (hasFocus() && i == m_focus) {
            p.setPen(QPen(QColor(KavloColors::accent), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(3, 3, -3, -3), radius - 3, radius - 3);
        }
    }
    // Removes the clip before the outline is stroked, as it would cut off the outer half of the
    // line. Drawing it last also keeps the fills from covering it.
    p.restore();
    p.strokePath(shape, QPen(QColor(KavloColors::outline), 1));
}

void SegmentedButton::mousePressEvent(QMouseEvent *e)
{
    m_pressed = indexAt(e->position());
    update();
}

void SegmentedButton::mouseReleaseEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    // Releasing on another segment cancels the click, and -1 on both sides, meaning two misses,
    // must not count as a match.
    if (i >= 0 && i == pressed) {
        m_focus = i;
        setSelected(m_options[i].first);
    }
}

void SegmentedButton::mouseMoveEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void SegmentedButton::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

void SegmentedButton::keyPressEvent(QKeyEvent *e)
{
    const int n = int(m_options.size());
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && n > 0) {
        // Moves the focus without selecting and stops at either end.
        m_focus = std::clamp(m_focus + (e->key() == Qt::Key_Left ? -1 : 1), 0, n - 1);
        update();
    } else if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) && m_focus < n) {
        // Choosing the segment that is already selected emits nothing, because `setSelected`
        // returns early.
        setSelected(m_options[m_focus].first);
    } else {
        QWidget::keyPressEvent(e);
    }
}

} // namespace kavlo
