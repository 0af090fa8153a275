#pragma once
// The question before a filled form is closed without a save.
#include "widgets/hosted_dialog.h"

#include <QString>

#include <functional>

class QWidget;

namespace kavlo {

// What a form's inputs hold (line edits, text boxes, drop-downs, check boxes, document
// files), to tell whether the user changed anything since an earlier reading.
QString formInputsState(const QWidget *form);

// Becomes the dialog's close hook. A close without a save (close button, Esc, scrim,
// "Anulo") of a form whose inputs or `extra` state differ from what they held now asks
// "Të hidhen ndryshimet?" first; "Hidh" closes it with the same reason, "Vazhdo" keeps it.
// `quiet` (a save on its way, or known to be stored) lets a close through without asking;
// `canClose`, the dialog's own hook, is asked first.
void askBeforeDiscard(HostedDialog *dialog, QWidget *form, std::function<QString()> extra = {},
                      std::function<bool()> quiet = {}, std::function<bool(CloseReason)> canClose = {});

} // namespace kavlo
