/*
 * Sets text at a chosen line height by wrapping it in rich text, and keeps the plain string in a
 * property so it can be read back without markup.
 */
#include "features/auth/auth_text.h"

#include <QLabel>

namespace kavlo {

QLabel *paragraphLabel(const QString &text, double lineHeight)
{
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setProperty("plainText", text);
    // A lineHeight of 1.5 gives line-height:150%; escaping makes a "<" in the text show as a
    // character instead of starting a tag.
    label->setText(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
                       .arg(qRound(lineHeight * 100))
                       .arg(text.toHtmlEscaped()));
    return label;
}

QString paragraphText(const QLabel *label)
{
    return label->property("plainText").toString();
}

} // namespace kavlo
