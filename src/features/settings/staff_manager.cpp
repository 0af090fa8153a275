/*
 * Lists the accounts of one company and carries out the changes made to them. load reads the rows
 * into members, and rebuild turns those members into widgets, so the state has to be set before
 * rebuild is called. Adding, changing a password, suspending and deleting share one path: a dialog
 * where one is needed, an AdminApi call, then run, which reports the outcome and reads the list
 * again. The coroutines hold the widget through a QPointer, because it can be destroyed during any
 * wait, and check it before touching members again.
 */
#include "features/settings/staff_manager.h"

#include "core/admin_api.h"
#include "features/settings/account_dialogs.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/hosted_dialog.h"
#include "widgets/password_field.h"
#include "widgets/run_action.h"
#include "widgets/spinner.h"

#include <supa/client.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace kavlo {

namespace accounts {

bool isOwner(const QJsonObject &row)
{
    return row.value(QLatin1String("role")).toString() == QLatin1String("owner");
}

// Only an explicit false suspends: a missing, null or non-boolean "active" counts as active.
bool isSuspended(const QJsonObject &row)
{
    const QJsonValue v = row.value(QLatin1String("active"));
    return v.isBool() && !v.toBool();
}

// Falls back to the email when the name is missing, null or empty, and marks the row of the
// signed-in user.
QString title(const QJsonObject &row, const QString &myId)
{
    const QJsonValue name = row.value(QLatin1String("full_name"));
    QString t = name.isString() && !name.toString().isEmpty() ? name.toString()
                                                                : row.value(QLatin1String("email")).toString();
    if (row.value(QLatin1String("id")).toString() == myId)
        t += QStringLiteral(" (ju)");
    return t;
}

} // namespace accounts

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QLabel *mutedSmall(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(kavloFont(QString::fromLatin1(family::text), 12));
    l->setStyleSheet(QStringLiteral("color: #4A5679;"));
    return l;
}

// Drops the QString result so that the task fits run, which takes a task without a value. An
// exception still passes through to run's handlers. The task is a by-value parameter, so it stays
// alive in this coroutine's frame while it is awaited.
QCoro::Task<> discard(QCoro::Task<QString> task)
{
    co_await std::move(task);
}

} // namespace

StaffManager::StaffManager(supa::Client *client, QString companyId, bool isAdmin, QString myId, QWidget *parent)
    : QWidget(parent), m_client(client), m_companyId(std::move(companyId)), m_isAdmin(isAdmin), m_myId(std::move(myId))
{
    setObjectName(QStringLiteral("staffManager"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("staffTitle"));
    m_title->setFont(kavloFont(QString::fromLatin1(family::text), 15, 700));
    m_title->setStyleSheet(QStringLiteral("color: #1E3FA8;"));
    head->addWidget(m_title, 1);
    m_headSpinner = new Spinner(18);
    m_headSpinner->setObjectName(QStringLiteral("staffReloading"));
    m_headSpinner->hide();
    head->addWidget(m_headSpinner, 0, Qt::AlignVCenter);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("staffRefresh"));
    m_refresh->setToolTip(QStringLiteral("Rifresko"));
    m_refresh->setIcon(kavloIcon(QStringLiteral("refresh"), QColor(KavloColors::muted), 20));
    m_refresh->setIconSize(QSize(20, 20));
    head->addWidget(m_refresh);
    m_add = new QPushButton(QStringLiteral("Shto llogari"));
    m_add->setObjectName(QStringLiteral("staffAdd"));
    m_add->setIcon(kavloIcon(QStringLiteral("person_add"), QColor(KavloColors::primaryDark), 18));
    m_add->setIconSize(QSize(18, 18));
    KavloButtons::tonal(m_add);
    head->addWidget(m_add);
    v->addLayout(head);
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_bodyLayout);
    // Given more height than it needs (a full-window dialog), the rows stay together at the top.
    v->addStretch(1);

    connect(m_refresh, &QToolButton::clicked, this, &StaffManager::reload);
    connect(m_add, &QPushButton::clicked, this, [this] { runAction(this, add(QPointer<StaffManager>(this))); });
    // Has to come last: a QCoro task runs at once up to its first wait, so load calls rebuild
    // before this constructor returns, and rebuild uses the title, the header spinner and the body
    // layout created above.
    reload();
}

