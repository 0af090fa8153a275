#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace kavlo {

// Shown when the backend client could not be started: what failed, and a way to try again.
class StartupErrorWindow : public QWidget {
    Q_OBJECT
public:
    explicit StartupErrorWindow(QWidget *parent = nullptr);
    void setFailure(const QString &text);
    QString failureText() const;
    QPushButton *retryButton() const { return m_retry; }
    // While a new attempt runs the button waits.
    void setTrying(bool trying);

signals:
    void retryRequested();

private:
    QLabel *m_text;
    QPushButton *m_retry;
};

} // namespace kavlo
