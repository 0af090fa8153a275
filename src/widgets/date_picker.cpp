/*
 * Lets the user choose a date within a range, from a month calendar or a grid of years stacked in
 * the same place. The calendar widget holds the only copy of the selection and of the range: the
 * header, the checked year and the emitted date are all read back from it. Choosing a year moves
 * the calendar's selection and returns to the month page, while the switch button flips between
 * the two pages. Nothing here closes a window; the owner acts on the accepted and rejected
 * signals.
 */
#include "widgets/date_picker.h"

#include "core/format.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/system_texts.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavlo {

namespace {
// The years the grid offers.
constexpr int firstGridYear = 1900;
constexpr int lastGridYear = 2099;

QLocale albanian()
{
    return QLocale(QStringLiteral("sq_AL"));
}
} // namespace

// The child widgets start without a parent; adding them to the layouts and the stack hands their
// ownership to this widget.
DatePicker::DatePicker(QDate initial, QDate first, QDate last, bool yearFirst, QWidget *parent)
    : QWidget(parent), m_header(new QLabel), m_yearSwitch(new QToolButton), m_stack(new QStackedWidget),
      m_calendar(new QCalendarWidget), m_yearArea(new QScrollArea), m_ok(new QPushButton(systemTexts().ok)),
      m_cancel(new QPushButton(systemTexts().cancel))
{
    const SystemTexts &t = systemTexts();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 12);
    v->setSpacing(8);

    auto *help = new QLabel(t.datePickerTitle);
    help->setProperty(roleProperty, "subtitle");
    v->addWidget(help);
    auto *headRow = new QHBoxLayout;
    m_header->setFont(kavloFont(family::heading, 26, 700, -0.4));
    m_header->setStyleSheet(QStringLiteral("color: #0E1838;"));
    headRow->addWidget(m_header, 1);
    m_yearSwitch->setObjectName(QStringLiteral("yearSwitch"));
    m_yearSwitch->setToolTip(t.selectYear);
    m_yearSwitch->setCheckable(true);
    m_yearSwitch->setIcon(kavloIcon(QStringLiteral("calendar_month"), QColor(KavloColors::muted), 22));
    m_yearSwitch->setIconSize(QSize(22, 22));
    m_yearSwitch->setAutoRaise(true);
    m_yearSwitch->setFixedSize(40, 40);
    headRow->addWidget(m_yearSwitch);
    v->addLayout(headRow);

    m_calendar->setLocale(albanian());
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendar->setDateRange(first, last);
    QTextCharFormat weekend;
    // QCalendarWidget draws Saturdays and Sundays in red unless their weekday format says
    // otherwise.
    weekend.setForeground(QColor(KavloColors::ink));
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // The bound needs first <= last. An initial date outside the range moves to the nearer end, so
    // the picker opens on a date that can be accepted.
    m_calendar->setSelectedDate(qBound(first, initial, last));
    // The arrow buttons are reachable only by the object names Qt gives them inside the calendar;
    // if a name is not found, that arrow keeps Qt's own look and no tooltip is set.
    if (auto *prev = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setToolTip(t.previousMonth);
    if (auto *next = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setToolTip(t.nextMonth);
    m_calendar->setMinimumSize(320, 260);
    // The theme pads table cells for lists; day cells need the room.
    m_calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QTableView { background: white; border: none; }"
                       "QCalendarWidget QTableView::item { padding: 0; border: none; }"
                       "QCalendarWidget QWidget#qt_calendar_navigationbar { background: white; }"
                       "QCalendarWidget QToolButton { color: #0E1838; font-weight: 600; border-radius: 12px; "
                       "padding: 4px 8px; }"
                       "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
                       "QCalendarWidget QSpinBox { padding: 2px 6px; }"));
    if (auto *prev = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setIcon(kavloIcon(QStringLiteral("chevron_left"), QColor(KavloColors::muted), 22));
    if (auto *next = m_calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(kavloIcon(QStringLiteral("chevron_right"), QColor(KavloColors::muted), 22));
    m_stack->addWidget(m_calendar);

    auto *grid = new QWidget;
    auto *g = new QGridLayout(grid);
    g->setSpacing(6);
    // The grid covers only the years shared by the range and 1900–2099: a range from 1850 to 2030
    // gives cells for 1900 to 2030. The calendar page still reaches the rest of the range.
    const int lo = qMax(firstGridYear, first.year());
    const int hi = qMin(lastGridYear, last.year());
    for (int y = lo; y <= hi; ++y) {
        m_years.append(y);
        auto *b = new QPushButton(QString::number(y));
        b->setObjectName(QStringLiteral("year%1").arg(y));
        b->setProperty(roleProperty, "text");
        b->setCheckable(true);
        // Three years to a row: with lo = 2000, 2007 has index 7 and lands in row 2, column 1,
        // both counted from 0.
        const int idx = y - lo;
        g->addWidget(b, idx / 3, idx % 3);
        connect(b, &QPushButton::clicked, this, [this, y] { chooseYear(y); });
    }
    m_yearArea->setWidget(grid);
    m_yearArea->setWidgetResizable(true);
    m_yearArea->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_yearArea);
    v->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel->setProperty(roleProperty, "text");
    m_ok->setProperty(roleProperty, "text");
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_ok->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    v->addLayout(buttons);

    // Connected after the selection was first set, so that change did not reach the header; the
    // calls at the end of the constructor set the first page and the header text.
    connect(m_yearSwitch, &QToolButton::toggled, this, [this](bool on) { showYearGrid(on); });
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &DatePicker::refreshHeader);
    // Double-clicking a day or pressing Enter on it accepts at once, just as OK does.
    connect(m_calendar, &QCalendarWidget::activated, this, [this] { emit accepted(selectedDate()); });
    connect(m_ok, &QPushButton::clicked, this, [this] { emit accepted(selectedDate()); });
    connect(m_cancel, &QPushButton::clicked, this, &DatePicker::rejected);
    showYearGrid(yearFirst);
    refreshHeader();
}

