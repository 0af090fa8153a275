/*
 * Turns one car of the store into a card widget in two steps. carCardView first reads the store,
 * the car and the clock into a plain CarCardView, and CarCard::build then makes the widgets from
 * that view alone, from the picture band down to the buttons. Because the view can be compared,
 * refresh rebuilds the card only when something it shows has changed. The painted parts take their
 * texts in the constructor and keep no link to the store, so new data means new widgets. Costly
 * pictures and icons are cached and shared between cards, keyed by what they look like.
 */
#include "features/fleet/car_card.h"

#include "core/format.h"
#include "core/store.h"
#include "core/store_views.h"
#include "features/fleet/car_form.h"
#include "features/rentals/rental_form.h"
#include "models/doc_type.h"
#include "theme/fills.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/car_art.h"
#include "widgets/car_catalog.h"
#include "widgets/car_catalog_image.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/state_tile.h"
#include "widgets/text_line.h"

#include <QCache>
#include <QHash>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStaticText>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavlo {

// Words the distance to the next service from the sign of remaining: 1200 gives an "edhe" text
// with 1200, -350 gives a "kaluar" text with 350. Exactly 0 falls on the "kaluar" side. The state
// is passed through untouched and later picks the tile's colours.
CarCardView::Service serviceTileView(qint64 remaining, qint64 nextKm, const QString &state)
{
    CarCardView::Service s;
    s.value = remaining > 0 ? QStringLiteral("edhe ") + fmtNum(double(remaining)) + QStringLiteral(" km")
                            : QStringLiteral("kaluar ") + fmtNum(double(-remaining)) + QStringLiteral(" km");
    s.state = state;
    s.tooltip = QStringLiteral("Servisi i radhës në ") + fmtNum(double(nextKm)) + QStringLiteral(" km");
    return s;
}

// A car without a year shows the km alone, with no separator left over.
QString carKmLine(const Car &car)
{
    const QString km = fmtNum(double(car.km)) + QStringLiteral(" km");
    return car.year ? QString::number(*car.year) + QStringLiteral(" · ") + km : km;
}

// Collects all that the card shows, so that two views can be compared to see whether a card must
// change. The time comes in as a parameter, which makes the availability and every document tile
// speak of the same moment.
CarCardView carCardView(const StoreData &data, const Car &car, qint64 alertDays, const QDateTime &now)
{
    CarCardView v;
    v.car = car;
    v.availability = availability(data, car, now);
    v.kmLine = carKmLine(car);
    // An empty or absent property adds no feature, so the card shows no blank chip, and a car
    // without any of them has no feature row.
    if (!car.fuel.isEmpty())
        v.features.append({QStringLiteral("local_gas_station"), car.fuel, std::nullopt});
    if (!car.gear.isEmpty())
        v.features.append({QStringLiteral("settings"), car.gear, std::nullopt});
    if (car.seats)
        v.features.append({QStringLiteral("people"), QString::number(*car.seats) + QStringLiteral(" vende"), std::nullopt});
    // The colour carries no icon name, only a paint for the dot. Without a paint its chip has
    // neither mark and shows just the text.
    if (!car.color.isEmpty())
        v.features.append({QString(), car.color, paintFor(car.color)});
    // One tile per type, in the order of docTypes(). CarCard::build pairs the tiles with the types
    // by position, so nothing may be skipped here.
    for (const DocType &type : docTypes())
        v.docs.append(docTileView(car, type, alertDays, now));
    // Without service information the optional stays unset and build leaves the service tile out.
    if (const std::optional<ServiceInfo> s = carService(data, car))
        v.service = serviceTileView(s->remaining, s->nextKm, s->state);
    v.price = money(car.rate, currency(data));
    // Only maintenance disables the rent button. The availability worked out above is shown in the
    // pill but does not decide this.
    v.canRent = !car.inMaintenance();
    return v;
}

namespace {

// The navy picture band with its glow, the availability and the catalogue picture.
class CardHeader : public QWidget {
public:
    // Also given to the card by CarCard's constructor, so that the painted band and the card round
    // their corners alike.
    static constexpr int cornerRadius = 20;
    CardHeader(const CarCardView &view, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("carCardHeader"));
        setFixedHeight(172);
        m_pill = new TonePill(view.availability.label, view.availability.tone, this);
        m_pill->setObjectName(QStringLiteral("availability"));
        const CatalogMatch match = resolveCatalogCar(view.car.make, view.car.model);
        m_image = new CarCatalogImage(match.row.asset, view.car.label(), this);
        m_image->setObjectName(QStringLiteral("catalogImage"));
    }

protected:
    // Places the two children by hand, as the header has no layout. The pill keeps 14 px free on
    // both sides and the picture 12 px, up to a width of 290. The picture stands 6 px above the
    // bottom edge: in a header 172 high, one of 128 starts at 172 - 128 - 6 = 38.
    void resizeEvent(QResizeEvent *) override
    {
        const QSize pill = m_pill->sizeHint();
        m_pill->setGeometry(14, 14, qMin(pill.width(), width() - 28), pill.height());
        const int w = qMin(290, width() - 24);
        const int h = m_image->hasPicture() ? 128 : CarCatalogImage::missingHeight;
        m_image->setGeometry((width() - w) / 2, height() - h - 6, w, h);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, band(size(), devicePixelRatioF()));
    }

