/*
 * Keeps a form with unsaved input from closing until the user agrees. It takes a text snapshot of
 * the inputs when the guard is set up and compares it with a fresh one on each close request. A
 * changed form refuses the request and starts a question; agreeing marks the shared state as
 * confirmed and sends the same request again, which then passes. Set the guard after the form is
 * filled, or the filling itself counts as a change.
 */
#include "widgets/discard_guard.h"

#include "widgets/dialogs.h"
#include "widgets/doc_files_field.h"
#include "widgets/run_action.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <memory>

namespace kavlo {

QString formInputsState(const QWidget *form)
{
    QStringList parts;
    // The search goes through all levels, so adding or removing an input also changes the result.
    // The editor inside a spin box is a line edit and is read as one.
    for (const QObject *o : form->findChildren<QObject *>()) {
        if (const auto *e = qobject_cast<const QLineEdit *>(o)) {
            // A combo box's own editor is read through the combo box.
            if (!qobject_cast<const QComboBox *>(e->parent()))
                parts << QStringLiteral("e:") + e->text();
        } else if (const auto *p = qobject_cast<const QPlainTextEdit *>(o)) {
            parts << QStringLiteral("p:") + p->toPlainText();
        } else if (const auto *t = qobject_cast<const QTextEdit *>(o)) {
            parts << QStringLiteral("t:") + t->toPlainText();
        } else if (const auto *c = qobject_cast<const QComboBox *>(o)) {
            parts << QStringLiteral("c:") + c->currentText();
        } else if (const auto *b = qobject_cast<const QAbstractButton *>(o)) {
            if (b->isCheckable())
                parts << (b->isChecked() ? QStringLiteral("b:1") : QStringLiteral("b:0"));
        } else if (const auto *d = qobject_cast<const DocFilesField *>(o)) {
            for (const QJsonObject &f : d->files())
                parts << QStringLiteral("f:") +
                             QString::fromUtf8(QJsonDocument(f).toJson(QJsonDocument::Compact));
        }
    }
    // The separator is a control character unlikely to be typed, so text moved from one field to
    // the next still shows as a change.
    return parts.join(QChar(0x1f));
}

namespace {

// Shared by the close hook and the running question, so it outlives whichever of the two ends
// first.
struct DiscardState {
    QString inputs;
    QString extra;
    bool asking = false;
    bool confirmed = false;
};

QCoro::Task<> askDiscard(QPointer<HostedDialog> dialog, CloseReason reason,
                         std::shared_ptr<DiscardState> state)
{
    auto asking = alertDialog(
        dialog, QStringLiteral("Të hidhen ndryshimet?"), nullptr,
        {{QStringLiteral("Vazhdo"), false}, {QStringLiteral("Hidh"), true, AlertButton::Look::danger}}, 420);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // Cleared for any answer, so a later close can ask again.
    state->asking = false;
    if (!dialog || !answer || !answer->toBool())
        co_return;
    // Must be set before the request, which runs the hook again; otherwise the hook would ask once
    // more.
    state->confirmed = true;
    dialog->requestClose(reason);
}

} // namespace

void askBeforeDiscard(HostedDialog *dialog, QWidget *form, std::function<QString()> extra,
                      std::function<bool()> quiet, std::function<bool(CloseReason)> canClose)
{
    auto state = std::make_shared<DiscardState>();
    state->inputs = formInputsState(form);
    if (extra)
        state->extra = extra();
    QPointer<QWidget> watched(form);
    dialog->setCanClose([dialog, watched, extra, quiet, canClose, state](CloseReason reason) {
        // The dialog's own hook comes first and is asked on the repeated request too, so it can
        // refuse even a confirmed discard.
        if (canClose && !canClose(reason))
            return false;
        if (reason == CloseReason::saved || state->confirmed || !watched || (quiet && quiet()))
            return true;
        if (formInputsState(watched) == state->inputs && (!extra || extra() == state->extra))
            return true;
        if (!state->asking) {
            state->asking = true;
            // The hook has to answer at once, so the question runs on its own and this request is
            // refused. Further requests while it is open add no second question.
            runAction(dialog, askDiscard(QPointer<HostedDialog>(dialog), reason, state));
        }
        return false;
    });
}

} // namespace kavlo
