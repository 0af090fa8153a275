#pragma once

#include "widgets/kavlo_card.h"

namespace kavlo {

class TextLine;

// A titled card: the title in the medium title style, 16 below it the content.
class Panel : public KavloCard {
    Q_OBJECT
public:
    Panel(const QString &title, QWidget *content, int inset = 22, QWidget *parent = nullptr);
    TextLine *titleLine() const { return m_title; }

private:
    TextLine *m_title = nullptr;
};

} // namespace kavlo
