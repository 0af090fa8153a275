/*
 * Checks the colours, sizes and shadow pictures that the widgets are drawn with. The first tests
 * compare returned values with literal rows, which pins the design down number by number. The
 * later ones draw the same thing twice, once through a shortcut that keeps or stretches pictures
 * and once the plain way, and compare the pixels. Qt Test runs a method once for each row of the
 * method with the same name plus "_data", and the columns are fetched by name, so names and types
 * must agree between the two. Painting goes to images or to grabs of widgets made inside the test.
 */
#include "support/kavlo_test.h"

#include "theme/fills.h"
#include "theme/kavlo_buttons.h"
#include "theme/shadow.h"
#include "widgets/brand_lockup.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_chip.h"
#include "widgets/kavlo_tone.h"
#include "widgets/logo_mark.h"
#include "widgets/state_tile.h"

#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kavlo;

// A test column stores its values in a QVariant, so types that Qt does not know must be declared
// as metatypes before a table can hold them.
Q_DECLARE_METATYPE(KavloTone)
Q_DECLARE_METATYPE(BoxShadow)

// The state colours and sizes that the surfaces, chips, brand marks and the call-to-action
// button are drawn with.
class DesignValues : public QObject {
    Q_OBJECT
private slots:
    void tone_colours_data()
    {
        QTest::addColumn<KavloTone>("tone");
        QTest::addColumn<QColor>("fg");
        QTest::addColumn<QColor>("bg");
        // QColor's constructor from an ARGB number ignores the alpha byte, so these colours are
        // opaque whatever the leading FF says. The translucent shadow colours further down need
        // QColor::fromRgba instead.
        QTest::newRow("blue") << KavloTone::blue << QColor(0xFF1B3697) << QColor(0xFFDDE5FB);
        // Shares its text colour with blue, so the background alone tells the two tones apart.
        QTest::newRow("ring") << KavloTone::ring << QColor(0xFF1B3697) << QColor(0xFFF6F8FD);
        QTest::newRow("red") << KavloTone::red << QColor(0xFFB42323) << QColor(0xFFFDE7E7);
        QTest::newRow("amber") << KavloTone::amber << QColor(0xFF8E5200) << QColor(0xFFFFF0CD);
        QTest::newRow("green") << KavloTone::green << QColor(0xFF1F7236) << QColor(0xFFDDF3E2);
        QTest::newRow("grey") << KavloTone::grey << QColor(0xFF586282) << QColor(0xFFE8ECF6);
    }
    void tone_colours()
    {
        QFETCH(KavloTone, tone);
        QFETCH(QColor, fg);
        QFETCH(QColor, bg);
        QCOMPARE(KavloToneColors::fg(tone), fg);
        QCOMPARE(KavloToneColors::bg(tone), bg);
    }