private:
    // The gradients cost per pixel; every card of a grid has the same size, so they share one.
    static QPixmap band(const QSize &size, qreal dpr)
    {
        // Each entry costs 1, so at most eight bands are held. Size and pixel ratio are the whole
        // key because the colours are fixed; a header of 320 by 172 on a double density screen has
        // the key "320x172@2".
        static QCache<QString, QPixmap> cache(8);
        const QString key = QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(dpr);
        // The cache owns the object behind this pointer and may delete it on a later insert, so a
        // copy is returned, which shares the pixels.
        if (const QPixmap *hit = cache.object(key))
            return *hit;
        // The pixmap is allocated in device pixels, and the ratio set on it lets the drawing below
        // keep to logical units.
        QPixmap pm(size * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixmap is copied into the cache and
            // returned.
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            // The band rounds the card's top corners itself: the card does not mask its content.
            QPainterPath shape;
            // The shape reaches one radius below the picture, so its lower corners fall outside
            // and the band ends square. At a height of 172 the shape is 192 high and its lower
            // curves begin just at 172.
            shape.addRoundedRect(QRectF(0, 0, size.width(), size.height() + cornerRadius), cornerRadius,
                                 cornerRadius);
            QLinearGradient band(0, 0, 0, size.height());
            band.setColorAt(0, QColor(KavloColors::navyLight));
            band.setColorAt(1, QColor(KavloColors::navyDark));
            p.fillPath(shape, band);
            // The glow sits near the top right corner and fades to nothing at 45 % of the width.
            // For a band 320 wide it is centred at x = 272 with a radius of 144.
            const QPointF corner(size.width() * 0.85, size.height() * 0.1);
            QRadialGradient glow(corner, size.width() * 0.45);
            glow.setColorAt(0, QColor(255, 255, 255, 46));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillPath(shape, glow);
        }
        // The cache takes ownership of the heap copy; the local pixmap is what the caller gets.
        cache.insert(key, new QPixmap(pm));
        return pm;
    }

    TonePill *m_pill;
    CarCatalogImage *m_image;
};

// The rate in the figure type, then " / ditë" in small muted type, on one baseline. Painted
// from laid-out text: a rich-text label lays out a document whenever a card is shown.
class PriceLine : public QWidget {
public:
    // Measures and lays out both texts once. Nothing changes them afterwards: a new price comes
    // with a new PriceLine when the card is rebuilt.
    PriceLine(const QString &price, const TextStyle &unit, QWidget *parent = nullptr)
        : QWidget(parent), m_priceFont(kavloFont(family::figure, 24, 700)), m_unitFont(unit.font())
    {
        const QString unitText = QStringLiteral(" / ditë");
        setAccessibleName(price + unitText);
        m_price.setText(price);
        m_unit.setText(unitText);
        for (QStaticText *t : {&m_price, &m_unit}) {
            // The default format guesses whether a text is markup; plain text makes every
            // character show as it is.
            t->setTextFormat(Qt::PlainText);
            t->setPerformanceHint(QStaticText::AggressiveCaching);
        }
        m_price.prepare(QTransform(), m_priceFont);
        m_unit.prepare(QTransform(), m_unitFont);
        const QFontMetricsF pm(m_priceFont), um(m_unitFont);
        // The unit is drawn right where the price ends, and the space it begins with makes the
        // gap.
        m_priceWidth = pm.horizontalAdvance(price);
        m_width = m_priceWidth + um.horizontalAdvance(unitText);
        // The tallest ascent plus the deepest descent gives a line that holds both fonts on one
        // baseline, even where they come from different ones.
        m_ascent = std::max(pm.ascent(), um.ascent());
        m_height = m_ascent + std::max(pm.descent(), um.descent());
        m_priceAscent = pm.ascent();
        m_unitAscent = um.ascent();
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return QSize(int(std::ceil(m_width)), int(std::ceil(m_height))); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The line is centred in the height and its baseline rounded to a whole pixel. Static text
        // is placed by its top edge, so each part goes its own ascent above the baseline. With a
        // height of 36, a line of 30 and an ascent of 24 the baseline is 3 + 24 = 27, and a unit
        // with ascent 12 is drawn at 15.
        const double baseline = std::round((height() - m_height) / 2 + m_ascent);
        p.setFont(m_priceFont);
        p.setPen(QColor(KavloColors::ink));
        p.drawStaticText(QPointF(0, baseline - m_priceAscent), m_price);
        p.setFont(m_unitFont);
        p.setPen(QColor(KavloColors::muted));
        p.drawStaticText(QPointF(m_priceWidth, baseline - m_unitAscent), m_unit);
    }

private:
    QFont m_priceFont, m_unitFont;
    QStaticText m_price, m_unit;
    double m_priceWidth = 0, m_width = 0, m_ascent = 0, m_height = 0, m_priceAscent = 0, m_unitAscent = 0;
};

