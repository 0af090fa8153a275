/*
 * Lays out a wrapping message and, when a label is given, a flat button beside it, over a rounded
 * dark background the widget paints itself. A click runs the callback passed at construction and
 * then emits the signal. The shadow is handed to ShadowCaster as a function that describes the
 * current outline.
 */
#include "widgets/snack_bar.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

namespace kavlo {

SnackBar::SnackBar(const QString &message, const QString &actionLabel, std::function<void()> onAction,
                   QWidget *parent)
    : QWidget(parent), m_message(new QLabel(message))
{
    setProperty(ShadowCaster::surfaceProperty, true);
    auto *h = new QHBoxLayout(this);
    // With an action the right margin drops to 8, because the button brings 12 of its own padding.
    h->setContentsMargins(16, 6, actionLabel.isEmpty() ? 16 : 8, 6);
    h->setSpacing(8);
    m_message->setWordWrap(true);
    // Plain text keeps markup in a message from being interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(kavloFont(family::text, 14, 600));
    m_message->setStyleSheet(QStringLiteral("color: white; background: transparent; padding: 8px 0;"));
    h->addWidget(m_message, 1);
    if (!actionLabel.isEmpty()) {
        m_action = new QPushButton(actionLabel);
        m_action->setFont(kavloFont(family::text, 14, 600));
        m_action->setCursor(Qt::PointingHandCursor);
        m_action->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; color: #9DB4FF; border: none; border-radius: 10px;"
            " padding: 0 12px; min-height: 36px; }"
            "QPushButton:hover { background: rgba(157, 180, 255, 30); }"
            "QPushButton:pressed { background: rgba(157, 180, 255, 50); }"));
        connect(m_action, &QPushButton::clicked, this, [this, onAction] {
            // The callback may delete this bar. The guarded pointer turns null then, and the
            // signal is skipped instead of being emitted from a dead object.
            const QPointer<SnackBar> self(this);
            if (onAction)
                onAction();
            if (self)
                emit actionTriggered();
        });
        h->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(48);
    ShadowCaster::attach(this, [this] {
        // rect() is read when the function runs, so the shape follows a resize. The radius 14
        // matches the one in paintEvent.
        return ShadowCaster::Shape{
            QRectF(rect()), 14, {BoxShadow{QColor::fromRgba(0x330A1440), QPointF(0, 6), 18}}};
    });
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, QColor(KavloColors::ink));
}

} // namespace kavlo
