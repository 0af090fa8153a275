#include "widgets/kavlo_chip.h"

#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {
constexpr double padH = 14, padV = 6, minHeight = 38, dotSize = 10, gap = 8;

QFont labelFont()
{
    return kavloFont(family::text, 13, 600);
}
QFont countFont()
{
    return kavloFont(family::text, 11, 700);
}
double countPillWidth(int count)
{
    return QFontMetricsF(countFont()).horizontalAdvance(QString::number(count)) + 14;
}
} // namespace

KavloChipColors kavloChipColors(bool selected, const QColor &selectedColor, const QColor &selectedTextColor)
{
    if (!selected)
        return {Qt::white, QColor(KavloColors::outline), QColor(KavloColors::muted),
                QColor(KavloColors::greyFill), QColor(KavloColors::slate)};
    QColor countFill = selectedTextColor;
    countFill.setAlphaF(0.16);
    return {selectedColor, selectedColor, selectedTextColor, countFill, selectedTextColor};
}

KavloChip::KavloChip(const QString &label, bool selected, std::function<void()> onTap, const Options &o,
                     QWidget *parent)
    : QAbstractButton(parent), m_selected(selected), m_options(o)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void KavloChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void KavloChip::setCount(std::optional<int> count)
{
    if (count == m_options.count)
        return;
    m_options.count = count;
    updateGeometry();
    update();
}

KavloChipColors KavloChip::colors() const
{
    return kavloChipColors(m_selected, m_options.selectedColor.value_or(QColor(KavloColors::ink)),
                           m_options.selectedTextColor.value_or(QColor(Qt::white)));
}

double KavloChip::fixedPart() const
{
    double w = 2 * padH;
    if (m_options.dot)
        w += dotSize + gap;
    if (m_options.count)
        w += gap + countPillWidth(*m_options.count);
    return w;
}

QSize KavloChip::sizeHint() const
{
    const double label = QFontMetricsF(labelFont()).horizontalAdvance(text());
    const double h = std::max(minHeight, 2 * padV + 13 * 1.3 * textScale());
    return QSize(int(std::ceil(fixedPart() + label)), int(std::ceil(h)));
}

QSize KavloChip::minimumSizeHint() const
{
    return QSize(int(std::ceil(fixedPart())) + 16, sizeHint().height());
}

QString KavloChip::shownLabel() const
{
    return QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, width() - fixedPart());
}

void KavloChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KavloChipColors c = colors();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, isEnabled() ? c.fill : QColor(KavloColors::greyFill));
    if (isEnabled() && (isDown() || underMouse()))
        p.fillPath(shape, m_selected ? QColor(255, 255, 255, isDown() ? 36 : 20)
                                     : QColor(14, 24, 56, isDown() ? 20 : 8));
    p.strokePath(shape, QPen(hasFocus() ? QColor(KavloColors::accent) : c.border, hasFocus() ? 2 : 1));

    const QColor label = isEnabled() ? c.label : QColor(KavloColors::faint);
    double x = padH;
    const double cy = height() / 2.0;
    if (m_options.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_options.dot);
        p.drawEllipse(QPointF(x + dotSize / 2, cy), dotSize / 2, dotSize / 2);
        x += dotSize + gap;
    }
    const double textRoom = width() - fixedPart();
    p.setFont(labelFont());
    p.setPen(label);
    const QString shown = shownLabel();
    p.drawText(QRectF(x, 0, textRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    x += QFontMetricsF(labelFont()).horizontalAdvance(shown);
    if (m_options.count) {
        x += gap;
        const QString n = QString::number(*m_options.count);
        const double w = countPillWidth(*m_options.count);
        const double h = 11 * 1.3 * textScale() + 4;
        const QRectF pill(x, cy - h / 2, w, h);
        QPainterPath pp;
        pp.addRoundedRect(pill, h / 2, h / 2);
        p.fillPath(pp, c.countFill);
        p.setFont(countFont());
        p.setPen(isEnabled() ? c.countText : QColor(KavloColors::faint));
        p.drawText(pill, Qt::AlignCenter, n);
    }
}

} // namespace kavlo
