/*
 * Declares the sign-in page as a widget whose two requests, signIn and resetPassword, are
 * coroutines that hand their task to the caller, with read-only accessors for its child widgets
 * and busy state.
 */
#pragma once
#include "core/app_config.h"

#include <QWidget>

#include <QCoro/QCoroTask>

class QPushButton;

namespace supa {
// A forward declaration is enough because the header holds just a pointer to it; AppConfig is
// stored by value, so its header has to be included.
class Client;
}

namespace kavlo {

class AuthScaffold;
class FField;
class LogoMark;
class Spinner;

// Staff sign in with e-mail and password, or ask for a password-reset mail.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    LoginPage(supa::Client *client, AppConfig config, QWidget *parent = nullptr);

    FField *emailField() const { return m_email; }
    FField *passwordField() const { return m_password; }
    QPushButton *signInButton() const { return m_signIn; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *registerButton() const { return m_register; }
    LogoMark *logoMark() const { return m_logo; }
    AuthScaffold *scaffold() const { return m_scaffold; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<> signIn();
    QCoro::Task<> resetPassword();

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void setBusy(bool busy);
    void say(const QString &text);
    void openRegistration();

    supa::Client *m_client;
    AppConfig m_config;
    AuthScaffold *m_scaffold;
    LogoMark *m_logo;
    FField *m_email;
    FField *m_password;
    QPushButton *m_reset;
    QPushButton *m_signIn;
    Spinner *m_spinner;
    QPushButton *m_register;
    // Has a value from the start, while the pointers above have no initialiser and cannot be used
    // until the constructor assigns them.
    bool m_busy = false;
};

} // namespace kavlo
