/*
 * Stacks an optional title and the content in one column and hands that to the card.
 */
#include "widgets/panel.h"

#include "widgets/text_line.h"

#include <QVBoxLayout>

namespace kavlo {

Panel::Panel(const QString &title, QWidget *content, int inset, QWidget *parent)
    : KavloCard(nullptr, QMargins(inset, inset, inset, inset), parent)
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // An empty title creates neither line nor gap, and titleLine() then returns null.
    if (!title.isEmpty()) {
        m_title = new TextLine(title, textStyle(TextRole::TitleMedium));
        v->addWidget(m_title);
        v->addSpacing(16);
    }
    if (content)
        v->addWidget(content);
    setRadius(20);
    // The base class was given null because the column did not exist yet.
    setContent(column);
}

} // namespace kavlo
