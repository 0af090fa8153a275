/*
 * Shows a row of equally wide items and lets mouse or arrow keys change the current one. Painting
 * and hit testing both derive from itemRect(), so what is drawn and what reacts stay aligned.
 * Mouse handlers record the hovered and pressed items and request a repaint; a completed click or
 * an arrow key goes through setCurrentIndex(), where the selection changes and the signal is sent.
 */
#include "widgets/navigation_bar.h"

#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/tokens.h"
#include "widgets/kavlo_badge.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kavlo {

namespace {
constexpr double barHeight = 68, indicatorW = 56, indicatorH = 32, indicatorTop = 8;
}

NavigationBar::NavigationBar(const QList<Item> &items, int current, QWidget *parent)
    : QWidget(parent), m_items(items), m_current(current)
{
    // Without tracking, move events arrive only while a button is held, and hover would not show.
    setMouseTracking(true);
    setProperty(ShadowCaster::surfaceProperty, true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavigationBar::setCurrentIndex(int index)
{
    // Arrow keys and clicks rely on this check: an index past either end is dropped, and choosing
    // the current item again emits nothing.
    if (index == m_current || index < 0 || index >= m_items.size())
        return;
    m_current = index;
    update();
    emit currentChanged(index);
}

void NavigationBar::setBadge(int index, const QString &badge)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index].badge = badge;
    update();
}

QSize NavigationBar::sizeHint() const
{
    return QSize(int(m_items.size() * 80), int(barHeight));
}

QSize NavigationBar::minimumSizeHint() const
{
    return QSize(int(m_items.size() * 56), int(barHeight));
}

QRectF NavigationBar::itemRect(int index) const
{
    // An empty bar would otherwise divide by zero. A width of 400 with five items gives 80 each,
    // so item 1 spans 80 to 160 and its pill starts at 120 - 28 = 92.
    const double w = m_items.isEmpty() ? width() : double(width()) / m_items.size();
    return QRectF(index * w, 0, w, height());
}

QRectF NavigationBar::indicatorRect(int index) const
{
    const QRectF item = itemRect(index);
    return QRectF(item.center().x() - indicatorW / 2, indicatorTop, indicatorW, indicatorH);
}

int NavigationBar::indexAt(const QPointF &pos) const
{
    // QRectF::contains() includes the edges, so a point on a shared border belongs to the left
    // item.
    for (int i = 0; i < m_items.size(); ++i)
        if (itemRect(i).contains(pos))
            return i;
    return -1;
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &it = m_items[i];
        const bool sel = i == m_current;
        const QRectF ind = indicatorRect(i);
        QPainterPath pill;
        pill.addRoundedRect(ind, 14, 14);
        if (sel)
            p.fillPath(pill, QColor(KavloColors::lightBlue));
        // The tint is translucent and goes over the selected fill, so both remain visible; a press
        // is darker than a hover.
        if (i == m_hover || i == m_pressed)
            p.fillPath(pill, QColor(14, 24, 56, i == m_pressed ? 20 : 10));
        if (hasFocus() && sel)
            p.strokePath(pill, QPen(QColor(KavloColors::accent), 2));
        paintIcon(p, ind, it.icon, QColor(sel ? KavloColors::primaryDark : KavloColors::faint), 24,
                  sel ? IconStyle::Filled : IconStyle::Outlined);
        if (!it.badge.isEmpty())
            paintBadge(p, QPointF(ind.center().x() + 20, ind.top() + 1), it.badge);
        p.setFont(kavloFont(family::text, 11, sel ? 700 : 600));
        p.setPen(QColor(sel ? KavloColors::primaryDark : KavloColors::muted));
        const QRectF item = itemRect(i);
        // The height follows the text scale, so an enlarged label keeps its line.
        p.drawText(QRectF(item.left() + 2, ind.bottom() + 4, item.width() - 4, 11 * 1.4 * textScale()),
                   Qt::AlignHCenter | Qt::AlignTop, it.label);
    }
}

void NavigationBar::mousePressEvent(QMouseEvent *e)
{
    m_pressed = indexAt(e->position());
    update();
}

void NavigationBar::mouseReleaseEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    // Copied and cleared before the selection changes, so slots of currentChanged() find no press
    // pending.
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    // Releasing over another item, or outside the bar, cancels the click.
    if (i >= 0 && i == pressed)
        setCurrentIndex(i);
}

void NavigationBar::mouseMoveEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void NavigationBar::leaveEvent(QEvent *)
{
    // No move event reports the pointer leaving, so the hover is cleared here.
    m_hover = -1;
    update();
}

void NavigationBar::keyPressEvent(QKeyEvent *e)
{
    // The selection stops at the ends instead of wrapping. Other keys go to the base class.
    if (e->key() == Qt::Key_Left)
        setCurrentIndex(m_current - 1);
    else if (e->key() == Qt::Key_Right)
        setCurrentIndex(m_current + 1);
    else
        QWidget::keyPressEvent(e);
}

} // namespace kavlo
