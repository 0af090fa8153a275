#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <exception>

class QWidget;

namespace kavlo {

// Starts a page's detached action. Whatever escapes `task` becomes an error toast with
// actionErrorText's sentence on the page's window, while the page still exists; nothing is
// kept alive past the page. The task itself checks its own QPointer after every wait.
void runAction(QWidget *page, QCoro::Task<> task);

// The toast's sentence for a failed action: friendlyError's, except that a failure it can
// only name by its own untranslated text gets the general sentence; the detail goes to the log.
QString actionErrorText(std::exception_ptr error);

} // namespace kavlo
