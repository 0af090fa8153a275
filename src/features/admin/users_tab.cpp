// The console's users tab: the account tiles, their menu, the account dialogs and actions.
#include "features/admin/admin_page.h"

#include "core/admin_api.h"
#include "core/clock.h"
#include "features/admin/admin_widgets.h"
#include "features/admin/console_rows.h"
#include "features/settings/account_dialogs.h"
#include "features/settings/staff_manager.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/f_field.h"
#include "widgets/lazy_column.h"
#include "widgets/password_field.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"
#include "widgets/text_line.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace kavlo {

namespace {

constexpr QRgb kDanger = 0xFFB42323;
constexpr QRgb kBlue = 0xFF1E3FA8;
constexpr QRgb kGrey = 0xFF586282;

QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

QString email(const QJsonObject &row)
{
    return text(row, "email");
}

// Adapts a task with a string result to the plain task that run() is given elsewhere in this file.
// The task is taken by value, so this coroutine's frame owns it until it finishes.
QCoro::Task<> discard(QCoro::Task<QString> task)
{
    co_await std::move(task);
}

// Takes the builder by value so that it lives in the coroutine frame for the whole request, even
// after the caller's own builder has gone out of scope.
QCoro::Task<> execute(supa::QueryBuilder write)
{
    auto sending = write.execute();
    co_await std::move(sending);
}

// The company entries of the dropdowns, in the console's order.
QList<DropdownItem> companyItems(const QJsonArray &companies)
{
    QList<DropdownItem> items;
    for (const QJsonValue &v : companies) {
        const QJsonObject c = v.toObject();
        items.append({text(c, "id"), text(c, "name")});
    }
    return items;
}

} // namespace

// Builds the tab and stores the search field, list layout and scroll area in members, because
// fillUsers() rebuilds the tiles later without rebuilding the page around them.
QWidget *AdminPage::usersPage()
{
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("adminUsers"));
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *search = new SearchField(QStringLiteral("Kërko email, emër ose kompani"), {}, 100000);
    search->setObjectName(QStringLiteral("userSearch"));
    // The earlier search is restored before textChanged is connected; the other way round, filling
    // the field would already call setSearch() while the page is half built.
    search->setText(m_search);
    connect(search, &QLineEdit::textChanged, this, [this, search](const QString &t) { setSearch(t, search); });
    m_userSearch = search;
    row->addWidget(search, 1);
    auto *add = new QPushButton(QStringLiteral("Llogari e re"));
    add->setObjectName(QStringLiteral("newAccount"));
    add->setIcon(kavloIcon(QStringLiteral("person_add"), Qt::white, 18));
    add->setIconSize(QSize(18, 18));
    add->setCursor(Qt::PointingHandCursor);
    // The coroutine gets a QPointer instead of a plain this, so it can notice after a dialog that
    // the page has been destroyed.
    connect(add, &QPushButton::clicked, this, [this] { runAction(this, addUser(QPointer<AdminPage>(this))); });
    row->addWidget(add);
    v->addLayout(row);
    v->addSpacing(6);
    QLabel *help = admin::mutedLine(
        QStringLiteral("Kur një klient ka harruar fjalëkalimin: «Fjalëkalim i ri» (ia jep ti me telefon) ose "
                       "«Dërgo email rivendosjeje» (e ndryshon vetë nga linku)."));
    help->setObjectName(QStringLiteral("usersHelp"));
    v->addWidget(help);
    v->addSpacing(12);
    auto *list = new QVBoxLayout;
    list->setSpacing(0);
    m_userList = list;
    v->addLayout(list);
    v->addStretch(1);
    QScrollArea *scroll = admin::scrolling(inner);
    // Must be set before fillUsers(), which hands this scroll area to the LazyColumn; m_userList
    // above has the same requirement, since without it fillUsers() returns at once.
    m_userScroll = scroll;
    fillUsers();
    return scroll;
}

