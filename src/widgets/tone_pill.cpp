#include "widgets/tone_pill.h"

#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {
constexpr double padL = 9, padT = 4, padR = 10, padB = 4, dot = 7, gap = 6;

QFont pillFont()
{
    return kavloFont(family::text, 12, 700);
}
double lineHeight()
{
    return 12 * 1.3 * textScale();
}
} // namespace

TonePill::TonePill(const QString &label, KavloTone tone, QWidget *parent)
    : QWidget(parent), m_label(label), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void TonePill::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void TonePill::setTone(KavloTone tone)
{
    m_tone = tone;
    update();
}

QSize TonePill::sizeHint() const
{
    const double text = QFontMetricsF(pillFont()).horizontalAdvance(m_label);
    return QSize(int(std::ceil(padL + dot + gap + text + padR)), int(std::ceil(padT + lineHeight() + padB)));
}

QSize TonePill::minimumSizeHint() const
{
    return QSize(int(padL + dot + gap + padR) + 12, sizeHint().height());
}

QString TonePill::shownLabel() const
{
    const double room = width() - padL - dot - gap - padR;
    return QFontMetricsF(pillFont()).elidedText(m_label, Qt::ElideRight, room);
}

void TonePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, KavloToneColors::bg(m_tone));
    if (m_tone == KavloTone::ring) {
        QPainterPath ring;
        ring.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
        p.strokePath(ring, QPen(QColor(KavloColors::lightBlue), 1.5));
    }
    const QColor fg = KavloToneColors::fg(m_tone);
    p.setPen(Qt::NoPen);
    p.setBrush(fg);
    p.drawEllipse(QPointF(padL + dot / 2, r.center().y()), dot / 2, dot / 2);
    p.setFont(pillFont());
    p.setPen(fg);
    const QRectF text(padL + dot + gap, padT, r.width() - padL - dot - gap - padR, r.height() - padT - padB);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
}

} // namespace kavlo
