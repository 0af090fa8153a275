/*
 * Draws a rounded surface around one content widget and turns it into a button when a tap handler
 * is set. paintEvent lays down fill, backdrop, border and focus ring in that order, and the
 * content, being a child widget, is painted above them. Hover and press changes go to refreshVeil,
 * which tints the content through a child widget made on first need. Changes of size, radius or
 * clipping go through clipContent, which decides whether the content needs a mask. A left release
 * inside the card, or Space, Return or Enter, ends in tap, which runs the handler before it emits
 * tapped.
 */
#include "widgets/kavlo_card.h"

#include "theme/fills.h"
#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace kavlo {

namespace {

// Paints the card's tint over everything in it; mouse events pass through to the card.
class CardVeil final : public QWidget {
public:
    explicit CardVeil(KavloCard *card) : QWidget(card), m_card(card)
    {
        setObjectName(QStringLiteral("cardVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A page's sheet with a bare background rule would fill the veil and hide the card.
        setStyleSheet(QStringLiteral("background: transparent;"));
    }
    QColor tint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        fillRoundedRect(p, rect(), m_card->radius(), tint);
    }

private:
    KavloCard *m_card;
};

// The search stops at direct children, so a card nested in the content keeps its own veil. The
// cast relies on no other direct child using this object name.
CardVeil *veilOf(KavloCard *card)
{
    return static_cast<CardVeil *>(
        card->findChild<QWidget *>(QStringLiteral("cardVeil"), Qt::FindDirectChildrenOnly));
}

// The hover and press tint lies over the content, so that tiles in it keep their contrast.
void refreshVeil(KavloCard *card, bool tappable, bool pressed, bool gradient)
{
    CardVeil *veil = veilOf(card);
    if (!tappable || !(pressed || card->underMouse())) {
        if (veil)
            veil->hide();
        return;
    }
    if (!veil)
        veil = new CardVeil(card);
    // White lightens a gradient and dark blue shades a white card. Alpha 20 of 255 is about 8 %,
    // 36 about 14 %.
    veil->tint = gradient ? QColor(255, 255, 255, pressed ? 36 : 20) : QColor(14, 24, 56, pressed ? 20 : 8);
    veil->setGeometry(card->rect());
    // Content added after the veil was made would be stacked above it, so the veil is raised at
    // each refresh.
    veil->raise();
    veil->show();
    veil->update();
}

} // namespace

KavloCard::KavloCard(QWidget *content, const QMargins &inset, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(inset);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    setProperty(ShadowCaster::surfaceProperty, true);
    ShadowCaster::attach(this, [this] {
        return ShadowCaster::Shape{QRectF(rect()),
                                   m_radius,
                                   {BoxShadow{QColor::fromRgba(0x0A0F1838), QPointF(0, 1), 2},
                                    BoxShadow{QColor::fromRgba(0x0F0F1838), QPointF(0, 6), 20}}};
    });
    if (content)
        setContent(content);
}

void KavloCard::setContent(QWidget *content)
{
    // Setting the same widget again must do nothing: the steps below would schedule it for
    // deletion and then add it back.
    if (m_content == content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // The card owns its content. Deletion waits for the event loop, as the call may come from
        // a handler inside the old content.
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void KavloCard::setInset(const QMargins &inset)
{
    m_layout->setContentsMargins(inset);
}

void KavloCard::setRadius(double radius)
{
    m_radius = radius;
    clipContent();
    update();
}

void KavloCard::setGradient(const std::optional<QLinearGradient> &gradient)
{
    m_gradient = gradient;
    if (m_gradient)
        m_gradient->setCoordinateMode(QGradient::ObjectMode);
    update();
}

void KavloCard::setBorder(const std::optional<QPen> &border)
{
    m_border = border;
    update();
}

void KavloCard::setClipsContent(bool clips)
{
    m_clipsContent = clips;
    clipContent();
}

void KavloCard::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void KavloCard::paintBackdrop(QPainter &, const QPainterPath &) {}

void KavloCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    if (m_gradient)
        p.fillPath(shape, *m_gradient);
    else
        fillRoundedRect(p, rect(), m_radius, Qt::white);
    paintBackdrop(p, shape);
    if (m_border) {
        const qreal w = m_border->widthF();
        QPainterPath edge;
        // A stroke is centred on its path, so the path moves in by half the pen: with width 2 and
        // radius 20 the edge is inset by 1 and its radius is 19.
        edge.addRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), m_radius - w / 2,
                            m_radius - w / 2);
        p.strokePath(edge, *m_border);
    }
    if (hasFocus() && m_onTap) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius - 1, m_radius - 1);
        p.strokePath(ring, QPen(QColor(KavloColors::accent), 2));
    }
}

void KavloCard::resizeEvent(QResizeEvent *)
{
    clipContent();
    if (CardVeil *veil = veilOf(this))
        veil->setGeometry(rect());
}

// Content that reaches into the corners is cut to the rounded shape.
void KavloCard::clipContent()
{
    if (!m_content)
        return;
    if (!m_clipsContent) {
        m_content->clearMask();
        return;
    }
    const QMargins m = m_layout->contentsMargins();
    // With every margin at least as large as the radius, the content cannot reach the rounded
    // corners, so the mask is spared.
    if (qMin(qMin(m.left(), m.right()), qMin(m.top(), m.bottom())) >= m_radius) {
        m_content->clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // A mask uses the content's own coordinates. With margins of 4 the card's shape starts at (-4,
    // -4) seen from the content.
    const QRegion region(shape.translated(-m.left(), -m.top()).toFillPolygon().toPolygon());
    m_content->setMask(region);
}

// The handler may close the page that holds the card.
void KavloCard::tap()
{
    const QPointer<KavloCard> self(this);
    // The handler may replace m_onTap or delete the card while it runs; the copy keeps the
    // function alive until it returns.
    const auto handler = m_onTap;
    handler();
    if (self)
        emit tapped();
}

void KavloCard::mousePressEvent(QMouseEvent *e)
{
    if (m_onTap && e->button() == Qt::LeftButton) {
        m_pressed = true;
        refreshVeil(this, bool(m_onTap), m_pressed, m_gradient.has_value());
        // Returning without the base call leaves the event accepted, so the release comes to this
        // card even when the pointer has left it.
        return;
    }
    QWidget::mousePressEvent(e);
}

void KavloCard::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_pressed && e->button() == Qt::LeftButton) {
        // The press state and the veil are settled before tap, because the card may no longer
        // exist afterwards.
        m_pressed = false;
        refreshVeil(this, bool(m_onTap), m_pressed, m_gradient.has_value());
        if (rect().contains(e->position().toPoint()))
            tap();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void KavloCard::keyPressEvent(QKeyEvent *e)
{
    if (m_onTap && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(e);
}

void KavloCard::enterEvent(QEnterEvent *e)
{
    refreshVeil(this, bool(m_onTap), m_pressed, m_gradient.has_value());
    QWidget::enterEvent(e);
}

void KavloCard::leaveEvent(QEvent *e)
{
    refreshVeil(this, bool(m_onTap), m_pressed, m_gradient.has_value());
    QWidget::leaveEvent(e);
}

} // namespace kavlo
