/*
 * Paints the navy column and its tiles by hand and keeps the tiles in step with the list of items.
 * A click on a tile selects nothing by itself: it only emits selectedRequested with the tile's
 * index, and the highlight moves when setSelected is called. setItems either refreshes the
 * existing tiles or rebuilds them, and after a rebuild takes the highlight from m_selected again.
 * Tiles sit in a scroll area between the logo and the footer, and its background is transparent so
 * that the painted gradient shows through.
 */
#include "features/shell/sidebar.h"

#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/brand_lockup.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavlo {

namespace {
constexpr int kTileHeight = 44;
constexpr double kTileRadius = 13;

// The width is the text plus 14, but never below the height of 22. A digit 7 wide would give 21
// and is raised to 22, which the corner radius of 11 turns into a circle; a text 20 wide gives a
// pill of 34.
QSizeF pillSize(const QFontMetricsF &fm, const QString &text)
{
    return {std::max(22.0, fm.horizontalAdvance(text) + 14), 22};
}
} // namespace

// Focus comes by Tab only, so a mouse click leaves no focus ring behind. The tile is not
// checkable, so a click cannot switch its state before the shell has agreed to the change.
NavTile::NavTile(const SidebarItem &item, QWidget *parent) : QAbstractButton(parent), m_item(item)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setCheckable(false);
    setAccessibleName(item.label);
    setText(item.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavTile::setItem(const SidebarItem &item)
{
    m_item = item;
    setText(item.label);
    setAccessibleName(item.label);
    update();
}

void NavTile::setSelected(bool selected)
{
    // KavloSidebar::setSelected calls this on every tile; the early return leaves a repaint only
    // to those whose state flips.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Assistive technology reads the state from the checked flag.
    setCheckable(true);
    setChecked(selected);
    setCheckable(false);
    update();
}

QSize NavTile::sizeHint() const
{
    return {200, kTileHeight};
}

void NavTile::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void NavTile::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

// The content is laid out from both ends: x moves right past the icon while right moves left past
// the pill and the tag, and the label gets what remains. In a tile 204 wide, x ends at 46 and
// right starts at 192; a pill of 22 moves right to 162, which leaves the label 116.
void NavTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is sharp and not cut
    // off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        p.setPen(QPen(QColor(255, 255, 255, 26), 1));
        p.setBrush(QColor::fromRgba(0x24FFFFFF));
        p.drawRoundedRect(box, kTileRadius, kTileRadius);
    } else if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0x12FFFFFF));
        p.drawRoundedRect(box, kTileRadius, kTileRadius);
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 120), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kTileRadius, kTileRadius);
    }
    const QColor fg = m_selected ? QColor(Qt::white) : QColor::fromRgba(0xB8FFFFFF);
    double x = 14;
    paintIcon(p, QRectF(x, (height() - 20) / 2.0, 20, 20), m_item.icon, fg, 20,
              m_selected ? IconStyle::Filled : IconStyle::Outlined);
    x += 20 + 12;
    double right = width() - 12;

    if (m_item.count > 0) {
        const QFont f = kavloFont(family::text, 11, 700);
        const QString n = QString::number(m_item.count);
        const QSizeF s = pillSize(QFontMetricsF(f), n);
        const QRectF pill(right - s.width(), (height() - s.height()) / 2.0, s.width(), s.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(KavloColors::badge));
        p.drawRoundedRect(pill, 11, 11);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, n);
        right = pill.left() - 8;
    }
    if (m_item.admin) {
        const QFont f = kavloFont(family::text, 10, 700, 0.6);
        const QString tag = QStringLiteral("ADMIN");
        const double w = QFontMetricsF(f).horizontalAdvance(tag) + 14;
        const QRectF pill(right - w, (height() - 20) / 2.0, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0x24FFFFFF));
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 204));
        p.drawText(pill, Qt::AlignCenter, tag);
        right = pill.left() - 8;
    }
    const QFont f = kavloFont(family::text, 14, 600);
    p.setFont(f);
    p.setPen(fg);
    // Pill and tag can use up the room in a very narrow tile; the clamp keeps the label's width
    // from going negative.
    const QRectF labelBox(x, 0, std::max(0.0, right - x), height());
    p.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(m_item.label, Qt::ElideRight, labelBox.width()));
}

