#pragma once

#include "widgets/page_services.h"

namespace kavlo {

// The print seam on the system's print dialog, opened with open() so that nothing waits in a
// nested event loop. The dialog stays alive until its `finished` has reached the waiter.
class QtPrinting final : public PrintSeam {
public:
    QCoro::Task<std::unique_ptr<QPrinter>> choosePrinter(QWidget *context, QString documentName) override;
};

} // namespace kavlo
