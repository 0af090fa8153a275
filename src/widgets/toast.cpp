/*
 * Puts a status icon and a wrapping message side by side on a rounded dark bar. The error flag,
 * fixed at construction, selects both the icon's name and its colour. Height depends on width,
 * since a narrower toast wraps into more lines.
 */
#include "widgets/toast.h"

#include "theme/icons.h"
#include "theme/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace kavlo {

Toast::Toast(const QString &message, bool error, QWidget *parent)
    : QWidget(parent), m_error(error), m_icon(new QLabel), m_message(new QLabel(message))
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(16, 14, 16, 14);
    h->setSpacing(10);
    // iconName() and iconColor() read m_error, which the initialiser list has already set.
    m_icon->setPixmap(kavloIcon(iconName(), iconColor(), 20).pixmap(20, 20));
    m_icon->setFixedSize(20, 20);
    h->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(kavloFont(family::text, 14, 600));
    m_message->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    h->addWidget(m_message, 1);
    setMinimumHeight(48);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QString Toast::message() const
{
    return m_message->text();
}

QString Toast::iconName() const
{
    return m_error ? QStringLiteral("error_outline") : QStringLiteral("check_circle_outline");
}

QColor Toast::iconColor() const
{
    return QColor::fromRgba(m_error ? 0xFFFF9A9A : 0xFF6FD38A);
}

int Toast::heightForWidth(int w) const
{
    // Takes off the side margins, the icon and the spacing set in the constructor: a width of 300
    // leaves 238 for the text. The floor of 1 keeps a very narrow toast from asking with a
    // negative width.
    const int text = m_message->heightForWidth(qMax(1, w - 16 - 16 - 20 - 10));
    return qMax(minimumHeight(), qMax(text, 20) + 28);
}

void Toast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, QColor(KavloColors::ink));
}

} // namespace kavlo
