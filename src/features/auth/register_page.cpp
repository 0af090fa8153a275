/*
 * Builds the sign-up form and a hidden notice in one column and sends the form from the coroutine
 * registerCompany. A sign-up ends in one of three ways: an error goes to the snack bar and leaves
 * the form open, a reply with a session closes the page, and a reply without one swaps the form
 * for the notice. Closing goes through the PageStack that holds the page, and m_busy keeps a
 * second sign-up from starting while one runs.
 */
#include "features/auth/register_page.h"

#include "features/auth/auth_checks.h"
#include "features/auth/auth_scaffold.h"
#include "features/auth/auth_text.h"
#include "features/auth/page_stack.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/tokens.h"
#include "widgets/f_field.h"
#include "widgets/form_checks.h"
#include "widgets/icon_tile.h"
#include "widgets/system_texts.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace kavlo {

RegisterPage::RegisterPage(supa::Client *client, AppConfig config, QWidget *parent)
    : QWidget(parent), m_client(client), m_config(std::move(config))
{
    setObjectName(QStringLiteral("registerPage"));
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_back = new QPushButton;
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFixedSize(40, 40);
    m_back->setIcon(
        kavloIcon(QStringLiteral("arrow_back"), QColor::fromRgba(0xFF0E1A3D), 20, IconStyle::Filled));
    m_back->setIconSize(QSize(20, 20));
    m_back->setStyleSheet(
        QStringLiteral("QPushButton { background: #F6F8FD; border: none; border-radius: 12px; }"
                       "QPushButton:hover { background: #E9EEFA; }"));
    m_back->setToolTip(systemTexts().back);
    header->addWidget(m_back);
    auto *title = new QLabel(QStringLiteral("Regjistro kompaninë"));
    title->setFont(textStyle(TextRole::TitleLarge).font());
    header->addWidget(title, 1);
    v->addLayout(header);

    auto *form = new QWidget;
    m_form = form;
    auto *fv = new QVBoxLayout(form);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(12);
    m_company = new FField(QStringLiteral("Emri i kompanisë (rent-a-car)"), {.validator = checkCompanyName});
    m_name = new FField(QStringLiteral("Emri juaj"), {.validator = checkFullName});
    m_email = new FField(QStringLiteral("Email"), {.validator = checkEmail});
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = new FField(QStringLiteral("Fjalëkalimi (të paktën 8 shenja)"),
                            {.validator = checkNewAccountPassword});
    m_password->lineEdit()->setEchoMode(QLineEdit::Password);
    // The order of this list is the order of the fields on screen.
    for (FField *f : {m_company, m_name, m_email, m_password})
        fv->addWidget(f);
    m_create = new QPushButton(QStringLiteral("Krijo llogarinë"));
    CtaOptions cta;
    cta.height = 48;
    KavloButtons::cta(m_create, cta);
    m_create->setMinimumHeight(48);
    fv->addSpacing(4);
    fv->addWidget(m_create);
    v->addWidget(form);

    auto *sent = new QWidget;
    sent->setObjectName(QStringLiteral("sentNotice"));
    auto *sh = new QHBoxLayout(sent);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(14);
    sh->addWidget(new IconTile(QStringLiteral("mark_email_read"), KavloTone::green, 40, 13), 0,
                  Qt::AlignVCenter);
    auto *sentText =
        paragraphLabel(QStringLiteral("Ju dërguam një email. Hapni linkun e konfirmimit, pastaj hyni "
                                      "me emailin dhe fjalëkalimin."),
                       1.5);
    sentText->setObjectName(QStringLiteral("sentText"));
    sh->addWidget(sentText, 1, Qt::AlignVCenter);
    // Form and notice share the column, and showSent later hides the one and shows the other.
    sent->hide();
    m_sentNotice = sent;
    v->addWidget(sent);

    m_scaffold = new AuthScaffold(content, 460, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    connect(m_back, &QPushButton::clicked, this, &RegisterPage::close);
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            QCoro::connect(registerCompany(), this, [] {});
    });
}

void RegisterPage::setBusy(bool busy)
{
    // Only the create button is locked. The back button stays live, so the user can leave during a
    // sign-up, and registerCompany has to expect that the page is gone when the reply comes.
    m_busy = busy;
    m_create->setEnabled(!busy);
    m_create->setText(busy ? QStringLiteral("Duke krijuar…") : QStringLiteral("Krijo llogarinë"));
}

void RegisterPage::showSent()
{
    // Nothing sets this back or shows the form again, so another registration needs a new page.
    m_sent = true;
    m_form->hide();
    m_sentNotice->show();
}

void RegisterPage::close()
{
    // Without an enclosing PageStack this does nothing. With one, pop takes the page out at once
    // but deletes it later, so a caller may still return through the page's code.
    if (PageStack *stack = PageStack::of(this))
        stack->pop(this);
}

QCoro::Task<> RegisterPage::registerCompany()
{
    if (m_busy)
        co_return;
    // Runs before setBusy, so a rejected form returns with the button still enabled.
    if (!validateFields({m_company, m_name, m_email, m_password}))
        co_return;
    QPointer<RegisterPage> self(this);
    setBusy(true);
    // The names and the e-mail are trimmed, so " Ana " is sent as "Ana", while the password goes
    // out exactly as typed because spaces may belong to it. The backend reads these two keys, so
    // they cannot be renamed on this side alone.
    QJsonObject meta{{QStringLiteral("full_name"), m_name->text().trimmed()},
                     {QStringLiteral("company_name"), m_company->text().trimmed()}};
    std::exception_ptr error;
    // Filled when the await succeeds. After the try block either error or reply is set, so the
    // branches that read reply->session run with a value present.
    std::optional<supa::AuthResponse> reply;
    try {
        auto task = m_client->auth()->signUp(m_email->text().trimmed(), m_password->text(), meta,
                                             m_config.loginCallback());
        reply = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // The copied pointer is null once the page is destroyed; the result is then dropped, as there
    // is no page left to show it.
    if (!self)
        co_return;
    if (error) {
        sayInSnackBar(this, signUpErrorText(error));
    } else if (reply->session) {
        // This branch resets the button itself because it returns early, before the shared reset
        // at the end.
        setBusy(false);
        close();
        co_return;
    } else {
        showSent();
    }
    // Reached after an error, where the user can try again, and after showSent, where the button
    // is already hidden with the form.
    setBusy(false);
}

} // namespace kavlo
