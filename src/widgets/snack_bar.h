#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kavlo {

// The floating dark message bar, with an optional action in the light blue.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    SnackBar(const QString &message, const QString &actionLabel = {}, std::function<void()> onAction = {},
             QWidget *parent = nullptr);

    QLabel *messageLabel() const { return m_message; }
    QPushButton *actionButton() const { return m_action; }

signals:
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_message;
    QPushButton *m_action = nullptr;
};

} // namespace kavlo
