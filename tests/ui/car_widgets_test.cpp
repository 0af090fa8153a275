/*
 * Checks the size and placement of the catalogue picture and of the tile built around it, using
 * real widgets but no backend. The picture is tested alone first, with and without an asset, then
 * inside the tile, where make and model choose the asset and the final look is read from rendered
 * pixels.
 */
#include "support/kavlo_test.h"

#include "models/car.h"
#include "widgets/car_catalog.h"
#include "widgets/car_catalog_image.h"
#include "widgets/car_thumb.h"

#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;

// The catalogue picture and the navy car tile, laid out as a page would.
class CarWidgets : public QObject {
    Q_OBJECT
private slots:
    void picture_keeps_its_proportions_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("exact") << QSize(640, 360) << QRectF(0, 0, 640, 360);
        // The picture is 16 : 9 and the smaller side decides. In 400 by 90 the height does: 90 *
        // 16 / 9 = 160 wide, and (400 - 160) / 2 = 120 on the left. In 320 by 400 the width does:
        // 180 high, 110 above.
        QTest::newRow("wide room centres across") << QSize(400, 90) << QRectF(120, 0, 160, 90);
        QTest::newRow("tall room centres down") << QSize(320, 400) << QRectF(0, 110, 320, 180);
    }
    void picture_keeps_its_proportions()
    {
        QFETCH(QSize, room);
        QFETCH(QRectF, expected);
        CarCatalogImage image(catalog().first().asset, "Mercedes-Benz A-Class");
        QVERIFY(image.hasPicture());
        image.resize(room);
        QCOMPARE(image.pictureRect(), expected);
        // Depends on the given width alone, not on the room set above: 320 * 9 / 16 = 180.
        QCOMPARE(image.heightForWidth(320), 180);
        QCOMPARE(image.accessibleName(), QStringLiteral("Mercedes-Benz A-Class"));
    }

    void missing_asset_leaves_an_empty_box_88_high()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *image = new CarCatalogImage("assets/cars/99-none.webp", "Fiat Punto");
        layout->addWidget(image);
        layout->addStretch();
        page.resize(300, 400);
        page.show();
        // The layout gives the image its size when the page is shown, so the sizes are read after
        // that.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!image->hasPicture());
        QCOMPARE(image->height(), CarCatalogImage::missingHeight);
        QCOMPARE(image->width(), 300 - layout->contentsMargins().left() - layout->contentsMargins().right());
        QVERIFY(image->pictureRect().isEmpty());
    }

    void thumb_shows_the_resolved_picture_on_a_navy_tile_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("asset");
        QTest::newRow("alias and model") << "VW"
                                         << "Golf 7"
                                         << "assets/cars/17-volkswagen-golf.webp";
        QTest::newRow("unknown brand") << "Fiat"
                                       << "Punto"
                                       << "assets/cars/default-car.webp";
    }
    void thumb_shows_the_resolved_picture_on_a_navy_tile()
    {
        QFETCH(QString, make);
        QFETCH(QString, model);
        QFETCH(QString, asset);
        CarThumb thumb(make, model, make + " " + model);
        QCOMPARE(thumb.image()->asset(), asset);
        QCOMPARE(thumb.image()->accessibleName(), make + " " + model);
        // 132 wide, 6.6 inside on every side; the 16 : 9 picture sets the height.
        QCOMPARE(thumb.width(), 132);
        // 132 - 2 * 6.6 = 118.8 wide and 118.8 * 9 / 16 = 66.8 high, rounded to 119 and 67, with
        // 6.6 rounded to 7. The tile is 66.8 + 13.2 = 80 high.
        QCOMPARE(thumb.image()->geometry(), QRect(7, 7, 119, 67));
        QCOMPARE(thumb.height(), 80);
        // Built from the record, the tile shows the same picture under the car's label.
        const CarThumb fromRecord(Car{.make = "  " + make, .model = model + " "});
        // The spaces around make and model are trimmed before the look-up and in the label.
        QCOMPARE(fromRecord.image()->asset(), asset);
        QCOMPARE(fromRecord.image()->accessibleName(), make + " " + model);
        QImage shot(thumb.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        // Only the children flag is passed, without the window background, so pixels the tile
        // leaves unpainted stay transparent.
        thumb.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        // Rounded corner outside the tile; navy inside, lighter at the top left.
        QVERIFY(qAlpha(shot.pixel(0, 0)) < 40);
        // Both points lie in the margin beside the picture, which covers x from 7 to 125, so they
        // show the tile's own colour.
        const QColor topLeft = shot.pixelColor(4, 12), bottomRight = shot.pixelColor(127, 70);
        QVERIFY2(topLeft.blue() > topLeft.red() * 2 && topLeft.lightness() > bottomRight.lightness(),
                 qPrintable(topLeft.name() + " " + bottomRight.name()));
    }
};
KAVLO_TEST(CarWidgets)

#include "car_widgets_test.moc"
