/*
 * Shows two spin boxes, hour and minute, under a title and above a cancel and an OK button. The
 * boxes hold the state: selectedTime() reads them and setSelectedTime() writes them. Nothing is
 * reported while the user edits; OK sends the time read at the click, and Cancel sends no value.
 */
#include "widgets/time_picker.h"

#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/system_texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kavlo {

namespace {
// Two digits always, as a clock shows them.
class ClockBox : public QSpinBox {
protected:
    QString textFromValue(int value) const override
    {
        // Pads to width 2 in base 10 with zeros, so 7 reads as 07.
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    }
};

// The range includes max. The box has no parent yet; it gets one when its layout joins the
// picker's.
QSpinBox *clockBox(int max, int value)
{
    auto *b = new ClockBox;
    b->setRange(0, max);
    // Stepping up from max returns to 0, and down from 0 to max.
    b->setWrapping(true);
    b->setValue(value);
    b->setAlignment(Qt::AlignCenter);
    b->setFont(kavloFont(family::heading, 34, 600));
    b->setMinimumSize(110, 72);
    b->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    return b;
}
} // namespace

TimePicker::TimePicker(QTime initial, QWidget *parent)
    : QWidget(parent), m_hour(clockBox(23, initial.hour())), m_minute(clockBox(59, initial.minute())),
      m_ok(new QPushButton(systemTexts().ok)), m_cancel(new QPushButton(systemTexts().cancel))
{
    const SystemTexts &t = systemTexts();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 12);
    v->setSpacing(12);
    auto *help = new QLabel(t.timePickerTitle);
    help->setProperty(roleProperty, "subtitle");
    v->addWidget(help);

    m_hour->setObjectName(QStringLiteral("hourBox"));
    m_minute->setObjectName(QStringLiteral("minuteBox"));
    m_hour->setToolTip(t.hour);
    m_minute->setToolTip(t.minute);
    auto *g = new QGridLayout;
    // Row 0 holds the boxes with the colon between them. Row 1 holds the captions in columns 0 and
    // 2, so each sits under its box.
    g->setHorizontalSpacing(8);
    g->addWidget(m_hour, 0, 0);
    auto *colon = new QLabel(QStringLiteral(":"));
    colon->setFont(kavloFont(family::heading, 34, 600));
    g->addWidget(colon, 0, 1);
    g->addWidget(m_minute, 0, 2);
    auto *hourLabel = new QLabel(t.hour);
    auto *minuteLabel = new QLabel(t.minute);
    hourLabel->setProperty(roleProperty, "assist");
    minuteLabel->setProperty(roleProperty, "assist");
    g->addWidget(hourLabel, 1, 0);
    g->addWidget(minuteLabel, 1, 2);
    v->addLayout(g);

    auto *buttons = new QHBoxLayout;
    // The stretch pushes both buttons to the end of the row.
    buttons->addStretch(1);
    m_cancel->setProperty(roleProperty, "text");
    m_ok->setProperty(roleProperty, "text");
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_ok->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    v->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { emit accepted(selectedTime()); });
    connect(m_cancel, &QPushButton::clicked, this, &TimePicker::rejected);
}

QTime TimePicker::selectedTime() const
{
    // The ranges of the boxes keep this a valid time. Seconds are zero, whatever the initial time
    // had.
    return QTime(m_hour->value(), m_minute->value());
}

void TimePicker::setSelectedTime(QTime time)
{
    // This changes the boxes without emitting accepted.
    m_hour->setValue(time.hour());
    m_minute->setValue(time.minute());
}

} // namespace kavlo