// Icons drawn from the icon font cost more than the rest of a card: made once per name,
// colour and size. Kept for the process' life (no QPixmap outlives the application).
QIcon cachedIcon(const QString &name, const QColor &color, int px)
{
    static auto *icons = new QHash<QString, QIcon>;
    // The colour goes in with its alpha, so two colours that differ only in opacity get separate
    // icons.
    const QString key = name + QLatin1Char('/') + color.name(QColor::HexArgb) + QLatin1Char('/') + QString::number(px);
    auto it = icons->constFind(key);
    if (it == icons->cend())
        it = icons->insert(key, kavloIcon(name, color, px));
    return *it;
}

// The outlined square edit button: white, a thin border, 11 px corners, a pale fill on hover.
// Painted rather than styled: a style sheet of its own is parsed and matched for every card.
class EditButton : public QToolButton {
public:
    // The hover attribute makes Qt repaint the button when the pointer enters or leaves, which the
    // fill chosen in paintEvent depends on.
    explicit EditButton(QWidget *parent = nullptr) : QToolButton(parent) { setAttribute(Qt::WA_Hover); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool lit = underMouse() || isDown();
        // Every card has one, alike: kept as one picture per state.
        drawKept(p, rect(), QStringLiteral("carEditButton/%1/%2/%3").arg(lit).arg(isEnabled()).arg(icon().cacheKey()),
                 [&](QPainter &kp) {
                     kp.setRenderHint(QPainter::Antialiasing);
                     QPainterPath box;
                     // Moved in by half a pixel so that the 1 px border covers whole pixels inside
                     // the widget. The radius of 10.5 along the middle of the border makes 11 at
                     // its outer edge.
                     box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10.5, 10.5);
                     kp.fillPath(box, lit ? QColor(0xF3, 0xF5, 0xFB) : QColor(Qt::white));
                     kp.strokePath(box, QPen(QColor(0xD1, 0xD9, 0xEC), 1));
                     const QRect glyph(QPoint(0, 0), iconSize());
                     icon().paint(&kp, glyph.translated(rect().center() - glyph.center()), Qt::AlignCenter,
                                  isEnabled() ? QIcon::Normal : QIcon::Disabled);
                 });
    }
};

// "Qira e re": the gradient call to action with the key, 36 high with 11-px corners, its shadow
// on the card. Painted rather than given a style sheet of its own, which is parsed and
// matched for every card (and whose height the theme's 44-px buttons overrode).
class RentButton : public QAbstractButton {
public:
    static constexpr int buttonHeight = 36, padLeft = 14, padRight = 16, iconGap = 4;
    static constexpr double radius = 11;

