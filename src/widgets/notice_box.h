#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace kavlo {

// The rounded box of a warning or a note: an icon, the wrapping text and an optional
// widget at the end, in one colour on a light fill, 10 px below what precedes it.
class NoticeBox : public QWidget {
    Q_OBJECT
public:
    NoticeBox(const QString &icon, const QString &text, QColor fg, QColor fill, QWidget *action = nullptr,
              QWidget *parent = nullptr);

    QString text() const;
    // Shows another notice in the same box.
    void setNotice(const QString &icon, const QString &text, QColor fg, QColor fill);
    QColor foreground() const { return m_fg; }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fg;
    QColor m_fill;
    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace kavlo
