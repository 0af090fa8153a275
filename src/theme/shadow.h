#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>

class QImage;
class QPainter;
class QWidget;

namespace kavlo {

// A box shadow: colour, offset and blur radius, as the design gives them (no spread).
struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
};

// How far a shadow reaches past the box it belongs to.
QMarginsF shadowReach(const BoxShadow &s);
// Paints `s` for a rounded box `box` with corner radius `radius`.
void paintBoxShadow(QPainter &p, const QRectF &box, qreal radius, const BoxShadow &s);
// The whole shadow of a box of that size as one image, the box centred in it: what
// paintBoxShadow lays down, less the offset.
QImage boxShadowImage(const QSize &box, qreal radius, const BoxShadow &s);

// Paints a widget's shadows on its parent, beneath the widget, so that they spill past its
// edges the way a raised surface's do, without a QGraphicsEffect per widget.
class ShadowCaster : public QObject {
    Q_OBJECT
public:
    struct Shape {
        QRectF box; // in the widget's coordinates
        qreal radius = 0;
        QList<BoxShadow> shadows;
    };
    using ShapeFn = std::function<Shape()>;

    static ShadowCaster *attach(QWidget *widget, ShapeFn shape);
    ~ShadowCaster() override;
    // Widgets that paint their own opaque background set this property to true, so that the
    // shadows of the widgets inside them are painted on them.
    static constexpr const char *surfaceProperty = "kavloSurface";
    static QWidget *surfaceBelow(QWidget *w);
    QWidget *widget() const;
    Shape shape() const { return m_shape(); }
    // Call when the shape changed (state, size): repaints the parent around the widget.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ShadowCaster(QWidget *widget, ShapeFn shape);
    void hookParent();
    QRect reachInParent() const;

    ShapeFn m_shape;
    QPointer<QWidget> m_parent;
    QRect m_lastReach;
};

} // namespace kavlo
