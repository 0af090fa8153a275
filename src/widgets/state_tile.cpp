/*
 * Maps a state word to four colours once, at construction, and builds a tile from them. The layout
 * holds a header row, with a spacer and the label, above the value. The text lines draw
 * themselves, while paintEvent fills the rounded box and puts the dot where the layout placed the
 * spacer.
 */
#include "widgets/state_tile.h"

#include "theme/tokens.h"
#include "widgets/text_line.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace kavlo {

StateTileColors stateTileColors(const QString &state)
{
    const QColor amber(KavloColors::warning), red(KavloColors::danger);
    if (state == QLatin1String("soon"))
        return {QColor(KavloColors::warningFill), amber, amber, amber};
    if (state == QLatin1String("expired"))
        return {QColor(KavloColors::dangerFill), red, red, red};
    if (state == QLatin1String("none"))
        return {QColor(KavloColors::softFill), QColor(KavloColors::outline), QColor(KavloColors::muted),
                QColor(KavloColors::muted)};
    // Unknown words land here too, so a misspelt state looks like a good one.
    return {QColor(KavloColors::softFill), QColor(KavloColors::success), QColor(KavloColors::muted),
            QColor(KavloColors::ink)};
}


StateTile::StateTile(const QString &label, const QString &value, const QString &state, const QString &tooltip,
                     QWidget *parent)
    : QWidget(parent), m_colors(stateTileColors(state))
{
    setToolTip(tooltip);
    setMinimumWidth(64);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 8, 8);
    v->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(6);
    // The dot is painted by the tile in this room: a grid of cards holds many tiles, and each
    // widget of them costs its polish when a card is built.
    m_dot = new QSpacerItem(dotSize, dotSize, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The layout takes ownership of the spacer; m_dot is kept just to read its geometry when
    // painting.
    head->addItem(m_dot);
    m_label = new TextLine(label.toUpper(), TextStyle{family::text, 11, 700, 0.4, 1.25, m_colors.label});
    head->addWidget(m_label, 1);
    v->addLayout(head);
    v->addSpacing(2);
    m_value = new TextLine(value, TextStyle{family::text, 12.5, 600, 0, 1.3, m_colors.value});
    // A value that is too wide shrinks rather than losing its end to an ellipsis; the label keeps
    // the default ellipsis.
    m_value->setOverflow(TextLine::Overflow::ScaleDown);
    v->addWidget(m_value);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StateTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(shape, m_colors.box);
    // The spacer gets the full height of the header row, so the dot is centred in it here. The
    // division is whole: a row 16 high puts the 7 pixel dot 4 below its top.
    const QRect room = m_dot->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(m_colors.dot);
    p.drawEllipse(QRectF(room.x(), room.y() + (room.height() - dotSize) / 2, dotSize, dotSize));
}

} // namespace kavlo
