/*
 * Adds a button to a text field that switches between hidden and readable input. Clicks and
 * outside callers both use setRevealed(), which keeps flag, echo mode and icon in step.
 */
#include "widgets/password_field.h"

#include "theme/icons.h"

#include <QLineEdit>
#include <QToolButton>

namespace kavlo {

PasswordField::PasswordField(const QString &label, bool autofocus, QWidget *parent)
    : PasswordField(label, autofocus, new QToolButton, parent)
{
}

// The button has to exist before the base class is built, as it is passed there as the suffix;
// delegating makes it available to both base and member.
PasswordField::PasswordField(const QString &label, bool autofocus, QToolButton *reveal, QWidget *parent)
    : FField(label, {.suffix = reveal, .autofocus = autofocus}, parent), m_reveal(reveal)
{
    m_reveal->setObjectName(QStringLiteral("revealButton"));
    m_reveal->setAutoRaise(true);
    m_reveal->setIconSize(QSize(20, 20));
    m_reveal->setCursor(Qt::PointingHandCursor);
    connect(m_reveal, &QToolButton::clicked, this, [this] { setRevealed(!m_revealed); });
    // Sets the first icon and hides the input from the start.
    setRevealed(false);
}

void PasswordField::setRevealed(bool revealed)
{
    m_revealed = revealed;
    lineEdit()->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_reveal->setIcon(kavloIcon(revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                QColor::fromRgba(0xFF4A5679), 20, IconStyle::Filled));
}

} // namespace kavlo
