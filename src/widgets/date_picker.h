#pragma once

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace kavlo {

// A date chooser with Albanian month and day names: the month's days, or a grid of years
// for dates far from today. OK emits `accepted` with the chosen day, Cancel `rejected`.
class DatePicker : public QWidget {
    Q_OBJECT
public:
    DatePicker(QDate initial, QDate first, QDate last, bool yearFirst, QWidget *parent = nullptr);

    QDate selectedDate() const;
    void setSelectedDate(QDate date);
    bool isYearGridShown() const;
    void showYearGrid(bool shown);
    // As a click on a year cell: the same day in that year, back on the month's days.
    void chooseYear(int year);
    QList<int> years() const { return m_years; }
    QDate minimumDate() const;
    QDate maximumDate() const;

    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString headerText() const;

signals:
    void accepted(QDate date);
    void rejected();

private:
    void refreshHeader();

    QList<int> m_years;
    QLabel *m_header;
    QToolButton *m_yearSwitch;
    QStackedWidget *m_stack;
    QCalendarWidget *m_calendar;
    QScrollArea *m_yearArea;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

} // namespace kavlo
