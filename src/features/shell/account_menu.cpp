/*
 * Puts the signed-in account on screen in two forms: a popup menu behind a button, and a sidebar
 * footer whose painted card opens that same menu. AccountMenu builds a fresh QMenu on each
 * opening, places it by its offset and forwards the sign-out choice to a callback. SidebarFooter
 * hands its card to an AccountMenu as the trigger and adds reload and sign-out buttons below. The
 * card keeps no text of its own but asks the footer while painting, so the brand name must be set
 * on the footer before the card can show it.
 */
#include "features/shell/account_menu.h"

#include "features/shell/page_meta.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/app_bar_title.h"
#include "widgets/menu_divider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

namespace kavlo {

namespace {
// A line of the menu that can be read but not chosen.
QWidgetAction *infoLine(QMenu *menu, const QString &text, double px, int weight, int height)
{
    // Parented to the menu because adding an existing action to a QMenu does not transfer
    // ownership.
    auto *action = new QWidgetAction(menu);
    auto *label = new QLabel(text);
    label->setFont(kavloFont(family::text, px, weight));
    // The colour carries no state selector, so the text stays dark although the action is disabled
    // below.
    label->setStyleSheet(QStringLiteral("color: #0E1838; padding: 0 16px; background: transparent;"));
    // A minimum rather than a fixed height, so the support line can grow when the phone number
    // adds a second row.
    label->setMinimumHeight(height);
    label->setTextFormat(Qt::PlainText);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    return action;
}

} // namespace

AccountMenu::AccountMenu(const AccountInfo &account, std::function<void()> onSignOut, QWidget *child,
                         QPoint offset, QWidget *parent)
    : QWidget(parent), m_account(account), m_onSignOut(std::move(onSignOut)), m_child(child), m_offset(offset)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A child that is itself a button becomes the trigger, as the sidebar card does. Any other
    // child only stands beside a generated account button and does not open the menu by itself.
    if (auto *button = qobject_cast<QAbstractButton *>(child)) {
        m_trigger = button;
        layout->addWidget(child);
    } else {
        auto *tool = new QToolButton(this);
        tool->setAutoRaise(true);
        tool->setIcon(kavloIcon(QStringLiteral("account_circle"), QColor(KavloColors::ink), 24));
        tool->setIconSize({24, 24});
        tool->setCursor(Qt::PointingHandCursor);
        m_trigger = tool;
        layout->addWidget(tool);
        if (child)
            layout->addWidget(child);
    }
    m_trigger->setToolTip(QStringLiteral("Llogaria"));
    m_trigger->setAccessibleName(QStringLiteral("Llogaria"));
    connect(m_trigger, &QAbstractButton::clicked, this, &AccountMenu::open);
}

QMenu *AccountMenu::buildMenu()
{
    auto *menu = new QMenu(this);
    // Each menu lives for one opening. Closing it schedules its deletion, after which the QPointer
    // m_menu reads null, and the next opening builds from the current m_account, so setAccount()
    // takes effect then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid #E3E8F4; border-radius: 14px;"
                       " padding: 6px 0; }"
                       "QMenu::item { min-height: 48px; padding: 0 16px 0 22px; color: #0E1838; }"
                       // Else the style draws the "Dil" icon against the menu's left edge.
                       "QMenu::icon { padding-left: 36px; }"
                       "QMenu::item:selected { background: #F0F3FB; }"));
    menu->addAction(infoLine(menu, m_account.fullName, 14, 600, 48));
    menu->addAction(infoLine(menu, m_account.email, 12, 400, 48));
    menu->addAction(menuDivider(menu));
    // Without a number the line ends at the name, as on the login page.
    const QString phone = m_account.supportPhone.trimmed();
    menu->addAction(infoLine(menu,
                             phone.isEmpty() ? QStringLiteral("Ndihmë: PELK Consult")
                                             : QStringLiteral("Ndihmë: PELK Consult\n") + phone,
                             12, 400, 48));
    menu->addAction(menuDivider(menu));
    QAction *logout = menu->addAction(kavloIcon(QStringLiteral("logout"), QColor(KavloColors::ink), 20),
                                      QStringLiteral("Dil"));
    logout->setData(QStringLiteral("logout"));
    logout->setFont(kavloFont(family::text, 14, 500));
    // The choice is recognised by the action's data, not its label, so the visible text can change
    // freely. An empty callback makes the choice do nothing.
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        if (action->data().toString() == QLatin1String("logout") && m_onSignOut)
            m_onSignOut();
    });
    return menu;
}

void AccountMenu::open()
{
    if (m_menu)
        m_menu->close();
    m_menu = buildMenu();
    QWidget *anchor = m_trigger;
    // The menu has not been shown yet, so its height and width come from the size hint.
    const QSize size = m_menu->sizeHint();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // An upward offset opens the menu above its anchor (the sidebar card sits at the bottom).
    if (m_offset.y() < 0)
        at = anchor->mapToGlobal(QPoint(0, 0)) - QPoint(0, size.height()) + m_offset;
    else
        at += m_offset;
    // Kept inside the window: on a narrow one the account button sits at its right edge.
    const QRect frame = window()->geometry();
    // Coordinates here are global. With a window from x = 0 to 399 and a menu 240 wide, x is held
    // to at most 399 + 1 - 240 = 160. The left bound is applied last, so a menu wider than the
    // window starts at its left edge.
    at.setX(std::max(frame.left(), std::min(at.x(), frame.right() + 1 - size.width())));
    m_menu->popup(at);
}