// Rebuilds the list from m_users and m_search. Old content is cleared first, so it can be called
// repeatedly, and it does nothing while there is no list layout.
void AdminPage::fillUsers()
{
    if (!m_userList)
        return;
    admin::clearLayout(m_userList);
    // Shared ownership, because the row callbacks below run after this function has returned. They
    // index this filtered snapshot and not m_users, so row 0 is the first match, and later changes
    // to m_users show only after another fillUsers().
    auto shown = std::make_shared<QList<QJsonObject>>();
    for (const QJsonValue &v : std::as_const(m_users)) {
        const QJsonObject user = v.toObject();
        if (console::userMatches(user, m_search))
            shown->append(user);
    }
    // An empty result, from no accounts or from a search without a match, gets a placeholder and
    // no column.
    if (shown->isEmpty()) {
        auto *empty = new EmptyState(QStringLiteral("Asnjë përdorues"));
        empty->setObjectName(QStringLiteral("noUsers"));
        m_userList->addWidget(empty);
        return;
    }
    // The tiles near the view only: the accounts of every company can run long.
    auto *column = new LazyColumn(m_userScroll, {.top = 0, .bottom = 0, .gap = 1, .rule = QColor(0xFFE3E8F4)});
    column->setObjectName(QStringLiteral("userTiles"));
    // In the area first: the rows in view are made at once.
    m_userList->addWidget(admin::flatCard(column, "usersCard"));
    // The callbacks may be called once the page is gone, so they test this pointer. A height then
    // becomes 0 and a tile becomes an empty widget, since make has to return a widget.
    QPointer<AdminPage> self(this);
    column->setRows({.count = shown->size(),
                     .height = [self, shown](qsizetype i, int width) {
                         const QJsonObject &u = shown->at(i);
                         return self ? self->m_userHeights.height(self, text(u, "id"), u, width) : 0;
                     },
                     .make = [self, shown](qsizetype i) -> QWidget * {
                         return self ? self->userTile(shown->at(i)) : new QWidget;
                     }});
}

// Puts another account's data into an existing tile, setting the parts whose text or visibility
// depends on the row. The title, suspended pill and subtitle are found by object name and used
// without a null test, so the tile must contain all three. userTile() creates the pill for a
// suspended account only, so the tile passed in has to come from a suspended row. Renaming these
// objects in userTile() means renaming them here.
void AdminPage::fillUserProbe(QWidget *tile, const QJsonObject &user) const
{
    tile->findChild<TextLine *>(QStringLiteral("userTitle"))->setText(accounts::title(user, myId()));
    tile->findChild<QLabel *>(QStringLiteral("userSuspended"))->setVisible(console::isSuspended(user));
    tile->findChild<QLabel *>(QStringLiteral("userSubtitle"))->setText(console::userSubtitle(user, m_clock.now()));
    // The button is looked up conditionally because userTile() leaves it out for an account
    // without a menu. Hiding it also frees its place in the layout, which changes the width left
    // for the texts.
    if (QWidget *menu = tile->findChild<QWidget *>(QStringLiteral("userMenuButton")))
        menu->setVisible(!console::userMenu(user, myId()).isEmpty());
}

