#include "widgets/run_action.h"

#include "core/store.h"
#include "widgets/messenger.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace kavlo {

namespace {

void toast(const QPointer<QWidget> &page, const QString &text)
{
    if (!page)
        return;
    if (Messenger *m = Messenger::of(page))
        m->showToast(text, true);
}

QCoro::Task<> guarded(QPointer<QWidget> page, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "action failed:" << e.what();
        toast(page, friendlyError(e));
    } catch (...) {
        qWarning() << "action failed with an unknown error";
        toast(page, friendlyError(std::current_exception()));
    }
}

} // namespace

void runAction(QWidget *page, QCoro::Task<> task)
{
    // Detached: the task's frame lives until it ends; the pointer decides whether its
    // failure still has a page to show on.
    auto run = guarded(QPointer<QWidget>(page), std::move(task));
    QCoro::connect(std::move(run), page, [] {});
}

} // namespace kavlo