FooterButton::FooterButton(const QString &icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FooterButton::sizeHint() const
{
    return {90, 36};
}
QSize FooterButton::minimumSizeHint() const
{
    return {40, 36};
}

void FooterButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawRoundedRect(QRectF(rect()), 11, 11);
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 120), 1.5));
        p.setBrush(Qt::NoBrush);
        // Inset by one pixel so that the 1.5-pixel focus outline, centred on its path, stays
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
    const QFont f = kavloFont(family::text, 13, 600);
    const QFontMetricsF fm(f);
    // Icon, gap and 8 pixels of margin on either side. At the hinted width of 90 this leaves 52
    // for the label; below 38 it turns negative, hence the clamp to zero.
    const double room = width() - 16 - 6 - 16;
    const QString label = fm.elidedText(text(), Qt::ElideRight, std::max(0.0, room));
    const double w = 16 + 6 + fm.horizontalAdvance(label);
    // Icon and label are centred as one block: a label 40 wide makes w = 62, so at width 90 the
    // icon starts at 14 and the text at 36.
    const double x = (width() - w) / 2.0;
    paintIcon(p, QRectF(x, (height() - 16) / 2.0, 16, 16), m_icon, Qt::white, 16);
    p.setFont(f);
    p.setPen(Qt::white);
    // The extra pixel of width keeps rounding from cutting off the last letter.
    p.drawText(QRectF(x + 22, 0, w - 22 + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

// The account card: avatar, brand name over "name · role", chevron.
class SidebarFooter::Card : public QAbstractButton {
public:
    // Created without a parent; the layout of the AccountMenu that receives it takes it over. It
    // then sits below the footer in the widget tree, so m_footer is valid whenever the card
    // paints.
    explicit Card(SidebarFooter *footer) : QAbstractButton(nullptr), m_footer(footer)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, 62}; }
    QSize minimumSizeHint() const override { return {120, 62}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inward puts the one-pixel outline on pixel centres, which keeps it sharp
        // and unclipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(255, 255, 255, 18), 1));
        p.setBrush(QColor(255, 255, 255, underMouse() ? 30 : 20));
        p.drawRoundedRect(box, 16, 16);

        const QRectF avatar(12, (height() - 38) / 2.0, 38, 38);
        QLinearGradient g(avatar.topLeft(), avatar.bottomRight());
        g.setColorAt(0, QColor(KavloColors::inversePrimary));
        g.setColorAt(1, QColor(KavloColors::ctaLight));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(avatar, 12, 12);
        p.setFont(kavloFont(family::figure, 14, 800));
        p.setPen(QColor(KavloColors::navyDark));
        p.drawText(avatar, Qt::AlignCenter, m_footer->initialsText());

        const double x = avatar.right() + 10;
        const double chevron = 18;
        // The text starts at 12 + 38 + 10 = 60 and stops 2 pixels before the chevron, which has a
        // 12-pixel right margin. A card 200 wide leaves 108 for each line.
        const double w = std::max(0.0, width() - x - chevron - 14);
        const QFont name = kavloFont(family::text, 13, 700);
        const QFont line = kavloFont(family::text, 12);
        p.setFont(name);
        p.setPen(Qt::white);
        // The two lines meet around the middle: at height 62 the name fills 12 to 31, aligned to
        // its bottom, and the account line runs from 32 to 50.
        p.drawText(QRectF(x, height() / 2.0 - 19, w, 19), Qt::AlignLeft | Qt::AlignBottom,
                   QFontMetricsF(name).elidedText(m_footer->brandName(), Qt::ElideRight, w));
        p.setFont(line);
        p.setPen(QColor(255, 255, 255, 179));
        p.drawText(QRectF(x, height() / 2.0 + 1, w, 18), Qt::AlignLeft | Qt::AlignTop,
                   elideLeadFirst(QFontMetricsF(line), m_footer->accountName(), QStringLiteral(" · "),
                                  m_footer->accountRole(), w));
        paintIcon(p, QRectF(width() - chevron - 12, (height() - chevron) / 2.0, chevron, chevron),
                  QStringLiteral("unfold_more"), QColor(255, 255, 255, 179), chevron);
    }

private:
    SidebarFooter *m_footer;
};

SidebarFooter::SidebarFooter(const AccountInfo &account, std::function<void()> onReload,
                             std::function<void()> onSignOut, QWidget *parent)
    : QWidget(parent), m_account(account)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_card = new Card(this);
    // The card must exist first, since it is passed in as the trigger. The negative offset makes
    // the menu open upward, 8 pixels above the card.
    m_menu = new AccountMenu(account, onSignOut, m_card, QPoint(0, -8), this);
    layout->addWidget(m_menu);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_reload = new FooterButton(QStringLiteral("refresh"), QStringLiteral("Rifresko"), this);
    m_signOut = new FooterButton(QStringLiteral("logout"), QStringLiteral("Dil"), this);
    // Captured by value, so the button keeps its own copy of the callback once the constructor
    // returns.
    connect(m_reload, &QAbstractButton::clicked, this, [onReload] {
        if (onReload)
            onReload();
    });
    connect(m_signOut, &QAbstractButton::clicked, this, [onSignOut] {
        if (onSignOut)
            onSignOut();
    });
    row->addWidget(m_reload, 1);
    row->addWidget(m_signOut, 1);
    layout->addLayout(row);
}

void SidebarFooter::setBrandName(const QString &brandName)
{
    m_brandName = brandName;
    // The card paints its words itself, so assistive tools learn them only through this name,
    // which must be renewed with each brand change.
    m_card->setAccessibleName(brandName + QStringLiteral(" · ") + accountLine());
    // Both the brand line and the avatar's initials are read during painting, so a repaint is
    // enough to refresh them.
    m_card->update();
}

QString SidebarFooter::initialsText() const
{
    return initials(m_brandName);
}

QString SidebarFooter::accountLine() const
{
    return m_account.fullName + QStringLiteral(" · ") + m_account.role;
}

} // namespace kavlo