KavloSidebar::KavloSidebar(QWidget *footer, QWidget *parent) : QWidget(parent)
{
    // Qt does not clear the background with this attribute set, so paintEvent has to cover the
    // whole rectangle; its navy fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 22, 14, 14);
    outer->setSpacing(0);

    auto *logo = new BrandLockup(176, false, QStringLiteral("Kavlo"), BrandLockup::defaultImage, this);
    outer->addWidget(logo, 0, Qt::AlignHCenter);
    outer->addSpacing(18);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *listHost = new QWidget;
    listHost->setAttribute(Qt::WA_TranslucentBackground);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    // The stretch stays the last entry and pushes the tiles to the top; setItems counts on it when
    // it inserts at count() - 1.
    m_list->addStretch(1);
    scroll->setWidget(listHost);
    outer->addWidget(scroll, 1);

    outer->addSpacing(12);
    // The footer may be null. Otherwise the layout makes it a child of the sidebar, which then
    // owns it.
    if (footer)
        outer->addWidget(footer);
    setSidebarWidth(232);
}

void KavloSidebar::setSidebarWidth(int width)
{
    setFixedWidth(width);
}

void KavloSidebar::setItems(const QList<SidebarItem> &items)
{
    // The shape is the number of items and the admin flag at each position, since these alone
    // decide which tiles and gaps exist. With the same shape only the contents change, so the
    // tiles keep their focus and hover state.
    bool sameShape = items.size() == m_tiles.size();
    for (qsizetype i = 0; sameShape && i < items.size(); ++i)
        sameShape = m_tiles[i]->item().admin == items[i].admin;
    if (sameShape) {
        for (qsizetype i = 0; i < items.size(); ++i)
            m_tiles[i]->setItem(items[i]);
        return;
    }
    // Deleted widgets leave the layout by themselves, so only the stretch remains. Pointers taken
    // earlier from tiles() are dangling after this.
    qDeleteAll(m_tiles);
    qDeleteAll(m_gaps);
    m_tiles.clear();
    m_gaps.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int at = m_list->count() - 1; // before the stretch
        if (items[i].admin) {
            auto *gap = new QWidget;
            // The layout puts its spacing on both sides of the gap: 4 + 6 + 4 leaves 14 pixels
            // between an admin tile and the one before it.
            gap->setFixedHeight(10 - m_list->spacing());
            m_list->insertWidget(at, gap);
            m_gaps.append(gap);
        }
        auto *tile = new NavTile(items[i]);
        const int index = int(i);
        connect(tile, &QAbstractButton::clicked, this, [this, index] { emit selectedRequested(index); });
        // The count is read again because a gap may just have moved the stretch.
        m_list->insertWidget(m_list->count() - 1, tile);
        m_tiles.append(tile);
    }
    // New tiles start unselected, so the remembered index is applied again.
    setSelected(m_selected);
}

// An index without a tile highlights none but is still remembered, and takes effect if a later
// rebuild creates that tile.
void KavloSidebar::setSelected(int index)
{
    m_selected = index;
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setSelected(i == index);
}

void KavloSidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient navy(0, 0, 0, height());
    navy.setColorAt(0, QColor(KavloColors::navyLight));
    navy.setColorAt(1, QColor(KavloColors::navyDark));
    p.fillRect(rect(), navy);
    // The glow scales with the longer side: at 232 by 800 the radius is 920, and the light has
    // faded out at 0.62 of it, about 570 pixels from the top left corner.
    const double radius = 1.15 * std::max(width(), height());
    QRadialGradient glow(QPointF(0, 0), radius);
    glow.setColorAt(0, QColor::fromRgba(0x616385FF));
    glow.setColorAt(0.62, QColor(99, 133, 255, 0));
    glow.setColorAt(1, QColor(99, 133, 255, 0));
    p.fillRect(rect(), glow);
}

} // namespace kavlo
