#include "features/fleet/car_card.h"

#include "core/format.h"
#include "core/store.h"
#include "core/store_views.h"
#include "features/fleet/car_form.h"
#include "features/rentals/rental_form.h"
#include "models/doc_type.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/car_art.h"
#include "widgets/car_catalog.h"
#include "widgets/car_catalog_image.h"
#include "widgets/flow_layout.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/state_tile.h"
#include "widgets/text_line.h"

#include <QCache>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QStaticText>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavlo {

CarCardView::Service serviceTileView(qint64 remaining, qint64 nextKm, const QString &state)
{
    CarCardView::Service s;
    s.value = remaining > 0 ? QStringLiteral("edhe ") + fmtNum(double(remaining)) + QStringLiteral(" km")
                            : QStringLiteral("kaluar ") + fmtNum(double(-remaining)) + QStringLiteral(" km");
    s.state = state;
    s.tooltip = QStringLiteral("Servisi i radhës në ") + fmtNum(double(nextKm)) + QStringLiteral(" km");
    return s;
}

QString carKmLine(const Car &car)
{
    const QString km = fmtNum(double(car.km)) + QStringLiteral(" km");
    return car.year ? QString::number(*car.year) + QStringLiteral(" · ") + km : km;
}

CarCardView carCardView(const StoreData &data, const Car &car, qint64 alertDays, const QDateTime &now)
{
    CarCardView v;
    v.car = car;
    v.availability = availability(data, car, now);
    v.kmLine = carKmLine(car);
    if (!car.fuel.isEmpty())
        v.features.append({QStringLiteral("local_gas_station"), car.fuel, std::nullopt});
    if (!car.gear.isEmpty())
        v.features.append({QStringLiteral("settings"), car.gear, std::nullopt});
    if (car.seats)
        v.features.append({QStringLiteral("people"), QString::number(*car.seats) + QStringLiteral(" vende"), std::nullopt});
    if (!car.color.isEmpty())
        v.features.append({QString(), car.color, paintFor(car.color)});
    for (const DocType &type : docTypes())
        v.docs.append(docTileView(car, type, alertDays, now));
    if (const std::optional<ServiceInfo> s = carService(data, car))
        v.service = serviceTileView(s->remaining, s->nextKm, s->state);
    v.price = money(car.rate, currency(data));
    v.canRent = !car.inMaintenance();
    return v;
}

