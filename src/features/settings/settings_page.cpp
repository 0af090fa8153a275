#include "features/settings/settings_page.h"

#include "core/admin_api.h"
#include "core/format.h"
#include "core/store.h"
#include "features/auth/page_stack.h"
#include "features/auth/password_form.h"
#include "features/settings/settings_values.h"
#include "features/settings/staff_manager.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialogs.h"
#include "widgets/f_field.h"
#include "widgets/flow_layout.h"
#include "widgets/form_grid.h"
#include "widgets/hosted_dialog.h"
#include "widgets/page_scroll.h"
#include "widgets/page_services.h"
#include "widgets/run_action.h"
#include "widgets/save_notice.h"
#include "widgets/section_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavlo {

namespace {

const QString kSaveLabel = QStringLiteral("Ruaj cilësimet");
const QString kBusyLabel = QStringLiteral("Duke ruajtur…");

QLabel *styledLabel(const QString &text, TextRole role, QRgb color, bool wrap = true)
{
    auto *l = new QLabel(text);
    l->setWordWrap(wrap);
    const TextStyle s = textStyle(role);
    l->setFont(s.font());
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(color).name()));
    return l;
}

// A label and its value; the label in a column 150 wide.
QWidget *kv(const QString &label, const QString &value, const char *name)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(8);
    QLabel *l = styledLabel(label, TextRole::BodyMedium, KavloColors::muted, false);
    l->setFixedWidth(150);
    h->addWidget(l, 0, Qt::AlignTop);
    QLabel *v = styledLabel(value, TextRole::BodyMedium, KavloColors::ink);
    v->setObjectName(QString::fromLatin1(name));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(v, 1);
    return w;
}

QPushButton *outlined(const QString &label, const QString &icon, const char *name, QRgb color = KavloColors::ink)
{
    auto *b = new QPushButton(label);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty(roleProperty, "outlined");
    b->setIcon(kavloIcon(icon, QColor(color), 18));
    b->setIconSize(QSize(18, 18));
    if (color != KavloColors::ink)
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(QColor(color).name()));
    return b;
}

QString companyName(const AppSession &session)
{
    return session.company() ? session.company()->value(QLatin1String("name")).toString() : QString();
}