    // The text is set before it is measured and laid out, since the width, the label and the
    // accessible name are all taken from text(). It stays fixed after that.
    explicit RentButton(const QIcon &icon, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_font(kavloFont(family::text, 14, 600))
    {
        setText(QStringLiteral("Qira e re"));
        setAccessibleName(text());
        setFont(m_font);
        setIcon(icon);
        // The size of the key picture made in CarCard::build: an 18 px glyph with 4 empty px at
        // its right.
        setIconSize(QSize(22, 18));
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QFontMetricsF fm(m_font);
        m_textWidth = fm.horizontalAdvance(text());
        m_textHeight = fm.ascent() + fm.descent();
        m_label.setText(text());
        m_label.setTextFormat(Qt::PlainText);
        m_label.prepare(QTransform(), m_font);
        // The shape is a callback rather than a value, so each call reads the size and the enabled
        // state of that moment.
        ShadowCaster::attach(this, [this] {
            return ShadowCaster::Shape{QRectF(rect()), radius, ctaLook(isEnabled()).shadows};
        });
    }
    QSize sizeHint() const override
    {
        // The parts from left to right add up to 14 + 22 + 4 + text + 16. A text 70.3 wide gives
        // 126.3, rounded up to 127 so that the label is not short of room.
        return QSize(int(std::ceil(padLeft + iconSize().width() + iconGap + m_textWidth + padRight)), buttonHeight);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintCtaBackground(p, this, radius);
        // Icon and label as one group in the middle, as a push button lays them out.
        const double group = iconSize().width() + iconGap + m_textWidth;
        // Centring shares the uneven paddings of 14 and 16 between the sides: at a width of 127
        // with a group of 96.3, the icon starts at 15.
        const double x = std::round((width() - group) / 2);
        const QRect glyph(int(x), (height() - iconSize().height()) / 2, iconSize().width(), iconSize().height());
        icon().paint(&p, glyph, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        p.setFont(m_font);
        p.setPen(ctaLook(isEnabled()).label);
        // QRect::right() is the last pixel inside the rectangle, hence the 1 added to reach its
        // outer edge before the gap.
        p.drawStaticText(QPointF(glyph.right() + 1 + iconGap, (height() - m_textHeight) / 2), m_label);
    }

private:
    QFont m_font;
    QStaticText m_label;
    double m_textWidth = 0, m_textHeight = 0;
};

// The label in the large title style at 19, cut with an ellipsis; below it the year and km in
// small muted type and the large plate, at the two ends of the line, 10 px lower. Painted as
// one widget: each widget of a card costs its polish.
class TitleBlock : public QWidget {
public:
    static constexpr int rowGap = 10, plateGap = 8;

    TitleBlock(const QString &label, const QString &kmLine, const QString &plate, const TextStyle &small,
               QWidget *parent = nullptr)
        : QWidget(parent), m_label(label), m_km(kmLine), m_plate(plate), m_titleStyle(textStyle(TextRole::TitleLarge)),
          m_smallStyle(small)
    {
        setObjectName(QStringLiteral("carTitle"));
        // The size must be changed before the font and the line height are taken from the style
        // below.
        m_titleStyle.size = 19;
        setAccessibleName(label + QStringLiteral(", ") + kmLine + QStringLiteral(", ") + plate);
        m_titleFont = m_titleStyle.font();
        m_smallFont = m_smallStyle.font();
        m_plateSize = PlateChip::sizeFor(plate, true);
        m_titleH = int(std::ceil(m_titleStyle.linePixels()));
        // The row is as high as the taller of the small text and the plate; paintEvent centres
        // both in it.
        m_rowH = std::max(int(std::ceil(m_smallStyle.linePixels())), m_plateSize.height());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const double title = keptText(m_label, m_titleFont).width;
        const double km = keptText(m_km, m_smallFont).width;
        // The spare pixel on each text keeps rounding from cutting it at the preferred width. With
        // a title of 180.2, a km line of 95.4 and a plate of 90, the title needs 182 and the row
        // 97 + 8 + 90 = 195, so 195 is asked for.
        const int w = std::max(int(std::ceil(title)) + 1, int(std::ceil(km)) + 1 + plateGap + m_plateSize.width());
        return QSize(w, m_titleH + rowGap + m_rowH);
    }
    QSize minimumSizeHint() const override
    {
        // Counts only the gap and the narrowest plate, as both texts may be cut. The height is the
        // same as in sizeHint, because no text wraps.
        return QSize(plateGap + PlateChip::minimumWidth(true), m_titleH + rowGap + m_rowH);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The plate keeps its width while it fits; the km line takes what is left.
        const int plateW = std::max(PlateChip::minimumWidth(true), std::min(m_plateSize.width(), width()));
        // A block 260 wide with a plate of 90 leaves 260 - 90 - 8 = 162 for the km line. The floor
        // of 0 keeps the width given to the elision from going negative.
        const int kmW = std::max(0, width() - plateW - plateGap);
        // The lines depend only on the width, as the texts and fonts are set once, so a repaint at
        // the same width reuses them.
        if (m_laidFor != width()) {
            m_laidFor = width();
            m_title = line(m_label, m_titleFont, width());
            m_kmLine = line(m_km, m_smallFont, kmW);
        }
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_titleFont);
        p.setPen(m_titleStyle.color);
        p.drawStaticText(QPointF(0, (m_titleH - m_title.height) / 2), m_title.text);
        const int rowTop = m_titleH + rowGap;
        p.setFont(m_smallFont);
        p.setPen(m_smallStyle.color);
        p.drawStaticText(QPointF(0, rowTop + (m_rowH - m_kmLine.height) / 2), m_kmLine.text);
        const QRect plate(width() - plateW, rowTop + (m_rowH - m_plateSize.height()) / 2, plateW, m_plateSize.height());
        PlateChip::paint(p, QRectF(plate), m_plate, true);
    }

private:
    struct Line {
        QStaticText text;
        double height = 0;
    };
    static Line line(const QString &text, const QFont &font, int width)
    {
        // A text that fits uses the layout from keptText. Only one that is too wide is cut and
        // laid out here, for this widget alone.
        const KeptText whole = keptText(text, font);
        if (whole.width <= width)
            return {whole.text, whole.height};
        const QFontMetricsF fm(font);
        Line l;
        l.text = QStaticText(fm.elidedText(text, Qt::ElideRight, width));
        l.text.setTextFormat(Qt::PlainText);
        l.text.prepare(QTransform(), font);
        l.height = fm.ascent() + fm.descent();
        return l;
    }

    QString m_label, m_km, m_plate;
    TextStyle m_titleStyle, m_smallStyle;
    QFont m_titleFont, m_smallFont;
    QSize m_plateSize;
    int m_titleH = 0, m_rowH = 0;
    // No widget has this width, so the first paint lays the lines out.
    int m_laidFor = -1;
    Line m_title, m_kmLine;
};

// The features of the car as chips in lines that wrap, 6 px apart: each a small rounded box on
// a pale background with its icon, or a dot in the car's colour, and its text in small
// semi-bold muted type. Painted as one widget: each widget of a card costs its polish.
class FeatureRow : public QWidget {
public:
    static constexpr int padLeft = 8, padRight = 10, padV = 4, gap = 5, iconPx = 14, dotPx = 10, spacing = 6;

