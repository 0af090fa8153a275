#include "features/auth/auth_scaffold.h"

#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/brand_lockup.h"
#include "widgets/kavlo_card.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kavlo {

namespace {

// Flutter-style alignment (-1..1 on each axis) to a point of rect.
QPointF at(const QRectF &r, double x, double y)
{
    return QPointF(r.center().x() + x * r.width() / 2, r.center().y() + y * r.height() / 2);
}

// A wrapped label whose height is asked at the width it will really have: a layout asks
// at the width it offers, which may be beyond the label's maximum, and gets too few lines.
class CappedLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }
};

class CappedRow : public QWidget {
public:
    int heightForWidth(int width) const override { return QWidget::heightForWidth(std::min(width, maximumWidth())); }
};

QLabel *heroText(const QString &text, const QFont &font, const QColor &color, int maxWidth)
{
    auto *l = new CappedLabel(text);
    l->setWordWrap(true);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    l->setMaximumWidth(maxWidth);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

QWidget *featureLine(const QString &text)
{
    auto *row = new CappedRow;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto *dot = new QLabel;
    dot->setFixedSize(22, 22);
    dot->setAlignment(Qt::AlignCenter);
    dot->setStyleSheet(QStringLiteral("background: rgba(255,255,255,41); border-radius: 11px;"));
    dot->setPixmap(kavloIcon(QStringLiteral("check"), Qt::white, 14, IconStyle::Filled).pixmap(14, 14));
    h->addWidget(dot);
    QLabel *label =
        heroText(text, kavloFont(family::text, 14, 600), QColor::fromRgba(0xEBFFFFFF), QWIDGETSIZE_MAX);
    h->addWidget(label, 1);
    row->setMaximumWidth(22 + 12 + 440);
    return row;
}

} // namespace

