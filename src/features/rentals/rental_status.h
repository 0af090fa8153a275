#pragma once
// How a rental's status shows on the calendar, in the lists and in its detail.
#include "models/rental.h"
#include "widgets/kavlo_tone.h"

#include <QDateTime>
#include <QString>

class QWidget;

namespace kavlo {

// A reservation whose pickup time has passed without a hand-over: the car is late to go out.
bool awaitsHandOver(const Rental &rental, const QDateTime &now);

struct ShownStatus {
    QString key;   // the effective status word, or "pa-dorezuar"
    QString label; // "Rezervuar · Pa dorëzuar" for a reservation late for its pickup
    KavloTone tone;
};
ShownStatus shownStatus(const Rental &rental, const QDateTime &now);

// The status pill of a rental.
QWidget *rentalStatusPill(const Rental &rental, const QDateTime &now);

} // namespace kavlo
