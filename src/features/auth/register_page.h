#pragma once
#include "core/app_config.h"

#include <QWidget>

#include <QCoro/QCoroTask>

class QPushButton;

namespace supa {
class Client;
}

namespace kavlo {

class AuthScaffold;
class FField;

// A new company creates its first account; the backend makes the company and the
// profile from the metadata sent with the sign-up.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    RegisterPage(supa::Client *client, AppConfig config, QWidget *parent = nullptr);

    FField *companyField() const { return m_company; }
    FField *nameField() const { return m_name; }
    FField *emailField() const { return m_email; }
    FField *passwordField() const { return m_password; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *backButton() const { return m_back; }
    AuthScaffold *scaffold() const { return m_scaffold; }
    bool isSent() const { return m_sent; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<> registerCompany();
    // The state after a sign-up that still waits for the mailed confirmation.
    void showSent();

private:
    void setBusy(bool busy);
    void close();

    supa::Client *m_client;
    AppConfig m_config;
    AuthScaffold *m_scaffold;
    QPushButton *m_back;
    QWidget *m_form;
    QWidget *m_sentNotice;
    FField *m_company;
    FField *m_name;
    FField *m_email;
    FField *m_password;
    QPushButton *m_create;
    bool m_busy = false;
    bool m_sent = false;
};

} // namespace kavlo