// The own row never gets a menu, so nobody can suspend or delete themselves from this list. On
// other rows an administrator always gets one, while an owner gets one for staff but not for a
// fellow owner.
bool StaffManager::hasMenu(const QJsonObject &row, bool isAdmin, const QString &myId)
{
    if (row.value(QLatin1String("id")).toString() == myId)
        return false;
    return isAdmin || !accounts::isOwner(row);
}

// A suspended owner reads as the email followed by " · Pronar · PEZULLUAR". Every role other than
// "owner" is shown as "Staf".
QString StaffManager::subtitle(const QJsonObject &row)
{
    QString s = row.value(QLatin1String("email")).toString() + QStringLiteral(" · ") +
                (accounts::isOwner(row) ? QStringLiteral("Pronar") : QStringLiteral("Staf"));
    if (accounts::isSuspended(row))
        s += QStringLiteral(" · PEZULLUAR");
    return s;
}

void StaffManager::reload()
{
    runAction(this, load(QPointer<StaffManager>(this)));
}

QCoro::Task<> StaffManager::load(QPointer<StaffManager> self)
{
    // Numbers this read so that only the newest one may write its result. If read 1 is waiting
    // when the refresh button starts read 2, the counter is 2 when read 1 ends; 1 differs from 2
    // and its rows are dropped. The loading state then stays on until read 2 ends.
    const quint64 seq = ++self->m_readSeq;
    self->m_loading = true;
    self->m_error.reset();
    self->rebuild();
    // The outcome waits in locals, because the widget may be gone once the read ends; members are
    // written only after the check below.
    std::optional<QJsonArray> rows;
    QString failure;
    try {
        supa::QueryBuilder q = self->m_client->from(QStringLiteral("profiles"));
        q.select().eq(QStringLiteral("company_id"), self->m_companyId).order(QStringLiteral("role")).order(
            QStringLiteral("email"));
        auto reading = q.rows();
        rows = co_await std::move(reading);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // An older read that ends after a newer one started changes nothing.
    if (!self || seq != self->m_readSeq)
        co_return;
    // A failed read leaves the earlier rows in m_rows, so the title still shows their count while
    // the body shows the error.
    if (rows)
        self->m_rows = *rows;
    else
        self->m_error = failure;
    // Must be cleared before rebuild, which would otherwise keep the old list or show the spinner
    // again.
    self->m_loading = false;
    self->rebuild();
}

// Shows exactly one body, tested in this order: spinner, error, empty note, rows. The title is
// refreshed on every call, even when the body is kept.
void StaffManager::rebuild()
{
    m_title->setText(QStringLiteral("Llogaritë (") + QString::number(m_rows.size()) + QStringLiteral(")"));
    // A list read again stays in place, with its height, until the answer: a row just added
    // or changed stays where the user looks. The header shows the progress meanwhile.
    const bool keepList = m_loading && m_body && m_bodyIsList;
    m_headSpinner->setVisible(keepList);
    if (keepList)
        return;
    // Stays false for the spinner, the error and the empty note, so a reload from one of those
    // replaces the body with the large spinner instead of using the one in the header.
    m_bodyIsList = false;
    if (m_body) {
        // Deletion waits for the event loop, so for a moment the old and the new body both exist.
        // Renaming the old one keeps a lookup of "staffBody" from finding it, and hiding it takes
        // it out of the layout's space at once.
        m_body->setObjectName(QStringLiteral("staffBodyGone"));
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("staffBody"));
    auto *v = new QVBoxLayout(m_body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    if (m_loading) {
        auto *spinner = new Spinner(24);
        spinner->setObjectName(QStringLiteral("staffSpinner"));
        v->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (m_error) {
        auto *l = new QLabel(QStringLiteral("Nuk u lexuan llogaritë: ") + *m_error);
        l->setObjectName(QStringLiteral("staffError"));
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("color: #B42323;"));
        v->addWidget(l);
    } else if (m_rows.isEmpty()) {
        QLabel *l = mutedSmall(QStringLiteral("Asnjë llogari ende."));
        l->setObjectName(QStringLiteral("staffEmpty"));
        v->addWidget(l);
    } else {
        for (const QJsonValue &r : std::as_const(m_rows))
            v->addWidget(rowWidget(r.toObject()));
        m_bodyIsList = true;
    }
    // The layout gives the body this widget as its parent, which from then on owns it together
    // with its rows.
    m_bodyLayout->addWidget(m_body);
}

// Builds one row without a parent; the body's layout in rebuild takes it over. The icon follows
// the role and the colours follow the suspension, so a suspended owner gets a grey star.
QWidget *StaffManager::rowWidget(const QJsonObject &row)
{
    const bool suspended = accounts::isSuspended(row);
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("staffRow"));
    // Ties the widget to its account by id, since every row shares the same object name.
    w->setProperty("accountId", row.value(QLatin1String("id")).toString());
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(12);
    auto *avatar = new QLabel;
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;")
                              .arg(suspended ? QStringLiteral("#E8ECF6") : QStringLiteral("#DDE5FB")));
    avatar->setPixmap(kavloIcon(accounts::isOwner(row) ? QStringLiteral("star_outline") : QStringLiteral("person_outline"),
                                QColor(suspended ? 0xFF586282 : 0xFF1E3FA8), 18)
                          .pixmap(18, 18));
    h->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(accounts::title(row, m_myId));
    title->setObjectName(QStringLiteral("staffRowTitle"));
    title->setFont(kavloFont(QString::fromLatin1(family::text), 14, 600));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(suspended ? QStringLiteral("#586282") : QStringLiteral("#0E1838")));
    texts->addWidget(title);
    QLabel *sub = mutedSmall(subtitle(row));
    sub->setObjectName(QStringLiteral("staffRowSubtitle"));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    if (hasMenu(row, m_isAdmin, m_myId)) {
        auto *more = new QToolButton;
        more->setObjectName(QStringLiteral("staffRowMenu"));
        more->setIcon(kavloIcon(QStringLiteral("more_vert"), QColor(KavloColors::muted), 20));
        more->setIconSize(QSize(20, 20));
        // The row is captured by value: a reload may replace m_rows while this button, its menu or
        // a dialog opened from it is still in use.
        connect(more, &QToolButton::clicked, this, [this, more, row] {
            QMenu *menu = menuFor(row);
            menu->popup(more->mapToGlobal(QPoint(0, more->height())));
        });
        h->addWidget(more, 0, Qt::AlignVCenter);
    }
    return w;
}

