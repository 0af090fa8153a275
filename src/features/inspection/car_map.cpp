/*
 * Draws a top view of a car in fixed plane units and turns clicks on it into either the choice of
 * an existing mark or a request for a new one. Painting scales the painter once and a click is
 * divided by the same factor, so both speak the same coordinates whatever the widget's width. The
 * widget reads the caller's list by reference and reports clicks through two callbacks, so that
 * list must outlive it.
 */
#include "features/inspection/car_map.h"

#include "theme/tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {

const QColor kBody(0xFFF6F7FA);
const QColor kOutline(0xFF7A8494);
const QColor kGlass(0xFFD5DEF3);

void roundRect(QPainter &p, double l, double t, double r, double b, double radius, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(QPointF(l, t), QPointF(r, b)), radius, radius);
}

// A text whose box is centred on (x, y).
void centredText(QPainter &p, double x, double y, const QString &text, const QFont &font, const QColor &color)
{
    p.setFont(font);
    p.setPen(color);
    const QFontMetricsF m(font);
    const double w = m.horizontalAdvance(text);
    const double h = m.height();
    p.drawText(QRectF(x - w / 2, y - h / 2, w, h), Qt::AlignCenter, text);
}

QFont planeFont(int weight)
{
    // Sized in plane units: the painter's scale makes them screen pixels.
    QFont f = kavloFont(QString::fromLatin1(family::text), 11, weight, 0, false);
    f.setPixelSize(11);
    return f;
}

} // namespace

// Marks win over the plane's edges: a hit selects even where the edge test below would refuse the
// point.
CarMapTap carMapTap(const QList<DamageMark> &marks, double x, double y)
{
    // Backwards, because marks are painted in list order and the last one lies on top: where two
    // overlap, the visible one is chosen.
    for (int i = int(marks.size()) - 1; i >= 0; --i) {
        const double dx = marks[i].x - x, dy = marks[i].y - y;
        // Squared distance against 13 squared, 2 units past the drawn radius of 11. With a mark at
        // (100, 100), a tap at (105, 112) gives 25 + 144 = 169 and still selects it; (106, 112)
        // gives 180 and does not.
        if (dx * dx + dy * dy <= 169)
            return {CarMapTap::Kind::select, i, 0, 0};
    }
    // The edges count as inside: (20, 24) adds a mark, (19.9, 24) does nothing.
    if (x < 20 || x > 200 || y < 24 || y > 424)
        return {};
    return {CarMapTap::Kind::add, -1, x, y};
}

CarMap::CarMap(const QList<DamageMark> &marks, bool editable, std::optional<int> selected,
               std::function<void(double, double)> onAdd, std::function<void(int)> onSelect, double width,
               QWidget *parent)
    : QWidget(parent), m_marks(marks), m_editable(editable), m_selected(selected), m_onAdd(std::move(onAdd)),
      m_onSelect(std::move(onSelect)), m_width(width)
{
    // Needs m_width, which the initialiser list has set by now. A width of 160 gives 160 by 320
    // pixels.
    setFixedSize(sizeHint());
    if (editable)
        setCursor(Qt::PointingHandCursor);
}

QSize CarMap::sizeHint() const { return QSize(int(std::round(m_width)), int(std::round(2 * m_width))); }

// The order of calls is the stacking order: lamps, glass and roof are filled over the body, and
// the marks come last so that nothing hides them.
void CarMap::paintPlane(QPainter &p, const QList<DamageMark> &marks, std::optional<int> selected)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont caption = planeFont(400);
    centredText(p, 110, 12, QStringLiteral("para"), caption, QColor(0xFF757575));
    centredText(p, 110, 430, QStringLiteral("pas"), caption, QColor(0xFF757575));

    const QColor wheel(0xFF3B4250);
    roundRect(p, 30, 84, 44, 130, 5, wheel);
    roundRect(p, 176, 84, 190, 130, 5, wheel);
    roundRect(p, 30, 320, 44, 366, 5, wheel);
    roundRect(p, 176, 320, 190, 366, 5, wheel);

    QPainterPath body;
    body.moveTo(64, 34);
    body.quadTo(110, 20, 156, 34);
    body.lineTo(172, 110);
    body.lineTo(178, 300);
    body.lineTo(170, 402);
    body.quadTo(110, 424, 50, 402);
    body.lineTo(42, 300);
    body.lineTo(48, 110);
    body.closeSubpath();
    p.fillPath(body, kBody);
    p.strokePath(body, QPen(kOutline, 1.6));

    roundRect(p, 66, 34, 94, 41, 3, QColor(0xFFFFE08A));
    roundRect(p, 126, 34, 154, 41, 3, QColor(0xFFFFE08A));

    for (const QRectF &mirror : {QRectF(QPointF(24, 152), QPointF(44, 163)), QRectF(QPointF(176, 152), QPointF(196, 163))}) {
        QPainterPath m;
        m.addRoundedRect(mirror, 3, 3);
        p.fillPath(m, kBody);
        p.strokePath(m, QPen(kOutline, 1.6));
    }

    QPainterPath windscreen;
    windscreen.moveTo(66, 118);
    windscreen.quadTo(110, 100, 154, 118);
    windscreen.lineTo(162, 176);
    windscreen.lineTo(58, 176);
    windscreen.closeSubpath();
    p.fillPath(windscreen, kGlass);

    roundRect(p, 58, 180, 162, 312, 8, QColor(0xFFE9ECF4));

    QPainterPath rear;
    rear.moveTo(60, 318);
    rear.lineTo(160, 318);
    rear.lineTo(156, 372);
    rear.quadTo(110, 388, 64, 372);
    rear.closeSubpath();
    p.fillPath(rear, kGlass);

    const QFont number = planeFont(700);
    for (int i = 0; i < marks.size(); ++i) {
        const QPointF c(marks[i].x, marks[i].y);
        p.setPen(Qt::NoPen);
        p.setBrush(selected && *selected == i ? QColor(0xFF1E3FA8) : QColor(0xFFB42323));
        p.drawEllipse(c, 11, 11);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.5));
        // The 1.5 wide ring is centred on the circle's edge, so a mark reaches 11.75 units from
        // its centre.
        p.drawEllipse(c, 11, 11);
        centredText(p, c.x(), c.y(), QString::number(i + 1), number, Qt::white);
    }
}

void CarMap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.scale(scale(), scale());
    paintPlane(p, m_marks, m_selected);
}

void CarMap::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_editable || event->button() != Qt::LeftButton)
        return;
    // Undoes the scale of paintEvent(): at a scale of 0.5, a click at pixel (55, 60) becomes the
    // plane point (110, 120).
    const QPointF at = event->position() / scale();
    const CarMapTap tap = carMapTap(m_marks, at.x(), at.y());
    // The handlers rebuild the caller, which may delete this diagram: nothing after them.
    if (tap.kind == CarMapTap::Kind::select && m_onSelect)
        m_onSelect(tap.index);
    else if (tap.kind == CarMapTap::Kind::add && m_onAdd)
        m_onAdd(tap.x, tap.y);
}

} // namespace kavlo