bool isOwner(const AppSession &session)
{
    return session.profile() && session.profile()->value(QLatin1String("role")).toString() == QLatin1String("owner");
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("settingsPage"));
    const AppSession &session = m_store->session();
    const PageScroll scroll = addPageScroll(this, QStringLiteral("settingsBody"));
    m_scroll = scroll.area;
    QWidget *body = scroll.body;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(16, 16, 16, 24);
    v->setSpacing(10);

    v->addWidget(styledLabel(QStringLiteral("Kompania"), TextRole::TitleLarge, KavloColors::ink));
    v->addWidget(styledLabel(QStringLiteral("Këto të dhëna dalin në kokën e kontratës."), TextRole::BodyMedium,
                             KavloColors::muted));

    struct Line {
        const char *key;
        QString label;
        QString hint;
    };
    const QList<Line> lines = {
        {"tradeName", QStringLiteral("Emri tregtar (në program dhe kontratë)"), companyName(session)},
        {"company", QStringLiteral("Emri ligjor i shoqërisë"), {}},
        {"nipt", QStringLiteral("NIPT"), {}},
        {"address", QStringLiteral("Adresa"), {}},
        {"city", QStringLiteral("Qyteti"), {}},
        {"phone", QStringLiteral("Telefoni"), {}},
        {"email", QStringLiteral("Email"), {}},
        {"currency", QStringLiteral("Monedha"), QStringLiteral("€")},
        {"deposit", QStringLiteral("Depozita e paracaktuar"), {}},
        {"alertDays", QStringLiteral("Njofto për dokumentet (ditë përpara)"), {}},
    };
    QList<QWidget *> cells;
    for (const Line &l : lines) {
        FFieldOptions options{.hint = l.hint};
        if (qstrcmp(l.key, "deposit") == 0)
            options.focusOutCheck = [](const QString &t) {
                return amountFieldError(t, AmountMiss::storedAsZero);
            };
        auto *f = new FField(l.label, options);
        f->setObjectName(QStringLiteral("field_") + QString::fromLatin1(l.key));
        m_fields.insert(QString::fromLatin1(l.key), f);
        cells << f;
    }
    v->addWidget(new FormGrid(cells, 3));
    v->addWidget(new SectionTitle(QStringLiteral("Kushtet e përgjithshme të kontratës (shqip)")));
    auto *terms = new FField(QStringLiteral("Një kusht për rresht"), {.maxLines = 10});
    terms->setObjectName(QStringLiteral("field_terms"));
    m_fields.insert(QStringLiteral("terms"), terms);
    v->addWidget(terms);
    v->addWidget(new SectionTitle(QStringLiteral("General terms (English)")));
    auto *termsEn = new FField(QStringLiteral("One term per line"), {.maxLines = 10});
    termsEn->setObjectName(QStringLiteral("field_termsEn"));
    m_fields.insert(QStringLiteral("termsEn"), termsEn);
    v->addWidget(termsEn);

    m_save = new QPushButton(kSaveLabel);
    m_save->setObjectName(QStringLiteral("saveSettings"));
    m_save->setIcon(kavloIcon(QStringLiteral("save"), Qt::white, 18));
    m_save->setIconSize(QSize(18, 18));
    v->addSpacing(6);
    v->addWidget(m_save, 0, Qt::AlignLeft);
    m_notice = new SaveNotice;
    v->addWidget(m_notice);

    // The own account.
    v->addSpacing(18);
    v->addWidget(styledLabel(QStringLiteral("Llogaria juaj"), TextRole::HeadlineSmall, KavloColors::ink));
    m_roleText = session.isAdmin() ? QStringLiteral("Administrator i sistemit")
                                   : (isOwner(session) ? QStringLiteral("Pronar") : QStringLiteral("Staf"));
    const QString company = companyName(session);
    v->addWidget(kv(QStringLiteral("Përdoruesi"),
                    session.fullName() + QStringLiteral(" (") + session.user().email + QStringLiteral(")"), "kvUser"));
    v->addWidget(kv(QStringLiteral("Roli"), m_roleText, "kvRole"));
    v->addWidget(kv(QStringLiteral("Kompania"), company.isEmpty() ? QStringLiteral("—") : company, "kvCompany"));
    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 10);
    flow->setContentsMargins(0, 6, 0, 0);
    m_privacy = outlined(QStringLiteral("Politika e privatësisë"), QStringLiteral("privacy_tip"), "privacyButton");
    m_password = outlined(QStringLiteral("Ndrysho fjalëkalimin"), QStringLiteral("password"), "passwordButton");
    flow->addWidget(m_privacy);
    flow->addWidget(m_password);
    if (!session.isAdmin()) {
        m_deleteAccount = outlined(QStringLiteral("Fshi llogarinë time"), QStringLiteral("person_remove"),
                                   "deleteAccountButton", KavloColors::danger);
        flow->addWidget(m_deleteAccount);
        connect(m_deleteAccount, &QPushButton::clicked, this, [this] {
            if (!m_busy)
                runAction(this, deleteAccount(QPointer<SettingsPage>(this)));
        });
    }
    v->addWidget(buttons);

    if (session.isAdmin() || isOwner(session)) {
        v->addSpacing(18);
        v->addWidget(styledLabel(QStringLiteral("Stafi i kompanisë"), TextRole::HeadlineSmall, KavloColors::ink));
        v->addWidget(styledLabel(QStringLiteral("Krijoni llogari për punonjësit (email + fjalëkalim fillestar). Secili "
                                                "hyn me llogarinë e vet, në kompjuter ose telefon, dhe sheh të njëjtat "
                                                "të dhëna."),
                                 TextRole::BodySmall, KavloColors::muted));
        m_staff = new StaffManager(m_store->client(), m_store->companyId(), session.isAdmin(), session.user().id);
        v->addWidget(m_staff);
    }
    v->addStretch(1);

    // Filled once; later only the fields the user has not touched follow the store.
    for (const QString &key : settingsKeys()) {
        const QString t = settingsText(m_store->settings(), key);
        setText(key, t);
        m_followed.insert(key, t);
    }

    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            runAction(this, save(QPointer<SettingsPage>(this)));
    });
    connect(m_privacy, &QPushButton::clicked, this, [this] {
        PageServices::of(this).urlLauncher().open(m_store->config().privacyPolicyUrl());
    });
    connect(m_password, &QPushButton::clicked, this,
            [this] { runAction(this, changePassword(QPointer<SettingsPage>(this))); });
    connect(m_store, &KavloStore::changed, this, &SettingsPage::follow);
    // The settings a save of unknown outcome sent arrived: fields showing them are untouched again.
    connect(m_notice, &SaveNotice::saved, this, [this] {
        for (const QString &key : settingsKeys()) {
            const QString t = settingsText(m_store->settings(), key);
            if (text(key) == t)
                m_followed.insert(key, t);
        }
    });
}

