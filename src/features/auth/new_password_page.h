#pragma once
#include <QWidget>

#include <functional>

class QPushButton;

namespace supa {
class Client;
}

namespace kavlo {

class PasswordForm;

// Shown while a password recovery is under way: the user sets the new password here.
class NewPasswordPage : public QWidget {
    Q_OBJECT
public:
    NewPasswordPage(supa::Client *client, std::function<void()> onDone, QWidget *parent = nullptr);
    PasswordForm *form() const { return m_form; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PasswordForm *m_form;
    QPushButton *m_cancel;
};

} // namespace kavlo
