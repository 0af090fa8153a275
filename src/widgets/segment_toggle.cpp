/*
 * Draws a row of options and reports the one the user picks, without changing the selection
 * itself; the owner answers with `setValue`. Layout, painting, hit testing and scrolling share
 * `segmentRects`, which works in content coordinates, and `m_offset` converts between those and
 * widget coordinates. Mouse and keyboard input both end in `activate`, while `m_focus` marks the
 * keyboard's segment separately from the selected one.
 */
#include "widgets/segment_toggle.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {
// A segment's height plus the padding above and below gives a box 42 high.
constexpr double boxPad = 4, segGap = 1, segHeight = 34, segPad = 14, segRadius = 10, boxRadius = 13;
QFont segFont()
{
    return kavloFont(family::text, 13, 600);
}
} // namespace

SegmentToggle::SegmentToggle(const QVariant &value, const Options &options,
                             std::function<void(const QVariant &)> onChanged, QWidget *parent)
    : QWidget(parent), m_value(value), m_options(options), m_onChanged(std::move(onChanged))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // `Maximum` lets a layout shrink the row below its hint but not stretch it; once narrower than
    // its content, it scrolls.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // With no matching option the index is -1, so the keyboard starts at the first segment though
    // none is drawn as selected.
    m_focus = std::max(0, selectedIndex());
}

void SegmentToggle::setValue(const QVariant &value)
{
    // An equal value returns early and leaves the keyboard focus where the user moved it. A new
    // value moves the focus to its segment but does not call `m_onChanged`.
    if (m_value == value)
        return;
    m_value = value;
    m_focus = std::max(0, selectedIndex());
    update();
}

int SegmentToggle::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i)
        if (m_options[i].first == m_value)
            return i;
    return -1;
}

QList<QRectF> SegmentToggle::segmentRects() const
{
    QList<QRectF> rects;
    const QFontMetricsF fm(segFont());
    double x = boxPad;
    for (const auto &o : m_options) {
        // The gap is added on both sides of a segment, so neighbours lie 2 apart. Labels 40 and 60
        // wide give widths 68 and 88, and rectangles from 5 to 73 and from 75 to 163.
        x += segGap;
        const double w = std::ceil(segPad * 2 + fm.horizontalAdvance(o.second));
        rects.append(QRectF(x, boxPad, w, segHeight));
        x += w + segGap;
    }
    return rects;
}

double SegmentToggle::contentWidth() const
{
    const QList<QRectF> r = segmentRects();
    // Adds the last segment's trailing gap and the right padding: a last edge at 163 gives 168.
    // Without options only the two paddings remain, 8 in all.
    return (r.isEmpty() ? boxPad : r.last().right() + segGap) + boxPad;
}

QSize SegmentToggle::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth())), int(segHeight + 2 * boxPad));
}

QSize SegmentToggle::minimumSizeHint() const
{
    return QSize(int(segHeight * 2), int(segHeight + 2 * boxPad));
}

void SegmentToggle::scrollTo(double offset)
{
    const double maxOffset = std::max(0.0, contentWidth() - width());
    // When the row fits, the upper bound is 0, which pins it to the start.
    m_offset = std::clamp(offset, 0.0, maxOffset);
    update();
}

void SegmentToggle::ensureVisible(int index)
{
    const QList<QRectF> r = segmentRects();
    if (index < 0 || index >= r.size())
        return;
    // The extra gap makes the end segments reach the limits exactly: the first, with its left edge
    // at 5, scrolls to 0, and the last scrolls to `contentWidth() - width()`.
    if (r[index].left() - boxPad < m_offset)
        scrollTo(r[index].left() - boxPad - segGap);
    else if (r[index].right() + boxPad > m_offset + width())
        scrollTo(r[index].right() + boxPad + segGap - width());
}

int SegmentToggle::indexAt(const QPointF &pos) const
{
    // Moves the widget position into content coordinates, where the rectangles live.
    const QPointF c = pos + QPointF(m_offset, 0);
    const QList<QRectF> r = segmentRects();
    // Each hit area grows by the gap and the vertical padding, so no dead strip is left between
    // neighbours. On a shared edge the lower index wins.
    for (int i = 0; i < r.size(); ++i)
        if (r[i].adjusted(-segGap, -boxPad, segGap, boxPad).contains(c))
            return i;
    return -1;
}

