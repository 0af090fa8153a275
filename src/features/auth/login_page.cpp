/*
 * Shows the sign-in form and runs its two requests, password sign-in and the reset mail, as
 * coroutines on the client. Both follow one path: start the request, hold any exception, check
 * that the page still exists, then report in a snack bar. A successful sign-in changes nothing
 * here beyond clearing the busy state; moving on to another page is left to whoever watches the
 * client's session. Registration opens as a further page on the enclosing stack.
 */
#include "features/auth/login_page.h"

#include "features/auth/auth_checks.h"
#include "features/auth/auth_scaffold.h"
#include "features/auth/page_stack.h"
#include "features/auth/register_page.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/f_field.h"
#include "widgets/logo_mark.h"
#include "widgets/spinner.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

LoginPage::LoginPage(supa::Client *client, AppConfig config, QWidget *parent)
    : QWidget(parent), m_client(client), m_config(std::move(config))
{
    setObjectName(QStringLiteral("loginPage"));
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    m_logo = new LogoMark;
    v->addWidget(m_logo, 0, Qt::AlignLeft);
    auto *title = new QLabel(QStringLiteral("Hyni me llogarinë e stafit"));
    title->setWordWrap(true);
    title->setFont(textStyle(TextRole::HeadlineSmall).font());
    v->addWidget(title);
    m_email = new FField(QStringLiteral("Email"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->lineEdit()->setObjectName(QStringLiteral("username"));
    v->addWidget(m_email);
    m_password = new FField(QStringLiteral("Fjalëkalimi"));
    m_password->lineEdit()->setEchoMode(QLineEdit::Password);
    m_password->lineEdit()->setObjectName(QStringLiteral("password"));
    v->addWidget(m_password);
    m_reset = new QPushButton(QStringLiteral("Harrova fjalëkalimin"));
    m_reset->setProperty(roleProperty, "text");
    v->addWidget(m_reset, 0, Qt::AlignLeft);

    m_signIn = new QPushButton(QStringLiteral("Hyr"));
    CtaOptions cta;
    cta.height = 48;
    KavloButtons::cta(m_signIn, cta);
    m_signIn->setMinimumHeight(48);
    // The spinner lies inside the button through a layout of its own; setBusy empties the button's
    // text so that the two never overlap.
    auto *spinLayout = new QHBoxLayout(m_signIn);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(18, 2, Qt::white);
    spinLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    v->addWidget(m_signIn);

    auto *divider = new QFrame;
    divider->setProperty(roleProperty, "divider");
    divider->setFrameShape(QFrame::HLine);
    v->addWidget(divider);
    m_register = new QPushButton(QStringLiteral("Regjistro kompaninë"));
    m_register->setProperty(roleProperty, "outlined");
    m_register->setMinimumHeight(44);
    v->addWidget(m_register);
    // A build without a support number shows the name alone rather than a dangling comma.
    const QString phone = m_config.supportPhone.trimmed();
    auto *help = new QLabel(phone.isEmpty() ? QStringLiteral("Ndihmë: PELK Consult")
                                            : QStringLiteral("Ndihmë: PELK Consult, ") + phone);
    help->setObjectName(QStringLiteral("helpLine"));
    help->setAlignment(Qt::AlignCenter);
    help->setFont(kavloFont(family::text, 12));
    help->setStyleSheet(QStringLiteral("color: #4A5679;"));
    v->addWidget(help);

    m_scaffold = new AuthScaffold(content, 420, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    // Shared by the button and the Return key in both fields. Disabling the button does not stop
    // Return, so the busy flag has to be tested here as well.
    auto start = [this] {
        if (m_busy)
            return;
        // With the page as context, the empty callback is dropped if the page goes away; the
        // coroutine itself may still resume, which is why it guards its own use of the page.
        QCoro::connect(signIn(), this, [] {});
    };
    connect(m_signIn, &QPushButton::clicked, this, start);
    connect(m_email->lineEdit(), &QLineEdit::returnPressed, this, start);
    connect(m_password->lineEdit(), &QLineEdit::returnPressed, this, start);
    connect(m_reset, &QPushButton::clicked, this, [this] { QCoro::connect(resetPassword(), this, [] {}); });
    connect(m_register, &QPushButton::clicked, this, &LoginPage::openRegistration);
}

void LoginPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The same width test that the scaffold uses for its side panel. On a narrow window the
    // scaffold shows its lockup above the card, so the logo inside the card is hidden and the
    // brand does not appear twice.
    m_logo->setVisible(isWide(window()->width()));
}

// Flag, button, caption and spinner change together here, so every setBusy(true) needs a matching
// setBusy(false), or the form stays locked.
void LoginPage::setBusy(bool busy)
{
    m_busy = busy;
    m_signIn->setEnabled(!busy);
    m_signIn->setText(busy ? QString() : QStringLiteral("Hyr"));
    m_spinner->setVisible(busy);
}

void LoginPage::say(const QString &text)
{
    sayInSnackBar(this, text);
}

QCoro::Task<> LoginPage::signIn()
{
    if (m_busy)
        co_return;
    // The page can be deleted while the request is pending. The pointer then turns null, and no
    // member may be touched after the wait until it has been tested.
    QPointer<LoginPage> self(this);
    setBusy(true);
    std::exception_ptr error;
    try {
        // Spaces around the email are dropped, but the password is sent exactly as typed, since a
        // space may belong to it.
        auto task = m_client->auth()->signInWithPassword(m_email->text().trimmed(), m_password->text());
        co_await std::move(task);
    } catch (...) {
        // Only stored here: reporting it straight away would use the page before the check that it
        // still exists.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error)
        say(signInErrorText(error));
    // Runs after success and failure alike, so a page that stays open can be used again.
    setBusy(false);
}

QCoro::Task<> LoginPage::resetPassword()
{
    const QString email = m_email->text().trimmed();
    // Stops before any request is made, as the mail needs an address; the password field is not
    // consulted.
    if (email.isEmpty()) {
        say(QStringLiteral("Shkruani emailin së pari."));
        co_return;
    }
    QPointer<LoginPage> self(this);
    // Back into the program (PKCE): only this program, holding the request's verifier, turns
    // the link into a session, and that session must set a new password before anything else.
    const QString redirect = m_config.loginCallback();
    std::exception_ptr error;
    try {
        auto task = m_client->auth()->resetPasswordForEmail(email, redirect);
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // The mail may have been sent even so; there is just no page left to say it on.
    if (!self)
        co_return;
    say(error ? resetMailErrorText(error)
              : QStringLiteral("U dërgua emaili për fjalëkalim të ri. Hapni linkun në email dhe vendosni "
                               "fjalëkalimin e ri."));
}

void LoginPage::openRegistration()
{
    // Outside a page stack there is nowhere to put the new page, so the click does nothing and no
    // page is created.
    if (PageStack *stack = PageStack::of(this))
        stack->push(new RegisterPage(m_client, m_config));
}

} // namespace kavlo
