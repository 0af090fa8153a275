/*
 * Frames a content widget as a rounded card with an optional title above it. An empty title leaves
 * out both the title line and the gap below it, and a null content leaves the card without a body.
 */
#include "widgets/detail_section.h"

#include "theme/shadow.h"
#include "theme/tokens.h"
#include "widgets/text_line.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavlo {

DetailSection::DetailSection(const QString &title, QWidget *content, QWidget *parent) : QWidget(parent)
{
    setProperty(ShadowCaster::surfaceProperty, true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);
    if (!title.isEmpty()) {
        m_title = new TextLine(title, textStyle(TextRole::TitleSmall));
        v->addWidget(m_title);
        v->addSpacing(10);
    }
    if (content)
        v->addWidget(content);
}

void DetailSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The outline is 1 wide and centred on the path, so the half-pixel inset keeps it inside the
    // widget; its outer edge has a radius of 16.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    p.fillPath(shape, QColor(KavloColors::softFill));
    p.strokePath(shape, QPen(QColor(KavloColors::divider), 1));
}

} // namespace kavlo
