#pragma once
#include "models/client.h"
#include "models/rental.h"

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace kavlo {

// What a caller hands the rental form; all optional. With `rental` the others are ignored.
struct RentalFormArgs {
    std::optional<QString> carId{};
    std::optional<Client> client{};
    std::optional<QDateTime> date{}; // its day is the pickup's
    std::optional<Rental> rental{};
};

// Opens the rental form in the window of `context`, a new rental or `args.rental` to edit;
// completes when what it opened has closed. The store and the dialog host are taken from
// `context` at once, so a caller that closes itself still gets its form.
QCoro::Task<> showRentalForm(QWidget *context, RentalFormArgs args = {});

} // namespace kavlo
