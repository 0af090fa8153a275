#pragma once
#include <QCoro/QCoroTask>

#include <QString>

class QWidget;

namespace kavlo {

// One client as gathered from its rentals, following the store while open; completes when
// the dialog closes. An unknown key toasts "Klienti nuk u gjet." and opens nothing.
QCoro::Task<> showClientDetail(QWidget *context, QString clientKey);

} // namespace kavlo
