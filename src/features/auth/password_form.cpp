/*
 * Collects the new password twice, checks it locally and sends it from the coroutine save, which
 * both the button and the Return key in the second field start. m_busy admits one run at a time.
 * The form may be destroyed during the request, so save tests a QPointer before it touches a
 * member again; a failure then goes to the error label, a success to the snack bar and on to
 * onDone.
 */
#include "features/auth/password_form.h"

#include "features/auth/auth_checks.h"
#include "features/auth/page_stack.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "widgets/f_field.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavlo {

PasswordForm::PasswordForm(supa::Client *client, const QString &intro, std::function<void()> onDone,
                           QWidget *parent)
    : QWidget(parent), m_client(client), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("passwordForm"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    auto *introLabel = new QLabel(intro);
    introLabel->setWordWrap(true);
    v->addWidget(introLabel);
    m_show = new QToolButton;
    m_show->setObjectName(QStringLiteral("revealButton"));
    m_show->setAutoRaise(true);
    m_show->setIconSize(QSize(20, 20));
    m_password = new FField(QStringLiteral("Fjalëkalimi i ri (të paktën 8 shenja)"),
                            {.suffix = m_show, .autofocus = true});
    m_repeat = new FField(QStringLiteral("Përsërit fjalëkalimin"));
    v->addWidget(m_password);
    v->addWidget(m_repeat);
    m_error = new QLabel;
    // The colour scheme's error colour, not the fields' darker error red.
    m_error->setProperty(roleProperty, "schemeError");
    m_error->setWordWrap(true);
    m_error->hide();
    v->addWidget(m_error);
    m_save = new QPushButton(QStringLiteral("Ruaj fjalëkalimin"));
    m_save->setMinimumHeight(44);
    v->addWidget(m_save);
    // Gives both fields their first echo mode and the button its first icon, so it has to come
    // after all three are created.
    setRevealed(false);

    connect(m_show, &QToolButton::clicked, this, [this] { setRevealed(!m_revealed); });
    auto start = [this] {
        if (!m_busy)
            QCoro::connect(save(), this, [] {});
    };
    connect(m_save, &QPushButton::clicked, this, start);
    connect(m_repeat->lineEdit(), &QLineEdit::returnPressed, this, start);
}

QString PasswordForm::errorText() const
{
    // isHidden looks at the label's own hide flag, so an error is still returned while the form or
    // a parent is off screen, where isVisible would be false.
    return m_error->isHidden() ? QString() : m_error->text();
}

void PasswordForm::setRevealed(bool revealed)
{
    m_revealed = revealed;
    const auto mode = revealed ? QLineEdit::Normal : QLineEdit::Password;
    m_password->lineEdit()->setEchoMode(mode);
    m_repeat->lineEdit()->setEchoMode(mode);
    // The icon stands for what the next click does: visibility_off while the text is readable.
    m_show->setIcon(kavloIcon(revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                              QColor::fromRgba(0xFF4A5679), 20, IconStyle::Filled));
}

void PasswordForm::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_save->setText(busy ? QStringLiteral("Duke ruajtur…") : QStringLiteral("Ruaj fjalëkalimin"));
}

void PasswordForm::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QCoro::Task<> PasswordForm::save()
{
    // save is public, so it guards itself too. Nothing suspends between this test and
    // setBusy(true), so two quick starts cannot both pass.
    if (m_busy)
        co_return;
    // Copied once, so the text that passed the check is the text that is sent, even if the user
    // types on during the request.
    const QString password = m_password->lineEdit()->text();
    const QString problem = checkNewPassword(password, m_repeat->lineEdit()->text());
    if (!problem.isEmpty()) {
        setError(problem);
        co_return;
    }
    setBusy(true);
    setError({});
    QPointer<PasswordForm> self(this);
    std::exception_ptr error;
    try {
        auto task = m_client->auth()->updatePassword(password);
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // Tested before the error is looked at, because even showing the error needs the form's label.
    if (!self)
        co_return;
    if (error) {
        setError(passwordSaveErrorText(error));
        setBusy(false);
        co_return;
    }
    sayInSnackBar(this, QStringLiteral("Fjalëkalimi u ndryshua."));
    setBusy(false);
    // onDone may take the form away.
    if (m_onDone)
        m_onDone();
}

} // namespace kavlo