// Builds a fresh menu for each click, which deletes itself when closed. Its parent is the manager
// and not the row, so a rebuild of the list can't destroy it while it is open.
QMenu *StaffManager::menuFor(const QJsonObject &row)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("staffMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<StaffManager> self(this);
    // Takes a function that makes the task, not the task itself: a QCoro task starts as soon as it
    // is created, so passing one here would open all the dialogs while the menu is being built.
    auto item = [&](const QString &label, const char *name, QRgb color, std::function<QCoro::Task<>()> start) {
        auto *action = new QWidgetAction(menu);
        auto *b = new QPushButton(label);
        b->setObjectName(QString::fromLatin1(name));
        b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; text-align: left;"
                                        " border: none; border-radius: 0; min-height: 48px; padding: 0 16px;"
                                        " font-weight: 400; }"
                                        "QPushButton:hover { background: #F3F5FB; }")
                             .arg(QColor(color).name()));
        // A button inside a QWidgetAction doesn't trigger the action, so the menu has to be closed
        // by hand. That happens first, so that it is out of the way when the dialog opens.
        connect(b, &QPushButton::clicked, menu, [menu, self, start] {
            menu->close();
            if (self)
                runAction(self, start());
        });
        // The action takes ownership of the button, and the menu owns the action, so both go when
        // the menu does.
        action->setDefaultWidget(b);
        menu->addAction(action);
    };
    item(QStringLiteral("Fjalëkalim i ri"), "menuPassword", KavloColors::ink,
         [self, row] { return setPassword(self, row); });
    // The label depends on the state when the menu was opened; toggleActive works from the same
    // copied row, so it does what the label says.
    item(accounts::isSuspended(row) ? QStringLiteral("Aktivizo") : QStringLiteral("Pezullo"), "menuActive",
         KavloColors::ink, [self, row] { return toggleActive(self, row); });
    item(QStringLiteral("Fshi llogarinë"), "menuDelete", 0xFFB42323, [self, row] { return remove(self, row); });
    return menu;
}