    explicit FeatureRow(const QList<CarCardView::Feature> &features, QWidget *parent = nullptr)
        : QWidget(parent), m_style(textStyle(TextRole::LabelMedium))
    {
        setObjectName(QStringLiteral("features"));
        m_style.weight = 600;
        m_style.color = QColor(KavloColors::muted);
        m_font = m_style.font();
        const QFontMetricsF fm(m_font);
        m_textHeight = fm.ascent() + fm.descent();
        QStringList spoken;
        for (const CarCardView::Feature &f : features) {
            Chip c;
            c.feature = f;
            // A colour dot takes precedence over an icon, so a chip has at most one mark.
            if (!f.dot && !f.icon.isEmpty())
                c.icon = cachedIcon(f.icon, QColor(KavloColors::muted), iconPx);
            const int mark = f.dot ? dotPx : c.icon.isNull() ? 0 : iconPx;
            c.markWidth = mark;
            const KeptText text = keptText(f.text, m_font);
            // The gap counts only when there is a mark. An icon chip with a text 40.3 wide needs 8
            // + 10 + 14 + 5 + 40.3 = 77.3, rounded up to 78, plus a spare pixel: 79.
            c.size = QSize(int(std::ceil(padLeft + padRight + (mark ? mark + gap : 0) + text.width)) + 1,
                           2 * padV + std::max(int(std::ceil(m_style.linePixels())), mark));
            c.text = text.text;
            m_chips.append(c);
            spoken << f.text;
        }
        setAccessibleName(spoken.join(QStringLiteral(", ")));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same arrangement as painting but without collecting rectangles, so the height the
    // layout reserves matches what is drawn at that width.
    int heightForWidth(int width) const override { return arrange(width, nullptr); }
    // The size with all chips on one line. A narrower row gets its height from heightForWidth
    // instead.
    QSize sizeHint() const override
    {
        int w = 0, h = 0;
        for (const Chip &c : m_chips) {
            w += (w ? spacing : 0) + c.size.width();
            h = std::max(h, c.size.height());
        }
        return QSize(w, h);
    }
    QSize minimumSizeHint() const override
    {
        // The row can shrink to its widest chip, since chips wrap but do not shrink. Without chips
        // the size stays invalid, which Qt takes as no minimum.
        QSize s;
        for (const Chip &c : m_chips)
            s = s.expandedTo(c.size);
        return s;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QList<QRect> rects;
        arrange(width(), &rects);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        for (qsizetype i = 0; i < m_chips.size(); ++i) {
            const Chip &c = m_chips[i];
            const QRect r = rects[i];
            // Relative to the chip, because the kept picture has its origin at the chip's corner
            // and not at the widget's.
            const double cy = r.height() / 2.0;
            // The box with its icon or colour dot is the same in many cards: kept as one picture.
            const QString key = QStringLiteral("featureChip/") +
                                (c.feature.dot ? QStringLiteral("dot/") + QString::number(c.feature.dot->rgba())
                                               : QStringLiteral("icon/") + c.feature.icon);
            drawKept(p, r, key, [&](QPainter &kp) {
                kp.setRenderHint(QPainter::Antialiasing);
                fillRoundedRect(kp, QRect(QPoint(0, 0), r.size()), 8, QColor(0xF0, 0xF3, 0xFB));
                if (c.feature.dot) {
                    // The circle is 9 px across and half a pixel in, so that with its 1 px outline
                    // it fills the 10 px kept for the dot.
                    const QRectF dot(padLeft + 0.5, cy - dotPx / 2.0 + 0.5, dotPx - 1, dotPx - 1);
                    kp.setPen(QPen(QColor(14, 24, 56, 40), 1));
                    kp.setBrush(*c.feature.dot);
                    kp.drawEllipse(dot);
                } else if (!c.icon.isNull()) {
                    c.icon.paint(&kp, QRect(padLeft, int(std::round(cy - iconPx / 2.0)), iconPx, iconPx));
                }
            });
            const double x = r.left() + padLeft + (c.markWidth ? c.markWidth + gap : 0);
            p.setFont(m_font);
            p.setPen(m_style.color);
            // The clip belongs to this chip alone; without the restore the next chips would be cut
            // by it.
            p.save();
            // From the text's start to the right padding, plus the spare pixel of the chip's
            // width. For the 79 px chip at the left edge the text starts at 27 and gets 79 - 10 -
            // 27 + 1 = 43 px.
            p.setClipRect(QRectF(x, r.top(), std::max(0.0, r.right() + 1 - padRight - x + 1), r.height()));
            p.drawStaticText(QPointF(x, r.top() + (r.height() - m_textHeight) / 2), c.text);
            p.restore();
        }
    }

private:
    struct Chip {
        CarCardView::Feature feature;
        QIcon icon;
        int markWidth = 0;
        QSize size;
        QStaticText text;
    };
    // Left to right, wrapping, each line's chips centred on it; the height taken.
    int arrange(int width, QList<QRect> *out) const
    {
        int x = 0, y = 0, lineHeight = 0;
        qsizetype lineStart = 0;
        // Places the chips of a finished line. This waits until the line is complete because
        // centring a chip needs the height of the tallest one. The rectangles are appended in chip
        // order, which lets paintEvent use one index for both lists.
        const auto place = [&](qsizetype end) {
            int lx = 0;
            for (qsizetype i = lineStart; i < end; ++i) {
                const QSize s = m_chips[i].size;
                if (out)
                    out->append(QRect(QPoint(lx, y + (lineHeight - s.height()) / 2), s));
                lx += s.width() + spacing;
            }
        };
        for (qsizetype i = 0; i < m_chips.size(); ++i) {
            const QSize s = m_chips[i].size;
            // Here x is where the next chip would start, spacing included. In a width of 200,
            // chips of 79 and 90 bring x to 181, so one of 60 would end at 241 and wraps. The
            // first chip of a line stays even when it is too wide; otherwise an empty line would
            // be made before it.
            if (i > lineStart && x + s.width() > width) {
                place(i);
                y += lineHeight + spacing;
                x = 0;
                lineHeight = 0;
                lineStart = i;
            }
            x += s.width() + spacing;
            lineHeight = std::max(lineHeight, s.height());
        }
        // The last line has no chip after it to trigger its placing. With no chips at all this
        // does nothing and the height is 0.
        place(m_chips.size());
        return y + lineHeight;
    }

    TextStyle m_style;
    QFont m_font;
    double m_textHeight = 0;
    QList<Chip> m_chips;
};


// The documents and the service as tiles in rows of three equal cells, each tile a dot and its
// label in capitals with the value below, as StateTile draws them. Painted as one widget with
// the tooltips found by position: a card holds six tiles, and each widget of them costs its polish.
class DocGrid : public QWidget {
public:
    static constexpr int columns = 3, gap = 6, padL = 10, padR = 8, padV = 8, dotSize = 7, dotGap = 6,
                         minTile = 64;
    struct Tile {
        QString label, value, tooltip;
        StateTileColors colors;
    };

