/*
 * Draws a small pill with text, or a plain dot when the text is empty. badgeRect() is the shared
 * measure: paintBadge() fills it and KavloBadge::sizeHint() takes its size from it, so the widget
 * and the free function agree.
 */
#include "widgets/kavlo_badge.h"

#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kavlo {

namespace {
QFont badgeFont()
{
    return kavloFont(family::text, 10, 700);
}
} // namespace

QRectF badgeRect(const QPointF &topRight, const QString &text)
{
    if (text.isEmpty())
        return QRectF(topRight.x() - 6, topRight.y(), 6, 6);
    // A text scale below 1 does not shrink the badge under 16.
    const double h = std::ceil(16 * std::max(1.0, textScale()));
    // Never narrower than high: at height 16, text 5 wide gives a circle of 16, and text 20 wide a
    // pill of 28.
    const double w = std::max(h, QFontMetricsF(badgeFont()).horizontalAdvance(text) + 8);
    return QRectF(topRight.x() - w, topRight.y(), w, h);
}

void paintBadge(QPainter &p, const QPointF &topRight, const QString &text)
{
    const QRectF r = badgeRect(topRight, text);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(KavloColors::badge));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (!text.isEmpty()) {
        p.setFont(badgeFont());
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
    }
    p.restore();
}

KavloBadge::KavloBadge(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KavloBadge::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QSize KavloBadge::sizeHint() const
{
    // The rectangle extends left of the anchor, so only its size is used here.
    const QRectF r = badgeRect(QPointF(0, 0), m_text);
    return QSize(int(std::ceil(r.width())), int(std::ceil(r.height())));
}

void KavloBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBadge(p, QPointF(width(), 0), m_text);
}

} // namespace kavlo