QString SettingsPage::text(const QString &key) const
{
    FField *f = m_fields.value(key);
    return f ? f->text() : QString();
}

void SettingsPage::setText(const QString &key, const QString &text)
{
    if (FField *f = m_fields.value(key))
        f->setText(text);
}

void SettingsPage::follow()
{
    const CompanySettings &now = m_store->settings();
    for (const QString &key : settingsKeys()) {
        if (text(key) != m_followed.value(key))
            continue;
        const QString t = settingsText(now, key);
        if (t != text(key))
            setText(key, t);
        m_followed.insert(key, t);
    }
}

void SettingsPage::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_save->setText(busy ? kBusyLabel : kSaveLabel);
    if (m_deleteAccount)
        m_deleteAccount->setEnabled(!busy);
}

QString SettingsPage::deletionWarning() const
{
    const AppSession &session = m_store->session();
    QString company = companyName(session);
    if (company.isEmpty())
        company = QStringLiteral("kompania");
    if (isOwner(session))
        return QStringLiteral("Nëse jeni pronari i vetëm, bashkë me llogarinë tuaj fshihen PËRGJITHMONË të gjitha të "
                              "dhënat e kompanisë \"") +
               company + QStringLiteral("\": ") + QString::number(m_store->cars().size()) +
               QStringLiteral(" makina, ") + QString::number(m_store->rentals().size()) +
               QStringLiteral(" qira, shpenzimet, fotot, dokumentet dhe llogaritë e stafit. Nëse kompania ka edhe një "
                              "pronar tjetër, fshihet vetëm llogaria juaj.");
    return QStringLiteral("Llogaria juaj (") + session.user().email +
           QStringLiteral(") fshihet përgjithmonë. Të dhënat e kompanisë \"") + company +
           QStringLiteral("\" mbeten te pronari.");
}

