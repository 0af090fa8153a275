#pragma once
// The feedback and input dialogs every page uses. None blocks: each returns a task that
// completes when its dialog closes.
#include "core/clock.h"
#include "widgets/hosted_dialog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

namespace kavlo {

// Shows the message in the window's messenger, hiding the toast showing; without a
// messenger it does nothing.
void showToast(const QWidget *context, const QString &message, bool error = false);

// True only when the confirming button closed the dialog.
QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString message, bool destructive,
                                QString confirmLabel);

// A button of an alert dialog; pressing it closes the dialog with its value.
struct AlertButton {
    enum class Look { text, filled, danger };
    QString label;
    QVariant value;
    Look look = Look::text;
};

// A small dialog: the title, the content (null for none) and the buttons in a row at its
// end. Completes with the value of the pressed button, or with what the content closed it
// with through HostedDialog::closeDialog; none when dismissed.
QCoro::Task<std::optional<QVariant>> alertDialog(QWidget *context, QString title, QWidget *content,
                                                 QList<AlertButton> buttons, int maxWidth = 560);

// A form or detail dialog: centred with a close button on windows at least 700 wide,
// a full-window page with an app bar on narrower ones. The content reaches the opener's
// store, and closes the dialog with HostedDialog::closeDialog(content, value).
HostedDialog *openFormDialog(QWidget *context, QWidget *content, const QString &title, int maxWidth = 760);
// The window width from which a form dialog is centred.
inline constexpr int formDialogBreakpoint = 700;

template <typename T>
QCoro::Task<std::optional<T>> showFormDialog(QWidget *context, QWidget *content, QString title,
                                             int maxWidth = 760)
{
    HostedDialog *dialog = openFormDialog(context, content, title, maxWidth);
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    if (!outcome.isSaved() || !outcome.value.canConvert<T>())
        co_return std::nullopt;
    co_return outcome.value.value<T>();
}

// A day from 1 January 1900 to 1 January 2100 (local midnight), or none when cancelled.
// Without an initial date it opens on today.
QCoro::Task<std::optional<QDateTime>> pickDate(QWidget *context, std::optional<QDateTime> initial,
                                               bool yearFirst = false, const Clock *clock = nullptr);

// A day from 1 January 2020 to 1 January 2100, then an hour and minute. A cancelled time
// keeps the initial hour and minute on the chosen day; seconds are 0.
QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget *context, QDateTime initial);

} // namespace kavlo
