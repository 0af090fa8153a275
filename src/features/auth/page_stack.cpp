/*
 * Keeps the home at index 0 of a stacked widget and the newest page at the highest index, so a
 * push appends and a pop shows the last page left. Two helpers for the pages live here too, one
 * for snack bars and one for a sign-out nobody awaits.
 */
#include "features/auth/page_stack.h"

#include "widgets/messenger.h"

namespace kavlo {

PageStack::PageStack(QWidget *home, QWidget *parent) : QStackedWidget(parent)
{
    addWidget(home);
}

PageStack *PageStack::of(const QWidget *context)
{
    for (QObject *o = const_cast<QWidget *>(context); o; o = o->parent())
        if (auto *s = qobject_cast<PageStack *>(o))
            return s;
    return nullptr;
}

void PageStack::push(QWidget *page)
{
    addWidget(page);
    setCurrentWidget(page);
}

bool PageStack::pop(QWidget *page)
{
    const int i = indexOf(page);
    // Index 0 is the home and -1 means the page is not in this stack; both are refused.
    if (i <= 0)
        return false;
    removeWidget(page);
    // removeWidget leaves the page alive, and deletion is deferred because a page may call pop
    // from its own slot or coroutine.
    page->deleteLater();
    setCurrentIndex(count() - 1);
    return true;
}

void PageStack::popAll()
{
    // The top page has an index of at least 1 here, so each pop succeeds and the loop ends.
    while (count() > 1)
        pop(top());
}

void sayInSnackBar(const QWidget *context, const QString &text)
{
    if (Messenger *m = Messenger::of(context))
        m->showSnackBar(text);
}

} // namespace kavlo

#include <supa/auth.h>
#include <supa/client.h>

namespace kavlo {
namespace {
QCoro::Task<> signOutQuietly(supa::Client *client)
{
    try {
        auto task = client->auth()->signOut();
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace

void signOutInBackground(supa::Client *client)
{
    QCoro::connect(signOutQuietly(client), client, [] {});
}
} // namespace kavlo