namespace {

// The navy picture band with its glow, the availability and the catalogue picture.
class CardHeader : public QWidget {
public:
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
        static QCache<QString, QPixmap> cache(8);
        const QString key = QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(dpr);
        if (const QPixmap *hit = cache.object(key))
            return *hit;
        QPixmap pm(size * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            const QRect r(QPoint(0, 0), size);
            QLinearGradient band(0, 0, 0, size.height());
            band.setColorAt(0, QColor(KavloColors::navyLight));
            band.setColorAt(1, QColor(KavloColors::navyDark));
            p.fillRect(r, band);
            const QPointF corner(size.width() * 0.85, size.height() * 0.1);
            QRadialGradient glow(corner, size.width() * 0.45);
            glow.setColorAt(0, QColor(255, 255, 255, 46));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillRect(r, glow);
        }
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
    PriceLine(const QString &price, const TextStyle &unit, QWidget *parent = nullptr)
        : QWidget(parent), m_priceFont(kavloFont(family::figure, 24, 700)), m_unitFont(unit.font())
    {
        const QString unitText = QStringLiteral(" / ditë");
        setAccessibleName(price + unitText);
        m_price.setText(price);
        m_unit.setText(unitText);
        for (QStaticText *t : {&m_price, &m_unit}) {
            t->setTextFormat(Qt::PlainText);
            t->setPerformanceHint(QStaticText::AggressiveCaching);
        }
        m_price.prepare(QTransform(), m_priceFont);
        m_unit.prepare(QTransform(), m_unitFont);
        const QFontMetricsF pm(m_priceFont), um(m_unitFont);
        m_priceWidth = pm.horizontalAdvance(price);
        m_width = m_priceWidth + um.horizontalAdvance(unitText);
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
    explicit EditButton(QWidget *parent = nullptr) : QToolButton(parent) { setAttribute(Qt::WA_Hover); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10.5, 10.5);
        p.fillPath(box, underMouse() || isDown() ? QColor(0xF3, 0xF5, 0xFB) : QColor(Qt::white));
        p.strokePath(box, QPen(QColor(0xD1, 0xD9, 0xEC), 1));
        const QRect glyph(QPoint(0, 0), iconSize());
        icon().paint(&p, glyph.translated(rect().center() - glyph.center()),
                     Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

// One feature of the car: a small rounded box on a pale background with its icon, or a dot in
// the car's colour, and its text in small semi-bold muted type, cut with an ellipsis. Painted
// as one widget: a card shows up to four, and each widget of a card costs its polish.
class FeatureChip : public QWidget {
public:
    static constexpr int padLeft = 8, padRight = 10, padV = 4, gap = 5, iconPx = 14, dotPx = 10;

    explicit FeatureChip(const CarCardView::Feature &feat, QWidget *parent = nullptr)
        : QWidget(parent), m_feature(feat), m_style(textStyle(TextRole::LabelMedium))
    {
        setObjectName(QStringLiteral("featureChip"));
        setAccessibleName(feat.text);
        m_style.weight = 600;
        m_style.color = QColor(KavloColors::muted);
        m_font = m_style.font();
        m_textWidth = QFontMetricsF(m_font).horizontalAdvance(feat.text);
        if (!feat.dot && !feat.icon.isEmpty())
            m_icon = cachedIcon(feat.icon, QColor(KavloColors::muted), iconPx);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(fixedWidth() + m_textWidth)) + 1, chipHeight(markWidth()));
    }
    QSize minimumSizeHint() const override { return QSize(int(std::ceil(fixedWidth())), chipHeight(markWidth())); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(box, QColor(0xF0, 0xF3, 0xFB));
        double x = padLeft;
        const double cy = height() / 2.0;
        if (m_feature.dot) {
            const QRectF dot(x + 0.5, cy - dotPx / 2.0 + 0.5, dotPx - 1, dotPx - 1);
            p.setPen(QPen(QColor(14, 24, 56, 40), 1));
            p.setBrush(*m_feature.dot);
            p.drawEllipse(dot);
            x += dotPx + gap;
        } else if (!m_icon.isNull()) {
            m_icon.paint(&p, QRect(int(x), int(std::round(cy - iconPx / 2.0)), iconPx, iconPx));
            x += iconPx + gap;
        }
        const double room = width() - x - padRight;
        // Laid out once per width: a grid of cards paints its chips on every scroll.
        const QFontMetricsF fm(m_font);
        if (m_shownWidth != int(room)) {
            m_shownWidth = int(room);
            m_shown = QStaticText(fm.elidedText(m_feature.text, Qt::ElideRight, room));
            m_shown.setTextFormat(Qt::PlainText);
            m_shown.prepare(QTransform(), m_font);
        }
        p.setFont(m_font);
        p.setPen(m_style.color);
        p.save();
        p.setClipRect(QRectF(x, 0, room + 1, height()));
        p.drawStaticText(QPointF(x, (height() - (fm.ascent() + fm.descent())) / 2), m_shown);
        p.restore();
    }

private:
    int markWidth() const { return m_feature.dot ? dotPx : m_icon.isNull() ? 0 : iconPx; }
    double fixedWidth() const
    {
        const int mark = markWidth();
        return padLeft + padRight + (mark ? mark + gap : 0);
    }
    int chipHeight(int mark) const { return 2 * padV + std::max(int(std::ceil(m_style.linePixels())), mark); }

    CarCardView::Feature m_feature;
    TextStyle m_style;
    QFont m_font;
    QIcon m_icon;
    double m_textWidth = 0;
    int m_shownWidth = -1;
    QStaticText m_shown;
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
        m_texts.resize(m_tiles.size());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const int rows = int((m_tiles.size() + columns - 1) / columns);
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
                    QToolTip::showText(help->globalPos(), m_tiles[i].tooltip, this, r);
                    return true;
                }
            }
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
            QPainterPath shape;
            shape.addRoundedRect(QRectF(r), 12, 12);
            p.fillPath(shape, t.colors.box);
            p.setPen(Qt::NoPen);
            p.setBrush(t.colors.dot);
            const int top = r.top() + padV;
            p.drawEllipse(QRectF(r.left() + padL, top + (labelH - dotSize) / 2, dotSize, dotSize));
            const Texts &x = texts(i, r.width());
            const int labelX = r.left() + padL + dotSize + dotGap;
            p.setFont(x.labelFont);
            p.setPen(t.colors.label);
            p.drawStaticText(QPointF(labelX, top + (labelH - x.labelHeight) / 2), x.label);
            const QRect valueBox(r.left() + padL, top + labelH + 2, std::max(0, r.width() - padL - padR), valueH);
            p.save();
            p.setClipRect(valueBox);
            p.setFont(x.valueFont);
            p.setPen(t.colors.value);
            p.drawStaticText(QPointF(valueBox.left(), valueBox.top() + (valueH - x.valueHeight) / 2), x.value);
            p.restore();
        }
    }

    static TextStyle labelStyle() { return TextStyle{family::text, 11, 700, 0.4, 1.25, {}}; }
    static TextStyle valueStyle() { return TextStyle{family::text, 12.5, 600, 0, 1.3, {}}; }
    static int tileHeight()
    {
        return 2 * padV + std::max(dotSize, int(std::ceil(labelStyle().linePixels()))) + 2 +
               int(std::ceil(valueStyle().linePixels()));
    }
    // Every cell a third of the width, a short last row keeping its empty cells.
    QRect tileRect(qsizetype i) const
    {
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
        QFont labelFont, valueFont;
        QStaticText label, value;
        double labelHeight = 0, valueHeight = 0;
    };
    const Texts &texts(qsizetype i, int tileWidth) const
    {
        Texts &x = m_texts[i];
        if (x.width == tileWidth && x.scale == textScale())
            return x;
        const Tile &t = m_tiles[i];
        x.width = tileWidth;
        x.scale = textScale();
        x.labelFont = labelStyle().font();
        const QFontMetricsF lm(x.labelFont);
        const int labelW = std::max(0, tileWidth - padL - dotSize - dotGap - padR);
        x.label = QStaticText(lm.elidedText(t.label, Qt::ElideRight, labelW));
        x.labelHeight = lm.ascent() + lm.descent();
        x.valueFont = TextLine::scaledToFit(valueStyle().font(), t.value, std::max(0, tileWidth - padL - padR));
        const QFontMetricsF vm(x.valueFont);
        x.value = QStaticText(t.value);
        x.valueHeight = vm.ascent() + vm.descent();
        for (auto [text, font] : {std::pair{&x.label, &x.labelFont}, std::pair{&x.value, &x.valueFont}}) {
            text->setTextFormat(Qt::PlainText);
            text->prepare(QTransform(), *font);
        }
        return x;
    }

    QList<Tile> m_tiles;
    mutable QList<Texts> m_texts;
    QPixmap m_painted;
    double m_paintedScale = 0;
};

} // namespace

