// Sheets of the theme: palette, text styles, icons and one per component style.
#include "sheet.h"

#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/kavlo_badge.h"
#include "widgets/kavlo_switch.h"
#include "widgets/navigation_bar.h"
#include "widgets/segmented_button.h"
#include "widgets/snack_bar.h"
#include "widgets/text_line.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

using namespace kavlo;

namespace gallery {

namespace {

// One palette entry, painted as a white card with a colour band, the name and the hex value. The
// size is fixed because paintEvent uses absolute coordinates: the band is 180 wide with 8 on
// either side, which makes 196. Change the size and those rectangles together.
class Swatch : public QWidget {
public:
    Swatch(const QString &name, QRgb c) : m_name(name), m_color(QColor::fromRgba(c))
    {
        setFixedSize(196, 92);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(KavloColors::divider), 1));
        p.setBrush(Qt::white);
        // The inset of half a pixel centres the 1 wide pen on the outermost pixels, so the border
        // is drawn whole instead of being cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawRoundedRect(QRectF(8, 8, 180, 44), 9, 9);
        p.setFont(kavloFont(family::text, 12.5, 700));
        p.setPen(QColor(KavloColors::ink));
        p.drawText(QRectF(12, 56, 172, 18), Qt::AlignLeft | Qt::AlignVCenter, m_name);
        p.setFont(kavloFont(family::heading, 11, 500));
        p.setPen(QColor(KavloColors::muted));
        // Pads the value to eight hex digits with the alpha first, so opaque white reads
        // 0xFFFFFFFF. toUpper also raises the x of the prefix, which the last replace puts back to
        // lower case.
        p.drawText(QRectF(12, 72, 172, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("0x%1")
                       .arg(m_color.rgba(), 8, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace("0X", "0x"));
    }

private:
    QString m_name;
    QColor m_color;
};

// Makes a push button for the samples. A null role leaves the property unset, which gives the
// theme's plain push button, the filled one on these sheets. The icon colour matters only when an
// icon name is given, since the icon is drawn in that colour here.
QPushButton *button(const QString &text, const char *role = nullptr, const QString &icon = {},
                    QRgb iconColor = KavloColors::white)
{
    auto *b = new QPushButton(text);
    if (role)
        b->setProperty(roleProperty, role);
    if (!icon.isEmpty()) {
        b->setIcon(kavloIcon(icon, QColor(iconColor), 18));
        b->setIconSize(QSize(18, 18));
    }
    return b;
}

// Hands the same widget back, so that a sample can be disabled inside the call that adds it. The
// result is a plain QWidget pointer; code that needs the concrete type has to keep its own.
QWidget *disabled(QWidget *w)
{
    w->setEnabled(false);
    return w;
}

// Puts the content on a white rounded panel, and the frame's layout makes the content its child.
// The style is tied to the object name because QLabel is itself a QFrame: a bare QFrame selector
// would draw the border around each label inside as well.
QWidget *surfaceBox(QWidget *content, int pad = 20, QRgb bg = KavloColors::white)
{
    auto *frame = new QFrame;
    frame->setObjectName("box");
    frame->setStyleSheet(
        QStringLiteral("QFrame#box { background: %1; border: 1px solid #E3E8F4; border-radius: 20px; }")
            .arg(QColor(bg).name()));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(pad, pad, pad, pad);
    v->addWidget(content);
    return frame;
}

// Stands in for the dimmed page behind a dialog or bottom sheet, at a fixed size. The alignment
// both places the content and selects the margins.
QWidget *scrim(QWidget *content, int w, int h, Qt::Alignment align = Qt::AlignCenter)
{
    auto *frame = new QFrame;
    frame->setObjectName("scrim");
    frame->setStyleSheet(QStringLiteral("QFrame#scrim { background: #A8ACB8; border-radius: 16px; }"));
    frame->setFixedSize(w, h);
    auto *v = new QVBoxLayout(frame);
    // With the bottom flag set, the side and bottom margins fall to 0 so the content can sit on
    // the lower edge; the top keeps 24. Only the bottom flag is tested, so it may be combined with
    // a horizontal one.
    v->setContentsMargins(align & Qt::AlignBottom ? 0 : 24, 24, align & Qt::AlignBottom ? 0 : 24,
                          align & Qt::AlignBottom ? 0 : 24);
    v->addWidget(content, 0, align);
    return frame;
}

// A bare QLineEdit styled by the theme alone, unlike productField, which builds the product's own
// field with its label.
QLineEdit *field(const QString &text, const QString &hint = {})
{
    auto *e = new QLineEdit(text);
    e->setPlaceholderText(hint);
    e->setFixedWidth(260);
    return e;
}

// Shows each listed colour under a readable label. The list is kept by hand, so a colour added to
// the tokens appears here only when it gets an entry.
void palette(Sheet &s)
{
    const QList<std::pair<const char *, QRgb>> colours = {
        {"ink", KavloColors::ink},
        {"muted", KavloColors::muted},
        {"faint", KavloColors::faint},
        {"primary", KavloColors::primary},
        {"primary dark", KavloColors::primaryDark},
        {"accent", KavloColors::accent},
        {"filled button", KavloColors::filledButton},
        {"cta light", KavloColors::ctaLight},
        {"cta dark / selected", KavloColors::ctaDark},
        {"light blue", KavloColors::lightBlue},
        {"page", KavloColors::page},
        {"soft fill", KavloColors::softFill},
        {"grey fill", KavloColors::greyFill},
        {"outline", KavloColors::outline},
        {"divider", KavloColors::divider},
        {"danger", KavloColors::danger},
        {"danger fill", KavloColors::dangerFill},
        {"error", KavloColors::error},
        {"success", KavloColors::success},
        {"success fill", KavloColors::successFill},
        {"warning", KavloColors::warning},
        {"warning fill", KavloColors::warningFill},
        {"badge", KavloColors::badge},
        {"navy light", KavloColors::navyLight},
        {"navy dark", KavloColors::navyDark},
        {"inverse primary", KavloColors::inversePrimary},
    };
    auto *grid = new QWidget;
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(14);
    // Fills the grid row by row, four to a row: entry 25 lands in row 6, column 1. Four cards of
    // 196 and three gaps of 14 take 826, which fits the 880 left of a 960 wide sheet after its
    // margins of 40.
    for (int i = 0; i < colours.size(); ++i)
        g->addWidget(new Swatch(QString::fromLatin1(colours[i].first), colours[i].second), i / 4, i % 4);
    s.addWide(grid);
}

// Lists the text styles with their family, size and weight, then compares two digit styles. The
// numbers in the left column are read from the style itself, so they follow a change of the tokens
// without an edit here.
void typography(Sheet &s)
{
    const QList<std::pair<const char *, TextRole>> roles = {
        {"display large", TextRole::DisplayLarge},     {"display medium", TextRole::DisplayMedium},
        {"display small", TextRole::DisplaySmall},     {"headline large", TextRole::HeadlineLarge},
        {"headline medium", TextRole::HeadlineMedium}, {"headline small", TextRole::HeadlineSmall},
        {"title large", TextRole::TitleLarge},         {"title medium", TextRole::TitleMedium},
        {"title small", TextRole::TitleSmall},         {"body large", TextRole::BodyLarge},
        {"body medium", TextRole::BodyMedium},         {"body small", TextRole::BodySmall},
        {"label large", TextRole::LabelLarge},         {"label medium", TextRole::LabelMedium},
        {"label small", TextRole::LabelSmall},
    };
    auto *card = new QWidget;
    auto *g = new QGridLayout(card);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(24);
    g->setVerticalSpacing(10);
    int r = 0;
    for (const auto &[name, role] : roles) {
        const TextStyle st = textStyle(role);
        // The description uses one small fixed style whatever the role, so that only the right
        // column changes from line to line.
        auto *meta =
            new TextLine(QStringLiteral("%1 · %2 %3/%4").arg(name).arg(st.family).arg(st.size).arg(st.weight),
                         TextStyle{family::text, 12, 500, 0, 1.3, QColor(KavloColors::faint)});
        g->addWidget(meta, r, 0, Qt::AlignVCenter);
        g->addWidget(new TextLine(QStringLiteral("Qira e re · 12 480 km · 45 €"), st), r, 1,
                     Qt::AlignVCenter);
        ++r;
    }
    // Only the sample column grows; the descriptions keep their natural width, and the samples all
    // start at the same x.
    g->setColumnStretch(1, 1);
    s.addWide(surfaceBox(card, 24));
    s.section("Tabular digits in headings");
    auto *digits = new QWidget;
    auto *v = new QVBoxLayout(digits);
    v->setContentsMargins(0, 0, 0, 0);
    // The three numbers have the same count of digits, so with digits of one width their units
    // line up. The ones and eights make a difference in digit width easy to see.
    for (const char *n : {"111 111 km", "888 888 km", "101 010 km"}) {
        TextStyle h = textStyle(TextRole::HeadlineSmall);
        v->addWidget(new TextLine(QString::fromLatin1(n), h));
    }
    s.sample("Sora Tabular: the digits keep one width", surfaceBox(digits));
    auto *prop = new QWidget;
    auto *pv = new QVBoxLayout(prop);
    pv->setContentsMargins(0, 0, 0, 0);
    // The same three numbers in the figure family, with the style spelled out here instead of
    // taken from a text role. The lines may end at different places, which is what this sample is
    // there to show.
    for (const char *n : {"111 111 km", "888 888 km", "101 010 km"})
        pv->addWidget(new TextLine(QString::fromLatin1(n),
                                   TextStyle{family::figure, 24, 800, -0.6, 1.2, QColor(KavloColors::ink)}));
    s.sample("Sora: proportional digits of the key figures", surfaceBox(prop));
}

// Draws the same list of names twice, outlined and then filled, so the two styles can be compared
// cell by cell. Each style has its own section.
void icons(Sheet &s)
{
    const QStringList names = {"search",
                               "directions_car",
                               "event",
                               "calendar_month",
                               "person",
                               "group",
                               "receipt_long",
                               "bar_chart",
                               "notifications",
                               "settings",
                               "local_gas_station",
                               "speed",
                               "description",
                               "photo_camera",
                               "cloud_off",
                               "add",
                               "edit",
                               "delete",
                               "close",
                               "check_circle",
                               "warning",
                               "error",
                               "logout",
                               "admin_panel_settings"};
    for (IconStyle style : {IconStyle::Outlined, IconStyle::Filled}) {
        auto *grid = new QWidget;
        auto *g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(10);
        for (int i = 0; i < names.size(); ++i) {
            auto *cell = new QLabel;
            // Every third icon, starting with the first, is drawn in the dark primary colour and
            // the others in the muted one, so both tints appear in each style.
            cell->setPixmap(kavloIcon(names[i],
                                      QColor(i % 3 == 0 ? KavloColors::primaryDark : KavloColors::muted), 24,
                                      style)
                                .pixmap(24, 24));
            cell->setToolTip(names[i]);
            auto *name =
                new TextLine(names[i], TextStyle{family::text, 11, 500, 0, 1.3, QColor(KavloColors::faint)});
            // Eight cells to a row: the 24 names fill three rows, and the ninth, index 8, starts
            // the second.
            g->addWidget(column({cell, name}, 4), i / 8, i % 8);
        }
        s.section(style == IconStyle::Outlined ? "Outlined" : "Filled");
        s.addWide(surfaceBox(grid));
    }
}

// The frame takes its look from the role property alone; the layout here only adds the padding of
// 20. No row() call is needed, because sample() opens a row when none is current.
void card(Sheet &s)
{
    auto *content = column({textLabel("Kontrata KV-2026/014", "dialogTitle"),
                            textLabel("Kthim më 18 dhjetor, 10:00 · 3 ditë", "dialogContent")},
                           4);
    auto *c = new QFrame;
    c->setProperty(roleProperty, "card");
    auto *v = new QVBoxLayout(c);
    v->setContentsMargins(20, 20, 20, 20);
    v->addWidget(content);
    c->setFixedWidth(360);
    s.sample("card: white, radius 20, border divider", c);
    s.stretchRow();
}

// The product's own fields, so the sheet shows the floating label as the pages get it.
FField *productField(const QString &label, const QString &text, const QString &hint = {},
                     const QString &error = {}, int lines = 1)
{
    FFieldOptions o;
    o.initialValue = text;
    o.hint = hint;
    o.maxLines = lines;
    // The validator ignores the text and returns the given message each time, so the field is in
    // error whatever it contains. The lambda holds its own copy of the message, as the validator
    // outlives this call.
    if (!error.isEmpty())
        o.validator = [error](const QString &) { return error; };
    auto *f = new FField(label, o);
    f->setFixedWidth(lines > 1 ? 540 : 260);
    // Validation is run at once, since nobody types into the gallery and the message would
    // otherwise have no trigger here.
    if (!error.isEmpty())
        f->validate();
    return f;
}

// Shows the product's field in its resting, filled, focused, error, disabled and multi-line forms,
// with a drop-down beside them. Three fields of 260 and two gaps of 24 take 828 of the 880
// available, so a fourth would not fit in a row.
void inputs(Sheet &s)
{
    s.row();
    s.sample("empty: the label rests inside", productField("Emri i klientit", {}, "p.sh. Arben Krasniqi"));
    s.sample("filled: the label floats", productField("Targa", "AA 123 BB"));
    auto *focused = productField("Vendi i marrjes", {}, "p.sh. Tiranë");
    s.sample("focused: floating, primary, hint shown", focused);
    // The focus goes to the inner editor, the part that takes the typing, and not to the field
    // around it.
    s.focus(focused->editor());
    s.row();
    s.sample("error", productField("Km", "abc", {}, "Shkruani një numër"));
    auto *off = productField("Nr. kontrate", "KV-2026/014");
    off->setEnabled(false);
    s.sample("disabled", off);
    auto *fuel = new DropdownField("Karburanti", {{"benzine", "Benzinë"}, {"nafte", "Naftë"}, {"elektrike", "Elektrike"}});
    // The value is set by its key, not by the label shown: nafte selects the entry that reads
    // Naftë.
    fuel->setValue("nafte");
    fuel->setFixedWidth(260);
    s.sample("drop-down", fuel);
    s.row();
    s.sample("multi-line", productField("Shënime", "Makina u dorëzua e pastër, me serbatorin plot.", {}, {}, 3));
    s.stretchRow();
}

// The common set of states for the filled, outlined and text buttons, which differ only in role
// and icon colour. Each state has its own button, since a sheet is rendered once and a widget can
// show only one state in it.
void buttonRow(Sheet &s, const char *role, QRgb iconColor)
{
    s.row();
    s.sample("enabled", button("Ruaj", role));
    auto *hover = button("Ruaj", role);
    s.sample("hover", hover);
    s.hover(hover);
    auto *focus = button("Ruaj", role);
    s.sample("focused", focus);
    // A sheet remembers a single focus widget, and a second call would replace the first. That is
    // why one sample per sheet is shown focused, while hover may be asked for on several.
    s.focus(focus);
    s.sample("disabled", disabled(button("Ruaj", role)));
    s.sample("with icon", button("Qira e re", role, "add", iconColor));
    s.sample("disabled with icon", disabled(button("Qira e re", role, "add", iconColor)));
    s.stretchRow();
}

// Shows tool buttons with icons drawn in the muted colour by the local helper. The icon is passed
// in already coloured, so a state that needs another colour needs another icon.
void iconButtons(Sheet &s)
{
    const auto make = [](const QString &icon) {
        auto *b = new QToolButton;
        b->setIcon(kavloIcon(icon, QColor(KavloColors::muted), 24));
        b->setIconSize(QSize(24, 24));
        return b;
    };
    s.row();
    s.sample("enabled", make("notifications"));
    auto *h = make("edit");
    s.sample("hover", h);
    s.hover(h);
    auto *c = make("filter_list");
    c->setCheckable(true);
    c->setChecked(true);
    // Replaces the muted icon from the helper with one in the dark primary colour, to match the
    // checked state.
    c->setIcon(kavloIcon("filter_list", QColor(KavloColors::primaryDark), 24));
    s.sample("selected", c);
    s.sample("disabled", disabled(make("delete")));
    s.stretchRow();
}

// Options are pairs of a value and a label, and the second constructor argument names the selected
// value, not a position: 30 picks the segment labelled Muaji. The values may be strings or
// numbers.
void segmented(Sheet &s)
{
    const SegmentedButton::Options opts{{"sq", "Shqip"}, {"en", "English"}};
    const SegmentedButton::Options three{{7, "Java"}, {30, "Muaji"}, {365, "Viti"}};
    s.row();
    s.sample("enabled", new SegmentedButton(opts, "sq"));
    auto *h = new SegmentedButton(three, 30);
    s.sample("hover on the last", h);
    // The hover point is counted from the right edge, and the width is final only after layout, so
    // it is worked out in a callback. At a width of 300 the pointer would be at x 280, inside the
    // last segment. The global position is left empty; only the local one is meaningful in this
    // event.
    s.afterShow([h] {
        QMouseEvent move(QEvent::MouseMove, QPointF(h->width() - 20, 20), QPointF(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h, &move);
    });
    auto *f = new SegmentedButton(three, 7);
    s.sample("focused", f);
    s.focus(f);
    s.sample("disabled", disabled(new SegmentedButton(opts, "en")));
    s.stretchRow();
}

// Chips are checkable push buttons with the chip role; being checked is what makes one appear
// selected. They are independent of each other, so checking one leaves the rest as they are.
void chips(Sheet &s)
{
    const auto chip = [](const QString &text, bool checked) {
        auto *b = new QPushButton(text);
        b->setProperty(roleProperty, "chip");
        b->setCheckable(true);
        b->setChecked(checked);
        return b;
    };
    s.row();
    s.sample("enabled", chip("Sot", false));
    auto *h = chip("Këtë javë", false);
    s.sample("hover", h);
    s.hover(h);
    s.sample("selected", chip("Aktive", true));
    auto *f = chip("Me vonesë", false);
    s.sample("focused", f);
    s.focus(f);
    s.sample("disabled", disabled(chip("Anuluar", false)));
    s.stretchRow();
}

// Builds the look of a dialog as an ordinary frame. A real dialog would be a window of its own and
// would not appear when the sheet's root is rendered.
QWidget *dialogFrame(const QString &title, const QString &text)
{
    auto *d = new QFrame;
    d->setProperty(roleProperty, "dialog");
    auto *v = new QVBoxLayout(d);
    v->setContentsMargins(24, 24, 24, 20);
    v->setSpacing(12);
    v->addWidget(textLabel(title, "dialogTitle"));
    // The cast holds because textLabel always creates a QLabel and merely returns it as a QWidget.
    // It has to change if that helper ever returns another type.
    auto *body = static_cast<QLabel *>(textLabel(text, "dialogContent"));
    // With the width fixed at 380 and side margins of 24, the text has 332 to wrap in; without
    // wrapping, a long sentence would be cut off.
    body->setWordWrap(true);
    v->addWidget(body);
    v->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button("Anulo", "text"));
    buttons->addWidget(button("Fshi"));
    v->addLayout(buttons);
    d->setFixedWidth(380);
    return d;
}

// The scrim of 460 by 300 keeps 24 on each side, so the dialog has 412 by 252 to be centred in. A
// longer text may need a taller scrim, because that size is fixed.
void dialog(Sheet &s)
{
    s.sample("dialog on its scrim",
             scrim(dialogFrame("Të fshihet qiraja?",
                               "Qiraja KV-2026/014 dhe kontrata e saj fshihen përgjithmonë."),
                   460, 300));
    s.stretchRow();
}

// The sheet sits on the lower edge of the scrim, where the bottom margin is 0. At 420 in a scrim
// of 460 it is centred with 20 to spare on either side.
void bottomSheet(Sheet &s)
{
    auto *content = column({textLabel("Zgjidhni veprimin", "dialogTitle"),
                            textLabel("Dorëzimi, kthimi ose anulimi i qirasë.", "dialogContent"),
                            rowOf({button("Dorëzo"), button("Anulo qiranë", "outlined")})},
                           12);
    auto *sheet = new BottomSheet(content);
    sheet->setFixedWidth(420);
    s.sample("bottom sheet with drag handle", scrim(sheet, 460, 280, Qt::AlignBottom | Qt::AlignHCenter));
    s.stretchRow();
}

// Each bar gets a fixed width, as there is no window here for it to fit itself to. The long
// message is there to show the text running onto a second line at 420.
void snackBar(Sheet &s)
{
    s.row();
    auto *a = new SnackBar("Qiraja u ruajt");
    a->setFixedWidth(340);
    s.sample("message", a);
    auto *b = new SnackBar("Makina u fshi", "Zhbëj");
    b->setFixedWidth(340);
    s.sample("with action", b);
    s.row();
    auto *c = new SnackBar("Nuk u lidh me serverin. Kontrolloni lidhjen me internetin dhe provoni përsëri.",
                           "Provo");
    c->setFixedWidth(420);
    s.sample("two lines", c);
    auto *d = new SnackBar("Fjalëkalimi u ndryshua", "OK");
    d->setFixedWidth(300);
    s.sample("action hover", d);
    // The hover is sent to the action button inside the bar, since the event goes straight to the
    // widget it names and is not passed down to a child under the pointer.
    s.hover(d->actionButton());
    s.stretchRow();
}

// Recreates the narrow bar from a frame with the appBar role, two tool buttons and a title, at a
// fixed 420 by 56.
void appBar(Sheet &s)
{
    auto *bar = new QFrame;
    bar->setProperty(roleProperty, "appBar");
    bar->setFixedSize(420, 56);
    auto *h = new QHBoxLayout(bar);
    // The bottom margin of 1 keeps the children off the lowest pixel row of the bar.
    h->setContentsMargins(8, 0, 8, 1);
    auto *menu = new QToolButton;
    menu->setIcon(kavloIcon("menu", QColor(KavloColors::ink), 24));
    menu->setIconSize(QSize(24, 24));
    h->addWidget(menu);
    auto *title = new TextLine("Kalendari 2026", textStyle(TextRole::TitleLarge));
    // Replaces the title style given at construction with the smaller one of the bar, 18 at weight
    // 700.
    title->setStyle(TextStyle{family::heading, 18, 700, -0.3, 1.3, QColor(KavloColors::ink)});
    // The title alone has a stretch factor, so it takes the free width and pushes the bell to the
    // right edge.
    h->addWidget(title, 1);
    auto *bell = new QToolButton;
    bell->setIcon(kavloIcon("notifications", QColor(KavloColors::ink), 24));
    bell->setIconSize(QSize(24, 24));
    h->addWidget(bell);
    s.sample("narrow app bar", bar);
    s.stretchRow();
}

// Both bars share one item list and differ in the selected index, 0 and then 2. The third value of
// an item is its badge text, empty for none. addWide takes no caption, so each bar is stacked
// under one by hand.
void navigationBar(Sheet &s)
{
    const QList<NavigationBar::Item> items{{"event", "Kalendari", {}},
                                           {"directions_car", "Flota", {}},
                                           {"receipt_long", "Qiratë", {}},
                                           {"group", "Klientët", {}},
                                           {"notifications", "Njoftime", "3"}};
    auto *a = new NavigationBar(items, 0);
    a->setFixedWidth(420);
    s.addWide(column({caption("selected, badge"), a}));
    auto *b = new NavigationBar(items, 2);
    b->setFixedWidth(420);
    s.addWide(column({caption("hover on the second, focused"), b}));
    s.focus(b);
    s.afterShow([b] {
        // Five items share a width of 420, 84 each, so the second runs from 84 to 168 and x 126 is
        // its middle. A change to the width or the number of items means working this out again.
        QMouseEvent move(QEvent::MouseMove, QPointF(126, 30), QPointF(), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(b, &move);
    });
}

// Shows the badge with one, two and three characters, as a dot when it is built without text, and
// placed over an icon.
void badges(Sheet &s)
{
    s.row();
    for (const char *t : {"1", "12", "99+"})
        s.sample(QString("count %1").arg(t), new KavloBadge(QString::fromLatin1(t)));
    s.sample("dot", new KavloBadge);
    // The holder has no layout, so its children are placed by hand: an icon of 24 in a square of
    // 40 is centred by an offset of 8.
    auto *bell = new QWidget;
    bell->setFixedSize(40, 40);
    auto *icon = new QLabel(bell);
    icon->setPixmap(kavloIcon("notifications", QColor(KavloColors::muted), 24).pixmap(24, 24));
    icon->move(8, 8);
    auto *badge = new KavloBadge("4", bell);
    // Without a layout nothing sizes the badge, so this has to come before its width is read. A
    // badge 16 wide is then placed at x 24, flush with the right edge of the holder.
    badge->adjustSize();
    badge->move(40 - badge->width(), 2);
    s.sample("on an icon", bell);
    s.stretchRow();
}

// A list widget with one selected and one disabled row, followed by a title with its subtitle
// built from two labels.
void listTiles(Sheet &s)
{
    auto *list = new QListWidget;
    list->setIconSize(QSize(22, 22));
    list->setFixedSize(340, 250);
    list->setSpacing(2);
    const QList<std::pair<const char *, const char *>> rows{{"event", "Kalendari"},
                                                            {"directions_car", "Flota"},
                                                            {"receipt_long", "Qiratë"},
                                                            {"group", "Klientët"},
                                                            {"bar_chart", "Raportet"}};
    // The labels are plain char pointers with letters such as ë in them, so they are decoded as
    // UTF-8; Latin-1 would turn each such letter into two wrong ones.
    for (const auto &[icon, text] : rows) {
        auto *item =
            new QListWidgetItem(kavloIcon(icon, QColor(KavloColors::muted), 22), QString::fromUtf8(text));
        list->addItem(item);
    }
    list->item(1)->setSelected(true);
    // The icon carries its own colour and style, so selecting the row does not alter it; the
    // filled, dark primary version is set by hand.
    list->item(1)->setIcon(
        kavloIcon("directions_car", QColor(KavloColors::primaryDark), 22, IconStyle::Filled));
    // Clearing the flags removes the enabled one as well, which is what makes the last row appear
    // disabled.
    list->item(4)->setFlags(Qt::NoItemFlags);
    s.sample("second selected, last disabled", surfaceBox(list, 10));
    auto *sub =
        column({textLabel("Arben Krasniqi"), textLabel("3 qira · e fundit më 12.12.2026", "subtitle")}, 2);
    s.sample("title with subtitle", surfaceBox(sub, 16));
    s.stretchRow();
}

// Expanding is off so the tabs keep the width of their labels instead of sharing out the 560 of
// the box. The fourth tab, index 3, is the disabled one.
void tabBar(Sheet &s)
{
    auto *t = new QTabBar;
    t->addTab("Përmbledhje");
    t->addTab("Dokumentet");
    t->addTab("Shpenzimet");
    t->addTab("Historia");
    t->setTabEnabled(3, false);
    t->setCurrentIndex(0);
    t->setExpanding(false);
    auto *line = new QFrame;
    line->setProperty(roleProperty, "divider");
    // With a spacing of 0 the divider touches the tab bar; any gap would part the indicator from
    // the line.
    auto *box = column({t, line}, 0);
    box->setFixedWidth(560);
    s.sample("first selected, last disabled", box);
    s.stretchRow();
}

void popupMenu(Sheet &s)
{
    auto *m = new QMenu;
    // A QMenu is a popup window by default. As a plain widget it takes its place in the sheet's
    // layout and is painted with the root.
    m->setWindowFlags(Qt::Widget);
    m->addAction(kavloIcon("person", QColor(KavloColors::muted), 20), "Llogaria ime");
    auto *active = m->addAction(kavloIcon("settings", QColor(KavloColors::muted), 20), "Cilësimet");
    m->addAction(kavloIcon("help_outline", QColor(KavloColors::muted), 20), "Ndihmë");
    auto *dis =
        m->addAction(kavloIcon("admin_panel_settings", QColor(KavloColors::muted), 20), "Administrimi");
    dis->setEnabled(false);
    m->addSeparator();
    m->addAction(kavloIcon("logout", QColor(KavloColors::muted), 20), "Dil");
    m->setFixedWidth(240);
    s.sample("second hovered, fourth disabled", m);
    // The highlighted entry is set directly once the menu is shown, with no mouse event. The
    // captured pointers stay valid, as the callbacks run before the root is deleted.
    s.afterShow([m, active] { m->setActiveAction(active); });
    s.stretchRow();
}

// The first row holds the check boxes in their states, the second the radio buttons.
void checkBoxes(Sheet &s)
{
    const auto box = [](const QString &text, bool checked) {
        auto *c = new QCheckBox(text);
        c->setChecked(checked);
        return c;
    };
    s.row();
    s.sample("unticked", box("Kasko", false));
    s.sample("ticked", box("Kasko", true));
    auto *h = box("Kasko", false);
    s.sample("hover", h);
    s.hover(h);
    auto *f = box("Kasko", true);
    s.sample("focused", f);
    s.focus(f);
    s.sample("disabled", disabled(box("Kasko", false)));
    s.sample("disabled ticked", disabled(box("Kasko", true)));
    s.stretchRow();
    s.row();
    // Radio buttons exclude each other only within one parent. sample() puts each into its own
    // box, so these two are independent and the first is checked explicitly.
    auto *r1 = new QRadioButton("Shqip");
    r1->setChecked(true);
    s.sample("radio selected", r1);
    s.sample("radio", new QRadioButton("English"));
    s.stretchRow();
}

// The helper sets the state before the switch is added to the sheet, so each one is already on or
// off when it is first shown. Disabled appears twice because the track differs between off and on.
void switches(Sheet &s)
{
    const auto sw = [](bool on) {
        auto *w = new KavloSwitch;
        w->setChecked(on);
        return w;
    };
    s.row();
    s.sample("off", sw(false));
    s.sample("on", sw(true));
    auto *h = sw(true);
    s.sample("hover", h);
    s.hover(h);
    auto *f = sw(false);
    s.sample("focused", f);
    s.focus(f);
    s.sample("disabled off", disabled(sw(false)));
    s.sample("disabled on", disabled(sw(true)));
    s.stretchRow();
}

// Fills a small table with fixed figures and selects its second row. The table takes over the
// items given to setItem, so they are not deleted here. The cell loop runs over four columns, and
// each row of data must therefore have four entries.
void dataTable(Sheet &s)
{
    auto *t = new QTableWidget(4, 4);
    t->setHorizontalHeaderLabels({"MAKINA", "QIRA", "DITË", "TË ARDHURA"});
    const QList<QStringList> rows{{"Škoda Octavia", "6", "21", "1.260,00 €"},
                                  {"VW Golf", "4", "15", "825,00 €"},
                                  {"Mercedes C 200", "3", "9", "990,00 €"},
                                  {"Fiat Panda", "8", "26", "780,00 €"}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(rows[r][c]);
            // The first column holds names and stays left-aligned; the figures after it are set to
            // the right so their digits line up.
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
    t->verticalHeader()->hide();
    // The last column takes whatever width the others leave, so the table has no empty strip at
    // the right.
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->setColumnWidth(0, 200);
    t->setShowGrid(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->selectRow(1);
    t->setFixedSize(600, 214);
    // Four rows of 44 take 176 of the height of 214, which leaves 38 for the heading and the
    // frame. With the scroll bars off, a fifth row would be cut, so the height has to grow with
    // the data.
    t->verticalHeader()->setDefaultSectionSize(44);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s.sample("second row selected", surfaceBox(t, 8));
    s.stretchRow();
}

// Uses labels with the tooltip role, as a real tooltip opens in a window of its own and would not
// be part of the rendered root.
void tooltip(Sheet &s)
{
    s.row();
    s.sample("tooltip", textLabel("Regjistrimi skadon më 04.01.2027", "tooltip"));
    s.sample("short", textLabel("Fshi", "tooltip"));
    s.stretchRow();
}

// Shows a vertical bar on a real scroll area and a horizontal one standing alone. Sixteen lines
// are more than the height of 200 can hold, so the vertical bar has something to scroll.
void scrollBars(Sheet &s)
{
    auto *inner = new QWidget;
    auto *v = new QVBoxLayout(inner);
    for (int i = 1; i <= 16; ++i)
        v->addWidget(textLabel(QString("Rreshti %1 i listës").arg(i)));
    auto *area = new QScrollArea;
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setFixedSize(300, 200);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This has to follow setWidget, which turns the background filling on. The viewport fills its
    // own background too, so both are switched off for the box to show through.
    inner->setAutoFillBackground(false); // the list sits on the white box
    area->viewport()->setAutoFillBackground(false);
    s.sample("vertical", surfaceBox(area, 8));
    // The range of the bar comes from the laid-out content; a value set earlier would be clamped
    // to the range of that moment.
    s.afterShow([area] { area->verticalScrollBar()->setValue(80); });
    auto *hbar = new QScrollBar(Qt::Horizontal);
    hbar->setRange(0, 100);
    // The page step sets the length of the thumb relative to range plus step: 30 of 130 is a
    // little under a quarter of the track.
    hbar->setPageStep(30);
    hbar->setValue(35);
    hbar->setFixedWidth(300);
    s.sample("horizontal", surfaceBox(hbar, 16));
    s.stretchRow();
}

// Shows the selection colour on a line edit that has the focus.
void selection(Sheet &s)
{
    auto *e = field("Arben Krasniqi");
    e->setFixedWidth(300);
    s.sample("selected text, cursor", e);
    s.focus(e);
    // Selects the second word: the first word and its space take 6 characters, and the next 8 run
    // to the end. applyStates gives the focus before it runs callbacks, so the selection is made
    // on a focused field.
    s.afterShow([e] { e->setSelection(6, 8); });
    s.stretchRow();
}

// With a range of 0 to 100 the value is the percentage itself. Two lengths are shown so the filled
// part can be compared with its track.
void progress(Sheet &s)
{
    s.row();
    auto *p = new QProgressBar;
    p->setRange(0, 100);
    p->setValue(40);
    p->setFixedWidth(300);
    s.sample("determinate, 40 %", p);
    auto *q = new QProgressBar;
    q->setRange(0, 100);
    q->setValue(85);
    q->setFixedWidth(300);
    s.sample("85 %", q);
    s.stretchRow();
}

// The line is a bare frame whose look comes from the divider role; the spacing of 12 in the column
// is the gap above and below it.
void divider(Sheet &s)
{
    auto *line = new QFrame;
    line->setProperty(roleProperty, "divider");
    auto *c =
        column({textLabel("Marrja: 12.12.2026, 10:00"), line, textLabel("Kthimi: 15.12.2026, 10:00")}, 12);
    c->setFixedWidth(360);
    s.sample("divider between two lines", surfaceBox(c));
    s.stretchRow();
}

void cta(Sheet &s)
{
    // The state is passed in because the icon colour depends on it: white on the gradient, faint
    // when disabled. Enabling a button afterwards would leave it with the faint icon. Without
    // options the defaults of CtaOptions apply.
    const auto make = [](const QString &text, bool enabled, const CtaOptions &o = {}) {
        auto *b = new QPushButton(text);
        b->setIcon(kavloIcon("add", enabled ? QColor(Qt::white) : QColor(KavloColors::faint), 18));
        KavloButtons::cta(b, o);
        b->setEnabled(enabled);
        return b;
    };
    s.row(32);
    s.sample("enabled", make("Qira e re", true));
    auto *h = make("Qira e re", true);
    s.sample("hover", h);
    s.hover(h);
    auto *f = make("Qira e re", true);
    s.sample("focused", f);
    s.focus(f);
    s.sample("disabled", make("Qira e re", false));
    s.stretchRow();
    s.row(32);
    // The larger variant overrides height, corner radius and side padding, and the remaining
    // options keep their defaults.
    CtaOptions tall;
    tall.height = 52;
    tall.radius = 16;
    tall.padding = QMarginsF(28, 0, 28, 0);
    auto *big = make("Hyr", true, tall);
    // The helper always adds the plus icon, so it is cleared again for this button, which shows
    // its label only.
    big->setIcon(QIcon());
    big->setFixedWidth(320);
    s.sample("height 52, radius 16, padding 28", big);
    s.stretchRow();
}

} // namespace

// The table of this file's sheets, in the order they are rendered. The first value is both the
// image's file name and what the --only option matches, so renaming an entry changes both. No
// entry gives a width, so each uses the default of 960. The lambdas bind a role and an icon colour
// to buttonRow, since a builder receives only the sheet.
QList<SheetDef> themeSheets()
{
    return {
        {"theme-palette", palette, "Palette", "The shared colours of KavloColors."},
        {"theme-text-styles", typography, "Text styles",
         "The fifteen styles of the text theme: Sora Tabular for display, headline and the larger titles, DM "
         "Sans for the rest."},
        {"theme-icons", icons, "Icons", "Material Icons, outlined and filled, through one helper."},
        {"component-card", card, "Card", "The theme's card style; KavloCard adds its shadows."},
        {"component-input-fields", inputs, "Input fields",
         "Filled white, radius 13; outline at rest, the accent when focused, red on error."},
        {"component-filled-button", [](Sheet &s) { buttonRow(s, nullptr, KavloColors::white); },
         "Filled button", "Blue fill, white label; the outline grey when disabled."},
        {"component-outlined-button", [](Sheet &s) { buttonRow(s, "outlined", KavloColors::ink); },
         "Outlined button", "White with an outline border and an ink label."},
        {"component-text-button", [](Sheet &s) { buttonRow(s, "text", KavloColors::primary); }, "Text button",
         "The primary blue label, no fill."},
        {"component-icon-button", iconButtons, "Icon button", "Icons in the muted colour."},
        {"component-segmented-button", segmented, "Segmented button",
         "Joined segments; the selected one light blue with its check."},
        {"component-chip", chips, "Chip",
         "The theme's chip: white, light blue when selected, grey when disabled."},
        {"component-dialog", dialog, "Dialog",
         "White, radius 24; the title in Sora 20/700, the text in DM Sans."},
        {"component-bottom-sheet", bottomSheet, "Bottom sheet",
         "White, top corners 24, with the drag handle."},
        {"component-snack-bar", snackBar, "Snack bar",
         "Floating, ink fill, the action in the inverse primary."},
        {"component-app-bar", appBar, "App bar",
         "White with the divider line below; the title in Sora 18/700."},
        {"component-navigation-bar", navigationBar, "Navigation bar",
         "68 high; the light blue indicator, radius 14, behind the selected icon."},
        {"component-badge", badges, "Badge", "The red count badge in DM Sans 10/700."},
        {"component-list-tile", listTiles, "List tile", "Radius 14; the selected tile light blue."},
        {"component-tab-bar", tabBar, "Tab bar", "The accent indicator as wide as the label."},
        {"component-popup-menu", popupMenu, "Popup menu", "White, radius 14, a divider border."},
        {"component-checkbox", checkBoxes, "Checkbox", "Ticked in the selected blue; radius 6."},
        {"component-switch", switches, "Switch", "White thumb; the selected blue track when on."},
        {"component-data-table", dataTable, "Data table",
         "Cells in DM Sans 13/500, headings 11/700 in the faint colour."},
        {"component-tooltip", tooltip, "Tooltip", "Ink fill, radius 10, DM Sans 12/500."},
        {"component-scrollbar", scrollBars, "Scrollbar", "8 thick, the outline grey thumb."},
        {"component-text-selection", selection, "Text selection",
         "The accent cursor; the selection at 25 %."},
        {"component-progress-indicator", progress, "Progress indicator", "The accent on a light blue track."},
        {"component-divider", divider, "Divider", "1 thick in the divider colour."},
        {"component-cta-button", cta, "Call-to-action button",
         "KavloButtons::cta: the blue gradient with its shadow; flat grey when disabled."},
    };
}

} // namespace gallery
