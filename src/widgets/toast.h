#pragma once

#include <QWidget>

class QLabel;

namespace kavlo {

// The short success or error message: an icon and the wrapping text on the dark ink bar.
class Toast : public QWidget {
    Q_OBJECT
public:
    Toast(const QString &message, bool error, QWidget *parent = nullptr);

    QString message() const;
    bool isError() const { return m_error; }
    QString iconName() const;
    QColor iconColor() const;
    int heightForWidth(int w) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_error;
    QLabel *m_icon;
    QLabel *m_message;
};

} // namespace kavlo
