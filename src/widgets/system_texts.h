#pragma once
#include <QString>

namespace kavlo {

// The texts Qt would otherwise show in English, chosen once in Albanian. Every tooltip,
// picker header and picker button of the shared dialogs takes its text from here.
struct SystemTexts {
    QString close;           // tooltip of close buttons
    QString back;            // tooltip of back buttons
    QString cancel;          // the cancelling button of dialogs and pickers
    QString ok;              // the confirming button of pickers
    QString datePickerTitle; // header of the date picker
    QString timePickerTitle; // header of the time picker
    QString selectYear;      // tooltip of the year grid switch
    QString previousMonth;
    QString nextMonth;
    QString hour;
    QString minute;
    QString openMenu; // tooltip of menu buttons
};

const SystemTexts &systemTexts();

} // namespace kavlo
