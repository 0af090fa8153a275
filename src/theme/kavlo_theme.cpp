/*
 * Builds the application's look from colour and font tokens and installs it: a palette, a default
 * font, one style sheet, and two application-wide event filters for what a sheet cannot do.
 * Applying the theme again rebuilds the first three, while the base style and the filters are
 * installed once. One filter prepares menus, drop-down lists and push buttons as they are
 * polished, and has the popups' panels painted under their entries. The other follows focus
 * changes and EnabledChange events to keep focus and scroll positions near a disabled control.
 * Both let each event through.
 */
#include "theme/kavlo_theme.h"

#include "theme/fonts.h"
#include "theme/tokens.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>

#include <cmath>

#if defined(Q_OS_LINUX) && __has_include(<xcb/xcb.h>)
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <dlfcn.h>
#include <xcb/xcb.h>
// Only the xcb header is needed at build time: the functions are looked up at run time, so the
// program need not link to the library itself.
#define KAVLO_XCB_COMPOSITING_CHECK 1
#endif

namespace kavlo {

namespace {

// The space Qt's push buttons leave between an icon and a label, and the theme's.
constexpr int qtButtonIconGap = 4;
constexpr int buttonIconGap = 8;

// Gives an opaque #RRGGBB: the alpha byte is dropped, so 0xFF0E1838 becomes #0E1838. Translucent
// colours are therefore written out as rgba() in the sheet.
QString hex(QRgb c)
{
    return QColor(c).name(QColor::HexRgb).toUpper();
}

// A font declaration at the current text scale; QSS takes fractional points.
QString qf(double px, int weight, const char *fam = family::text)
{
    // The font must be sized in points, since pointSizeF() gives -1 for one sized in pixels. Two
    // decimals are kept, so 10.5 is written as 10.50pt.
    const QFont f = kavloFont(fam, px, weight);
    return QStringLiteral("font-family: '%1'; font-size: %2pt; font-weight: %3;")
        .arg(QString::fromLatin1(fam))
        .arg(f.pointSizeF(), 0, 'f', 2)
        .arg(weight);
}

// Qt adds border and padding to min-height and min-width, so the states of a control trade one for
// the other to keep its size and its text in place. A focused field has 2 + 11 px above its text
// where it had 1 + 12. A filled button is 44 px high, an outlined one 1 + 42 + 1, a focused one 2
// + 40 + 2. A radio indicator is 14 + 2 * 2 = 18 px, and when checked 8 + 2 * 5. Whoever changes a
// border width has to change the padding or the minimum with it.
QString sheet()
{
    // Placeholders keep the rules readable: @ink@ and the like become colours, @f(...)@ fonts.
    QString s = QStringLiteral(R"(
QMainWindow, QDialog, QStackedWidget#page { background: @page@; }

/* input fields */
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QDateTimeEdit, QComboBox {
  background: white; border: 1px solid @outline@; border-radius: 13px; padding: 12px 13px;
  selection-background-color: rgba(59, 100, 240, 64); selection-color: @ink@; @body14@ }
QTextEdit, QPlainTextEdit { padding: 8px 9px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateEdit:focus, QDateTimeEdit:focus, QComboBox:focus {
  border: 2px solid @accent@; padding: 11px 12px; }
QTextEdit:focus, QPlainTextEdit:focus { padding: 7px 8px; }
QLineEdit[kavloRole="search"] { padding: 13px 13px 13px 41px; }
QLineEdit[kavloRole="search"]:focus { padding: 12px 12px 12px 40px; }
*[kavloError="true"] { border: 1px solid @danger@; }
*[kavloError="true"]:focus { border: 2px solid @danger@; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QSpinBox:disabled,
QDoubleSpinBox:disabled, QDateEdit:disabled, QDateTimeEdit:disabled, QComboBox:disabled {
  border: 1px solid @divider@; color: @faint@; }
QComboBox[kavloRole="dropdown"]:hover:!focus:enabled { border-color: @faint@; }
QComboBox[kavloDense="true"] { padding: 8px 11px; @text13_400@ }
QComboBox[kavloDense="true"]:focus { padding: 7px 10px; }
QLineEdit[kavloDense="true"] { padding: 8px 11px; @text13_400@ }
QLineEdit[kavloDense="true"]:focus { padding: 7px 10px; }
QComboBox::drop-down { border: none; width: 32px; }
QComboBox::down-arrow { image: url(:/assets/theme/chevron_down.svg); width: 20px; height: 20px; }
QComboBox { combobox-popup: 0; }
QComboBoxPrivateContainer { background: transparent; border: 1px solid transparent; border-radius: 14px; }
QComboBox QAbstractItemView { background: transparent; border: none; padding: 6px; outline: 0; @body14@
  selection-background-color: @lightBlue@; selection-color: @primaryDark@; }
QComboBox QAbstractItemView::item { min-height: 40px; padding: 0 12px; border-radius: 9px; color: @ink@; }
QComboBox QAbstractItemView::item:hover { background: #EEF2FB; }
QComboBox QAbstractItemView::item:selected { background: @lightBlue@; color: @primaryDark@; }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button,
QDateEdit::up-button, QDateEdit::down-button { width: 0; border: none; }
QLabel[kavloRole="fieldLabel"] { color: @muted@; @label14_500@ }
QLabel[kavloRole="floatingLabel"] { color: @primaryDark@; @label14_600@ }
QLabel[kavloRole="raisedLabel"] { color: @primaryDark@; @raised_label@ }
QLabel[kavloRole="raisedLabelError"] { color: @danger@; @raised_label@ }
QLabel[kavloRole="assist"] { color: @muted@; @text12_400@ }
QLabel[kavloRole="error"] { color: @danger@; @text12_600@ }
QLabel[kavloRole="schemeError"] { color: @schemeError@; @body14@ }

/* buttons: filled by default */
QPushButton { background: @filled@; color: white; border: none; border-radius: 13px;
  padding: 0 18px; min-height: 44px; min-width: 28px; @text14_600@ }
QPushButton:hover { background: #4D6FE5; }
QPushButton:pressed { background: #5A79E7; }
QPushButton:focus { border: 2px solid @primaryDark@; padding: 0 16px; min-height: 40px; }
QPushButton:disabled { background: @outline@; color: @faint@; }
QPushButton[kavloRole="outlined"] { background: white; color: @ink@; border: 1px solid @outline@;
  padding: 0 17px; min-height: 42px; }
QPushButton[kavloRole="outlined"]:hover { background: #F3F5FB; }
QPushButton[kavloRole="outlined"]:pressed { background: #E9EDF7; }
QPushButton[kavloRole="outlined"]:focus { border: 2px solid @accent@; padding: 0 16px; min-height: 40px; }
QPushButton[kavloRole="outlined"]:disabled { background: white; color: @faint@; border-color: @divider@; }
QPushButton[kavloRole="text"] { background: transparent; color: @primary@; padding: 0 12px;
  min-height: 40px; min-width: 24px; }
QPushButton[kavloRole="text"]:hover { background: rgba(30, 63, 168, 20); }
QPushButton[kavloRole="text"]:pressed { background: rgba(30, 63, 168, 31); }
QPushButton[kavloRole="text"]:focus { border: 2px solid @accent@; padding: 0 10px; min-height: 36px; }
QPushButton[kavloRole="text"]:disabled { background: transparent; color: @faint@; }
QPushButton[kavloRole="tonal"] { background: #DDE5FB; color: @primaryDark@; }
QPushButton[kavloRole="tonal"]:hover { background: #D0DAF8; }
QPushButton[kavloRole="tonal"]:pressed { background: #C4D0F5; }
QPushButton[kavloRole="tonal"]:focus { border: 2px solid @accent@; padding: 0 16px; min-height: 40px; }
QPushButton[kavloRole="tonal"]:disabled { background: @greyFill@; color: @faint@; }
QPushButton[kavloRole="chip"] { background: white; color: @muted@; border: 1px solid @outline@;
  border-radius: 16px; padding: 4px 14px; min-height: 22px; @text13_600@ }
QPushButton[kavloRole="chip"]:hover { background: @softFill@; }
QPushButton[kavloRole="chip"]:checked { background: @lightBlue@; color: @primaryDark@; @text13_700@ }
QPushButton[kavloRole="chip"]:focus { border: 2px solid @accent@; padding: 3px 13px; }
QPushButton[kavloRole="chip"]:disabled { background: @greyFill@; color: @faint@; border-color: @greyFill@; }
QToolButton { background: transparent; border: none; border-radius: 20px; padding: 8px; color: @muted@; }
QToolButton:hover { background: rgba(14, 24, 56, 15); }
QToolButton:pressed { background: rgba(14, 24, 56, 26); }
QToolButton:checked { background: @lightBlue@; color: @primaryDark@; }
QToolButton:disabled { color: @faint@; }

/* check boxes and radios */
QCheckBox, QRadioButton { spacing: 10px; padding: 3px 6px; border-radius: 9px; @body14@ }
QCheckBox:focus, QRadioButton:focus { background: rgba(59, 100, 240, 26); }
QCheckBox:disabled, QRadioButton:disabled { color: @faint@; }
QCheckBox::indicator { width: 15px; height: 15px; border: 1.5px solid @outline@; border-radius: 6px;
  background: white; }
QCheckBox::indicator:hover { border-color: @faint@; }
QCheckBox::indicator:checked { background: @selected@; border-color: @selected@;
  image: url(:/assets/theme/check.svg); }
QCheckBox::indicator:disabled { background: @greyFill@; border-color: @divider@; }
QCheckBox::indicator:checked:disabled { background: @outline@; border-color: @outline@; }
QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid @outline@; border-radius: 9px;
  background: white; }
QRadioButton::indicator:checked { border: 5px solid @selected@; width: 8px; height: 8px; }

/* menus */
QMenu { background: transparent; border: 1px solid transparent; border-radius: 14px; padding: 6px; @text14_500@ }
QMenu::item { padding: 9px 16px; border-radius: 9px; color: @ink@; }
QMenu::item:selected { background: #EEF2FB; }
QMenu::item:disabled { color: @faint@; }
QMenu::separator { height: 1px; background: @divider@; margin: 6px 4px; }

/* tooltip */
QToolTip, QLabel[kavloRole="tooltip"] { background: @ink@; color: white; border: none; border-radius: 10px; padding: 9px 12px;
  @text12_500@ }

/* scroll bars */
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle { background: @outline@; border-radius: 4px; min-height: 32px; min-width: 32px; }
QScrollBar::handle:hover { background: #B9C4DE; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollArea { border: none; background: transparent; }

/* progress */
QProgressBar { background: @lightBlue@; border: none; border-radius: 2px; max-height: 4px;
  color: transparent; }
QProgressBar::chunk { background: @accent@; border-radius: 2px; }

/* tabs */
QTabWidget::pane { border: none; border-top: 1px solid @divider@; }
QTabBar { qproperty-drawBase: 0; }
QTabBar::tab { background: transparent; color: @faint@; padding: 12px 0 10px 0; margin: 0 12px;
  border-bottom: 2px solid transparent; @text14_600@ }
QTabBar::tab:selected { color: @primaryDark@; border-bottom: 2px solid @accent@; @text14_700@ }
QTabBar::tab:hover:!selected { color: @muted@; }
QTabBar::tab:disabled { color: #B3BCD3; }

/* data tables */
QTableView { background: white; border: none; gridline-color: transparent; @text13_500@
  selection-background-color: @lightBlue@; selection-color: @primaryDark@; outline: 0; }
QTableView::item { border-bottom: 1px solid @divider@; padding: 0 12px; }
QHeaderView { background: white; border: none; }
QHeaderView::section { background: white; color: @faint@; border: none; border-bottom: 1px solid @divider@;
  padding: 10px 12px; @text11_700@ }

/* list tiles */
QListView { background: transparent; border: none; outline: 0; @body14@ }
QListView::item { border-radius: 14px; padding: 10px 12px; color: @ink@; }
QListView::item:hover { background: @softFill@; }
QListView::item:selected { background: @lightBlue@; color: @primaryDark@; }
QLabel[kavloRole="subtitle"] { color: @muted@; @text13_400@ }

/* surfaces */
QFrame[kavloRole="card"] { background: white; border: 1px solid @divider@; border-radius: 20px; }
QFrame[kavloRole="dialog"] { background: white; border: none; border-radius: 24px; }
QLabel[kavloRole="dialogTitle"] { color: @ink@; @title20_700@ }
QLabel[kavloRole="dialogContent"] { color: @muted@; @body14@ }
QFrame[kavloRole="appBar"] { background: white; border: none; border-bottom: 1px solid @divider@; }
QLabel[kavloRole="appBarTitle"] { color: @ink@; @title18_700@ }
QFrame[kavloRole="divider"] { background: @divider@; border: none; min-height: 1px; max-height: 1px; }

/* Qt's own dialogs (file, print: the application has none of its own) keep plain, compact
   controls: the pills and tall fields above are the application's */
QDialog QPushButton { background: white; color: @ink@; border: 1px solid @outline@; border-radius: 8px;
  padding: 4px 14px; min-height: 24px; min-width: 64px; @text13_500@ }
QDialog QPushButton:hover { background: #F3F5FB; }
QDialog QPushButton:pressed { background: #E9EDF7; }
QDialog QPushButton:focus { border: 2px solid @accent@; padding: 3px 13px; min-height: 24px; }
QDialog QPushButton:default { background: @filled@; color: white; border-color: @filled@; }
QDialog QPushButton:default:hover { background: #4D6FE5; }
QDialog QPushButton:disabled { background: white; color: @faint@; border-color: @divider@; }
QDialog QToolButton { border-radius: 6px; padding: 3px; }
QDialog QLineEdit, QDialog QComboBox, QDialog QSpinBox, QDialog QDoubleSpinBox {
  border-radius: 8px; padding: 4px 8px; @text13_400@ }
QDialog QLineEdit:focus, QDialog QComboBox:focus, QDialog QSpinBox:focus, QDialog QDoubleSpinBox:focus {
  padding: 3px 7px; }
QDialog QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 8px; border-radius: 6px; }
QDialog QListView::item, QDialog QTreeView::item { padding: 2px 4px; border-radius: 4px; }
)");
    // Both @ signs belong to the key, so @primary@ does not match inside @primaryDark@, and as no
    // value contains an @ the order of the entries does not matter. A placeholder used above needs
    // an entry here, or it stays in the sheet as text that Qt cannot parse.
    const QList<std::pair<const char *, QString>> subst = {
        {"@ink@", hex(KavloColors::ink)},
        {"@muted@", hex(KavloColors::muted)},
        {"@faint@", hex(KavloColors::faint)},
        {"@primary@", hex(KavloColors::primary)},
        {"@primaryDark@", hex(KavloColors::primaryDark)},
        {"@accent@", hex(KavloColors::accent)},
        {"@filled@", hex(KavloColors::filledButton)},
        {"@selected@", hex(KavloColors::selectedControl)},
        {"@lightBlue@", hex(KavloColors::lightBlue)},
        {"@page@", hex(KavloColors::page)},
        {"@softFill@", hex(KavloColors::softFill)},
        {"@greyFill@", hex(KavloColors::greyFill)},
        {"@outline@", hex(KavloColors::outline)},
        {"@divider@", hex(KavloColors::divider)},
        {"@danger@", hex(KavloColors::danger)},
        {"@schemeError@", hex(KavloColors::error)},
        {"@body14@", qf(14, 400)},
        {"@label14_500@", qf(14, 500)},
        {"@label14_600@", qf(14, 600)},
        // The floating label's 14/600 drawn at three quarters once it is raised.
        {"@raised_label@", qf(10.5, 600)},
        {"@text11_700@", qf(11, 700)},
        {"@text12_400@", qf(12, 400)},
        {"@text12_500@", qf(12, 500)},
        {"@text12_600@", qf(12, 600)},
        {"@text13_400@", qf(13, 400)},
        {"@text13_500@", qf(13, 500)},
        {"@text13_600@", qf(13, 600)},
        {"@text13_700@", qf(13, 700)},
        {"@text14_500@", qf(14, 500)},
        {"@text14_600@", qf(14, 600)},
        {"@text14_700@", qf(14, 700)},
        {"@title20_700@", qf(20, 700, family::heading)},
        {"@title18_700@", qf(18, 700, family::heading)},
    };
    // Each key is replaced wherever it occurs, fonts included: a font placeholder stands for three
    // whole declarations with their semicolons, so none follows it in the rules.
    for (const auto &[key, value] : subst)
        s.replace(QLatin1String(key), value);
    return s;
}

// Qt's push buttons set their icon 4 px from the label; the theme's gap is wider. The icon is
// drawn on a canvas wider by the difference, at its own size on the left.
class GapIconEngine final : public QIconEngine {
public:
    // `size` is the icon's own size without the gap, and `extra` the gap in logical pixels. The
    // button's icon size has to be set to the sum for the two to fit.
    GapIconEngine(QIcon icon, QSize size, int extra) : m_icon(std::move(icon)), m_size(size), m_extra(extra)
    {
    }

    void paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The canvas may come at a device pixel ratio: the gap grows with it.
        const double scale = m_size.height() > 0 ? double(rect.height()) / m_size.height() : 1.0;
        // An icon of 20 by 20 with 4 extra gets a canvas of 24 by 20. At a pixel ratio of 2 that
        // is 48 by 40: the scale is 40 / 20 = 2, the gap 8, and the icon keeps 40 by 40. The
        // height gives the scale because the gap does not change it. A canvas narrower than the
        // gap leaves width 0, not a negative one.
        const QRect icon(rect.x(), rect.y(), std::max(0, rect.width() - int(std::lround(m_extra * scale))),
                         rect.height());
        m_icon.paint(p, icon, Qt::AlignCenter, mode, state);
    }
    // Goes through paint() so that a pixmap has the gap in the same place as direct painting. A
    // new pixmap holds undefined pixels, and the strip on the right is not painted, so it is
    // cleared first.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The whole canvas is claimed, gap included. Reporting the narrower icon would let the button
    // lay its label out without the gap.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // QIcon clones its engine when a shared icon is about to be changed; the copy carries the size
    // and the gap along.
    QIconEngine *clone() const override { return new GapIconEngine(m_icon, m_size, m_extra); }
    QString key() const override { return QStringLiteral("kavloGapIcon"); }

private:
    QIcon m_icon;
    QSize m_size;
    int m_extra;
};

// Set as a button's icon is polished: whether the gap is in already.
constexpr const char *gapProperty = "kavloIconGap";

// Looks at the widget itself and at its parents across window borders, so a button nested deep in
// a dialog counts too. Such buttons keep Qt's own gap, in line with the compact dialog rules of
// the sheet.
bool inToolkitDialog(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QDialog *>(p))
            return true;
    }
    return false;
}

// Menus, tooltips and the drop-downs' lists are windows of their own: their rounded corners
// need a clear background. Push buttons with an icon and a label get the theme's gap.
// Whether the window system shows a window's transparent pixels as see-through. Plain X11
// without a compositing manager (Xvfb, VNC, xrdp) does not: a translucent popup is black
// there. Asked of the X server through the xcb library the platform plugin has loaded.
bool windowSystemShowsTranslucency()
{
#ifdef KAVLO_XCB_COMPOSITING_CHECK
    // The question arises for X11 only; other platforms are taken to show translucency.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t *, uint8_t, uint16_t, const char *);
    using InternReply =
        xcb_intern_atom_reply_t *(*)(xcb_connection_t *, xcb_intern_atom_cookie_t, xcb_generic_error_t **);
    using Owner = xcb_get_selection_owner_cookie_t (*)(xcb_connection_t *, xcb_atom_t);
    using OwnerReply =
        xcb_get_selection_owner_reply_t *(*)(xcb_connection_t *, xcb_get_selection_owner_cookie_t,
                                             xcb_generic_error_t **);
    // The types above repeat the signatures of the xcb functions, as dlsym returns untyped
    // addresses. RTLD_DEFAULT searches the libraries already loaded and loads none, so a lookup
    // can come back null.
    const auto internAtom = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "xcb_intern_atom"));
    const auto internReply = reinterpret_cast<InternReply>(dlsym(RTLD_DEFAULT, "xcb_intern_atom_reply"));
    const auto owner = reinterpret_cast<Owner>(dlsym(RTLD_DEFAULT, "xcb_get_selection_owner"));
    const auto ownerReply =
        reinterpret_cast<OwnerReply>(dlsym(RTLD_DEFAULT, "xcb_get_selection_owner_reply"));
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // When the server cannot be asked, the answer is no: a square opaque popup looks right with or
    // without a compositing manager, a translucent one only with it.
    if (!internAtom || !internReply || !owner || !ownerReply || !x11 || !x11->connection())
        return false;
    xcb_connection_t *c = x11->connection();
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    int screen = 0;
    // The screen is the number after a dot that follows the last colon: ":0.1" gives 1, ":0" gives
    // 0. Comparing the positions keeps a dot in a host name out of it, as in "my.host:0", which
    // also gives 0.
    const QByteArray display = qgetenv("DISPLAY");
    if (const qsizetype dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':'))
        screen = display.mid(dot + 1).toInt();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 0 asks the server to create the atom when it does not exist, so a missing manager shows
    // up below as a selection without an owner. Each reply waits for a round trip to the server;
    // null means the request failed.
    xcb_intern_atom_reply_t *atom =
        internReply(c, internAtom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *held = ownerReply(c, owner(c, atom->atom), nullptr);
    const bool composited = held && held->owner != XCB_NONE;
    // xcb hands replies over to the caller, who releases them with free(), which accepts the null
    // of a failed request. The connection stays Qt's.
    free(held);
    free(atom);
    return composited;
#else
    return true;
#endif
}

// Paints the panel of a drop-down list or a menu under its entries: white with the divider's
// outline, its corners round where the window system shows them see-through, else square.
class PopupPanel : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the popup itself, so it runs before the popup's own painting and not for the
    // entries, which are separate widgets or drawn later. The sheet gives menus and drop-down
    // containers a transparent background, or they would cover this panel.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *w = static_cast<QWidget *>(watched);
            QPainter p(w);
            // The attribute was set at polish from the answer of the window system, so painting
            // need not ask again.
            const bool round = w->testAttribute(Qt::WA_TranslucentBackground);
            if (round) {
                p.setRenderHint(QPainter::Antialiasing);
                // Source mode writes the transparent pixels over what was there; in the usual
                // SourceOver mode a transparent fill would change nothing, and the corners would
                // keep old content.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(w->rect(), Qt::transparent);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.setPen(QPen(QColor(KavloColors::divider), 1));
                p.setBrush(Qt::white);
                // Half a pixel inwards puts the 1 px line on pixel centres, so it stays sharp and
                // inside the window. The radius of 14 is the one the sheet gives these popups.
                p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
            } else {
                p.fillRect(w->rect(), Qt::white);
                p.setPen(QColor(KavloColors::divider));
                // A 1 px outline reaches one pixel beyond the rectangle's width and height: for a
                // popup 100 px wide it is drawn 99 wide and ends on the last column, 99.
                p.drawRect(w->rect().adjusted(0, 0, -1, -1));
            }
        }
        return false;
    }
};

// Watches the whole application for widgets being polished, which happens before they are first
// shown. That is early enough to set window flags and translucency, and it reaches menus and
// buttons wherever they are created. One PopupPanel, a child of this object, serves all the
// popups, as it keeps no state.
class PopupPolisher : public QObject {
public:
    explicit PopupPolisher(QObject *parent) : QObject(parent), m_panel(new PopupPanel(this)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // As an application filter this sees the events of every object, so the cheap test on the
        // type comes first.
        if (event->type() != QEvent::Polish)
            return false;
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            preparePopup(menu);
            menu->setWindowFlag(Qt::FramelessWindowHint);
        } else if (watched->inherits("QComboBoxPrivateContainer")) {
            // A private class of Qt without a public header, so it can only be recognised by name.
            // It is the window around a combo box's list.
            preparePopup(static_cast<QWidget *>(watched));
        } else if (auto *button = qobject_cast<QPushButton *>(watched)) {
            // A button with only an icon or only a label has no gap to widen. The property keeps a
            // second polish from wrapping the wrapped icon, which would take an 18 px icon from 22
            // to 26 px.
            if (!button->icon().isNull() && !button->text().isEmpty() &&
                !button->property(gapProperty).toBool() && !inToolkitDialog(button)) {
                const QSize size = button->iconSize();
                const int extra = buttonIconGap - qtButtonIconGap;
                button->setProperty(gapProperty, true);
                // The engine keeps the former icon inside and asks it for each mode and state, so
                // its disabled look survives.
                button->setIcon(QIcon(new GapIconEngine(button->icon(), size, extra)));
                // The canvas grows only in width: with gaps of 8 and 4, an 18 by 18 icon gets 22
                // by 18.
                button->setIconSize(QSize(size.width() + extra, size.height()));
            }
        }
        return false;
    }

private:
    void preparePopup(QWidget *popup)
    {
        // Marks the popup as done, so a repeated polish neither asks the X server again nor
        // touches the window flags.
        if (popup->property("kavloPanel").toBool())
            return;
        popup->setProperty("kavloPanel", true);
        // Round corners need see-through pixels; without them the popup is an opaque square.
        if (windowSystemShowsTranslucency())
            popup->setAttribute(Qt::WA_TranslucentBackground);
        popup->setWindowFlag(Qt::NoDropShadowWindowHint);
        popup->installEventFilter(m_panel);
    }

    PopupPanel *m_panel;
};

// A focused control that is disabled (a button busy with its save) would hand the focus to
// the next control in the tab chain, which may be the sidebar's. It goes to the nearest
// container around the control instead, and back to the control once it is enabled again,
// unless the user has moved on meanwhile.
class FocusKeeper : public QObject {
public:
    // Qt moves the focus off a control being disabled before it sends the control's EnabledChange
    // event. The work is split accordingly: this handler notes the control and the scroll
    // positions, and eventFilter() acts on them once the event arrives.
    explicit FocusKeeper(QApplication *app) : QObject(app)
    {
        connect(app, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
            // Before a scroll area around it brings the next control into view: the place
            // the user looks at is put back once the focus has a holder.
            if (old && !old->isEnabled()) {
                m_disabled = old;
                m_scrolls = scrollsAround(old);
            }
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::EnabledChange || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        // Only the control that has just lost the focus by being disabled matches; others that are
        // disabled meanwhile pass by. The note is cleared at once, so it serves a single event.
        if (!w->isEnabled() && w == m_disabled) {
            m_disabled = nullptr;
            // Walks outwards and stops after the control's window, which may itself be the holder.
            // If nothing fits, the focus stays where Qt has put it. Containers that are disabled
            // too, as when a whole form is, are passed over.
            for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
                // A container that takes no focus of its own draws no focus ring.
                if (p->isEnabled() && p->isVisible() && p->focusPolicy() == Qt::NoFocus) {
                    m_owner = w;
                    m_holder = p;
                    // The NoFocus policy keeps out tabbing and clicking but not a call from code,
                    // so the container can hold the focus. Scroll positions are restored last,
                    // since the focus moves before it may have scrolled.
                    p->setFocus(Qt::OtherFocusReason);
                    restore(m_scrolls);
                    break;
                }
                if (p->isWindow())
                    break;
            }
        } else if (w->isEnabled() && w == m_owner) {
            // The holder still having the focus shows that the user has not gone elsewhere. A
            // control hidden in the meantime does not get it back.
            if (m_holder && QApplication::focusWidget() == m_holder && w->isVisible()) {
                // Taken afresh, not from m_scrolls: the user may have scrolled while the control
                // was disabled, and that position is the one to keep.
                const QList<Scroll> kept = scrollsAround(w);
                w->setFocus(Qt::OtherFocusReason);
                restore(kept);
            }
            // Forgotten even when the focus was not given back, so that enabling the control at
            // some later time does not pull the focus to it.
            m_owner = nullptr;
            m_holder = nullptr;
        }
        return false;
    }

private:
    // The area is held weakly because it can be destroyed between noting and restoring; restore()
    // then skips it.
    struct Scroll {
        QPointer<QAbstractScrollArea> area;
        int x = 0, y = 0;
    };
    // Collects every scroll area between the widget and its window, innermost first, as nested
    // areas may each have moved.
    static QList<Scroll> scrollsAround(QWidget *w)
    {
        QList<Scroll> out;
        for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
            if (auto *a = qobject_cast<QAbstractScrollArea *>(p))
                out.append({a, a->horizontalScrollBar()->value(), a->verticalScrollBar()->value()});
        return out;
    }
    // setValue() keeps within the bar's range, so a position beyond content that has since shrunk
    // ends at the new limit.
    static void restore(const QList<Scroll> &scrolls)
    {
        for (const Scroll &s : scrolls) {
            if (!s.area)
                continue;
            s.area->horizontalScrollBar()->setValue(s.x);
            s.area->verticalScrollBar()->setValue(s.y);
        }
    }

    // The control noted by the focus handler until its EnabledChange event comes. All three
    // pointers turn null when their widget is destroyed, and then match no event.
    QPointer<QWidget> m_disabled;
    // The control waiting to get the focus back, and below it the container holding the focus
    // meanwhile. There is one such pair: a control disabled later replaces the earlier one.
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_holder;
    QList<Scroll> m_scrolls;
};

} // namespace

// Only computes and leaves the application as it is. The font and the sizes in the sheet are fixed
// at this moment, so a new text scale shows only after the theme is built and applied again.
KavloTheme buildKavloTheme()
{
    KavloTheme t;
    QPalette &p = t.palette;
    const QColor ink(KavloColors::ink);
    // Without a group, setColor() sets the active, inactive and disabled colours alike. The
    // palette serves what the sheet leaves to the style, including widgets that have no rule.
    p.setColor(QPalette::Window, QColor(KavloColors::page));
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(KavloColors::softFill));
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(KavloColors::accent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, ink);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(KavloColors::faint));
    p.setColor(QPalette::Link, QColor(KavloColors::primary));
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(KavloColors::divider));
    p.setColor(QPalette::Mid, QColor(KavloColors::outline));
    p.setColor(QPalette::Dark, QColor(KavloColors::muted));
    p.setColor(QPalette::Shadow, QColor(KavloColors::shadow));
    // Has to follow the calls above, which would otherwise overwrite the disabled group with ink.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(KavloColors::faint));
    t.font = kavloFont(family::text, 14, 400);
    t.styleSheet = sheet();
    return t;
}

// May be called again, for instance after the text scale has changed: palette, font and sheet are
// then replaced and the parts below that must exist once are left alone. Fonts come first because
// the theme names their families.
void applyKavloTheme(QApplication &app)
{
    registerApplicationFonts();
    static bool once = false;
    // A second set of filters would handle the same events twice, with two keepers moving the
    // focus.
    if (!once) {
        once = true;
        // The application takes ownership of the style. Should the factory return null, the
        // platform's style stays and the sheet is applied over it.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            app.setStyle(fusion);
        // Children of the application, so they live as long as it does. Both return false, so
        // neither hides an event from the other or from the widget.
        app.installEventFilter(new PopupPolisher(&app));
        app.installEventFilter(new FocusKeeper(&app));
    }
    const KavloTheme t = buildKavloTheme();
    // Set after the style, which can bring a palette of its own. The sheet comes last and makes Qt
    // polish the existing widgets again with the new rules.
    app.setPalette(t.palette);
    app.setFont(t.font);
    app.setStyleSheet(t.styleSheet);
}

} // namespace kavlo
