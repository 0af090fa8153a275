#include "widgets/qt_printing.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <QCoro/QCoroSignal>

namespace kavlo {

QCoro::Task<std::unique_ptr<QPrinter>> QtPrinting::choosePrinter(QWidget *context, QString documentName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    auto *dialog = new QPrintDialog(printer.get(), context ? context->window() : nullptr);
    const QPointer<QPrintDialog> guard(dialog);
    // qCoro hears `finished` through a queued call to the dialog: deleted on close, the dialog
    // would be gone before that call, and the waiter would never resume.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    auto finishing = qCoro(dialog, &QDialog::finished);
    const int result = co_await finishing;
    const bool accepted = guard && result == QDialog::Accepted;
    if (guard)
        guard->deleteLater();
    if (!accepted)
        co_return std::unique_ptr<QPrinter>();
    co_return printer;
}

} // namespace kavlo