QCoro::Task<> SettingsPage::save(QPointer<SettingsPage> self)
{
    QHash<QString, QString> changed;
    for (const QString &key : settingsKeys())
        if (self->text(key) != self->m_followed.value(key))
            changed.insert(key, self->text(key));
    // From the store's current settings: untouched fields keep what others saved meanwhile.
    const CompanySettings settings = mergeSettings(self->m_store->settings(), changed);
    QHash<QString, QString> typed;
    for (const QString &key : settingsKeys())
        typed.insert(key, self->text(key));
    self->setBusy(true);
    self->m_notice->clear();
    std::exception_ptr failure;
    try {
        auto saving = self->m_store->saveSettings(settings);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The doubt stays beside the button, and turns into "U ruajt." when the settings arrive.
        if (const std::optional<UnknownWrite> unsure = unknownWrite(failure))
            self->m_notice->unsure(self->m_store, *unsure);
        showToast(self, friendlyError(failure), true);
    } else {
        // Every field follows the settings just stored, as after the first fill; one typed
        // in while the save ran keeps its text and counts as changed.
        const CompanySettings &stored = self->m_store->settings();
        for (const QString &key : settingsKeys()) {
            const QString t = settingsText(stored, key);
            if (self->text(key) == typed.value(key) && self->text(key) != t)
                self->setText(key, t);
            self->m_followed.insert(key, t);
        }
        showToast(self, QStringLiteral("Cilësimet u ruajtën."));
    }
    self->setBusy(false);
}

QCoro::Task<> SettingsPage::changePassword(QPointer<SettingsPage> self)
{
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto *form = new PasswordForm(self->m_store->client(),
                                  QStringLiteral("Fjalëkalimi i ri vlen për hyrjen në të gjitha pajisjet."), [holder] {
                                      if (*holder)
                                          HostedDialog::closeDialog(*holder);
                                  });
    *holder = form;
    form->setFixedWidth(400);
    auto showing = alertDialog(self, QStringLiteral("Ndrysho fjalëkalimin"), form,
                               {{QStringLiteral("Mbyll"), QVariant()}}, 448);
    co_await std::move(showing);
}

QCoro::Task<std::optional<QString>> SettingsPage::askPassword(QPointer<SettingsPage> self, QString warning)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deletePasswordForm"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    QLabel *w = styledLabel(warning, TextRole::BodyMedium, KavloColors::ink);
    w->setObjectName(QStringLiteral("deleteWarning"));
    v->addWidget(w);
    v->addWidget(styledLabel(QStringLiteral("Ky veprim nuk kthehet. Për konfirmim shkruani fjalëkalimin tuaj:"),
                             TextRole::BodyMedium, KavloColors::muted));
    auto *field = new FField(QStringLiteral("Fjalëkalimi aktual"), {.autofocus = true});
    field->setObjectName(QStringLiteral("currentPassword"));
    field->lineEdit()->setEchoMode(QLineEdit::Password);
    field->lineEdit()->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    v->addWidget(field);
    auto typed = std::make_shared<QString>();
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, content, [typed](const QString &t) { *typed = t; });
    QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, content,
                     [content] { HostedDialog::closeDialog(content, true); });
    auto asking = alertDialog(self, QStringLiteral("Fshirja e llogarisë"), content,
                              {{QStringLiteral("Anulo"), QVariant()},
                               {QStringLiteral("Fshi përgjithmonë"), true, AlertButton::Look::danger}},
                              480);
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return *typed;
}

QCoro::Task<> SettingsPage::deleteAccount(QPointer<SettingsPage> self)
{
    supa::Client *client = self->m_store->client();
    auto asking = askPassword(self, self->deletionWarning());
    const std::optional<QString> password = co_await std::move(asking);
    if (!self || !password || password->isEmpty())
        co_return;
    self->setBusy(true);
    std::optional<bool> companyDeleted;
    QString failure;
    try {
        auto deleting = AdminApi(client).deleteSelf(*password);
        companyDeleted = co_await std::move(deleting);
    } catch (const AdminApiException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = friendlyError(e);
    }
    if (companyDeleted) {
        if (self)
            showToast(self, *companyDeleted ? QStringLiteral("Llogaria dhe të dhënat e kompanisë u fshinë.")
                                            : QStringLiteral("Llogaria juaj u fshi."));
        // The account is gone: end the session whether or not the page is still there.
        signOutInBackground(client);
    } else if (self) {
        showToast(self, failure, true);
    }
    if (self)
        self->setBusy(false);
}

} // namespace kavlo