// Last step of every account change. The action has usually begun already when it arrives here;
// this waits for it, turns an exception into an error toast, or shows the success text and
// reloads. After a failure the list isn't read again.
QCoro::Task<> StaffManager::run(QPointer<StaffManager> self, QCoro::Task<> action, QString success)
{
    QString failure;
    try {
        co_await std::move(action);
    } catch (const AdminApiException &e) {
        // The admin API's own message is shown as it is; other exceptions get the "Gabim: "
        // prefix.
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QStringLiteral("Gabim: ") + errorText(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        showToast(self, failure, true);
        co_return;
    }
    showToast(self, success);
    // load catches its own read errors and shows them in the body, so a failed reload doesn't make
    // the completed action look failed.
    auto reading = load(self);
    co_await std::move(reading);
}

// Collects the data for a new account, checks it after the dialog has closed, and creates the
// account in this manager's company. Input that fails the check ends with a toast, and nothing is
// sent.
QCoro::Task<> StaffManager::add(QPointer<StaffManager> self)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("newAccountForm"));
    content->setFixedWidth(380);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *name = new FField(QStringLiteral("Emri"), {.autofocus = true});
    name->setObjectName(QStringLiteral("nameField"));
    auto *email = new FField(QStringLiteral("Email"));
    email->setObjectName(QStringLiteral("emailField"));
    auto *password = new PasswordField(QStringLiteral("Fjalëkalimi fillestar (të paktën 8 shenja)"));
    password->setObjectName(QStringLiteral("passwordField"));
    v->addWidget(name);
    v->addWidget(email);
    v->addWidget(password);
    // Stays null unless the user is an administrator, so each use below has to test it. Without
    // the field the new account is always staff.
    QPointer<DropdownField> role;
    if (self->m_isAdmin) {
        role = new DropdownField(QStringLiteral("Roli"), {{QStringLiteral("staff"), QStringLiteral("Staf")},
                                                          {QStringLiteral("owner"), QStringLiteral("Pronar")}});
        role->setObjectName(QStringLiteral("roleField"));
        role->setValue(QStringLiteral("staff"));
        v->addWidget(role);
    }
    v->addSpacing(8);
    v->addWidget(mutedSmall(QStringLiteral("Përdoruesi hyn me këtë email dhe fjalëkalim; mund ta ndryshojë me "
                                           "«Harrova fjalëkalimin».")));
    // Read before the dialog goes: its fields go with it.
    struct Typed {
        QString name, email, password, role;
    };
    // Shared between this coroutine and the signal handlers: the handlers write into it while the
    // dialog is open, and the coroutine can still read it after the fields are destroyed.
    auto typed = std::make_shared<Typed>();
    auto keep = [typed, name, email, password, role] {
        typed->name = name->text();
        typed->email = email->text();
        typed->password = password->text();
        typed->role = role ? role->value() : QString();
    };
    QObject::connect(name->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(email->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(password->lineEdit(), &QLineEdit::textChanged, content, keep);
    // Enter in the last field answers as the primary button does.
    QObject::connect(password->lineEdit(), &QLineEdit::returnPressed, content,
                     [content] { HostedDialog::closeDialog(content, true); });
    if (role)
        QObject::connect(role, &DropdownField::valueChanged, content, keep);
    // Stores the starting values, since the signals fire only on a change. Without it, a role left
    // at "staff" might never be recorded.
    keep();
    auto asking = alertDialog(self, QStringLiteral("Llogari e re"), content,
                              {{QStringLiteral("Anulo"), QVariant()},
                               {QStringLiteral("Krijo llogarinë"), true, AlertButton::Look::filled}},
                              440);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // Cancelling answers with an empty QVariant, which reads as false, so it ends here just as a
    // dialog without an answer does. The primary button and Enter both answer true.
    if (!self || !answer || !answer->toBool())
        co_return;
    // Anything but exactly "owner" becomes "staff", including the empty role recorded when there
    // is no role field.
    const QString chosenRole = typed->role == QLatin1String("owner") ? QStringLiteral("owner") : QStringLiteral("staff");
    // The password is counted and sent exactly as typed, so outer spaces are part of its 8
    // characters; the email and the name are trimmed when sent.
    if (!typed->email.contains(QLatin1Char('@')) || typed->password.size() < 8) {
        showToast(self, QStringLiteral("Email i vlefshëm dhe fjalëkalim me të paktën 8 shenja."), true);
        co_return;
    }
    auto creating = AdminApi(self->m_client).createUser(typed->email.trimmed(), typed->password, typed->name.trimmed(),
                                                       self->m_companyId, chosenRole);
    // createUser yields a QString that isn't needed here, so discard wraps it to fit run.
    auto running = run(self, discard(std::move(creating)), QStringLiteral("Llogaria u krijua."));
    co_await std::move(running);
}

// Takes the row by value so that it stays valid in the coroutine's frame while the dialog is open.
// No value from the dialog means nothing is changed.
QCoro::Task<> StaffManager::setPassword(QPointer<StaffManager> self, QJsonObject row)
{
    auto asking = accounts::askNewPassword(self, row.value(QLatin1String("email")).toString(), 420);
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !typed)
        co_return;
    auto setting = AdminApi(self->m_client).setPassword(row.value(QLatin1String("id")).toString(), *typed);
    auto running = run(self, std::move(setting), QStringLiteral("Fjalëkalimi u ndryshua."));
    co_await std::move(running);
}

