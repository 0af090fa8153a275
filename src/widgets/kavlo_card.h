#pragma once

#include <QGradient>
#include <QMargins>
#include <QPen>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kavlo {

// The base surface: a white (or gradient) rounded card with two soft shadows painted beneath it.
// With a tap handler the whole card reacts, its press and hover overlays clipped to the shape.
class KavloCard : public QWidget {
    Q_OBJECT
public:
    explicit KavloCard(QWidget *content = nullptr, const QMargins &inset = {}, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    void setInset(const QMargins &inset);
    void setRadius(double radius);
    double radius() const { return m_radius; }
    // A linear gradient in the card's bounding box (0..1 on both axes) in place of white.
    void setGradient(const std::optional<QLinearGradient> &gradient);
    bool hasGradient() const { return m_gradient.has_value(); }
    void setBorder(const std::optional<QPen> &border);
    bool hasBorder() const { return m_border.has_value(); }
    // Off: content that reaches into the corners rounds them itself, and is not cut by a mask
    // (a masked widget paints its whole inside through a clip of many rectangles).
    void setClipsContent(bool clips);
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return bool(m_onTap); }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    // Painted over the fill and under the content; the highlighted key-figure tile adds its glow.
    virtual void paintBackdrop(QPainter &p, const QPainterPath &shape);

private:
    void clipContent();
    void tap();

    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    double m_radius = 20;
    std::optional<QLinearGradient> m_gradient;
    std::optional<QPen> m_border;
    std::function<void()> m_onTap;
    bool m_pressed = false;
    bool m_clipsContent = true;
};

} // namespace kavlo