    explicit DocGrid(QList<Tile> tiles, QWidget *parent = nullptr) : QWidget(parent), m_tiles(std::move(tiles))
    {
        setObjectName(QStringLiteral("docGrid"));
        QStringList spoken;
        for (const Tile &t : std::as_const(m_tiles))
            spoken << t.label + QLatin1Char(' ') + t.value;
        setAccessibleName(spoken.join(QStringLiteral(", ")));
        // One slot per tile from the start. The list is not resized later, so the reference that
        // texts() returns stays valid while a tile is painted.
        m_texts.resize(m_tiles.size());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Division rounded up: six tiles make two rows, seven make three, none makes none.
        const int rows = int((m_tiles.size() + columns - 1) / columns);
        // The test for rows keeps an empty grid at height 0; the formula alone would give a
        // negative gap.
        return QSize(columns * minTile + (columns - 1) * gap, rows ? rows * tileHeight() + (rows - 1) * gap : 0);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(e);
            for (qsizetype i = 0; i < m_tiles.size(); ++i) {
                const QRect r = tileRect(i);
                if (r.contains(help->pos()) && !m_tiles[i].tooltip.isEmpty()) {
                    // Qt hides the tooltip once the pointer leaves the given rectangle, so passing
                    // the tile's own keeps the text from staying up over its neighbour.
                    QToolTip::showText(help->globalPos(), m_tiles[i].tooltip, this, r);
                    return true;
                }
            }
            // The pointer is over a gap, an empty cell or a tile without a tooltip, so one still
            // showing from another tile is taken down.
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        return QWidget::event(e);
    }
    // The tiles' rounded fills and texts cost more than a copy: drawn once while shown (a tap
    // paints the window twice), let go when hidden so that cards out of view hold no pixels.
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = devicePixelRatioF();
        // The picture is null before the first paint and after hiding. The tiles themselves need
        // no check, as they are fixed at construction, but the text scale can change the look
        // without a change of size.
        if (m_painted.isNull() || m_painted.deviceIndependentSize() != QSizeF(size()) ||
            m_painted.devicePixelRatio() != dpr || m_paintedScale != textScale()) {
            m_painted = QPixmap(size() * dpr);
            m_painted.setDevicePixelRatio(dpr);
            m_painted.fill(Qt::transparent);
            m_paintedScale = textScale();
            QPainter into(&m_painted);
            paintTiles(into);
        }
        QPainter p(this);
        p.drawPixmap(0, 0, m_painted);
    }
    void hideEvent(QHideEvent *) override { m_painted = QPixmap(); }

private:
    void paintTiles(QPainter &p) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const int labelH = int(std::ceil(labelStyle().linePixels()));
        const int valueH = int(std::ceil(valueStyle().linePixels()));
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            const Tile &t = m_tiles[i];
            const QRect r = tileRect(i);
            // Fetched by the tile's actual width, because rounding can make the cells of a row
            // differ by a pixel.
            const Texts &x = texts(i, r.width());
            // The box, the dot and the label are alike in many cards: kept as one picture.
            const QString key = QStringLiteral("docTile/%1/%2/%3/%4/%5")
                                    .arg(t.label)
                                    .arg(t.colors.box.rgba())
                                    .arg(t.colors.dot.rgba())
                                    .arg(t.colors.label.rgba())
                                    .arg(textScale());
            drawKept(p, r, key, [&](QPainter &tp) {
                tp.setRenderHint(QPainter::Antialiasing);
                tp.setRenderHint(QPainter::TextAntialiasing);
                const QRect box(QPoint(0, 0), r.size());
                fillRoundedRect(tp, box, 12, t.colors.box);
                fillEllipse(tp, QRect(padL, padV + (labelH - dotSize) / 2, dotSize, dotSize), t.colors.dot);
                // Laid out only when the picture is made.
                const QFont labelFont = labelStyle().font();
                const QFontMetricsF lm(labelFont);
                // What is left for the label beside the dot: in a tile 100 wide, 100 - 10 - 7 - 6
                // - 8 = 69.
                const int labelW = std::max(0, r.width() - padL - dotSize - dotGap - padR);
                tp.setFont(labelFont);
                tp.setPen(t.colors.label);
                // drawText takes the baseline, unlike drawStaticText which takes the top edge, so
                // the ascent is added after centring.
                tp.drawText(QPointF(padL + dotSize + dotGap, padV + (labelH - (lm.ascent() + lm.descent())) / 2 + lm.ascent()),
                            lm.elidedText(t.label, Qt::ElideRight, labelW));
            });
            const int top = r.top() + padV;
            // The 2 px between label and value are counted in tileHeight as well; the two must
            // change together.
            const QRect valueBox(r.left() + padL, top + labelH + 2, std::max(0, r.width() - padL - padR), valueH);
            p.save();
            // Cuts a value that is still too wide after fitting, so it cannot run into the padding
            // or the next tile.
            p.setClipRect(valueBox);
            p.setFont(x.valueFont);
            p.setPen(t.colors.value);
            p.drawStaticText(QPointF(valueBox.left(), valueBox.top() + (valueH - x.valueHeight) / 2), x.value);
            p.restore();
        }
    }

    static TextStyle labelStyle() { return TextStyle{family::text, 11, 700, 0.4, 1.25, {}}; }
    static TextStyle valueStyle() { return TextStyle{family::text, 12.5, 600, 0, 1.3, {}}; }
    // Computed on each call from the styles' current line heights. With a label line of 14 and a
    // value line of 17 it is 16 + 14 + 2 + 17 = 49.
    static int tileHeight()
    {
        return 2 * padV + std::max(dotSize, int(std::ceil(labelStyle().linePixels()))) + 2 +
               int(std::ceil(valueStyle().linePixels()));
    }
    // Every cell a third of the width, a short last row keeping its empty cells.
    QRect tileRect(qsizetype i) const
    {
        // Both edges are rounded from the exact position, so rounding does not add up along the
        // row. A width of 310 gives cells of 99.33: the tiles run 0 to 99, 105 to 205 and 211 to
        // 310, with gaps of 6 and the last one ending at the edge.
        const double cell = (width() - (columns - 1) * gap) / double(columns);
        const int col = int(i % columns), row = int(i / columns);
        const int x0 = int(std::round(col * (cell + gap)));
        const int x1 = int(std::round(col * (cell + gap) + cell));
        return QRect(x0, row * (tileHeight() + gap), x1 - x0, tileHeight());
    }

    // A tile's texts as laid out for a tile width: cut and fitted once, not on every paint.
    struct Texts {
        int width = -1;
        double scale = 0;
        QFont valueFont;
        QStaticText value;
        double valueHeight = 0;
    };
    // Fills the tile's slot on first use and again when its width or the text scale changes. It is
    // called from const painting code, hence the mutable list.
    const Texts &texts(qsizetype i, int tileWidth) const
    {
        Texts &x = m_texts[i];
        if (x.width == tileWidth && x.scale == textScale())
            return x;
        const Tile &t = m_tiles[i];
        x.width = tileWidth;
        x.scale = textScale();
        // The value may get a smaller font to fit between the paddings, so its height for centring
        // is taken with that font and not with the style's.
        x.valueFont = TextLine::scaledToFit(valueStyle().font(), t.value, std::max(0, tileWidth - padL - padR));
        const KeptText value = keptText(t.value, x.valueFont);
        x.value = value.text;
        x.valueHeight = value.height;
        return x;
    }

    QList<Tile> m_tiles;
    mutable QList<Texts> m_texts;
    QPixmap m_painted;
    double m_paintedScale = 0;
};

} // namespace

