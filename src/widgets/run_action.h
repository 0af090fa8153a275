#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace kavlo {

// Starts a page's detached action. Whatever escapes `task` becomes an error toast with
// friendlyError's sentence on the page's window, while the page still exists; nothing is
// kept alive past the page. The task itself checks its own QPointer after every wait.
void runAction(QWidget *page, QCoro::Task<> task);

} // namespace kavlo
