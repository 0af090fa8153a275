/*
 * Draws the car and brand pictures onto large images and offers each image as a gallery sheet.
 * carSheets picks the catalogue numbers and wraps every drawing function with pictureSheet, which
 * calls it when the sheet is filled and puts the result into a label. The drawing functions share
 * page for the background, caption for text, and the margins; they place everything by arithmetic,
 * without layouts. Real widgets such as CarThumb and BrandLockup are rendered into the image at a
 * given point without being shown.
 */
#include "cars_sheet.h"

#include "theme/fonts.h"
#include "theme/tokens.h"
#include "widgets/brand_lockup.h"
#include "widgets/car_art.h"
#include "widgets/car_catalog.h"
#include "widgets/car_catalog_image.h"
#include "widgets/car_thumb.h"
#include "widgets/logo_mark.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace gallery {

using namespace kavlo;

namespace {

// Space at the left, right and bottom of a sheet; the top uses the smaller kTop.
constexpr int kMargin = 28;
constexpr int kTop = 16;

// The gradient runs from corner to corner of the given rectangle in painter coordinates, so each
// tile has to pass its own rectangle to show the full range.
QLinearGradient navy(const QRectF &r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0.0, QColor::fromRgba(KavloColors::navyLight));
    g.setColorAt(1.0, QColor::fromRgba(KavloColors::navyDark));
    return g;
}

// The fill is needed because a new QImage holds undefined pixels.
QImage page(int width, int height)
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgba(KavloColors::page));
    return img;
}

// `at` is the left end of the text's baseline, not its top corner. The painter keeps the pen and
// font set here, so shapes drawn after a caption need their own pen.
void caption(QPainter &p, QPointF at, const QString &text, QRgb colour = KavloColors::muted)
{
    p.setPen(QColor::fromRgba(colour));
    p.setFont(kavloFont(family::text, 12, 500, 0, false));
    p.drawText(at, text);
}

// Catalogue rows by number (1-based; 0 is the default row) as tiles of the fleet card size.
QImage catalogueSheet(const QList<int> &numbers)
{
    // Whole-number division: 232 * 9 / 16 gives 130, not 130.5. capH leaves room for the two
    // caption lines under a tile.
    const int cols = 5, tileW = 232, tileH = tileW * 9 / 16, gap = 16, capH = 36;
    const int count = int(numbers.size());
    // Rounds up: 40 pictures give 44 / 5 = 8 rows, and 41 give 45 / 5 = 9.
    const int rows = (count + cols - 1) / cols;
    // Gaps count only between columns, but every row brings its own gap. 40 pictures make an image
    // 1280 wide and 16 + 8 * 182 + 28 = 1500 high.
    QImage img =
        page(kMargin * 2 + cols * tileW + (cols - 1) * gap, kTop + rows * (tileH + capH + gap) + kMargin);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count; ++i) {
        // A number must be 0 or lie within the catalogue, which is indexed from zero: number 1 is
        // catalog()[0].
        const int n = numbers[i];
        const CatalogCar &row = n == 0 ? defaultCar() : catalog()[n - 1];
        // The remainder picks the column and the quotient the row. The tile with i = 7 is in
        // column 2, row 1, at x = 28 + 2 * 248 = 524 and y = 16 + 182 = 198.
        const QRectF tile(kMargin + (i % cols) * (tileW + gap), kTop + (i / cols) * (tileH + capH + gap),
                          tileW, tileH);
        QPainterPath shape;
        shape.addRoundedRect(tile, tileW * 0.10, tileW * 0.10);
        p.fillPath(shape, navy(tile));
        const QImage pm = CarCatalogImage::picture(row.asset);
        const QRectF inner = tile.adjusted(tileW * 0.05, tileW * 0.05, -tileW * 0.05, -tileW * 0.05);
        if (!pm.isNull()) {
            // Scales the picture as large as the inset allows without distortion, then centres it.
            // The inset area is 208.8 × 106.8, so for a 640×360 picture the height decides and it
            // comes out about 190 wide.
            const QSizeF fit = QSizeF(pm.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(inner.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), pm,
                        QRectF(pm.rect()));
        } else {
            // The tile keeps its place and captions, so a missing picture can be told by its
            // number. The shift of 40 roughly centres the text, which is drawn from its left end.
            caption(p, inner.center() - QPointF(40, 0), QStringLiteral("(missing)"), KavloColors::badge);
        }
        // Numbers are padded to two digits, so 7 reads "07". Brand and model go in with one arg
        // call, so a percent sign in the brand is not taken for a place to fill.
        const QString name =
            n == 0 ? row.model
                   : QStringLiteral("%1  %2 %3").arg(n, 2, 10, QLatin1Char('0')).arg(row.brand, row.model);
        caption(p, tile.bottomLeft() + QPointF(2, 18), name, KavloColors::ink);
        // The part after the last slash, which is the picture's file name.
        caption(p, tile.bottomLeft() + QPointF(2, 33), row.asset.section('/', -1));
    }
    return img;
}