void SegmentToggle::activate(int index)
{
    if (index < 0 || index >= m_options.size() || !m_onChanged)
        return;
    // The copy keeps the callable alive while it runs, even if the handler causes this widget to
    // be destroyed.
    const auto handler = m_onChanged;
    handler(m_options[index].first);
}

void SegmentToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), boxRadius, boxRadius);
    p.fillPath(box, QColor(KavloColors::greyFill));
    // The clip is set before the translation, so it stays fixed to the box while the segments move
    // beneath it.
    p.setClipRect(QRectF(boxPad, 0, width() - 2 * boxPad, height()));
    p.translate(-m_offset, 0);
    const QList<QRectF> rects = segmentRects();
    const int sel = selectedIndex();
    p.setFont(segFont());
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF r = rects[i];
        QPainterPath seg;
        seg.addRoundedRect(r, segRadius, segRadius);
        if (i == sel) {
            paintBoxShadow(p, r, segRadius, BoxShadow{QColor::fromRgba(0x330F1838), QPointF(0, 1), 3});
            p.fillPath(seg, Qt::white);
        } else if (isEnabled() && (i == m_hover || i == m_pressed)) {
            p.fillPath(seg, QColor(255, 255, 255, i == m_pressed ? 150 : 90));
        }
        if (hasFocus() && i == m_focus)
            p.strokePath(seg, QPen(QColor(KavloColors::accent), 2));
        QColor text = i == sel ? QColor(KavloColors::ink) : QColor(KavloColors::slate);
        if (!isEnabled())
            text = QColor(KavloColors::faint);
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, m_options[i].second);
    }
    // Soft edges tell that the row goes on past them.
    p.resetTransform();
    const QColor grey(KavloColors::greyFill);
    QColor clear = grey;
    clear.setAlpha(0);
    const double fade = 28;
    // The half-pixel tolerance here and at the right edge keeps a fade from showing for a
    // negligible remainder.
    if (m_offset > 0.5) {
        QLinearGradient g(boxPad, 0, boxPad + fade, 0);
        g.setColorAt(0, grey);
        g.setColorAt(1, clear);
        p.fillRect(QRectF(boxPad, 0, fade, height()), g);
    }
    if (m_offset < contentWidth() - width() - 0.5) {
        QLinearGradient g(width() - boxPad - fade, 0, width() - boxPad, 0);
        g.setColorAt(0, clear);
        g.setColorAt(1, grey);
        p.fillRect(QRectF(width() - boxPad - fade, 0, fade, height()), g);
    }
}

void SegmentToggle::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressed = indexAt(e->position());
    update();
}

void SegmentToggle::mouseReleaseEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    // A pick needs press and release on the same segment. The `i >= 0` test matters because a
    // press and a release that both miss give -1 twice.
    if (e->button() == Qt::LeftButton && i >= 0 && i == pressed) {
        m_focus = i;
        activate(i);
    }
}

void SegmentToggle::mouseMoveEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void SegmentToggle::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

void SegmentToggle::wheelEvent(QWheelEvent *e)
{
    // A row that fits leaves the wheel to the base class, which ignores the event so that a
    // scrolling parent can take it.
    if (contentWidth() <= width())
        return QWidget::wheelEvent(e);
    const QPoint d = e->angleDelta();
    // A horizontal delta takes precedence over a vertical one. A usual notch of 120 moves the row
    // by 60, towards the start when positive.
    scrollTo(m_offset - (d.x() != 0 ? d.x() : d.y()) / 2.0);
    e->accept();
}

void SegmentToggle::keyPressEvent(QKeyEvent *e)
{
    const int n = int(m_options.size());
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (n > 0) {
            // Arrows move only the focus and stop at the ends without wrapping; nothing is
            // reported until Space, Return or Enter.
            m_focus = std::clamp(m_focus + (e->key() == Qt::Key_Left ? -1 : 1), 0, n - 1);
            ensureVisible(m_focus);
            update();
        }
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate(m_focus);
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void SegmentToggle::focusInEvent(QFocusEvent *e)
{
    ensureVisible(m_focus);
    update();
    QWidget::focusInEvent(e);
}

void SegmentToggle::focusOutEvent(QFocusEvent *e)
{
    update();
    QWidget::focusOutEvent(e);
}

void SegmentToggle::resizeEvent(QResizeEvent *)
{
    // Clamps the old offset again, since a wider widget allows less scrolling: content of 400 at
    // offset 200 drops to 100 when the width grows from 200 to 300.
    scrollTo(m_offset);
}

} // namespace kavlo
