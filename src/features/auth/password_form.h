#pragma once
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace supa {
class Client;
}

namespace kavlo {

class FField;

// Asks for a new password twice and stores it as the signed-in user's password; reports
// success with a snack bar, keeps failures in itself and runs onDone after a success.
class PasswordForm : public QWidget {
    Q_OBJECT
public:
    PasswordForm(supa::Client *client, const QString &intro, std::function<void()> onDone,
                 QWidget *parent = nullptr);

    FField *passwordField() const { return m_password; }
    FField *repeatField() const { return m_repeat; }
    QToolButton *showButton() const { return m_show; }
    QPushButton *saveButton() const { return m_save; }
    QString errorText() const;
    bool isBusy() const { return m_busy; }

    QCoro::Task<> save();

private:
    void setBusy(bool busy);
    void setError(const QString &text);
    void setRevealed(bool revealed);

    supa::Client *m_client;
    std::function<void()> m_onDone;
    FField *m_password;
    FField *m_repeat;
    QToolButton *m_show;
    QLabel *m_error;
    QPushButton *m_save;
    bool m_busy = false;
    bool m_revealed = false;
};

} // namespace kavlo