// Typed makes and models on the tile the rental detail shows, with the colour dot.
QImage thumbsSheet()
{
    struct Typed {
        const char *make, *model, *colour;
    };
    // Some rows are misspelt ("Toyta", "Hundai"), one has make and model in a single field and
    // others use a shortened or repeated name, so the sheet shows which catalogue row such typing
    // leads to.
    static const Typed cars[] = {
        {"VW", "Golf 7", "E bardhë"},       {"Mercedes", "CLA 180", "Zezë"},
        {"Toyta", "Corola", "Gri metalik"}, {"BMW", "BMW 320d", "Blu"},
        {"Hundai", "Tuscon", "E kuqe"},     {"Toyota Yaris", "", "Argjendtë"},
        {"Audi", "e-tron GT", "Jeshile"},   {"Mercedes-Benz", "G 63 AMG", "Ari"},
        {"Porsche", "Carrera", "E verdhë"}, {"Suzuki", "Samurai", "Bezhë"},
        {"Fiat", "Punto", "Bordo"},         {"Mazda", "MX-5", "Portokalli"},
    };
    const int cols = 4, cellW = 300, cellH = 130;
    // The cast covers the whole sum, so the division is between ints: 12 cars give 15 / 4 = 3
    // rows.
    const int rows = int(std::size(cars) + cols - 1) / cols;
    QImage img = page(kMargin * 2 + cols * cellW, kTop + rows * cellH + kMargin);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < int(std::size(cars)); ++i) {
        const Typed &c = cars[i];
        const QPoint at(kMargin + (i % cols) * cellW, kTop + (i / cols) * cellH);
        // Trimming drops the space left at the end when the model is empty.
        const QString label = (QString::fromUtf8(c.make) + " " + QString::fromUtf8(c.model)).trimmed();
        CarThumb thumb(QString::fromUtf8(c.make), QString::fromUtf8(c.model), label);
        // Without the flag for the window background, the page colour stays visible around what
        // the tile paints.
        thumb.render(&p, at, QRegion(), QWidget::DrawChildren);
        // Resolved from the same two strings the tile was given, so the caption can be compared
        // with the picture beside it.
        const CatalogMatch match = resolveCatalogCar(QString::fromUtf8(c.make), QString::fromUtf8(c.model));
        const double x = at.x() + thumb.width() + 14;
        caption(p, QPointF(x, at.y() + 18), label, KavloColors::ink);
        // A row without a brand is named by its model alone, which avoids a leading space.
        caption(p, QPointF(x, at.y() + 36),
                QStringLiteral("→ %1").arg(
                    match.row.brand.isEmpty() ? match.row.model : match.row.brand + " " + match.row.model));
        // The pen has to be set again for each dot, because the captions above left theirs on the
        // painter.
        p.setPen(QPen(QColor::fromRgba(KavloColors::outline), 1));
        p.setBrush(paintFor(QString::fromUtf8(c.colour)));
        p.drawEllipse(QPointF(x + 6, at.y() + 56), 6, 6);
        caption(p, QPointF(x + 18, at.y() + 60), QString::fromUtf8(c.colour));
    }
    return img;
}

