/*
 * Lays out a title and subtitle on the left, a bell card and a push button on the right, and turns
 * clicks on those two into the header's signals. An alert count goes from the header to the bell,
 * which stores it, rewrites its tooltip and asks its children to repaint; the badge keeps no
 * number of its own and reads the bell's while painting. The bell's size, the badge's pill and the
 * gap before the button all depend on kBadgeOut and kRing, so changing either moves them together.
 */
#include "features/shell/page_header.h"

#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/tokens.h"
#include "widgets/kavlo_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace kavlo {

namespace {
constexpr int kBadgeOut = 6; // the badge stands this far out over the card's top and right edges
constexpr int kRing = 3;
} // namespace

// Painted over the card, which is a child of the bell and would cover the bell's own paint.
class BellBadge : public QWidget {
public:
    explicit BellBadge(Bell *bell) : QWidget(bell), m_bell(bell)
    {
        // The overlay covers the card as well, and would otherwise take the clicks meant for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(bell->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Bell *m_bell;
};

Bell::Bell(QWidget *parent) : QWidget(parent)
{
    auto *icon = new QLabel;
    icon->setPixmap(
        kavloIcon(QStringLiteral("notifications"), QColor(KavloColors::muted), 22).pixmap(22, 22));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card = new KavloCard(icon, {}, this);
    m_card->setRadius(13);
    m_card->setBorder(QPen(QColor(KavloColors::divider), 1));
    m_card->setOnTap([this] { emit tapped(); });
    // The card starts 9 px down so that the badge's overhang (6) and ring (3) fit above it inside
    // the bell.
    m_card->setGeometry(0, kBadgeOut + kRing, 44, 44);
    // Must come before the badge is made: BellBadge copies the bell's rect once, in its
    // constructor. The side is 44 + 6 + 3 = 53 px.
    setFixedSize(44 + kBadgeOut + kRing, 44 + kBadgeOut + kRing);
    (new BellBadge(this))->raise();
    setCount(0);
}

QSize Bell::sizeHint() const
{
    return size();
}

void Bell::setCount(qint64 count)
{
    m_count = count;
    const QString tip = count < 1 ? QStringLiteral("Sinjalizime")
                                  : QStringLiteral("Sinjalizime (") + QString::number(count) + ')';
    m_card->setToolTip(tip);
    m_card->setAccessibleName(tip);
    // No pointer to the badge is kept, so it is reached as one of the direct children; the card is
    // repainted along with it.
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->update();
}

// Left empty because the card and the badge, both children, draw all that shows.
void Bell::paintEvent(QPaintEvent *) {}

void BellBadge::paintEvent(QPaintEvent *)
{
    const qint64 count = m_bell->count();
    if (count < 1)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = kavloFont(family::text, 11, 700);
    const QString n = QString::number(count);
    // Never narrower than the pill's height of 22, where it becomes a circle; a text 18 px wide
    // gives 18 + 14 = 32.
    const double w = std::max(22.0, QFontMetricsF(f).horizontalAdvance(n) + 14);
    // Right edge of the pill stands kBadgeOut beyond the card's right edge (44).
    const QRectF pill(44 + kBadgeOut - w, kRing, w, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(KavloColors::page));
    // Drawn before the pill, this page-coloured ring separates it from the card. The pill ends at
    // x 50, so the ring ends at 53, just at the bell's edge.
    p.drawRoundedRect(pill.adjusted(-kRing, -kRing, kRing, kRing), 11 + kRing, 11 + kRing);
    p.setBrush(QColor(KavloColors::badge));
    p.drawRoundedRect(pill, 11, 11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, n);
}

// One line of text cut with an ellipsis at the width it gets.
class PageHeader::Line : public QWidget {
public:
    Line(const QFont &font, const QColor &color) : m_font(font), m_color(color)
    {
        // With the width ignored, a long text cannot widen the header; it is cut to whatever the
        // layout gives.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(int(QFontMetricsF(font).height() + 2));
    }
    void setText(const QString &text)
    {
        m_text = text;
        setAccessibleName(text);
        // Keeps the full text within reach when paintEvent cuts it.
        setToolTip(text);
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QFont m_font;
    QColor m_color;
    QString m_text;
};

PageHeader::PageHeader(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(36, 30, 36, 22);
    row->setSpacing(0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    const TextStyle headline = textStyle(TextRole::HeadlineMedium);
    m_title = new Line(headline.font(), headline.color);
    m_subtitle = new Line(kavloFont(family::text, 15), QColor(KavloColors::muted));
    // The stretch pushes both lines down, level with the bottom-aligned bell and button.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addSpacing(16);
    m_bell = new Bell(this);
    row->addWidget(m_bell, 0, Qt::AlignBottom);
    // The bell already reaches 9 px past its card, so a visible gap of 10 px needs just 10 - 6 - 3
    // = 1 more. The 1 after the colon applies if larger constants use up the gap.
    row->addSpacing(10 - kBadgeOut - kRing > 0 ? 10 - kBadgeOut - kRing : 1);
    // The style puts 4 px between icon and text; the plus carries the other 4 itself.
    QPixmap plus(QSize(22, 18) * 2);
    // The 44 x 36 pixels now count as 22 x 18 units, so the painter below uses logical sizes and
    // the plus stays sharp on dense screens.
    plus.setDevicePixelRatio(2);
    plus.fill(Qt::transparent);
    {
        // The braces end the painter before the pixmap is handed to the icon.
        QPainter p(&plus);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, QRectF(0, 0, 18, 18), QStringLiteral("add"), Qt::white, 18);
    }
    m_newRental = new QPushButton(QIcon(plus), QStringLiteral("Qira e re"), this);
    m_newRental->setIconSize({22, 18});
    m_newRental->setCursor(Qt::PointingHandCursor);
    KavloButtons::cta(m_newRental);
    row->addWidget(m_newRental, 0, Qt::AlignBottom);
    connect(m_bell, &Bell::tapped, this, &PageHeader::bellRequested);
    connect(m_newRental, &QPushButton::clicked, this, &PageHeader::newRentalRequested);
}

void PageHeader::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void PageHeader::setAlertCount(qint64 count)
{
    m_bell->setCount(count);
}
QString PageHeader::title() const
{
    return m_title->text();
}
QString PageHeader::subtitle() const
{
    return m_subtitle->text();
}

} // namespace kavlo