// The car at the panel's foot: scaled down (never up) to the room the text leaves it.
class HeroPicture : public QWidget {
public:
    explicit HeroPicture(const QPixmap &car, QWidget *parent) : QWidget(parent), m_car(car)
    {
        setObjectName(QStringLiteral("heroPicture"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The height it would like at its full size, margins included.
    int naturalHeight() const { return fitted(QSize(kMargin * 2 + 560, QWIDGETSIZE_MAX)).height() + kMargin; }
    QSize pictureSize() const { return fitted(size()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QSize s = pictureSize();
        if (s.isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect((width() - s.width()) / 2, height() - kMargin - s.height(), s.width(), s.height()), m_car);
    }

private:
    static constexpr int kMargin = 24;
    QSize fitted(QSize box) const
    {
        const QSize room(std::min(box.width() - 2 * kMargin, 560), box.height() - kMargin);
        if (room.width() <= 0 || room.height() <= 0)
            return {};
        QSize s = m_car.size();
        if (s.width() > room.width() || s.height() > room.height())
            s.scale(room, Qt::KeepAspectRatio);
        return s;
    }
    QPixmap m_car;
};

HeroPanel::HeroPanel(QWidget *parent) : QWidget(parent)
{
    // No layout: the children are placed by hand so the panel never asks the window for a
    // minimum height; a short window scrolls the text instead.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 6px 2px 6px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,110); border-radius: 4px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("heroBody"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(52, 44, 52, 24);
    v->setSpacing(0);
    v->addWidget(new BrandLockup(300, false), 0, Qt::AlignLeft);
    v->addSpacing(36);
    QFont headline = kavloFont(family::figure, 44, 800, -1.4);
    v->addWidget(heroText(QStringLiteral("Kavlo juaj, gjithmonë nën kontroll."), headline, Qt::white, 480));
    v->addSpacing(18);
    v->addWidget(
        heroText(QStringLiteral("Kalendar, kontrata, dokumente dhe sinjalizime për çdo makinë, në një vend."),
                 kavloFont(family::text, 16), QColor::fromRgba(0xC7FFFFFF), 440));
    v->addSpacing(28);
    for (const char *f : {"Kalendari i kavlës me një pamje", "Kontrata PDF në shqip dhe anglisht",
                          "Sinjalizime për TPL, Kasko dhe servis"}) {
        v->addWidget(featureLine(QString::fromUtf8(f)));
        v->addSpacing(12);
    }
    v->addStretch(1);
    m_body = body;
    m_scroll->setWidget(body);
    // Through an image, not QPixmap's file loading: that keeps the picture in the pixmap
    // cache (megabytes) long after the sign-in page is gone.
    const QPixmap car = QPixmap::fromImage(QImage(QStringLiteral(":/assets/brand/hero_sclass.png")));
    if (!car.isNull())
        m_picture = new HeroPicture(car, this);
}

int HeroPanel::textHeight() const
{
    return m_body->layout()->totalHeightForWidth(width());
}

bool HeroPanel::showsPicture() const
{
    return m_picture && m_picture->isVisible() && !m_picture->pictureSize().isEmpty();
}

void HeroPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The text keeps the height it needs; the car takes what is left, shrinking to keep
    // the text whole, and gives way altogether when it would be a sliver.
    const int text = textHeight();
    const int left = height() - text;
    const bool picture = m_picture && left >= kMinPicture;
    // The bar only when the text is taller than the panel: as-needed would also show it
    // for the rounding of a text that just fits.
    m_scroll->setVerticalScrollBarPolicy(left >= 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    m_scroll->setGeometry(0, 0, width(), picture ? text : height());
    if (m_picture) {
        m_picture->setVisible(picture);
        if (picture)
            m_picture->setGeometry(0, text, width(), left);
    }
}

void HeroPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient base(at(r, -0.3, -1), at(r, 0.3, 1));
    base.setColorAt(0, QColor::fromRgba(0xFF1B3598));
    base.setColorAt(1, QColor::fromRgba(0xFF0A1440));
    p.fillRect(r, base);
    const double shortest = std::min(r.width(), r.height());
    QRadialGradient glow1(at(r, 0.6, -0.8), 0.9 * shortest / 2 * 2);
    glow1.setColorAt(0, QColor::fromRgba(0x8C789BFF));
    glow1.setColorAt(1, QColor::fromRgba(0x00789BFF));
    p.fillRect(r, glow1);
    QRadialGradient glow2(at(r, -1, 1), 0.8 * shortest);
    glow2.setColorAt(0, QColor::fromRgba(0x803C64F0));
    glow2.setColorAt(1, QColor::fromRgba(0x003C64F0));
    p.fillRect(r, glow2);
}

AuthScaffold::AuthScaffold(QWidget *content, int maxWidth, bool hero, QWidget *parent)
    : QWidget(parent), m_wantsHero(hero), m_maxWidth(maxWidth)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (hero) {
        m_hero = new HeroPanel;
        row->addWidget(m_hero, 11);
    }
    m_area = new QScrollArea;
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_area->viewport()->installEventFilter(this);
    row->addWidget(m_area, 9);

    auto *page = new QWidget;
    auto *pv = new QVBoxLayout(page);
    pv->setContentsMargins(24, 24, 24, 24);
    pv->addStretch(1);
    auto *column = new QWidget;
    m_column = column;
    column->installEventFilter(this);
    auto *cv = new QVBoxLayout(column);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(24);
    m_lockup = new BrandLockup(220, true);
    cv->addWidget(m_lockup, 0, Qt::AlignHCenter);
    m_card = new KavloCard(content);
    m_card->setRadius(26);
    cv->addWidget(m_card);
    pv->addWidget(column, 0, Qt::AlignHCenter);
    pv->addStretch(1);
    m_area->setWidget(page);
    relayout();
}

bool AuthScaffold::showsHero() const
{
    return m_hero && !m_hero->isHidden();
}

bool AuthScaffold::showsLockup() const
{
    return !m_lockup->isHidden();
}

void AuthScaffold::relayout()
{
    const bool wide = isWide(window()->width());
    const bool hero = wide && m_wantsHero;
    if (m_hero)
        m_hero->setVisible(hero);
    m_lockup->setVisible(!hero);
    m_card->setInset(wide ? QMargins(34, 34, 34, 34) : QMargins(24, 26, 24, 26));
    m_wide = wide;
    update();
}

bool AuthScaffold::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_area->viewport() && event->type() == QEvent::Resize) ||
        (watched == m_column && event->type() == QEvent::LayoutRequest))
        fitColumn();
    return QWidget::eventFilter(watched, event);
}

void AuthScaffold::fitColumn()
{
    // The card takes the width it may have and the height its wrapped texts need there; a
    // short window scrolls rather than squeezing the fields.
    const int width = std::clamp(m_area->viewport()->width() - 48, 0, m_maxWidth);
    m_column->setFixedWidth(width);
    m_column->setMinimumHeight(m_column->layout()->totalHeightForWidth(width));
}

void AuthScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFFF2F5FC));
    if (showsHero())
        return;
    const QRectF r = rect();
    QRadialGradient g(at(r, 0, -1.1), std::min(r.width(), r.height()) / 2 * 2);
    g.setColorAt(0, QColor::fromRgba(0xFFDDE5FB));
    g.setColorAt(1, QColor::fromRgba(0xFFF2F5FC));
    p.fillRect(r, g);
}

void AuthScaffold::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void AuthScaffold::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    relayout();
}

} // namespace kavlo