// Builds one complete tile from a row: avatar, title with pills, subtitle and menu button. It
// reads the row once and does not follow later changes, so a changed account needs a new tile. The
// object names double as the lookup keys of fillUserProbe().
QWidget *AdminPage::userTile(const QJsonObject &user)
{
    const bool suspended = console::isSuspended(user);
    const bool owner = text(user, "role") == QLatin1String("owner");
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("userTile"));
    w->setProperty("accountId", text(user, "id"));
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(16, 10, 8, 10);
    h->setSpacing(16);
    auto *avatar = new QLabel;
    avatar->setObjectName(QStringLiteral("userAvatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    // The radius of 18 is half the fixed size of 36, which makes the background a circle; change
    // both together.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;")
                              .arg(suspended ? QStringLiteral("#E8ECF6") : QStringLiteral("#DDE5FB")));
    avatar->setPixmap(kavloIcon(owner ? QStringLiteral("star_outline") : QStringLiteral("person_outline"),
                                QColor(suspended ? kGrey : kBlue), 20)
                          .pixmap(20, 20));
    h->addWidget(avatar, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *head = new QHBoxLayout;
    head->setSpacing(0);
    TextStyle titleStyle{QString::fromLatin1(family::text), 14, 600};
    titleStyle.lineHeight = 1.4;
    titleStyle.color = QColor(suspended ? kGrey : KavloColors::ink);
    auto *title = new TextLine(accounts::title(user, myId()), titleStyle);
    title->setObjectName(QStringLiteral("userTitle"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    head->addWidget(title, 0);
    head->addSpacing(8);
    QLabel *role = pill(owner ? QStringLiteral("Pronar") : QStringLiteral("Staf"), kBlue);
    role->setObjectName(QStringLiteral("userRole"));
    head->addWidget(role, 0, Qt::AlignVCenter);
    // The spacing sits inside the condition too, so an active account has no stray gap after its
    // role pill.
    if (suspended) {
        head->addSpacing(6);
        QLabel *off = pill(QStringLiteral("PEZULLUAR"), kDanger);
        off->setObjectName(QStringLiteral("userSuspended"));
        head->addWidget(off, 0, Qt::AlignVCenter);
    }
    head->addStretch(1);
    texts->addLayout(head);
    QLabel *sub = admin::mutedLine(console::userSubtitle(user, m_clock.now()));
    sub->setObjectName(QStringLiteral("userSubtitle"));
    texts->addWidget(sub);
    // The stretch gives the texts all spare width and pushes the menu button to the right edge.
    h->addLayout(texts, 1);
    if (!console::userMenu(user, myId()).isEmpty()) {
        // The menu is built on each press from a copy of the row, so the callback does not depend
        // on the reference passed to userTile(). With the page gone it returns no menu.
        QPointer<AdminPage> self(this);
        h->addWidget(admin::menuButton("userMenuButton",
                                       [self, user]() -> QMenu * { return self ? self->userMenu(user) : nullptr; }),
                     0, Qt::AlignVCenter);
    }
    return w;
}

// Translates the entries of console::userMenu() into a QMenu and connects each one to
// startUserAction() through its value.
QMenu *AdminPage::userMenu(const QJsonObject &user)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("userMenu"));
    // The menu is a child of the page, so without this attribute each opened menu would stay in
    // memory until the page itself is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AdminPage> self(this);
    for (const console::MenuItem &item : console::userMenu(user, myId())) {
        // An empty value marks the divider and must be handled before the entry code, which would
        // otherwise make it a clickable item.
        if (item.value.isEmpty()) {
            admin::addMenuDivider(menu);
            continue;
        }
        // Gives names such as "menu_pw". The bytes are held in a local variable so that the
        // pointer from constData() stays valid during the call below.
        const QByteArray name = "menu_" + item.value.toLatin1();
        const QString value = item.value;
        admin::addMenuItem(menu, {}, item.label, name.constData(),
                           value == QLatin1String("delete") ? kDanger : KavloColors::ink, [self, user, value] {
                               // The page is tested here because sendReset(), setRole() and others
                               // use self straight away, before their first wait.
                               if (self)
                                   runAction(self, startUserAction(self, user, value));
                           });
    }
    return menu;
}

// Picks the action for a menu value and waits for it. The parameters are taken by value, since a
// coroutine that is suspended in a dialog outlives the menu callback that started it.
QCoro::Task<> AdminPage::startUserAction(QPointer<AdminPage> self, QJsonObject user, QString value)
{
    // Only the chosen branch is evaluated, so a single action starts. The last branch takes
    // "delete" and every value not named above it, so a new menu value needs its own branch here.
    QCoro::Task<> task = value == QLatin1String("pw")       ? setPassword(self, user)
                         : value == QLatin1String("reset")  ? sendReset(self, user)
                         : value == QLatin1String("active") ? toggleActive(self, user)
                         : value == QLatin1String("owner")  ? setRole(self, user, QStringLiteral("owner"))
                         : value == QLatin1String("staff")  ? setRole(self, user, QStringLiteral("staff"))
                         : value == QLatin1String("move")   ? moveUser(self, user)
                                                            : deleteUser(self, user);
    co_await std::move(task);
}

// Asks for a password and then sets it for the account. A cancelled dialog gives no value and
// nothing is sent.
QCoro::Task<> AdminPage::setPassword(QPointer<AdminPage> self, QJsonObject user)
{
    auto asking = accounts::askNewPassword(self, email(user), 408);
    const std::optional<QString> typed = co_await std::move(asking);
    // The page can be destroyed while the dialog is open, so self is tested after the wait and
    // before m_client is read. The other actions with a dialog do the same.
    if (!self || !typed)
        co_return;
    auto setting = AdminApi(self->m_client).setPassword(text(user, "id"), *typed);
    auto running = run(self, std::move(setting), QStringLiteral("Fjalëkalimi u ndryshua. Jepjani klientit."));
    co_await std::move(running);
}

// Runs without a confirmation, so nothing is awaited before self is used; the caller must pass a
// live page.
QCoro::Task<> AdminPage::sendReset(QPointer<AdminPage> self, QJsonObject user)
{
    // Sent for someone else: no verifier of this program could open it.
    auto sending = self->m_client->auth()->resetPasswordForEmail(email(user), {}, supa::FlowType::Implicit);
    auto running =
        run(self, std::move(sending), QStringLiteral("Emaili për fjalëkalim të ri u dërgua te ") + email(user) + ".");
    co_await std::move(running);
}

// Flips the account between active and suspended. Suspending asks first, while activating goes
// ahead directly.
QCoro::Task<> AdminPage::toggleActive(QPointer<AdminPage> self, QJsonObject user)
{
    const bool suspended = console::isSuspended(user);
    if (!suspended) {
        auto asking = accounts::confirmSuspend(self, email(user));
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    // The old suspended state is exactly the new active state: a suspended account (true) is sent
    // active = true, an active one (false) is sent active = false.
    auto setting = AdminApi(self->m_client).setActive(text(user, "id"), suspended);
    auto running = run(self, std::move(setting),
                       suspended ? QStringLiteral("Llogaria u aktivizua.") : QStringLiteral("Llogaria u pezullua."));
    co_await std::move(running);
}

// Writes the role straight to "profiles" instead of going through AdminApi. The role comes from
// startUserAction() as "owner" or "staff".
QCoro::Task<> AdminPage::setRole(QPointer<AdminPage> self, QJsonObject user, QString role)
{
    supa::QueryBuilder q = self->m_client->from(QStringLiteral("profiles"));
    // The filter on id limits the update to this account; without it the update would address
    // every profile the server lets this user change.
    q.update(QJsonObject{{QStringLiteral("role"), role}}).eq(QStringLiteral("id"), text(user, "id"));
    auto running = run(self, execute(q),
                       role == QLatin1String("owner") ? QStringLiteral("U bë pronar.") : QStringLiteral("U bë staf."));
    co_await std::move(running);
}

// Lets the administrator pick a company and writes its id to the account's profile. The choice is
// copied out of the dialog while it is open.
QCoro::Task<> AdminPage::moveUser(QPointer<AdminPage> self, QJsonObject user)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("moveForm"));
    content->setFixedWidth(380);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    auto *company = new DropdownField(QStringLiteral("Kompania"), companyItems(self->m_companies));
    company->setObjectName(QStringLiteral("companyField"));
    company->setDense(true);
    company->setValue(text(user, "company_id"));
    v->addWidget(company);
    // Starts with the value the field shows, so confirming without touching the dropdown still has
    // a company to work with. It is shared because the handler and this coroutine both need it,
    // and the field may be gone once the dialog closes.
    auto chosen = std::make_shared<QString>(company->value());
    QObject::connect(company, &DropdownField::valueChanged, content, [chosen](const QString &id) { *chosen = id; });
    auto asking = alertDialog(self, QStringLiteral("Kalo ") + email(user) + QStringLiteral(" te kompania"), content,
                              {{QStringLiteral("Anulo"), QVariant()},
                               {QStringLiteral("Kalo"), true, AlertButton::Look::filled}},
                              428);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // Closing without an answer gives no value, and "Anulo" gives an empty QVariant that converts
    // to false; both end here, as does an empty company.
    if (!self || !answer || !answer->toBool() || chosen->isEmpty())
        co_return;
    supa::QueryBuilder q = self->m_client->from(QStringLiteral("profiles"));
    q.update(QJsonObject{{QStringLiteral("company_id"), *chosen}}).eq(QStringLiteral("id"), text(user, "id"));
    auto running = run(self, execute(q), QStringLiteral("Përdoruesi u kalua te kompania tjetër."));
    co_await std::move(running);
}

