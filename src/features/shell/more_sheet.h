#pragma once
#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace kavlo {

// The narrow layout's sheet of the views the bottom bar has no place for: it rises over
// a scrim at the bottom of the window and closes on a choice, a scrim click or Esc.
class MoreSheet : public QWidget {
    Q_OBJECT
public:
    struct Row {
        int view = 0;
        QString icon;
        QString label;
        bool selected = false;
    };

    // Opens over the whole window of `context`; gone with `context`.
    static MoreSheet *open(QWidget *context, const QList<Row> &rows);
    QList<QAbstractButton *> rowButtons() const { return m_buttons; }
    QWidget *sheet() const { return m_sheet; }

signals:
    // A row was chosen; the sheet closes right after.
    void chosen(int view);
    // Closed by a choice, the scrim or Esc.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MoreSheet(QWidget *window, const QList<Row> &rows);
    void place();
    void dismiss();

    QWidget *m_sheet = nullptr;
    QList<QAbstractButton *> m_buttons;
};

} // namespace kavlo
