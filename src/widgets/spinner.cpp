/*
 * Draws a three-quarter arc whose start angle moves on with each timer tick. The timer is created
 * idle; the show event starts it and the hide event stops it.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QTimer>

namespace kavlo {

Spinner::Spinner(int size, double stroke, QColor color, QWidget *parent)
    : QWidget(parent), m_size(size), m_stroke(stroke), m_color(color), m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 18 degrees every 40 ms makes a full turn in 20 ticks, or 800 ms.
        m_angle = (m_angle + 18) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the pen falls outside the arc's path, so a stroke of 2 needs an inset of 1.5 to stay
    // uncut.
    const double inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Angles are in sixteenths of a degree, and the negative start makes the arc turn clockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *)
{
    m_timer->start();
}
void Spinner::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

} // namespace kavlo
