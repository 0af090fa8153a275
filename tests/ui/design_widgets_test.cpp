/*
 * Builds widgets under the Kavlo theme and checks their colours, sizes, texts and reactions to
 * mouse, keys and focus. Many painted looks go through Stage, which sets a widget 40 px into a
 * window of a known page colour; its image is read at points worked out from that offset and
 * compared through closeColour. The first test class deals with single widgets, the second with
 * how widgets act together and with Qt's own popups and dialogs. Both apply the theme to the
 * application before their first test, since sizes and colours depend on it.
 */
#include "support/kavlo_test.h"

#include "features/admin/admin_widgets.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/shadow.h"
#include "widgets/controls.h"
#include "widgets/detail_kv.h"
#include "widgets/dropdown_field.h"
#include "widgets/kavlo_card.h"
#include "widgets/surfaces.h"
#include "widgets/text_line.h"
#include "widgets/toolkit_texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;

namespace {

QColor pixel(const QImage &img, QPoint p)
{
    return img.pixelColor(p);
}

// Compares red, green and blue one by one and leaves alpha out; a single channel beyond the
// tolerance is enough to fail. With the default of 3, #FFFFFF and #FCFFFF are close, #FFFFFF and
// #FBFFFF are not.
bool closeColour(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// A page-coloured window holding one widget at (40, 40), rendered with what is painted beneath it.
struct Stage {
    // Becomes the parent of the widget and deletes it when the Stage goes, so the caller passes
    // one made with new and leaves its deletion to the window.
    QWidget window;
    explicit Stage(QWidget *w, QSize size = {})
    {
        window.setAttribute(Qt::WA_StyledBackground);
        window.setStyleSheet("background: #F2F5FC;");
        w->setParent(&window);
        w->move(40, 40);
        w->resize(size.isValid() ? size : w->sizeHint());
        // Adds 40 px of page on each of the four sides, room for the shadows that fall outside the
        // widget.
        window.resize(w->width() + 80, w->height() + 80);
        window.show();
    }
    // Painted afresh at each call. The tests read the picture with window coordinates, so a point
    // (x, y) in the window is pixel (x, y) at a device pixel ratio of 1.
    QImage image() { return window.grab().toImage(); }
};

// The colour in Stage's style sheet, to be kept the same as it. Its value(), the largest channel,
// is 0xFC or 252, from which the shadow limits below are counted.
const QColor page(0xFFF2F5FC);

} // namespace

// The look of the call-to-action button, the brand marks' fallbacks, and the controls'
// behaviour that a page relies on.
class DesignWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    void cta_draws_gradient_and_shadow_only_when_enabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }
    void cta_draws_gradient_and_shadow_only_when_enabled()
    {
        QFETCH(bool, enabled);
        auto *b = new QPushButton("Qira e re");
        KavloButtons::cta(b);
        b->setEnabled(enabled);
        Stage stage(b, QSize(160, 44));
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        QCOMPARE(b->minimumHeight(), 44);
        const QImage img = stage.image();
        // The button covers 40 to 199 across and 40 to 83 down. The points are (54, 46) and (186,
        // 78), inside it near opposite corners, and (120, 90), a few px under its lower edge.
        const QPoint tl(40 + 14, 40 + 6), br(40 + 160 - 14, 40 + 44 - 6), below(40 + 80, 40 + 44 + 6);
        if (enabled) {
            // Lighter blue at the top left, the darker blue at the bottom right.
            QVERIFY(pixel(img, tl).blue() > 230);
            QVERIFY(pixel(img, br).red() < pixel(img, tl).red() - 20);
            QVERIFY2(pixel(img, below).value() < page.value() - 8, "no shadow below the button");
        } else {
            QVERIFY(closeColour(pixel(img, tl), QColor(0xFFD1D9EC)));
            QVERIFY(closeColour(pixel(img, br), QColor(0xFFD1D9EC)));
            QVERIFY2(closeColour(pixel(img, below), page), "a disabled button casts no shadow");
        }
    }

    void card_fill_and_shadow_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<bool>("border");
        QTest::newRow("plain") << false << false;
        QTest::newRow("border") << false << true;
        QTest::newRow("gradient") << true << false;
    }
    void card_fill_and_shadow()
    {
        QFETCH(bool, gradient);
        QFETCH(bool, border);
        auto *card = new KavloCard(nullptr, QMargins(20, 20, 20, 20));
        if (gradient) {
            QLinearGradient g(0, 0, 1, 1);
            g.setColorAt(0, QColor(0xFF14296F));
            g.setColorAt(1, QColor(0xFF0A1440));
            card->setGradient(g);
        }
        if (border)
            card->setBorder(QPen(QColor(0xFFB42323), 1));
        Stage stage(card, QSize(200, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        const QImage img = stage.image();
        // The card covers 40 to 239 across and 40 to 139 down: (140, 90) is its middle and (40,
        // 90) lies in its leftmost column, where a border of 1 px is drawn.
        const QColor centre = pixel(img, QPoint(140, 90));
        const QColor edge = pixel(img, QPoint(40, 90));
        if (gradient) {
            // The stops have the values 0x6F (111) and 0x40 (64), so a blend of them stays under
            // 120, while a white fill would give 255.
            QVERIFY2(centre.value() < 120, "a gradient card has no white fill");
        } else {
            QVERIFY(closeColour(centre, Qt::white, 0));
            // The wide tolerance of 40 leaves room for a border pixel that is blended with what
            // lies beside it; without a border the edge has to be pure white.
            QVERIFY(border ? closeColour(edge, QColor(0xFFB42323), 40) : closeColour(edge, Qt::white, 0));
        }
        // Both shadows fall below the card, none above it.
        QVERIFY(pixel(img, QPoint(140, 40 + 100 + 6)).value() < page.value() - 3);
        // Twelve px above the card the page's 252 may sink to 250 at the lowest; six px below it
        // has to sink under 249.
        QVERIFY(pixel(img, QPoint(140, 40 - 12)).value() >= page.value() - 2);
    }

    // A card's shadows come from one picture kept per size, of which only the bands around
    // the part the card covers are kept: what shows around the card is what its shadows,
    // painted one by one on the page, give.
    void card_shadow_from_kept_picture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::newRow("card") << QSize(200, 100) << 16.0;
        QTest::newRow("wide and low") << QSize(420, 44) << 16.0;
        QTest::newRow("narrow and tall") << QSize(60, 300) << 8.0;
        QTest::newRow("square corners") << QSize(150, 150) << 0.0;
    }
    void card_shadow_from_kept_picture()
    {
        QFETCH(QSize, size);
        QFETCH(double, radius);
        auto *card = new KavloCard(nullptr, QMargins(20, 20, 20, 20));
        card->setRadius(radius);
        Stage stage(card, size);
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        const auto *caster = card->findChild<ShadowCaster *>();
        QVERIFY(caster);
        const ShadowCaster::Shape shape = caster->shape();
        for (int paint = 0; paint < 2; ++paint) { // made, then from what was kept
            const QImage img = stage.image().convertToFormat(QImage::Format_RGB32);
            QImage expected(img.size(), QImage::Format_RGB32);
            expected.fill(page);
            {
                QPainter p(&expected);
                // The box is in the card's coordinates and is moved to where the card stands in
                // the window.
                for (const BoxShadow &s : shape.shadows)
                    paintBoxShadow(p, shape.box.translated(card->pos()), shape.radius, s);
            }
            const QRect covered = card->geometry();
            int shaded = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    // Skipped because the card paints over its own shadows there; the expected
                    // picture holds no card.
                    if (covered.contains(x, y))
                        continue;
                    const QColor want = expected.pixelColor(x, y);
                    // Adds one for each pixel that differs from the page. Without this count the
                    // test would pass on two pictures that both lack a shadow.
                    shaded += want != page;
                    if (!closeColour(img.pixelColor(x, y), want, 2))
                        QFAIL(qPrintable(QStringLiteral("paint %1: at %2,%3 %4 instead of %5")
                                             .arg(paint)
                                             .arg(x)
                                             .arg(y)
                                             .arg(img.pixelColor(x, y).name(), want.name())));
                }
            QVERIFY2(shaded > 2 * size.width(), "the shadows show around the card");
            QVERIFY(closeColour(img.pixelColor(covered.center()), Qt::white, 0));
        }
    }

    void missing_brand_pictures_fall_back()
    {
        const QString missing = "/nonexistent/kavlo_logo.png";
        for (bool tile : {false, true}) {
            BrandLockup lockup(220, tile, "Kavlo", missing);
            QVERIFY(!lockup.hasImage());
            QVERIFY(lockup.showsLabel());
            QCOMPARE(lockup.label(), QString("Kavlo"));
            QCOMPARE(lockup.accessibleName(), QString("Kavlo"));
            QCOMPARE(lockup.labelColor(), tile ? QColor(Qt::white) : QColor(0xFF0E1838));
            QCOMPARE(lockup.contentRect().width(), 220.0);
            // On a tile the logo is set in by 12 percent of its width, 0.12 × 220 = 26.4; without
            // a tile it starts at the edge.
            QCOMPARE(lockup.contentRect().left(), tile ? 26.4 : 0.0);
            const QImage img = lockup.grab().toImage();
            QVERIFY(!img.isNull());
        }
        LogoMark mark(46, "/nonexistent/kavlo_mark.png");
        QVERIFY(!mark.hasImage());
        QCOMPARE(mark.size(), QSize(74, 46));
        // The empty tile is the navy gradient all through.
        const QImage img = mark.grab().toImage();
        // The middle of the 74 by 46 mark. Navy is tested loosely, as more blue than red and no
        // channel of 0x70 (112) or more, since the exact shade depends on where in the gradient
        // the pixel lies.
        const QColor c = img.pixelColor(37, 23);
        QVERIFY(c.blue() > c.red() && c.value() < 0x70);
    }

    void brand_picture_is_drawn_when_present()
    {
        QTemporaryDir dir;
        QImage logo(200, 50, QImage::Format_ARGB32);
        logo.fill(QColor(0xFFE53935));
        const QString path = dir.filePath("logo.png");
        QVERIFY(logo.save(path));
        BrandLockup lockup(220, true, "Kavlo", path);
        QVERIFY(lockup.hasImage());
        // The height keeps the picture's proportions: 220 × 50 / 200 = 55. The margins are 26.4 at
        // the sides and 22 above and below, so the whole is 272.8 by 99, which rounds up to 273 by
        // 99.
        QCOMPARE(lockup.contentRect(), QRectF(26.4, 22, 220, 55));
        QCOMPARE(lockup.size(), QSize(273, 99));
        const QImage img = lockup.grab().toImage();
        QVERIFY(closeColour(img.pixelColor(136, 49), QColor(0xFFE53935)));
    }

    void segment_toggle_reports_taps()
    {
        QVariant reported;
        int calls = 0;
        SegmentToggle toggle(30, {{14, "14 ditë"}, {30, "30 ditë"}, {60, "60 ditë"}}, [&](const QVariant &v) {
            reported = v;
            ++calls;
        });
        toggle.resize(toggle.sizeHint());
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        QCOMPARE(toggle.selectedIndex(), 1);
        const QList<QRectF> r = toggle.segmentRects();
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, r[1].center().toPoint());
        QCOMPARE(calls, 1); // also when it is already selected
        QCOMPARE(reported, QVariant(30));
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, r[2].center().toPoint());
        QCOMPARE(reported, QVariant(60));
        QCOMPARE(toggle.selectedIndex(), 1); // stateless: the caller rebuilds it
    }

    void segment_toggle_without_match_and_overflow()
    {
        SegmentToggle none(7, {{14, "14"}, {30, "30"}}, {});
        QCOMPARE(none.selectedIndex(), -1);

        SegmentToggle::Options many;
        for (int m = 1; m <= 10; ++m)
            many.append({m, QString("Muaji %1").arg(m)});
        SegmentToggle toggle(9, many, {});
        // Narrower than the ten segments together, which the check of contentWidth makes sure of;
        // if they fitted, there would be nothing to scroll.
        toggle.resize(300, toggle.sizeHint().height());
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        const QList<QRectF> r = toggle.segmentRects();
        QVERIFY(toggle.contentWidth() > 300);
        for (const QRectF &s : r)
            QCOMPARE(s.top(), r[0].top()); // one row, no wrapping
        // Focused, the row scrolls so that the segment with the focus (the selected one) shows.
        toggle.setFocus();
        QTRY_VERIFY(toggle.hasFocus());
        QVERIFY(r[8].left() >= toggle.scrollOffset());
        QVERIFY(r[8].right() <= toggle.scrollOffset() + 300);
        // Both calls aim past an end. The offset stops at the content's width less the 300 shown,
        // and at 0 on the other side.
        toggle.scrollTo(1e6);
        QCOMPARE(toggle.scrollOffset(), toggle.contentWidth() - 300);
        toggle.scrollTo(-50);
        QCOMPARE(toggle.scrollOffset(), 0.0);
    }

    void chip_count_pill_and_tap()
    {
        int taps = 0;
        // A count of 0 is still a count and has its pill; leaving the argument out gives a chip
        // with none.
        KavloChip zero("Me vonesë", false, [&] { ++taps; }, {0, {}, {}, {}});
        KavloChip none("Me vonesë", false, {});
        QVERIFY(zero.hasCount());
        QVERIFY(!none.hasCount());
        QVERIFY(zero.sizeHint().width() > none.sizeHint().width() + 8);
        QVERIFY(zero.sizeHint().height() >= 38);
        zero.resize(zero.sizeHint());
        zero.show();
        QVERIFY(QTest::qWaitForWindowExposed(&zero));
        // Four px from the left edge, away from the middle of the chip: its margin takes taps too.
        QTest::mouseClick(&zero, Qt::LeftButton, {}, QPoint(4, zero.height() / 2));
        QCOMPARE(taps, 1);
        zero.resize(90, zero.height());
        QVERIFY(zero.shownLabel().endsWith(QChar(0x2026)));
    }

    void chip_set_anew_looks_as_one_built_so()
    {
        KavloChip built("Të gjithë", true, {}, {12, {}, {}, {}});
        KavloChip changed("Të gjithë", false, {}, {3, {}, {}, {}});
        changed.setSelected(true);
        changed.setCount(12);
        QVERIFY(changed.isSelected());
        QCOMPARE(changed.sizeHint(), built.sizeHint());
        built.resize(built.sizeHint());
        // Both are given the same size, as images of different sizes are not equal. The comparison
        // is exact, pixel by pixel, so state left over from before would show.
        changed.resize(built.sizeHint());
        QCOMPARE(changed.grab().toImage(), built.grab().toImage());
        changed.setCount(std::nullopt);
        QVERIFY(!changed.hasCount());
        QCOMPARE(changed.sizeHint(), KavloChip("Të gjithë", true, {}).sizeHint());
    }

    void tone_pill_cuts_long_label()
    {
        TonePill pill("Dokumentet e makinës skadojnë brenda javës", KavloTone::amber);
        const int height = pill.sizeHint().height();
        // Too narrow for the label, which is cut rather than wrapped: the hinted height stays the
        // same. At its full hint the pill shows the whole label again.
        pill.resize(150, height);
        QVERIFY(pill.shownLabel().endsWith(QChar(0x2026)));
        QCOMPARE(pill.sizeHint().height(), height);
        pill.resize(pill.sizeHint());
        QCOMPARE(pill.shownLabel(), pill.label());
    }

    // A value wider than its row, with no space to wrap at, breaks inside the word and
    // stays within the row; values that fit keep their one line.
    void detail_row_value_stays_within_the_row_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << "Arben Krasniqi" << 1;
        QTest::newRow("long e-mail") << "gentian.cela.qiraja.e.gjate@example.com" << 2;
    }
    void detail_row_value_stays_within_the_row()
    {
        QFETCH(QString, value);
        QFETCH(int, lines);
        QWidget column;
        auto *v = new QVBoxLayout(&column);
        v->setContentsMargins(0, 0, 0, 0);
        auto *kv = new DetailKv("E-mail", value);
        v->addWidget(kv);
        // Takes the height left over in the column, so that the row keeps its own and the height
        // of its label can be counted in lines.
        v->addStretch(1);
        column.resize(260, 200);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QLabel *label = kv->valueLabel();
        QVERIFY(label->geometry().left() >= 84);
        // right() is the last column inside the label, so it has to be less than the width: 259 at
        // most in a row of 260.
        QVERIFY(label->geometry().right() < kv->width());
        QCOMPARE(kv->width(), 260);
        const int lineHeight = QFontMetrics(label->font()).height();
        // The height in whole lines: a label of two lines is at least 2 and less than 3 line
        // heights tall, whatever the font's size.
        QVERIFY2(label->height() >= lines * lineHeight && label->height() < (lines + 1) * lineHeight,
                 qPrintable(QString::number(label->height())));
    }

    // The four pairs of dense and highlight. Dense alone decides whether there is an icon;
    // highlight changes the colours and the gradient.
    void kpi_tile_icon_rules_data()
    {
        QTest::addColumn<bool>("dense");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<bool>("hasIcon");
        QTest::newRow("plain") << false << false << true;
        QTest::newRow("highlighted") << false << true << true;
        QTest::newRow("dense hides the icon") << true << false << false;
        QTest::newRow("dense highlighted") << true << true << false;
    }
    void kpi_tile_icon_rules()
    {
        QFETCH(bool, dense);
        QFETCH(bool, highlight);
        QFETCH(bool, hasIcon);
        KpiTile::Options o;
        o.icon = "payments";
        o.tone = KavloTone::green;
        o.dense = dense;
        o.highlight = highlight;
        KpiTile tile("Të ardhurat", "1.240 €", o);
        QCOMPARE(tile.iconTile() != nullptr, hasIcon);
        if (hasIcon) {
            // Compared as rgba values because alpha counts here: white at 0x2E, about 18 percent,
            // lets the gradient show through.
            QCOMPARE(tile.iconTile()->fill().rgba(), highlight ? 0x2EFFFFFFu : 0xFFDDF3E2u);
            QCOMPARE(tile.iconTile()->iconColor(), highlight ? QColor(Qt::white) : QColor(0xFF1F7236));
        }
        QCOMPARE(tile.hasGradient(), highlight);
        const TextStyle value = tile.valueLine()->style();
        QCOMPARE(value.family, QString("Sora")); // proportional digits
        QCOMPARE(value.size, dense ? 22.0 : 30.0);
        // The spacing is -0.03 of the size: 22 × -0.03 = -0.66 and 30 × -0.03 = -0.9.
        QCOMPARE(value.letterSpacing, dense ? -0.66 : -0.9);
        QCOMPARE(value.color, highlight ? QColor(Qt::white) : QColor(0xFF0E1838));
        QCOMPARE(tile.labelLine()->style().color.rgba(), highlight ? 0xC7FFFFFFu : 0xFF4A5679u);
    }

    void search_field_reports_whole_text()
    {
        QStringList seen;
        SearchField field(
            "Kërko", [&](const QString &t) { seen.append(t); }, 300);
        QCOMPARE(field.maximumWidth(), 300);
        QCOMPARE(field.placeholderText(), QString("Kërko"));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QTest::keyClicks(&field, "Gol");
        QCOMPARE(seen, (QStringList{"G", "Go", "Gol"}));
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(seen.last(), QString("Go"));
    }

    void state_tile_shows_label_in_capitals()
    {
        StateTile tile("Sigurimi", "04.08.2027", "soon", "Skadon së shpejti");
        QCOMPARE(tile.labelLine()->text(), QString("SIGURIMI"));
        QCOMPARE(tile.toolTip(), QString("Skadon së shpejti"));
        QVERIFY(tile.minimumWidth() >= 64);
        QCOMPARE(tile.valueLine()->style().color, QColor(0xFF8E5200));
    }
};
KAVLO_TEST(DesignWidgets)