    void state_tile_colours_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QColor>("box");
        QTest::addColumn<QColor>("dot");
        QTest::addColumn<QColor>("label");
        QTest::addColumn<QColor>("value");
        const QColor muted(0xFF4A5679), ink(0xFF0E1838);
        // The two warning states use one colour for dot, label and value. The calmer states below
        // split them: the label stays muted, and the value is muted for "none" but ink for "ok".
        QTest::newRow("soon") << "soon" << QColor(0xFFFFF0CD) << QColor(0xFF8E5200) << QColor(0xFF8E5200)
                              << QColor(0xFF8E5200);
        QTest::newRow("expired") << "expired" << QColor(0xFFFDE7E7) << QColor(0xFFB42323)
                                 << QColor(0xFFB42323) << QColor(0xFFB42323);
        QTest::newRow("none") << "none" << QColor(0xFFF6F8FD) << QColor(0xFFD1D9EC) << muted << muted;
        QTest::newRow("ok") << "ok" << QColor(0xFFF6F8FD) << QColor(0xFF1F7236) << muted << ink;
        // No error is raised for an unknown state. It takes the colours of "ok", so a misspelt
        // word shows as a healthy tile, and the next two rows hold the same for an empty and a
        // capitalised word.
        QTest::newRow("unlisted word reads as ok")
            << "later" << QColor(0xFFF6F8FD) << QColor(0xFF1F7236) << muted << ink;
        QTest::newRow("empty reads as ok") << "" << QColor(0xFFF6F8FD) << QColor(0xFF1F7236) << muted << ink;
        QTest::newRow("case matters") << "Soon" << QColor(0xFFF6F8FD) << QColor(0xFF1F7236) << muted << ink;
    }
    void state_tile_colours()
    {
        QFETCH(QString, state);
        QFETCH(QColor, box);
        QFETCH(QColor, dot);
        QFETCH(QColor, label);
        QFETCH(QColor, value);
        const StateTileColors c = stateTileColors(state);
        QCOMPARE(c.box, box);
        QCOMPARE(c.dot, dot);
        QCOMPARE(c.label, label);
        QCOMPARE(c.value, value);
    }

    void chip_colours_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("selectedColor");
        QTest::addColumn<QColor>("selectedText");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("label");
        QTest::addColumn<QColor>("countFill");
        QTest::addColumn<QColor>("countText");
        const QColor ink(0xFF0E1838), white(Qt::white), red(0xFFB42323), cream(0xFFFFF0CD);
        // The count's background is the selected text colour at 16 % opacity. It is derived here
        // from white and from cream, so the rows show that it follows the text colour passed in
        // and is not a fixed white.
        QColor white16 = white;
        white16.setAlphaF(0.16);
        QColor cream16 = cream;
        cream16.setAlphaF(0.16);
        QTest::newRow("not selected") << false << ink << white << white << QColor(0xFFD1D9EC)
                                      << QColor(0xFF4A5679) << QColor(0xFFE8ECF6) << QColor(0xFF586282);
        QTest::newRow("selected, defaults")
            << true << ink << white << ink << ink << white << white16 << white;
        QTest::newRow("selected red with its text colour")
            << true << red << cream << red << red << cream << cream16 << cream;
        // The same expected colours as the first row although red and cream are passed, so a
        // caller may hand over its selection colours without looking at the selected state first.
        QTest::newRow("colours ignored when not selected")
            << false << red << cream << white << QColor(0xFFD1D9EC) << QColor(0xFF4A5679)
            << QColor(0xFFE8ECF6) << QColor(0xFF586282);
    }
    void chip_colours()
    {
        QFETCH(bool, selected);
        QFETCH(QColor, selectedColor);
        QFETCH(QColor, selectedText);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        QFETCH(QColor, label);
        QFETCH(QColor, countFill);
        QFETCH(QColor, countText);
        const KavloChipColors c = kavloChipColors(selected, selectedColor, selectedText);
        QCOMPARE(c.fill, fill);
        QCOMPARE(c.border, border);
        QCOMPARE(c.label, label);
        // QColor keeps 16 bits per channel and its equality compares them all. An alpha set as the
        // fraction 0.16 can differ there from one set as a whole number, so this compares the
        // 8-bit values that get painted.
        QCOMPARE(c.countFill.rgba(), countFill.rgba());
        QCOMPARE(c.countText, countText);
    }

    // The rows hold inputs alone. What is expected depends on the enabled flag in a branch of the
    // test itself, which covers all four combinations of the two flags.
    void cta_look_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("active");
        QTest::newRow("enabled") << true << false;
        QTest::newRow("enabled, hovered") << true << true;
        QTest::newRow("disabled") << false << false;
        QTest::newRow("disabled, hovered") << false << true;
    }
    void cta_look()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, active);
        const CtaLook look = ctaLook(enabled, active);
        // Disabled wins over hovered: both disabled rows end in this branch, so a disabled button
        // has a flat fill, no shadow and no hover overlay even with the pointer on it.
        if (!enabled) {
            QVERIFY(!look.gradient);
            QCOMPARE(look.fill, QColor(0xFFD1D9EC));
            QCOMPARE(look.label, QColor(0xFF7A85A6));
            QVERIFY(look.shadows.isEmpty());
            QCOMPARE(look.overlay.alpha(), 0);
            return;
        }
        QVERIFY(look.gradient);
        QCOMPARE(look.gradientStart, QColor(0xFF4A73FF));
        QCOMPARE(look.gradientEnd, QColor(0xFF2447C4));
        QCOMPARE(look.label, QColor(Qt::white));
        QCOMPARE(look.shadows.size(), 1);
        // The shadow is the gradient's end colour, 2447C4, with alpha 0x52, which is 82 of 255 or
        // about 32 %. The u suffix makes the literal unsigned like QRgb, so both sides of the
        // comparison have one type.
        QCOMPARE(look.shadows[0].color.rgba(), 0x522447C4u);
        QCOMPARE(look.shadows[0].offset, QPointF(0, 7));
        QCOMPARE(look.shadows[0].blur, 18.0);
        // White at 12 % while hovered or pressed.
        QCOMPARE(look.overlay.alpha(), active ? 31 : 0);
    }

    void brand_lockup_padding_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("tile");
        QTest::addColumn<QMarginsF>("padding");
        // With a tile the padding is 12 % of the width at the sides and 10 % above and below: 220
        // gives 26.4 and 22, and 300 gives 36 and 30. Without a tile it is zero at both widths
        // tried.
        QTest::newRow("sign-in tile 220") << 220.0 << true << QMarginsF(26.4, 22, 26.4, 22);
        QTest::newRow("sidebar 176, no tile") << 176.0 << false << QMarginsF();
        QTest::newRow("hero 300, no tile") << 300.0 << false << QMarginsF();
        QTest::newRow("tile 300") << 300.0 << true << QMarginsF(36, 30, 36, 30);
    }
    void brand_lockup_padding()
    {
        QFETCH(double, width);
        QFETCH(bool, tile);
        QFETCH(QMarginsF, padding);
        const QMarginsF m = brandLockupPadding(width, tile);
        // qFuzzyCompare measures the difference relative to the values, so it is of no use when
        // one of them is 0, as in the rows without a tile. Adding 1 to both sides keeps the
        // comparison meaningful there.
        QVERIFY(qFuzzyCompare(m.left() + 1, padding.left() + 1));
        QVERIFY(qFuzzyCompare(m.top() + 1, padding.top() + 1));
        QVERIFY(qFuzzyCompare(m.right() + 1, padding.right() + 1));
        QVERIFY(qFuzzyCompare(m.bottom() + 1, padding.bottom() + 1));
    }

    void logo_mark_geometry()
    {
        // The sizes follow from the height of 46: the box is 1.6 times as wide (73.6), the corner
        // radius is 0.3 of the height (13.8), and the image is inset by a tenth of the width
        // (7.36) on both sides, leaving 58.88.
        const LogoMarkGeometry g = logoMarkGeometry(46);
        QVERIFY(qFuzzyCompare(g.box.width(), 73.6));
        QCOMPARE(g.box.height(), 46.0);
        QVERIFY(qFuzzyCompare(g.image.left(), 7.36));
        QVERIFY(qFuzzyCompare(g.image.width(), 73.6 - 2 * 7.36));
        QVERIFY(qFuzzyCompare(g.radius, 13.8));
    }

    // Long boxes are shadowed from a small one with its middle line repeated: every pixel
    // must be the one the whole blurred image gives.
    void box_shadows_match_the_whole_image_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<double>("radius");
        QTest::addColumn<BoxShadow>("shadow");
        QTest::addColumn<QRect>("clip");
        // fromRgba keeps the alpha byte: 0x0F is 15 of 255, about 6 %. Differences this faint are
        // easy to miss by eye, hence the exact pixel comparison.
        const BoxShadow wide{QColor::fromRgba(0x0F0F1838), QPointF(0, 6), 20};
        const BoxShadow tight{QColor::fromRgba(0x0A0F1838), QPointF(0, 1), 2};
        // With no blur the shadow is a hard-edged copy of the box, moved 3 right and 2 up, so a
        // misplaced row or column shows at once.
        const BoxShadow sharp{QColor::fromRgba(0x80FF0000), QPointF(3, -2), 0};
        // A null clip rectangle in the last column stands for painting without a clip.
        QTest::newRow("small card") << QRectF(30, 30, 60, 40) << 14.0 << wide << QRect();
        QTest::newRow("tall card") << QRectF(30, 30, 300, 2400) << 22.0 << wide << QRect();
        QTest::newRow("tall card, tight") << QRectF(30, 30, 300, 2400) << 22.0 << tight << QRect();
        QTest::newRow("wide bar") << QRectF(30, 30, 2000, 24) << 10.0 << wide << QRect();
        QTest::newRow("square corners") << QRectF(40, 40, 500, 500) << 0.0 << wide << QRect();
        QTest::newRow("no blur") << QRectF(40, 40, 500, 300) << 8.0 << sharp << QRect();
        QTest::newRow("just long enough") << QRectF(30, 30, 100, 100) << 14.0 << tight << QRect();
        // The clip covers rows 900 to 1019, far from both ends of a card that runs from 30 to
        // 2430, so only the repeated middle is painted.
        QTest::newRow("clipped to a band")
            << QRectF(30, 30, 300, 2400) << 22.0 << wide << QRect(0, 900, 400, 120);
        // The card's lower right corner is at (330, 2430), inside this clip, so the curved corner
        // and the start of the straight edges are both painted.
        QTest::newRow("clipped to a corner")
            << QRectF(30, 30, 300, 2400) << 22.0 << wide << QRect(300, 2380, 100, 100);
        // The aligned rectangle of this box is one pixel larger each way, 401 by 901, because it
        // rounds outwards. The shadow picture gets that size but is still placed from the
        // fractional corner.
        QTest::newRow("half-pixel place") << QRectF(30.5, 29.5, 400, 900) << 14.0 << wide << QRect();
    }
    void box_shadows_match_the_whole_image()
    {
        QFETCH(QRectF, box);
        QFETCH(double, radius);
        QFETCH(BoxShadow, shadow);
        QFETCH(QRect, clip);
        // Leaves 60 pixels to the right of and below the box, more than the widest blur of 20 and
        // offset of 6 need, so the far edges of the shadow are compared as well.
        const QSize canvas(int(box.right()) + 60, int(box.bottom()) + 60);
        QImage painted(canvas, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            // The braces end the painter before the image is used again, since an image should not
            // be read while a painter is still active on it.
            QPainter p(&painted);
            // Setting the null rectangle as a clip would shut out all painting, so that case has
            // to be skipped.
            if (!clip.isNull())
                p.setClipRect(clip);
            paintBoxShadow(p, box, radius, shadow);
        }
        QImage whole(canvas, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            // This is the reference: the shadow of the full-size box blurred as one image, with
            // nothing repeated.
            const QImage image = boxShadowImage(box.toAlignedRect().size(), radius, shadow);
            // The image is larger than the box by the room the blur takes, shared equally between
            // opposite sides. Half the difference is therefore how far the image must start
            // outside the box: one 40 pixels wider starts 20 to the left.
            const QSizeF margin = (QSizeF(image.size()) - box.toAlignedRect().size()) / 2;
            QPainter p(&whole);
            if (!clip.isNull())
                p.setClipRect(clip);
            p.drawImage(box.topLeft() - QPointF(margin.width(), margin.height()) + shadow.offset, image);
        }
        // Two blank images would also be equal, so this makes sure that something was painted. It
        // is left out for clipped rows because the centre can lie outside the clip: the tall
        // card's is at row 1230, beyond the band ending at 1019.
        if (clip.isNull())
            QVERIFY(painted.pixel((box.center() + shadow.offset).toPoint()) != 0u);
        QCOMPARE(painted, whole);
    }

    // Kept corners and pictures stand in for antialiased path fills: the pixels must be the
    // path's, on any background, offset, clip, and (through the path itself) scale.
    void kept_fills_match_the_path_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("clip");
        // The overlay has alpha 20 of 255, so a pixel covered twice, for example where a corner
        // meets an edge, would come out darker than the path's.
        const QColor white(Qt::white), tile(0xFFE8ECF6), overlay(14, 24, 56, 20);
        QTest::newRow("card") << "rounded" << QRect(10, 10, 390, 470) << 20.0 << white << QPoint() << 1.0 << QRect();
        QTest::newRow("translucent") << "rounded" << QRect(10, 10, 200, 90) << 20.0 << overlay << QPoint() << 1.0
                                     << QRect();
        QTest::newRow("tile, translated") << "rounded" << QRect(3, 7, 110, 44) << 12.0 << tile << QPoint(17, 5)
                                          << 1.0 << QRect();
        QTest::newRow("half-pixel radius") << "rounded" << QRect(4, 4, 60, 30) << 10.5 << tile << QPoint() << 1.0
                                           << QRect();
        // Two radii of 12.5 fill the height of 25 exactly, but corners rounded up to whole pixels
        // would need 13 each, 26 in all, and would overlap by a row.
        QTest::newRow("pill: radius too big") << "rounded" << QRect(4, 4, 60, 25) << 12.5 << tile << QPoint() << 1.0
                                              << QRect();
        // The corners take up the whole box, 20 + 20 = 40 each way, so no straight edge is left
        // between them.
        QTest::newRow("exactly two radii") << "rounded" << QRect(4, 4, 40, 40) << 20.0 << tile << QPoint() << 1.0
                                           << QRect();
        QTest::newRow("square") << "rounded" << QRect(4, 4, 40, 30) << 0.0 << tile << QPoint() << 1.0 << QRect();
        // The left corners span columns 10 to 29 and the clip ends after column 24, so they are
        // cut partway through.
        QTest::newRow("clipped across a corner")
            << "rounded" << QRect(10, 10, 300, 200) << 20.0 << tile << QPoint() << 1.0 << QRect(0, 0, 25, 300);
        QTest::newRow("scaled painter") << "rounded" << QRect(10, 10, 120, 80) << 12.0 << tile << QPoint() << 1.5
                                        << QRect();
        QTest::newRow("dot") << "ellipse" << QRect(12, 9, 7, 7) << 0.0 << QColor(0xFF1F7236) << QPoint(3, 2) << 1.0
                             << QRect();
        QTest::newRow("dot, scaled") << "ellipse" << QRect(12, 9, 7, 7) << 0.0 << QColor(0xFF1F7236) << QPoint()
                                     << 2.0 << QRect();
    }
    void kept_fills_match_the_path()
    {
        QFETCH(QString, shape);
        QFETCH(QRect, box);
        QFETCH(double, radius);
        QFETCH(QColor, color);
        QFETCH(QPoint, offset);
        QFETCH(double, scale);
        QFETCH(QRect, clip);
        // Builds the same background and painter state for both ways of filling, so a difference
        // between the two images can come from the fill alone.
        const auto canvas = [&](const std::function<void(QPainter &)> &fill) {
            QImage img(700, 760, QImage::Format_ARGB32_Premultiplied);
            // A background that is not one colour, so that blending shows.
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    img.setPixel(x, y, qRgb(40 + x % 200, 90 + y % 150, 170));
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            // Translating before scaling means the offset counts in image pixels and is not
            // multiplied by the scale: x lands at offset + scale * x. The clip is set last and so
            // is read in the scaled coordinates.
            p.translate(offset);
            p.scale(scale, scale);
            if (!clip.isNull())
                p.setClipRect(clip);
            fill(p);
            return img;
        };
        const QImage kept = canvas([&](QPainter &p) {
            if (shape == "ellipse")
                fillEllipse(p, box, color);
            else
                fillRoundedRect(p, box, radius, color);
        });
        // The reference is Qt's own antialiased path fill, built from the same box, radius and
        // colour.
        const QImage path = canvas([&](QPainter &p) {
            QPainterPath pp;
            if (shape == "ellipse")
                pp.addEllipse(QRectF(box));
            else
                pp.addRoundedRect(QRectF(box), radius, radius);
            p.fillPath(pp, color);
        });
        QCOMPARE(kept, path);
    }

    // A picture kept by key is drawn where asked, and the same key and size give the picture
    // made first.
    void kept_pictures_are_drawn_in_place()
    {
        QImage img(60, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        int painted = 0;
        // Paints from the picture's own origin and fills just 4 by 3 of its 8 by 6 pixels, so that
        // the unpainted rest can be checked too. The counter tells how often the picture was
        // really made.
        const auto red = [&](QPainter &p) {
            ++painted;
            p.fillRect(QRect(0, 0, 4, 3), Qt::red);
        };
        {
            QPainter p(&img);
            drawKept(p, QRect(10, 20, 8, 6), QStringLiteral("test/red"), red);
            // Same key and same size as the call before, so the kept picture is reused and the
            // counter stays at 1. The key must not have been drawn at this size earlier in the
            // process, or the count would be 0.
            drawKept(p, QRect(30, 5, 8, 6), QStringLiteral("test/red"), red);
        }
        QCOMPARE(painted, 1);
        QCOMPARE(img.pixel(10, 20), qRgb(255, 0, 0));
        // (33, 7) is the last red pixel of the second copy, being (30 + 3, 5 + 2). One step
        // further along the diagonal, (34, 8), is inside the picture but unpainted, and the white
        // background must show through.
        QCOMPARE(img.pixel(33, 7), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(34, 8), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(0, 0), qRgb(255, 255, 255));
    }

    // A card's shadows from their one kept picture look as they do laid down one by one.
    void card_shadows_as_one_picture()
    {
        // Written out by hand instead of being asked of the card, so a change to the card's
        // shadows must be repeated here, in the same order.
        const QList<BoxShadow> shadows{BoxShadow{QColor::fromRgba(0x0A0F1838), QPointF(0, 1), 2},
                                       BoxShadow{QColor::fromRgba(0x0F0F1838), QPointF(0, 6), 20}};
        QWidget surface;
        surface.setAutoFillBackground(true);
        surface.resize(420, 520);
        auto *card = new KavloCard(nullptr, QMargins(), &surface);
        card->setGeometry(40, 30, 320, 420);
        surface.show();
        // Lets the events that showing the surface has queued run before it is grabbed.
        QCoreApplication::processEvents();
        const QImage whole = surface.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

        QImage alone(surface.size(), QImage::Format_ARGB32_Premultiplied);
        alone.fill(whole.pixel(2, 2)); // the surface's own background, past every shadow
        {
            QPainter p(&alone);
            // The shadows go down first and the white card last, because they also darken the area
            // beneath the card. The path needs antialiasing so that its corners match the card's.
            for (const BoxShadow &s : shadows)
                paintBoxShadow(p, QRectF(card->geometry()), card->radius(), s);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(card->geometry()), card->radius(), card->radius());
            p.fillPath(shape, Qt::white);
        }
        // Keeps the largest difference found in a colour channel, so that a failure reports how
        // far off the picture is and not merely that it differs.
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y), b = alone.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // Blending the two shadows into one picture first rounds once more.
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
        // The card ends at row 449. Row 455 is 6 pixels past that, within reach of the shadow, and
        // row 515 is beyond it, so equal colours would mean that no shadow was drawn.
        QVERIFY(whole.pixel(200, 455) != whole.pixel(200, 515)); // the shadow is there

        // Repainted through a region of two rectangles, each is the whole picture's.
        const QRegion parts = QRegion(0, 300, 420, 60) + QRegion(300, 440, 120, 80);
        QImage part(surface.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        {
            // With the bounding corner (0, 300) as the offset, the region lands where it came
            // from, and the same coordinates can be used in both images.
            QPainter p(&part);
            // The region's corner lands at the offset given.
            surface.render(&p, parts.boundingRect().topLeft(), parts);
        }
        // The rows between the two rectangles, 360 to 439, are left out, since they do not belong
        // to the region.
        for (const QRect &r : parts)
            QCOMPARE(part.copy(r), whole.copy(r));
    }

    // A surface keeps of its shadow picture only the bands around what it covers, and of
    // a band's run of equal lines only a few: every pixel around the surface is the one
    // the picture kept whole gives (a widget that covers nothing keeps it whole).
    void covered_shadow_bands_as_the_whole_picture_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QList<BoxShadow>>("shadows");
        const BoxShadow wide{QColor::fromRgba(0x0F0F1838), QPointF(0, 6), 20};
        const BoxShadow tight{QColor::fromRgba(0x0A0F1838), QPointF(0, 1), 2};
        const BoxShadow sharp{QColor::fromRgba(0x80FF0000), QPointF(3, -2), 0};
        QTest::newRow("wide card") << QSize(900, 160) << 16.0 << QList<BoxShadow>{tight, wide};
        QTest::newRow("tall card") << QSize(180, 700) << 12.0 << QList<BoxShadow>{wide};
        QTest::newRow("large card") << QSize(700, 500) << 24.0 << QList<BoxShadow>{tight, wide};
        QTest::newRow("offset, no blur") << QSize(600, 400) << 8.0 << QList<BoxShadow>{sharp};
        QTest::newRow("too short to repeat") << QSize(90, 70) << 10.0 << QList<BoxShadow>{wide};
    }
    void covered_shadow_bands_as_the_whole_picture()
    {
        QFETCH(QSize, box);
        QFETCH(double, radius);
        QFETCH(QList<BoxShadow>, shadows);
        // Builds the same scene twice, differing just in the property that says whether the raised
        // widget covers its box. The surface is 120 larger than the box each way, which leaves 60
        // pixels on all sides for the shadow.
        const auto paintedWith = [&](bool covered) {
            QWidget surface;
            surface.setAutoFillBackground(true);
            surface.resize(box + QSize(120, 120));
            auto *raised = new QWidget(&surface);
            raised->setGeometry(QRect(QPoint(60, 60), box));
            raised->setProperty(ShadowCaster::surfaceProperty, covered);
            // The shape is given in the raised widget's own coordinates, hence the origin at (0,
            // 0). The lambda copies what it needs, so it does not rely on the test's variables
            // staying alive.
            ShadowCaster::attach(raised, [box, radius, shadows] {
                return ShadowCaster::Shape{QRectF(QPointF(0, 0), box), radius, shadows};
            });
            surface.show();
            QCoreApplication::processEvents();
            return surface.grab().toImage();
        };
        const QImage banded = paintedWith(true), whole = paintedWith(false);
        QCOMPARE(banded.size(), whole.size());
        // What the surface covers, as the caster cuts it.
        const int r = int(std::ceil(radius)) + 1;
        // The covered part is left out because the two pictures may differ there. A radius of 16
        // gives r = 17, so for the 900 by 160 card it starts at (77, 77) and measures 866 by 126.
        // The curved corners stay outside it and are compared.
        const QRect inside = QRect(QPoint(60, 60), box).adjusted(r, r, -r, -r);
        qsizetype differing = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (!inside.contains(x, y) && banded.pixel(x, y) != whole.pixel(x, y))
                    ++differing;
        QCOMPARE(differing, 0);
        // This pixel is the second one to the right of the box, at half its height. The unblurred
        // shadow reaches 3 pixels past that side, so even that row has shadow here.
        QVERIFY(whole.pixel(61 + box.width(), 60 + box.height() / 2) != whole.pixel(2, 2)); // a shadow
    }

    // A window repaints a part of a tall card: its shadow there is the whole picture's.
    void card_shadow_painted_in_parts()
    {
        QWidget surface;
        surface.setAutoFillBackground(true);
        surface.resize(400, 1800);
        auto *card = new KavloCard(nullptr, QMargins(), &surface);
        card->setGeometry(40, 40, 320, 1700);
        surface.show();
        QCoreApplication::processEvents();
        const QImage whole = surface.grab().toImage();
        // The parts are a band across the middle with both side edges, the lower right corner and
        // the upper left one. They are given in widget coordinates but copied from the image in
        // pixels, which agree at a device pixel ratio of 1.
        for (const QRect part : {QRect(0, 700, 400, 90), QRect(330, 1700, 70, 100), QRect(0, 0, 80, 80)})
            QCOMPARE(surface.grab(part).toImage(), whole.copy(part));
    }
};
// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
KAVLO_TEST(DesignValues)

#include "design_values_test.moc"
