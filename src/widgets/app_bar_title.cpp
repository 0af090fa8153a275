/*
 * Draws a one-line title whose first part gives way before its second when space is short.
 * setParts() stores both parts, and each paint asks shownText() for what fits the current width,
 * so the cut text is never stored. Measuring and drawing both use titleFont(), since a width
 * measured in another font would cut at the wrong place.
 */
#include "widgets/app_bar_title.h"

#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kavlo {

namespace {
const QString kJoin = QStringLiteral(" · ");

QFont titleFont()
{
    return kavloFont(family::heading, 18, 700, -0.3);
}
} // namespace

QString elideLeadFirst(const QFontMetricsF &fm, const QString &lead, const QString &join, const QString &rest,
                       double width)
{
    const QString full = lead + join + rest;
    if (fm.horizontalAdvance(full) <= width)
        return full;
    const QString tail = join + rest;
    // Room left for the lead once the tail has its full width: width 200 and a tail of 150 leave
    // 50. It goes negative when the tail alone is too wide, which also fails the test below.
    const double room = width - fm.horizontalAdvance(tail);
    if (room >= fm.horizontalAdvance(QStringLiteral("W…")))
        return fm.elidedText(lead, Qt::ElideRight, room) + tail;
    return fm.elidedText(full, Qt::ElideRight, width);
}

AppBarTitle::AppBarTitle(QWidget *parent) : QWidget(parent)
{
    setFont(titleFont());
    // The layout may give any width here, whatever sizeHint() says; the text is cut to suit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void AppBarTitle::setParts(const QString &lead, const QString &rest)
{
    m_lead = lead;
    m_rest = rest;
    // Assistive technology gets the full text even when the drawn one is cut.
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString AppBarTitle::text() const
{
    return m_lead + kJoin + m_rest;
}

QString AppBarTitle::shownText(int width) const
{
    return elideLeadFirst(QFontMetricsF(titleFont()), m_lead, kJoin, m_rest, width);
}

QSize AppBarTitle::sizeHint() const
{
    const QFontMetricsF fm(titleFont());
    return {int(std::ceil(fm.horizontalAdvance(text()))), int(std::ceil(fm.height()))};
}

QSize AppBarTitle::minimumSizeHint() const
{
    return {0, int(std::ceil(QFontMetricsF(titleFont()).height()))};
}

void AppBarTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(titleFont());
    p.setPen(QColor(KavloColors::ink));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace kavlo