CarCard::CarCard(KavloStore *store, const Car &car, qint64 alertDays, QWidget *parent)
    : KavloCard(nullptr, QMargins(), parent), m_store(store)
{
    setObjectName(QStringLiteral("carCard"));
    setRadius(20);
    m_view = carCardView(store->data(), car, alertDays, store->clock().now());
    setOnTap([this] { openEditor(); });
    build();
}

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
    runAction(this, showCarForm(this, m_view.car));
}

void CarCard::build()
{
    const CarCardView &v = m_view;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("carCardContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new CardHeader(v));

    auto *body = new QWidget;
    auto *b = new QVBoxLayout(body);
    b->setContentsMargins(18, 16, 18, 18);
    b->setSpacing(10);

    TextStyle title = textStyle(TextRole::TitleLarge);
    title.size = 19;
    auto *label = new TextLine(v.car.label(), title);
    label->setObjectName(QStringLiteral("carLabel"));
    b->addWidget(label);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    TextStyle small = textStyle(TextRole::BodySmall);
    small.color = QColor(KavloColors::muted);
    auto *km = new TextLine(v.kmLine, small);
    km->setObjectName(QStringLiteral("kmLine"));
    line->addWidget(km, 1);
    line->addWidget(new PlateChip(v.car.plate, true));
    b->addLayout(line);

    if (!v.features.isEmpty()) {
        auto *features = new QWidget;
        features->setObjectName(QStringLiteral("features"));
        auto *flow = new FlowLayout(features, 6);
        for (const CarCardView::Feature &s : v.features)
            flow->addWidget(new FeatureChip(s));
        b->addWidget(features);
    }

    QList<DocGrid::Tile> tiles;
    qsizetype i = 0;
    for (const DocType &type : docTypes()) {
        const DocTileView &d = v.docs.value(i++);
        tiles.append({type.shortLabel.toUpper(), d.value, d.tooltip, stateTileColors(d.state)});
    }
    if (v.service)
        tiles.append({QStringLiteral("SERVIS"), v.service->value, v.service->tooltip, stateTileColors(v.service->state)});
    auto *docs = new DocGrid(tiles);
    b->addWidget(docs);
    b->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    auto *price = new PriceLine(v.price, small);
    price->setObjectName(QStringLiteral("price"));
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
    auto *rent = new QPushButton(QStringLiteral("Qira e re"));
    rent->setObjectName(QStringLiteral("rentButton"));
    // The style puts 4 px between icon and text; the key carries the other 4 itself.
    // Made once: see cachedIcon.
    static const QIcon *keyIcon = [] {
        const auto keyPixmap = [](const QColor &color) {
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
        icon->addPixmap(keyPixmap(QColor(KavloColors::faint)), QIcon::Disabled);
        return icon;
    }();
    rent->setIcon(*keyIcon);
    rent->setIconSize(QSize(22, 18));
    rent->setCursor(Qt::PointingHandCursor);
    KavloButtons::cta(rent, CtaOptions{.height = 36, .padding = QMarginsF(14, 0, 16, 0), .radius = 11});
    rent->setEnabled(v.canRent);
    connect(rent, &QPushButton::clicked, this, [this] {
        runAction(this, showRentalForm(this, {.carId = m_view.car.id}));
    });
    bottom->addWidget(rent);
    m_rent = rent;
    b->addLayout(bottom);

    col->addWidget(body, 1);
    setContent(content);
    // Shown now, not on the next turn: the grid measures the card right away.
    content->show();
}

} // namespace kavlo