// Flips the state the row had when its menu was opened. Only suspending asks first; reactivating
// goes straight to the call.
QCoro::Task<> StaffManager::toggleActive(QPointer<StaffManager> self, QJsonObject row)
{
    const bool suspended = accounts::isSuspended(row);
    if (!suspended) {
        auto asking = accounts::confirmSuspend(self, row.value(QLatin1String("email")).toString());
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    // The old suspended flag is also the new active value: a suspended account passes true and
    // becomes active, an active one passes false and becomes suspended.
    auto setting = AdminApi(self->m_client).setActive(row.value(QLatin1String("id")).toString(), suspended);
    auto running = run(self, std::move(setting),
                       suspended ? QStringLiteral("Llogaria u aktivizua.") : QStringLiteral("Llogaria u pezullua."));
    co_await std::move(running);
}

// Deletes only after a confirmation that names the account by email, while the call itself uses
// the id. The reload in run then takes the row out of the list.
QCoro::Task<> StaffManager::remove(QPointer<StaffManager> self, QJsonObject row)
{
    auto asking = accounts::confirmDelete(self, row.value(QLatin1String("email")).toString());
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    auto deleting = AdminApi(self->m_client).deleteUser(row.value(QLatin1String("id")).toString());
    auto running = run(self, std::move(deleting), QStringLiteral("Llogaria u fshi."));
    co_await std::move(running);
}

} // namespace kavlo
