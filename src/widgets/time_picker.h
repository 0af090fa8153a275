#pragma once

#include <QTime>
#include <QWidget>

class QPushButton;
class QSpinBox;

namespace kavlo {

// An hour and minute chooser in 24-hour time. OK emits `accepted`, Cancel `rejected`.
class TimePicker : public QWidget {
    Q_OBJECT
public:
    explicit TimePicker(QTime initial, QWidget *parent = nullptr);

    QTime selectedTime() const;
    void setSelectedTime(QTime time);
    QSpinBox *hourBox() const { return m_hour; }
    QSpinBox *minuteBox() const { return m_minute; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void accepted(QTime time);
    void rejected();

private:
    QSpinBox *m_hour;
    QSpinBox *m_minute;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

} // namespace kavlo