// The shared frame's manners: drop-downs, menus, focus, buttons and the toolkit's own dialogs.
class FrameManners : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // Up to eight entries show whole, with no scrolling; the list opens under the field,
    // clear of its label.
    void dropdown_shows_short_lists_whole_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::newRow("two companies") << 2 << 2;
        QTest::newRow("six damage types") << 6 << 6;
        QTest::newRow("twelve: eight, then it scrolls") << 12 << 8;
    }
    void dropdown_shows_short_lists_whole()
    {
        QFETCH(int, count);
        QFETCH(int, shown);
        QList<DropdownItem> items;
        for (int i = 0; i < count; ++i)
            items.append({QString::number(i), QStringLiteral("Lloji %1").arg(i + 1)});
        items.last().text = QStringLiteral("Tjetër");
        QWidget window;
        window.resize(500, 700);
        auto *field = new DropdownField(QStringLiteral("Lloji i dëmtimit"), items, &window);
        field->setGeometry(40, 60, 300, field->sizeHint().height());
        // With the first entry current the list opens at its top, so the rows counted below start
        // from row 0.
        field->setValue(QStringLiteral("0"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QComboBox *combo = field->comboBox();
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QWidget *popup = view->window();
        QTRY_VERIFY(popup->isVisible());
        const QRect viewport(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        int whole = 0;
        for (int row = 0; row < count; ++row) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            // Both rectangles are in the viewport's coordinates. A row that is cut at an edge
            // doesn't count, so a list a few px too low would give one less than expected.
            if (view->viewport()->rect().contains(r))
                ++whole;
        }
        QCOMPARE(whole, shown);
        // The bar has a range just when rows are left over: with 12 entries and 8 shown it does,
        // with 2 or 6 it does not.
        QCOMPARE(view->verticalScrollBar()->maximum() > 0, count > shown);
        const QRect comboGlobal(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        QVERIFY2(popup->geometry().top() >= comboGlobal.bottom(), "the list covers the field's label");
        QVERIFY(view->visualRect(view->model()->index(0, 0)).height() >= 40);
        combo->hidePopup();
    }

    // A divider between a menu's entries takes its height and the menu's width.
    void menu_divider_has_height()
    {
        QWidget owner;
        QMenu menu(&owner);
        admin::addMenuItem(&menu, QStringLiteral("edit"), QStringLiteral("Ndrysho"), "edit", 0xFF0E1838,
                           [] {});
        admin::addMenuDivider(&menu);
        admin::addMenuItem(&menu, QStringLiteral("delete"), QStringLiteral("Fshi kompaninë"), "delete",
                           0xFFB42323, [] {});
        // popup() returns at once, where exec() would hold the test until the menu closes.
        menu.popup(QPoint(100, 100));
        QTRY_VERIFY(menu.isVisible());
        const QList<QAction *> actions = menu.actions();
        QCOMPARE(actions.size(), 3);
        const QRect divider = menu.actionGeometry(actions[1]);
        QCOMPARE(divider.height(), 16);
        QCOMPARE(divider.width(), menu.actionGeometry(actions[0]).width());
        QVERIFY(menu.actionGeometry(actions[2]).top() >= divider.bottom());
        menu.close();
    }

    // A busy button that is disabled while it holds the focus keeps the focus in its page,
    // away from the sidebar next in the tab chain, and takes it back when it is enabled again.
    void focus_stays_in_the_page_while_a_button_is_busy()
    {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        auto *field = new QLineEdit;
        auto *save = new QPushButton(QStringLiteral("Ruaj"));
        v->addWidget(field);
        v->addWidget(save);
        auto *sidebar = new QPushButton(QStringLiteral("Kalendari"));
        row->addWidget(page);
        row->addWidget(sidebar);
        window.show();
        // Keyboard focus belongs to the active window, so without this focusWidget() might not
        // give the button.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        save->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), save);
        // Qt moves the focus on from a widget that is disabled; the checks pin down where it may
        // go: the page itself or something in it, but not the field.
        save->setEnabled(false);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        QVERIFY(now != sidebar && now != field);
        QVERIFY(now == page || page->isAncestorOf(now));
        save->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), save);

        // The user moved on meanwhile: the focus stays where they put it.
        save->setEnabled(false);
        // Focus moved by hand while the button is disabled ends its claim, so enabling it again
        // must not pull the focus back.
        field->setFocus(Qt::MouseFocusReason);
        save->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    // The gap between a push button's icon and its label is the theme's 8 px, not Qt's 4 px.
    void button_icon_stands_the_theme_gap_from_its_label()
    {
        const int gap = 8;
        auto *button = new QPushButton(QStringLiteral("Ruaj cilësimet"));
        button->setProperty(roleProperty, "outlined");
        // Red, so that icon pixels can be told from the dark label by colour.
        button->setIcon(kavloIcon(QStringLiteral("save"), QColor(Qt::red), 18));
        button->setIconSize(QSize(18, 18));
        Stage stage(button);
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        button->resize(button->sizeHint());
        const QImage img = button->grab().toImage();
        // Columns are read from left to right: iconRight moves on to the last red one, textLeft
        // stays at the first dark one found after red has been seen. With the icon ending at 33
        // and the text starting at 42, the gap is 42 - 33 - 1 = 8.
        int iconRight = -1, textLeft = -1;
        for (int x = 0; x < img.width(); ++x) {
            for (int y = 0; y < img.height(); ++y) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                    iconRight = x;
                else if (iconRight >= 0 && textLeft < 0 && c.red() < 90 && c.green() < 90 && c.blue() < 120)
                    textLeft = x;
            }
        }
        QVERIFY(iconRight > 0 && textLeft > iconRight);
        // The glyph's own side bearing adds a pixel or two.
        QVERIFY2(textLeft - iconRight - 1 >= gap && textLeft - iconRight - 1 <= gap + 3,
                 qPrintable(QString::number(textLeft - iconRight - 1)));
        QVERIFY(button->width() >=
                button->fontMetrics().horizontalAdvance(button->text()) + 18 + gap);
    }

    // Qt's own dialogs speak Albanian once the catalogue is in, and keep their own compact
    // buttons: the application's pills stay in the application's widgets.
    void toolkit_dialogs_speak_albanian_and_keep_their_buttons()
    {
        installToolkitTexts(*qApp, QLocale(QLocale::English));
        {
            // In a block of its own, so that this dialog is gone before the translator comes in.
            // It shows that the Albanian text further down is the translator's work.
            QFileDialog english;
            // The native dialog has no Qt labels to find, so Qt's own is asked for.
            english.setOption(QFileDialog::DontUseNativeDialog);
            QCOMPARE(english.findChild<QLabel *>("lookInLabel")->text(), QString("Look in:"));
        }
        // Lives on the stack of the test, so it is removed from the application at the end. The
        // dialogs after it are made once it is installed and so take their texts from it.
        ToolkitTexts texts;
        QVERIFY(qApp->installTranslator(&texts));
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(files.findChild<QLabel *>("lookInLabel")->text(), QString("Kërko në:"));
        QCOMPARE(files.findChild<QLabel *>("fileNameLabel")->text(), QString("&Emri i skedarit:"));
        QPrinter printer;
        QPrintDialog print(&printer);
        print.show();
        QVERIFY(QTest::qWaitForWindowExposed(&print));
        QStringList labels;
        for (QPushButton *b : print.findChildren<QPushButton *>()) {
            labels << b->text();
            // Each label fits its button, no 44-px pill among them.
            QVERIFY2(b->height() < 44, qPrintable(b->text()));
            // The & marks the shortcut letter and isn't drawn, so it is taken out before the text
            // is measured.
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')),
                     qPrintable(b->text()));
        }
        QVERIFY2(labels.contains("&Printo") && labels.contains("Anulo") && labels.contains("&Vetitë"),
                 qPrintable(labels.join(", ")));
        print.reject();
        QVERIFY(qApp->removeTranslator(&texts));
    }

    // Hovering a card tints what is in it too: its tiles stay apart from the card's surface.
    void hovered_card_keeps_its_tiles_apart()
    {
        auto *tile = new QWidget;
        tile->setAttribute(Qt::WA_StyledBackground);
        tile->setStyleSheet("background: #F6F8FD; border-radius: 12px;");
        tile->setFixedSize(80, 40);
        auto *card = new KavloCard(tile, QMargins(20, 20, 20, 20));
        card->setOnTap([] {});
        Stage stage(card);
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        // The tile starts 20 px inside the card and is 80 by 40, so (60, 40) is its middle; the
        // other point lies in the card's left margin.
        const QPoint inTile(card->x() + 60, card->y() + 40);
        const QPoint onCard(card->x() + 8, card->y() + card->height() / 2);
        const QImage calm = stage.image();
        // Stands in for a real pointer: the attribute and the enter event together are what Qt
        // gives a widget when the mouse comes over it.
        card->setAttribute(Qt::WA_UnderMouse);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(card, &enter);
        const QImage hovered = stage.image();
        QVERIFY(hovered.pixelColor(onCard) != calm.pixelColor(onCard));
        QVERIFY(hovered.pixelColor(inTile) != calm.pixelColor(inTile));
        const auto sum = [](QColor c) { return c.red() + c.green() + c.blue(); };
        // The order of the two has to be kept. Calm, a white card gives 765 and the tile 246 + 248
        // + 253 = 747, so the card is the lighter one, and it has to be so when hovered.
        QCOMPARE(sum(calm.pixelColor(onCard)) - sum(calm.pixelColor(inTile)) > 0,
                 sum(hovered.pixelColor(onCard)) - sum(hovered.pixelColor(inTile)) > 0);
        QVERIFY(!closeColour(hovered.pixelColor(onCard), hovered.pixelColor(inTile), 2));
    }
};
KAVLO_TEST(FrameManners)

#include "design_widgets_test.moc"
