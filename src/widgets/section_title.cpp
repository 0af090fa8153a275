/*
 * Places the heading's text line in a layout with fixed margins and keeps the string for `text()`.
 */
#include "widgets/section_title.h"

#include "theme/tokens.h"
#include "widgets/text_line.h"

#include <QVBoxLayout>

namespace kavlo {

SectionTitle::SectionTitle(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 18, 0, 8);
    v->addWidget(new TextLine(text, textStyle(TextRole::TitleSmall)));
}

} // namespace kavlo