// The brand pictures in their places: sign-in panel, sidebar, narrow sign-in tile, login mark.
QImage brandSheet()
{
    QImage img = page(1260, kTop + 660 + kMargin);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Sign-in side panel: gradient, glows, lockup 300 wide, the hero picture at most 560 wide.
    const QRectF hero(kMargin, kTop, 640, 660);
    // The gradient leans slightly: it starts 96 left of the centre at the top and ends 96 right of
    // it at the bottom, 15 % of the 640 width each way.
    QLinearGradient bg(QPointF(hero.center().x() - hero.width() * 0.15, hero.top()),
                       QPointF(hero.center().x() + hero.width() * 0.15, hero.bottom()));
    bg.setColorAt(0.0, QColor::fromRgba(0xFF1B3598));
    bg.setColorAt(1.0, QColor::fromRgba(0xFF0A1440));
    p.fillRect(hero, bg);
    // Painted over the base gradient, with its centre at x = 540, y = 82 and a radius of 288.
    // Filling only the panel's rectangle cuts off the part of the circle that reaches outside it.
    QRadialGradient glow(QPointF(hero.center().x() + hero.width() * 0.3, hero.top() + hero.height() * 0.1),
                         hero.width() * 0.45);
    glow.setColorAt(0.0, QColor::fromRgba(0x8C789BFF));
    glow.setColorAt(1.0, Qt::transparent);
    p.fillRect(hero, glow);
    BrandLockup heroLogo(300, false);
    // A widget that is not shown gets no size from a layout, so it takes its size hint before it
    // is rendered. The other lockups and the mark need the same step, and their captions rely on
    // the height it sets.
    heroLogo.resize(heroLogo.sizeHint());
    heroLogo.render(&p, hero.topLeft().toPoint() + QPoint(52, 44), QRegion(), QWidget::DrawChildren);
    p.setPen(Qt::white);
    p.setFont(kavloFont(family::figure, 40, 800, -1.4, false));
    p.drawText(QRectF(hero.left() + 52, hero.top() + 150, 480, 150), Qt::TextWordWrap,
               QStringLiteral("Kavlo juaj, gjithmonë nën kontroll."));
    const QImage car(QStringLiteral(":/assets/brand/hero_sclass.png"));
    // The panel leaves 640 - 40 = 600, so the limit of 560 applies here.
    const double w = std::min(560.0, hero.width() - 40);
    // The height follows from the picture's own proportions, and the top is worked out backwards
    // so that the lower edge stays 24 above the panel's bottom. w is a double and comes first,
    // which keeps the division from being cut to a whole number.
    const QRectF carRect(hero.center().x() - w / 2, hero.bottom() - 24 - w * car.height() / car.width(), w,
                         w * car.height() / car.width());
    p.drawImage(carRect, car);

    // Sidebar strip with the 176-wide lockup.
    const QRectF side(700, kTop, 232, 300);
    // Runs straight down, unlike the diagonal navy gradient of the car tiles.
    QLinearGradient sg(side.topLeft(), side.bottomLeft());
    sg.setColorAt(0.0, QColor::fromRgba(KavloColors::navyLight));
    sg.setColorAt(1.0, QColor::fromRgba(KavloColors::navyDark));
    p.fillRect(side, sg);
    BrandLockup sideLogo(176, false);
    sideLogo.resize(sideLogo.sizeHint());
    sideLogo.render(&p, side.topLeft().toPoint() + QPoint(28, 28), QRegion(), QWidget::DrawChildren);
    caption(p, side.bottomLeft() + QPointF(0, 18), QStringLiteral("Sidebar, 176 wide"));

    // Narrow sign-in: the lockup on its tile, 220 wide.
    BrandLockup tileLogo(220, true);
    tileLogo.resize(tileLogo.sizeHint());
    tileLogo.render(&p, QPoint(950, kTop + 10), QRegion(), QWidget::DrawChildren);
    caption(p, QPointF(950, kTop + 10 + tileLogo.height() + 18),
            QStringLiteral("Narrow sign-in, on its tile"));

    // The login page's mark.
    LogoMark mark(46);
    mark.resize(mark.sizeHint());
    mark.render(&p, QPoint(700, kTop + 360), QRegion(), QWidget::DrawChildren);
    caption(p, QPointF(700, kTop + 360 + mark.height() + 18), QStringLiteral("Login mark, 46 high"));
    return img;
}

// The sheets are drawn as whole pictures; the gallery page holds each as one wide sample.
SheetDef pictureSheet(const QString &name, const QString &title, const QString &note,
                      std::function<QImage()> draw)
{
    // The drawing function is copied into the lambda because the definition outlives this call.
    // Nothing is drawn until the sheet is filled.
    return SheetDef{name,
                    [draw](Sheet &sheet) {
                        auto *label = new QLabel;
                        label->setPixmap(QPixmap::fromImage(draw()));
                        sheet.addWide(label);
                    },
                    title, note, 1320};
}

} // namespace

QList<SheetDef> carSheets()
{
    // The first list holds 1 to 40. The second holds 41 to 80 and then 0, the default row, so its
    // 41st tile stands alone in a ninth row. The catalogue must have at least 80 rows.
    QList<int> first, second;
    for (int n = 1; n <= 40; ++n)
        first << n;
    for (int n = 41; n <= 80; ++n)
        second << n;
    second << 0;
    const QString note = QStringLiteral(
        "Drawn at build time by tools/art; tiles as the fleet and the rental detail show them.");
    // The lists are captured by value, as they are gone when the lambdas run.
    return {
        pictureSheet(QStringLiteral("cars-catalogue-1"), QStringLiteral("Car pictures 01–40"), note,
                     [first] { return catalogueSheet(first); }),
        pictureSheet(QStringLiteral("cars-catalogue-2"), QStringLiteral("Car pictures 41–80 and the default"),
                     note, [second] { return catalogueSheet(second); }),
        pictureSheet(QStringLiteral("cars-tiles"), QStringLiteral("Car tiles"),
                     QStringLiteral("Typed make and model → catalogue row; colour text → dot."), thumbsSheet),
        pictureSheet(QStringLiteral("brand-pictures"), QStringLiteral("Brand pictures"),
                     QStringLiteral("Logo, mark and sign-in picture where the application shows them."),
                     brandSheet),
    };
}

} // namespace gallery