QCoro::Task<> AdminPage::deleteUser(QPointer<AdminPage> self, QJsonObject user)
{
    // Deletion is confirmed with the account's email in the question, and the request is created
    // only after a yes.
    auto asking = accounts::confirmDelete(self, email(user));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    auto deleting = AdminApi(self->m_client).deleteUser(text(user, "id"));
    auto running = run(self, std::move(deleting), QStringLiteral("Llogaria u fshi."));
    co_await std::move(running);
}

// Collects a new account in a dialog, checks it and creates it through AdminApi. The checks come
// after the dialog has closed, so refused input ends the action with a toast.
QCoro::Task<> AdminPage::addUser(QPointer<AdminPage> self)
{
    // An account needs a company to belong to, and the preselection below takes the first element,
    // which an empty array does not have.
    if (self->m_companies.isEmpty()) {
        showToast(self, QStringLiteral("Krijoni së pari një kompani."), true);
        co_return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("newAccountForm"));
    content->setFixedWidth(400);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *company = new DropdownField(QStringLiteral("Kompania"), companyItems(self->m_companies));
    company->setObjectName(QStringLiteral("companyField"));
    company->setDense(true);
    company->setValue(text(self->m_companies.first().toObject(), "id"));
    auto *name = new FField(QStringLiteral("Emri"));
    name->setObjectName(QStringLiteral("nameField"));
    auto *mail = new FField(QStringLiteral("Email"));
    mail->setObjectName(QStringLiteral("emailField"));
    mail->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    auto *password = new PasswordField(QStringLiteral("Fjalëkalimi fillestar (të paktën 8 shenja)"));
    password->setObjectName(QStringLiteral("passwordField"));
    auto *role = new DropdownField(QStringLiteral("Roli"), {{QStringLiteral("owner"), QStringLiteral("Pronar")},
                                                            {QStringLiteral("staff"), QStringLiteral("Staf")}});
    role->setObjectName(QStringLiteral("roleField"));
    role->setDense(true);
    role->setValue(QStringLiteral("owner"));
    // The casts give the braced list a single element type; with different pointer types the loop
    // would not compile.
    for (QWidget *w : {static_cast<QWidget *>(company), static_cast<QWidget *>(name), static_cast<QWidget *>(mail),
                       static_cast<QWidget *>(password), static_cast<QWidget *>(role)})
        v->addWidget(w);
    // Read as typed: the fields go with the dialog.
    struct Typed {
        QString company, name, email, password, role;
    };
    auto typed = std::make_shared<Typed>();
    // Copies all five fields on any change, so the record always matches the form as a whole. The
    // raw field pointers are valid because the connections use content as their context and end
    // with it.
    auto keep = [typed, company, name, mail, password, role] {
        typed->company = company->value();
        typed->name = name->text();
        typed->email = mail->text();
        typed->password = password->text();
        typed->role = role->value();
    };
    QObject::connect(name->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(mail->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(password->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(company, &DropdownField::valueChanged, content, keep);
    QObject::connect(role, &DropdownField::valueChanged, content, keep);
    // Records the preselected company and role, which send no signal if the administrator leaves
    // them alone. Without this call they would be missing until the first edit, and an empty
    // company cancels the creation below.
    keep();
    auto asking = alertDialog(self, QStringLiteral("Llogari e re"), content,
                              {{QStringLiteral("Anulo"), QVariant()},
                               {QStringLiteral("Krijo llogarinë"), true, AlertButton::Look::filled}},
                              448);
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!self || !answer || !answer->toBool() || typed->company.isEmpty())
        co_return;
    // A quick check before the request: the email must contain "@", and a password of 7 characters
    // is refused while 8 pass.
    if (!typed->email.contains(QLatin1Char('@')) || typed->password.size() < 8) {
        showToast(self, QStringLiteral("Email i vlefshëm dhe fjalëkalim me të paktën 8 shenja."), true);
        co_return;
    }
    // Narrows the role to the two known values; anything but "staff" becomes "owner", matching the
    // preselection.
    const QString chosenRole = typed->role == QLatin1String("staff") ? QStringLiteral("staff") : QStringLiteral("owner");
    // Email and name lose surrounding spaces, but the password is passed on exactly as typed,
    // since a space can be part of it.
    auto creating = AdminApi(self->m_client).createUser(typed->email.trimmed(), typed->password,
                                                       typed->name.trimmed(), typed->company, chosenRole);
    // createUser() yields a string that is not needed here, so discard() drops it.
    auto running = run(self, discard(std::move(creating)), QStringLiteral("Llogaria u krijua."));
    co_await std::move(running);
}

} // namespace kavlo