// The view is filled before build, which reads nothing else about the car. The store pointer is
// kept for refresh and is not owned here.
CarCard::CarCard(KavloStore *store, const Car &car, qint64 alertDays, QWidget *parent)
    : KavloCard(nullptr, QMargins(), parent), m_store(store)
{
    setObjectName(QStringLiteral("carCard"));
    setRadius(CardHeader::cornerRadius);
    // The content is not cut to the rounded corners, which is why CardHeader rounds its own top
    // ones.
    setClipsContent(false);
    m_view = carCardView(store->data(), car, alertDays, store->clock().now());
    setOnTap([this] { openEditor(); });
    build();
}

// Returns whether the card was rebuilt. An equal view leaves the widgets as they are. The clock
// goes into the view, so a card can change with time even when its car did not.
bool CarCard::refresh(const Car &car, qint64 alertDays)
{
    CarCardView next = carCardView(m_store->data(), car, alertDays, m_store->clock().now());
    if (next == m_view)
        return false;
    m_view = std::move(next);
    build();
    return true;
}

void CarCard::openEditor()
{
    // Opens the form with the car of the last view, not one read afresh from the store. A tap on
    // the card and the edit button both lead here.
    runAction(this, showCarForm(this, m_view.car));
}

// Makes the whole content anew from m_view, so refresh must store the new view before calling it.
// m_edit and m_rent point at new buttons after each run.
void CarCard::build()
{
    const CarCardView &v = m_view;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("carCardContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new CardHeader(v));

    auto *b = new QVBoxLayout;
    b->setContentsMargins(18, 16, 18, 18);
    b->setSpacing(10);

    // One style for the year and km line and for the unit of the price, so they look alike.
    TextStyle small = textStyle(TextRole::BodySmall);
    small.color = QColor(KavloColors::muted);
    b->addWidget(new TitleBlock(v.car.label(), v.kmLine, v.car.plate, small));

    if (!v.features.isEmpty()) {
        b->addWidget(new FeatureRow(v.features));
    }

    QList<DocGrid::Tile> tiles;
    qsizetype i = 0;
    for (const DocType &type : docTypes()) {
        // Relies on carCardView having added one tile per type in this same order. value() gives a
        // default tile rather than failing when the list is shorter.
        const DocTileView &d = v.docs.value(i++);
        tiles.append({type.shortLabel.toUpper(), d.value, d.tooltip, stateTileColors(d.state)});
    }
    if (v.service)
        tiles.append({QStringLiteral("SERVIS"), v.service->value, v.service->tooltip, stateTileColors(v.service->state)});
    auto *docs = new DocGrid(tiles);
    b->addWidget(docs);
    // Takes up spare height, so that in a card stretched beyond its need the price and buttons
    // stay at the bottom.
    b->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    auto *price = new PriceLine(v.price, small);
    price->setObjectName(QStringLiteral("price"));
    // The stretch gives the price all width left over, which holds the two buttons at the right.
    bottom->addWidget(price, 1);
    auto *edit = new EditButton;
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setToolTip(QStringLiteral("Ndrysho makinën dhe dokumentet"));
    edit->setIcon(cachedIcon(QStringLiteral("edit"), QColor(KavloColors::ink), 18));
    edit->setIconSize(QSize(18, 18));
    edit->setFixedSize(36, 36);
    edit->setCursor(Qt::PointingHandCursor);
    connect(edit, &QToolButton::clicked, this, &CarCard::openEditor);
    bottom->addWidget(edit);
    m_edit = edit;
    // The style puts 4 px between icon and text; the key carries the other 4 itself.
    // Made once: see cachedIcon.
    static const QIcon *keyIcon = [] {
        const auto keyPixmap = [](const QColor &color) {
            // Drawn at double density: 44 by 36 pixels stand for 22 by 18. The glyph fills the
            // left 18, leaving 4 px clear on the side of the label.
            QPixmap key(QSize(22, 18) * 2);
            key.setDevicePixelRatio(2);
            key.fill(Qt::transparent);
            {
                QPainter p(&key);
                p.setRenderHint(QPainter::Antialiasing);
                paintIcon(p, QRectF(0, 0, 18, 18), QStringLiteral("vpn_key"), color, 18);
            }
            return key;
        };
        auto *icon = new QIcon(keyPixmap(Qt::white));
        // With its own picture for the disabled state the key shows in the faint colour, instead
        // of one that Qt would derive from the white key.
        icon->addPixmap(keyPixmap(QColor(KavloColors::faint)), QIcon::Disabled);
        return icon;
    }();
    auto *rent = new RentButton(*keyIcon);
    rent->setObjectName(QStringLiteral("rentButton"));
    rent->setEnabled(v.canRent);
    // The id is read when the button is clicked. As context object, the card ends the connection
    // when it is destroyed.
    connect(rent, &QAbstractButton::clicked, this, [this] {
        runAction(this, showRentalForm(this, {.carId = m_view.car.id}));
    });
    bottom->addWidget(rent);
    m_rent = rent;
    b->addLayout(bottom);

    // The stretch passes extra height of the card to the body, where the stretch above the bottom
    // row absorbs it; the header keeps its fixed height.
    col->addLayout(b, 1);
    setContent(content);
    // Shown now, not on the next turn: the grid measures the card right away.
    content->show();
}

} // namespace kavlo
