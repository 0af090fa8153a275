#include "widgets/hosted_dialog.h"

#include <QKeyEvent>
#include <QPointer>

#include <QCoreApplication>

#include <coroutine>

namespace kavlo {

HostedDialog::HostedDialog(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    // A press that no part of the dialog took ends here: passed on to the host, it would
    // count as a press on the scrim wherever its point lies (a part scrolled out of view).
    setAttribute(Qt::WA_NoMousePropagation);
}

HostedDialog::~HostedDialog()
{
    // Whoever awaits the dialog learns that it went away with its window.
    if (!m_finished)
        finish(CloseReason::windowClosed, {});
}

bool HostedDialog::canClose(CloseReason reason) const
{
    return !m_canClose || m_canClose(reason);
}

bool HostedDialog::requestClose(CloseReason reason, QVariant value)
{
    if (m_finished)
        return false;
    if (!canClose(reason))
        return false;
    finish(reason, reason == CloseReason::saved ? std::move(value) : QVariant());
    return true;
}

void HostedDialog::forceClose(CloseReason reason)
{
    if (!m_finished)
        finish(reason, {});
}

void HostedDialog::finish(CloseReason reason, QVariant value)
{
    m_finished = true;
    m_outcome = DialogOutcome{reason, std::move(value)};
    hide();
    emit finished(m_outcome);
    deleteLater();
}

HostedDialog *HostedDialog::of(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *d = qobject_cast<HostedDialog *>(const_cast<QWidget *>(p)))
            return d;
    }
    return nullptr;
}

bool HostedDialog::closeDialog(const QWidget *from, QVariant value)
{
    HostedDialog *d = of(from);
    return d && d->requestClose(CloseReason::saved, std::move(value));
}

namespace {

// Waits for `finished` and resumes the waiting coroutine on the next turn of the event
// loop, from the application object: the dialog may be in its destructor when it
// reports, and whatever the waiter does next must not run inside that.
struct CloseAwaiter {
    explicit CloseAwaiter(QPointer<HostedDialog> d) : dialog(std::move(d)) {}
    QPointer<HostedDialog> dialog;
    DialogOutcome result{CloseReason::windowClosed, {}};
    QMetaObject::Connection connection;

    bool await_ready()
    {
        if (dialog && dialog->isFinished())
            result = dialog->outcome();
        return !dialog || dialog->isFinished();
    }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        connection =
            QObject::connect(dialog.data(), &HostedDialog::finished, [this, waiting](DialogOutcome o) {
                QObject::disconnect(connection);
                result = std::move(o);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            });
    }
    DialogOutcome await_resume() { return result; }
};

QCoro::Task<DialogOutcome> awaitClose(QPointer<HostedDialog> dialog)
{
    const DialogOutcome outcome = co_await CloseAwaiter(dialog);
    co_return outcome;
}

} // namespace

QCoro::Task<DialogOutcome> HostedDialog::closed()
{
    return awaitClose(QPointer<HostedDialog>(this));
}

void HostedDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dismissible) {
        requestClose(CloseReason::cancelled);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kavlo