QDate DatePicker::selectedDate() const
{
    return m_calendar->selectedDate();
}
void DatePicker::setSelectedDate(QDate date)
{
    m_calendar->setSelectedDate(date);
}
QDate DatePicker::minimumDate() const
{
    return m_calendar->minimumDate();
}
QDate DatePicker::maximumDate() const
{
    return m_calendar->maximumDate();
}
bool DatePicker::isYearGridShown() const
{
    return m_stack->currentWidget() == m_yearArea;
}

void DatePicker::showYearGrid(bool shown)
{
    m_stack->setCurrentWidget(shown ? static_cast<QWidget *>(m_yearArea) : m_calendar);
    // Without the blocker, setChecked would emit toggled and call this method again from within
    // itself. Blocking it also lets code call this directly and keep the button in step with the
    // page.
    const QSignalBlocker block(m_yearSwitch);
    m_yearSwitch->setChecked(shown);
    if (shown) {
        // A click toggles a year button's own check mark, so the marks are set afresh from the
        // selection each time the grid opens. A selected year outside the grid leaves all of them
        // unchecked and the scroll position as it was.
        const int year = selectedDate().year();
        for (QPushButton *b : m_yearArea->widget()->findChildren<QPushButton *>())
            b->setChecked(b->text().toInt() == year);
        if (auto *b = m_yearArea->widget()->findChild<QPushButton *>(QStringLiteral("year%1").arg(year)))
            m_yearArea->ensureWidgetVisible(b, 0, 80);
    }
}

void DatePicker::chooseYear(int year)
{
    const QDate d = selectedDate();
    // The day is cut to the length of the month in the new year, as an invalid QDate would result
    // otherwise: 29 February 2024 with 2023 chosen becomes 28 February 2023.
    QDate next(year, d.month(), qMin(d.day(), QDate(year, d.month(), 1).daysInMonth()));
    // A year at the edge of the range may hold only part of the allowed dates: with a maximum of
    // 10 May 2030, going from 20 August 2028 to 2030 gives 10 May 2030.
    next = qBound(minimumDate(), next, maximumDate());
    m_calendar->setSelectedDate(next);
    // Choosing the year already selected leaves the date unchanged, and the calendar then does not
    // turn its page; this brings back the selected month if the user had browsed away.
    m_calendar->setCurrentPage(next.year(), next.month());
    showYearGrid(false);
}

QString DatePicker::headerText() const
{
    return capFirst(albanian().toString(selectedDate(), QStringLiteral("ddd, d MMM yyyy")));
}

void DatePicker::refreshHeader()
{
    m_header->setText(headerText());
}

} // namespace kavlo
