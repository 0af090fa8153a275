#include "widgets/kpi_tile.h"

#include "widgets/icon_tile.h"
#include "widgets/text_line.h"
#include "widgets/wrapped_text_line.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kavlo {

namespace {

// A cut figure is a wrong figure: the value shrinks to its tile's width, down to 60 % of its
// size, and only below that floor ends in an ellipsis.
class FigureFit : public QObject {
public:
    FigureFit(TextLine *line, TextStyle style) : QObject(line), m_line(line), m_style(std::move(style))
    {
        line->setOverflow(TextLine::Overflow::ScaleDown);
        line->installEventFilter(this);
    }

private:
    void fit()
    {
        const QFont base = m_style.font();
        const QFont fitted = TextLine::scaledToFit(base, m_line->text(), m_line->width());
        const bool floored = fitted.pointSizeF() < base.pointSizeF() * floorShare;
        if (floored == m_floored)
            return;
        m_floored = floored;
        TextStyle style = m_style;
        if (floored) {
            style.size *= floorShare;
            style.letterSpacing *= floorShare;
            // The same line height as the full size: the tile does not jump.
            style.lineHeight /= floorShare;
        }
        m_line->setStyle(style);
        m_line->setOverflow(floored ? TextLine::Overflow::Ellipsis : TextLine::Overflow::ScaleDown);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    static constexpr double floorShare = 0.6;
    TextLine *m_line;
    TextStyle m_style;
    bool m_floored = false;
};

} // namespace

KpiTile::KpiTile(const QString &label, const QString &value, QWidget *parent)
    : KpiTile(label, value, Options{}, parent)
{
}

KpiTile::KpiTile(const QString &label, const QString &value, const Options &o, QWidget *parent)
    : KavloCard(nullptr, {}, parent), m_options(o)
{
    const int inset = o.dense ? 14 : 20;
    const double figure = o.dense ? 22 : 30;
    const double labelSize = o.dense ? 12.5 : 13;
    setInset(QMargins(inset, inset, inset, inset));
    setRadius(20);

    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    if (!o.icon.isEmpty() && !o.dense) {
        if (o.highlight)
            m_iconTile =
                new IconTile(o.icon, o.tone, 40, 13, QColor(Qt::white), QColor::fromRgba(0x2EFFFFFF));
        else
            m_iconTile = new IconTile(o.icon, o.tone, 40, 13);
        v->addWidget(m_iconTile, 0, Qt::AlignLeft);
        v->addSpacing(12);
    }
    TextStyle ls{family::text, labelSize,
                 600,          0,
                 1.25,         o.highlight ? QColor::fromRgba(0xC7FFFFFF) : QColor(KavloColors::muted)};
    // A long label ("Dokumente afër skadimit") takes a second line rather than its ellipsis.
    m_label = new WrappedTextLine(label, ls, 2);
    v->addWidget(m_label);
    v->addSpacing(2);
    TextStyle vs{family::figure, figure, 700,
                 -0.03 * figure, 1.15,   o.highlight ? QColor(Qt::white) : QColor(KavloColors::ink)};
    m_value = new TextLine(value, vs);
    new FigureFit(m_value, vs);
    v->addWidget(m_value);
    v->addStretch(1);
    setContent(column);

    if (o.highlight) {
        QLinearGradient g(0, 0, 1, 1);
        g.setColorAt(0, QColor::fromRgba(0xFF2F58E6));
        g.setColorAt(1, QColor::fromRgba(0xFF16318F));
        setGradient(g);
    }
    if (o.onTap)
        setOnTap(o.onTap);
}

void KpiTile::setValue(const QString &value)
{
    m_value->setText(value);
    // The figure fits itself on a resize; a new value fits at the same width.
    QResizeEvent same(m_value->size(), m_value->size());
    QCoreApplication::sendEvent(m_value, &same);
}

void KpiTile::setTone(KavloTone tone)
{
    m_options.tone = tone;
    if (m_iconTile)
        m_iconTile->setTone(tone);
}

void KpiTile::paintBackdrop(QPainter &p, const QPainterPath &shape)
{
    if (!m_options.highlight)
        return;
    // The glow sits on the top-right corner and reaches 1.1 of the card's shorter side.
    const QRectF r = shape.boundingRect();
    QRadialGradient glow(r.topRight(), 1.1 * qMin(r.width(), r.height()));
    glow.setColorAt(0, QColor::fromRgba(0x8C8CA8FF));
    glow.setColorAt(1, QColor::fromRgba(0x008CA8FF));
    p.fillPath(shape, glow);
}

} // namespace kavlo
