// Sheets of the shared widgets: surfaces, controls, brand marks and meters.
#include "sheet.h"

#include "theme/tokens.h"
#include "theme/kavlo_buttons.h"
#include "widgets/controls.h"
#include "widgets/dropdown_field.h"
#include "widgets/meters.h"
#include "widgets/surfaces.h"
#include "widgets/text_line.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

using namespace kavlo;

namespace gallery {

namespace {

// Builds a title line over a muted body line, 4 apart, as the stock content for the cards below.
// The body style is a local copy of the medium body style, so changing its colour affects this
// line alone.
QWidget *cardText(const QString &title, const QString &body)
{
    auto *t = new TextLine(title, textStyle(TextRole::TitleMedium));
    TextStyle bs = textStyle(TextRole::BodyMedium);
    bs.color = QColor(KavloColors::muted);
    return column({t, new TextLine(body, bs)}, 4);
}

// Pins a widget's size and hands the same pointer back, so a call can sit inside an s.sample()
// argument. A height of zero or less, including the default -1, fixes the width only and leaves
// the height to the widget's own layout: sized(w, 270) fixes 270 across, while sized(w, 44, 44)
// fixes both sides.
QWidget *sized(QWidget *w, int width, int height = -1)
{
    if (height > 0)
        w->setFixedSize(width, height);
    else
        w->setFixedWidth(width);
    return w;
}

// Shows one card per look: plain, bordered, tappable, gradient, small radius and focused. A card
// that needs a state is kept in a variable, because s.hover() and s.focus() take the widget after
// s.sample() has been given it.
void cards(Sheet &s)
{
    s.row(28);
    s.sample("plain, radius 20", sized(new KavloCard(cardText("Škoda Octavia", "AA 123 BB · 84 210 km"),
                                                     QMargins(20, 20, 20, 20)),
                                       270));
    auto *border =
        new KavloCard(cardText("Me kufi", "Border 1 in the divider colour"), QMargins(20, 20, 20, 20));
    border->setBorder(QPen(QColor(KavloColors::divider), 1));
    s.sample("with border", sized(border, 270));
    auto *tap = new KavloCard(cardText("E prekshme", "Hover shows the overlay"), QMargins(20, 20, 20, 20));
    // The empty handler is there for its effect on the card: setting one makes the card tappable,
    // and the hover overlay belongs to that state. Dropping it as dead code would change what the
    // sample shows.
    tap->setOnTap([] {});
    s.sample("tappable, hover", sized(tap, 270));
    s.hover(tap);
    s.row(28);
    auto *grad = new KavloCard(nullptr, QMargins(24, 24, 24, 24));
    // The gradient runs from corner to corner of a unit square, not in pixels, and no coordinate
    // mode is set here. Mapping that square onto the real card is left to KavloCard.
    QLinearGradient g(0, 0, 1, 1);
    g.setColorAt(0, QColor(KavloColors::navyLight));
    g.setColorAt(1, QColor(KavloColors::navyDark));
    grad->setGradient(g);
    grad->setRadius(26);
    TextStyle white = textStyle(TextRole::TitleLarge);
    white.color = Qt::white;
    // The card was created with a null content widget, and its text goes in here once the white
    // style is ready. The default title colour is replaced because the background is navy.
    grad->setContent(new TextLine("Mirë se vini", white));
    s.sample("gradient, radius 26", sized(grad, 270));
    auto *bell = new KavloCard(new QLabel, QMargins(10, 10, 10, 10));
    bell->setRadius(13);
    s.sample("radius 13", sized(bell, 44, 44));
    auto *focus = new KavloCard(cardText("Fokus", "Keyboard focus ring"), QMargins(20, 20, 20, 20));
    focus->setOnTap([] {});
    s.sample("tappable, focused", sized(focus, 270));
    s.focus(focus);
    s.stretchRow();
}

// Compares a panel with a title against one with an empty title and an explicit inset of 20. Both
// are 380 wide, so the difference in spacing can be read side by side.
void panels(Sheet &s)
{
    s.row(28);
    auto *body =
        column({new DetailKv("Marrja", "12.12.2026, 10:00"), new DetailKv("Kthimi", "15.12.2026, 10:00"),
                new DetailKv("Totali", "135,00 €", true)},
               0);
    s.sample("titled, inset 22", sized(new Panel("Periudha", body), 380));
    TextStyle bs = textStyle(TextRole::BodyMedium);
    bs.color = QColor(KavloColors::muted);
    s.sample("without title, inset 20",
             sized(new Panel({}, new TextLine("Pa titull: vetëm përmbajtja.", bs), 20), 380));
    s.stretchRow();
}

// Draws one pill for each of the six tones, then a pill held to 180 so that its label has less
// room than it needs.
void pills(Sheet &s)
{
    const QList<std::pair<KavloTone, const char *>> tones{
        {KavloTone::blue, "Aktive"},      {KavloTone::ring, "Rezervuar"}, {KavloTone::red, "Me vonesë"},
        {KavloTone::amber, "Së shpejti"}, {KavloTone::green, "E lirë"},   {KavloTone::grey, "Anuluar"}};
    s.row(16);
    // The labels are stored as plain char pointers and contain letters such as ë, so they have to
    // be decoded as UTF-8. Latin-1 would turn each such letter into two wrong characters. The same
    // string serves as caption and as pill text.
    for (const auto &[tone, label] : tones)
        s.sample(QString::fromUtf8(label), new TonePill(QString::fromUtf8(label), tone));
    s.stretchRow();
    s.row(16);
    auto *longPill = new TonePill("Dokumentet e makinës skadojnë brenda javës", KavloTone::amber);
    longPill->setFixedWidth(180);
    s.sample("long label, 180 wide", longPill);
    s.stretchRow();
}

// Draws the six tones at a constant 40 with radius 13, then varies size and radius, and last
// passes explicit colours.
void iconTiles(Sheet &s)
{
    s.row(16);
    const QList<std::pair<KavloTone, const char *>> tones{
        {KavloTone::blue, "directions_car"}, {KavloTone::ring, "event"},     {KavloTone::red, "warning"},
        {KavloTone::amber, "build"},         {KavloTone::green, "payments"}, {KavloTone::grey, "block"}};
    // Latin-1 is enough here because these icon names are pure ASCII. A name with other letters
    // would need fromUtf8, as the pills use.
    for (const auto &[tone, icon] : tones)
        s.sample(QString::fromLatin1(icon), new IconTile(QString::fromLatin1(icon), tone, 40, 13));
    s.stretchRow();
    s.row(16);
    s.sample("size 56, radius 18", new IconTile("directions_car", KavloTone::blue, 56, 18));
    s.sample("size 32, radius 10", new IconTile("event", KavloTone::green, 32, 10));
    // The two trailing colours are given explicitly, so this tile shows white and light navy even
    // though a blue tone is still passed.
    s.sample("own colours", new IconTile("star", KavloTone::blue, 48, 14, QColor(Qt::white),
                                         QColor(KavloColors::navyLight)));
    s.stretchRow();
}

// Packs the loose arguments into KpiTile::Options. It returns KpiTile rather than QWidget so that
// a caller can still reach setOnTap(). The two flags are positional, highlight first and dense
// second: "false, true" is a plain dense tile, "true, true" a dense highlighted one.
KpiTile *kpi(const QString &label, const QString &value, const QString &icon, KavloTone tone, bool hl = false,
             bool dense = false)
{
    KpiTile::Options o;
    o.icon = icon;
    o.tone = tone;
    o.highlight = hl;
    o.dense = dense;
    return new KpiTile(label, value, o);
}

void kpiTiles(Sheet &s)
{
    s.row(16);
    s.sample("highlighted", sized(kpi("Të ardhurat sot", "1.240 €", "payments", KavloTone::blue, true), 200));
    s.sample("plain with icon", sized(kpi("Makina të lira", "7", "directions_car", KavloTone::green), 200));
    s.sample("plain, no icon", sized(kpi("Qira aktive", "12", {}, KavloTone::blue), 200));
    auto *tap = kpi("Njoftime", "3", "notifications", KavloTone::red);
    tap->setOnTap([] {});
    s.sample("tappable, hover", sized(tap, 200));
    s.hover(tap);
    s.stretchRow();
    s.row(16);
    // An icon name is passed although the caption says there is no icon: the sample shows that the
    // dense form leaves it out. Removing the argument would make the sample prove nothing.
    s.sample("dense (no icon)",
             sized(kpi("Shpenzime", "2.180 €", "build", KavloTone::amber, false, true), 200));
    s.sample("dense highlighted", sized(kpi("Totali", "18.420 €", {}, KavloTone::blue, true, true), 200));
    s.sample("long figure, cut",
             sized(kpi("Të ardhurat e vitit", "1.234.567.890,00 €", "bar_chart", KavloTone::blue), 200));
    s.stretchRow();
}

// Shows how the grid picks its column count from the available width, the minimum tile width, the
// gap and the number of tiles. Each grid gets a fixed width so that the counts in the captions
// stay true whatever the size of the window.
void kpiGrid(Sheet &s)
{
    // Makes n new tiles on each call, since a widget can have only one parent and the grids cannot
    // share them. Tile i shows (i + 1) * 3, so five tiles read 3, 6, 9, 12 and 15, and only the
    // first is highlighted. The modulo keeps the label index valid if n goes above the six labels.
    const auto tiles = [](int n) {
        QList<QWidget *> t;
        const QStringList labels{"Qira aktive",  "Makina të lira", "Kthime sot",
                                 "Dorëzime sot", "Njoftime",       "Të ardhurat"};
        for (int i = 0; i < n; ++i)
            t.append(kpi(labels[i % labels.size()], QString::number((i + 1) * 3),
                         i == 0 ? "event" : "directions_car", KavloTone::blue, i == 0, false));
        return t;
    };
    // Four columns need 4 * 200 + 3 * 12 = 836, which fits in 880. Five would need 5 * 200 + 4 *
    // 12 = 1048, so the fifth tile wraps to a second row. Changing the width, minimum or gap means
    // redoing this sum and the caption.
    auto *a = new KpiGrid(tiles(5), KpiGridOptions{200, 12, 6, {}});
    a->setFixedWidth(880);
    s.addWide(column({caption("880 wide, min 200, gap 12: 4 columns, 5 tiles"), a}));
    auto *b = new KpiGrid(tiles(2), KpiGridOptions{200, 12, 6, {}});
    b->setFixedWidth(880);
    s.addWide(column({caption("2 tiles: 2 columns"), b}));
    // The last option asks for 6 columns outright instead of deriving them from the width. With
    // only three tiles the grid falls back to three columns.
    auto *c = new KpiGrid(tiles(3), KpiGridOptions{150, 16, 6, 6});
    c->setFixedWidth(880);
    s.addWide(column({caption("fixed 6 columns, 3 tiles: 3 columns"), c}));
    QList<QWidget *> mixed = tiles(3);
    static_cast<KpiTile *>(mixed[1])->labelLine()->setText("Makina të lira");
    // Three columns need 3 * 150 + 2 * 12 = 474 of the 560 set below, so the tiles share one row.
    // Only the middle one has an icon, which is what puts the equal row height to the test.
    auto *d = new KpiGrid({kpi("Qira aktive", "12", {}, KavloTone::blue),
                           kpi("Makina", "7", "directions_car", KavloTone::green),
                           kpi("Njoftime", "3", {}, KavloTone::red)},
                          KpiGridOptions{150, 12, 3, {}});
    d->setFixedWidth(560);
    s.addWide(column({caption("equal heights in a row (one tile has an icon)"), d}));
    for (QWidget *w : mixed)
        delete w;
}

// Runs through the state words, then the two tight cases: a value too long for its tile and a tile
// only 64 wide.
void stateTiles(Sheet &s)
{
    s.row(12);
    s.sample("ok", sized(new StateTile("Sigurimi", "04.08.2027", "ok", "Vlen deri më 04.08.2027"), 130));
    s.sample("soon", sized(new StateTile("Kolaudimi", "pas 12 ditësh", "soon", "Skadon së shpejti"), 130));
    s.sample("expired", sized(new StateTile("Taksa", "skaduar", "expired", "Ka skaduar"), 130));
    s.sample("none", sized(new StateTile("Kasko", "—", "none", "Pa datë"), 130));
    // The word is deliberately outside the known set, to show the fallback to the ok look. It must
    // stay unlisted if new states are added.
    s.sample("unlisted word", sized(new StateTile("Leja", "12.01.2028", "whatever", ""), 130));
    s.stretchRow();
    s.row(12);
    s.sample("long value, scaled down",
             sized(new StateTile("Regjistrimi", "31.12.2029 (pas 1 110 ditësh)", "ok", ""), 130));
    s.sample("minimum width 64", sized(new StateTile("Km", "12 480", "soon", ""), 64));
    s.stretchRow();
}

// Both sections are 360 wide. The address in the second is long enough to wrap, which shows how a
// row grows in height.
void detailSections(Sheet &s)
{
    s.row(24);
    auto *kv = column({new DetailKv("Ditë", "3"), new DetailKv("Çmimi / ditë", "45,00 €"),
                       new DetailKv("Depozita", "200,00 €"), new DetailKv("Totali", "135,00 €", true)},
                      0);
    s.sample("titled, with a total", sized(new DetailSection("Pagesa", kv), 360));
    auto *plain =
        column({new DetailKv("Klienti", "Arben Krasniqi"), new DetailKv("Telefoni", "+355 69 123 4567"),
                new DetailKv("Adresa", "Rr. Myslym Shyri 12, Tiranë, Shqipëri")},
               0);
    s.sample("without title, long value wraps", sized(new DetailSection({}, plain), 360));
    s.stretchRow();
}

// Puts the rows in a bare card, without a section around them. No s.row() comes first, so this
// sheet depends on Sheet accepting a sample before any row has been started.
void detailKv(Sheet &s)
{
    auto *kv = column(
        {new DetailKv("Marrja", "12.12.2026, 10:00"), new DetailKv("Kthimi", "15.12.2026, 10:00"),
         new DetailKv("Vendi i marrjes", "Aeroporti i Rinasit"), new DetailKv("Totali", "1.234,50 €", true)},
        0);
    auto *card = new KavloCard(kv, QMargins(20, 16, 20, 16));
    s.sample("plain rows and a total row", sized(card, 380));
    s.stretchRow();
}

// Covers the chip's states and its options, which are given in the order count, dot colour, then
// the two colours used by the red sample. An empty brace leaves that option unset.
void chips(Sheet &s)
{
    s.row(10);
    s.sample("unselected", new KavloChip("Të gjitha", false, {}));
    s.sample("selected", new KavloChip("Aktive", true, {}, {4, {}, {}, {}}));
    // An explicit count of 0 is a different input from the unselected chip above, which passes no
    // options at all.
    s.sample("count 0", new KavloChip("Me vonesë", false, {}, {0, {}, {}, {}}));
    s.sample("with dot", new KavloChip("Rezervuar", false, {}, {3, QColor(KavloColors::accent), {}, {}}));
    s.stretchRow();
    s.row(10);
    s.sample("selected red",
             new KavloChip("Skaduar", true, {}, {2, {}, QColor(KavloColors::danger), QColor(Qt::white)}));
    auto *h = new KavloChip("Hover", false, {}, {7, {}, {}, {}});
    s.sample("hover", h);
    s.hover(h);
    auto *f = new KavloChip("Fokus", false, {}, {});
    s.sample("focused", f);
    s.focus(f);
    auto *d = new KavloChip("Çaktivizuar", false, {}, {1, {}, {}, {}});
    d->setEnabled(false);
    s.sample("disabled", d);
    auto *cut = new KavloChip("Një emër shumë i gjatë filtri", false, {}, {12, {}, {}, {}});
    cut->setFixedWidth(170);
    s.sample("cut, 170 wide", cut);
    s.stretchRow();
}

// The first argument is matched against the option values, not their positions: 30 picks the
// second segment, and 7 matches none of 14, 30 and 60, so no segment is selected.
void segmentToggles(Sheet &s)
{
    const SegmentToggle::Options days{{14, "14 ditë"}, {30, "30 ditë"}, {60, "60 ditë"}};
    s.row(20);
    s.sample("30 selected", new SegmentToggle(30, days, {}));
    s.sample("no match", new SegmentToggle(7, days, {}));
    auto *h = new SegmentToggle(14, days, {});
    s.sample("hover on the last", h);
    // The hovered segment depends on where the pointer is, so a real move event is sent instead of
    // calling s.hover(). The width is read when the callback runs, not while the sheet is being
    // built, and 30 in from the right edge lands in the last segment. sendEvent() delivers at once
    // and does not take ownership, so the event can live on the stack.
    s.afterShow([h] {
        QMouseEvent move(QEvent::MouseMove, QPointF(h->width() - 30, 20), QPointF(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h, &move);
    });
    s.stretchRow();
    s.row(20);
    auto *f = new SegmentToggle(60, days, {});
    s.sample("focused", f);
    s.focus(f);
    auto *d = new SegmentToggle(30, days, {});
    d->setEnabled(false);
    s.sample("disabled", d);
    s.stretchRow();
    const SegmentToggle::Options months{{1, "Janar"},   {2, "Shkurt"},  {3, "Mars"},   {4, "Prill"},
                                        {5, "Maj"},     {6, "Qershor"}, {7, "Korrik"}, {8, "Gusht"},
                                        {9, "Shtator"}, {10, "Tetor"}};
    auto *narrow = new SegmentToggle(9, months, {});
    narrow->setFixedWidth(420);
    s.addWide(column({caption("more options than fit: scrolls sideways (scrolled to September)"), narrow}));
    // Index 8 is the ninth segment, the one with value 9. The offset puts its right edge 10 inside
    // the visible area: with a right edge at 700 and a width of 420 it would be 700 + 10 - 420 =
    // 290. It waits for the callback because it depends on the laid-out segment rectangles.
    s.afterShow([narrow] { narrow->scrollTo(narrow->segmentRects()[8].right() + 10 - narrow->width()); });
}

// The last constructor argument is the field's width cap. The samples in rows are also fixed at
// 300 so that they line up.
void searchFields(Sheet &s)
{
    s.row(20);
    auto *empty = new SearchField("Kërko makinë ose klient", {}, 300);
    empty->setFixedWidth(300);
    s.sample("empty, calendar 300", empty);
    auto *typed = new SearchField("Kërko", {}, 420);
    typed->setText("Octavia");
    typed->setFixedWidth(300);
    s.sample("typed", typed);
    s.row(20);
    auto *f = new SearchField("Kërko qira", {}, 420);
    f->setFixedWidth(300);
    s.sample("focused", f);
    s.focus(f);
    auto *d = new SearchField("Kërko", {}, 420);
    d->setFixedWidth(300);
    d->setEnabled(false);
    s.sample("disabled", d);
    s.stretchRow();
    // No fixed width is set here, unlike the fields above, so the cap of 420 is what limits the
    // field in the wide row.
    auto *wide = new SearchField("Kërko sipas targës, modelit ose klientit", {}, 420);
    s.addWide(column({caption("in a wide row: capped at 420"), wide}));
}

// Covers the field's states with one shared fuel list in which value and label are the same text.
// Hover and focus go to the inner combo box, since that is the part that shows them, while
// disabling the outer field reaches the combo box through Qt's parent chain.
void dropdowns(Sheet &s)
{
    const QList<kavlo::DropdownItem> fuels{{"Benzinë", "Benzinë"}, {"Naftë", "Naftë"}, {"Hibrid", "Hibrid"}};
    const auto make = [&](const QString &label, const QString &value, int width) {
        auto *d = new kavlo::DropdownField(label, fuels);
        d->setValue(value);
        d->setFixedWidth(width);
        return d;
    };
    s.row(20);
    s.sample("chosen", make("Karburanti", "Naftë", 260));
    // "Gaz" is not in the fuel list, so the field shows no choice instead of the unknown text.
    s.sample("unlisted value: empty", make("Karburanti", "Gaz", 260));
    auto *hovered = make("Karburanti", "Benzinë", 260);
    s.sample("hovered", hovered);
    s.hover(hovered->comboBox());
    s.row(20);
    auto *focused = make("Karburanti", "Hibrid", 260);
    s.sample("focused", focused);
    s.focus(focused->comboBox());
    auto *disabled = make("Karburanti", "Benzinë", 260);
    disabled->setEnabled(false);
    s.sample("disabled", disabled);
    auto *dense = make("Viti", "Naftë", 200);
    dense->setDense(true);
    s.sample("dense", dense);
    s.row(20);
    // Here value and label differ: setValue() selects by the short key "1" and the field displays
    // the long text, which has to be cut to fit in 300.
    auto *cars = new kavlo::DropdownField(
        "Makina", {{"1", "AA 123 BB — Mercedes-Benz Sprinter 316 CDI Kombi (në mirëmbajtje)"}});
    cars->setValue("1");
    cars->setFixedWidth(300);
    s.sample("long entry, 300 wide", cars);
}

// Each state gets a button of its own with the same text, so that only the styling differs between
// samples. The tonal look is applied to an ordinary QPushButton after it is created.
void tonalButtons(Sheet &s)
{
    const auto make = [](const QString &text) {
        auto *b = new QPushButton(text);
        kavlo::KavloButtons::tonal(b);
        return b;
    };
    s.row(20);
    s.sample("normal", make("Shto shpenzim"));
    auto *hovered = make("Shto shpenzim");
    s.sample("hovered", hovered);
    s.hover(hovered);
    auto *pressed = make("Shto shpenzim");
    // setDown() gives the pressed look without a mouse press, and Qt emits no pressed() or
    // clicked() signal for it.
    pressed->setDown(true);
    s.sample("pressed", pressed);
    auto *focused = make("Shto shpenzim");
    s.sample("focused", focused);
    s.focus(focused);
    auto *disabled = make("Shto shpenzim");
    disabled->setEnabled(false);
    s.sample("disabled", disabled);
}

// The caption is chosen after the mark exists, by asking it whether its picture loaded, so an
// empty tile is labelled as such and not mistaken for a drawing error.
void logoMarks(Sheet &s)
{
    s.row(32);
    auto *m = new LogoMark(46);
    s.sample(m->hasImage() ? "size 46" : "size 46 (picture missing: empty tile)", m);
    s.sample("size 64", new LogoMark(64));
    s.stretchRow();
}

// Shows the logo with and without its tile at three widths. As with the logo mark, the first
// caption reports when the fallback label is standing in for the picture.
void brandLockups(Sheet &s)
{
    s.row(32);
    auto *side = new BrandLockup(176, false);
    s.sample(side->hasImage() ? "sidebar, 176, no tile" : "sidebar, 176, no tile (fallback label)", side);
    s.sample("sign-in, 220, on the tile", new BrandLockup(220, true));
    s.stretchRow();
    s.row(32);
    s.sample("hero, 300, no tile", new BrandLockup(300, false));
    s.stretchRow();
}

// Tests the reading at both ends: six drums can show at most 999 999, so 1 234 567 lies above the
// range and -5 below it. The last sample combines the odometer with a fuel gauge inside a card.
void odometers(Sheet &s)
{
    s.row(28);
    s.sample("84 210 km", new Odometer(84210));
    s.sample("0 km", new Odometer(0));
    s.sample("1 234 567 km: the top", new Odometer(1234567));
    s.sample("negative", new Odometer(-5));
    s.stretchRow();
    auto *card = new KavloCard(column({new TextLine("Dorëzimi", textStyle(TextRole::TitleSmall)),
                                       new Odometer(45120), new FuelGauge(5 / 8.0, "5/8")},
                                      12),
                               QMargins(20, 20, 20, 20));
    s.row();
    s.sample("in a summary card", sized(card, 240));
    s.stretchRow();
}

// Steps through the levels that matter: 0 against 0.001 for the start of the arc, and 0.25 against
// 3/8 for the colour, which stays amber up to and including a quarter. The second row passes
// values outside 0 to 1 to show that they are clamped to full and empty.
void gauges(Sheet &s)
{
    s.row(24);
    const QList<std::pair<double, const char *>> levels{{0, "0"},         {0.001, "0.001"}, {0.25, "2/8"},
                                                        {3 / 8.0, "3/8"}, {0.5, "4/8"},     {7 / 8.0, "7/8"},
                                                        {1, "Plot"}};
    for (const auto &[f, cap] : levels)
        s.sample(QString::fromLatin1(cap), new FuelGauge(f, QString::fromLatin1(cap)));
    s.stretchRow();
    s.row(24);
    s.sample("given 1.5: full", new FuelGauge(1.5, "1.5"));
    s.sample("given -0.2: empty", new FuelGauge(-0.2, "-0.2"));
    s.sample("width 160", new FuelGauge(0.625, "5/8", 160));
    s.stretchRow();
}

} // namespace

// Ties each sheet function to its id, title and note. The functions sit in an unnamed namespace,
// so other files can reach them only through this list, and a new sheet has to be added here to
// appear. The ids should stay distinct. The grid sheet alone passes a fifth value, 960; the others
// leave it to the default of SheetDef.
QList<SheetDef> widgetSheets()
{
    return {
        {"widget-kavlo-card", cards, "KavloCard",
         "White or gradient, two painted shadows, the tap overlay clipped to the shape."},
        {"widget-panel", panels, "Panel", "A KavloCard with a medium title and 16 of space."},
        {"widget-tone-pill", pills, "TonePill", "The six tones; the ring tone with its border."},
        {"widget-icon-tile", iconTiles, "IconTile", "The icon at half the edge, in the tone's colours."},
        {"widget-kpi-tile", kpiTiles, "KpiTile", "Label above the figure; Sora with proportional digits."},
        {"widget-kpi-grid", kpiGrid, "KpiGrid", "Columns by the minimum width, rows of equal height.", 960},
        {"widget-state-tile", stateTiles, "StateTile",
         "ok, soon, expired, none; any other word reads as ok."},
        {"widget-detail-section", detailSections, "DetailSection", "Soft fill, divider border, radius 16."},
        {"widget-detail-kv", detailKv, "DetailKv",
         "The label 84 wide, the value at the right end; the total row in Sora."},
        {"widget-kavlo-chip", chips, "KavloChip",
         "Filter chips: ink when selected, a count pill, an optional dot."},
        {"widget-segment-toggle", segmentToggles, "SegmentToggle", "The lifted white segment in a grey box."},
        {"widget-search-field", searchFields, "SearchField", "The theme's field with a search glyph."},
        {"widget-dropdown", dropdowns, "DropdownField",
         "Label above, the input look; hover, focus, dense; a long entry cut with an ellipsis."},
        {"widget-tonal-button", tonalButtons, "Tonal button",
         "The light blue container 0xFFDDE5FB with its hover, pressed, focus and disabled states."},
        {"widget-logo-mark", logoMarks, "LogoMark", "The navy tile with the brand mark."},
        {"widget-brand-lockup", brandLockups, "BrandLockup",
         "The logo, on the navy tile or not; the brand word when the picture is missing."},
        {"widget-odometer", odometers, "Odometer", "Six digit drums in Barlow Semi Condensed, then km."},
        {"widget-fuel-gauge", gauges, "FuelGauge", "The half-round dial: amber up to a quarter, dark above."},
    };
}

} // namespace gallery
