/*
 * Shows short messages over one top-level window and keeps them clear of its bottom bar and of the
 * top dialog's buttons. The Messenger is a named direct child of the window, which is how it is
 * found again. Toasts replace one another while snack bars queue, and a single-shot timer ends
 * each. Showing a message, a resize of the window, a change of the bar or a call to
 * dialogsChanged() leads to placeMessages(), which works out the positions afresh.
 */
#include "widgets/messenger.h"

#include "widgets/dialog_host.h"
#include "widgets/host_window.h"
#include "widgets/hosted_dialog.h"
#include "widgets/snack_bar.h"
#include "widgets/toast.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kavlo {

namespace {
// Space a floating message keeps from the window's sides and bottom.
constexpr int sideMargin = 15;
constexpr int bottomMargin = 10;
constexpr const char *messengerName = "kavloMessenger";
constexpr int messageGap = 8;

// The buttons of the top dialog as far as they show, in `window`'s coordinates.
QList<QRect> dialogButtons(QWidget *window)
{
    QList<QRect> out;
    auto *host = window->findChild<DialogHost *>(QString(), Qt::FindDirectChildrenOnly);
    HostedDialog *top = host && host->isVisible() ? host->topDialog() : nullptr;
    if (!top)
        return out;
    for (QAbstractButton *b : top->findChildren<QAbstractButton *>()) {
        if (!b->isVisible())
            continue;
        // What the scroll areas around the button leave of it.
        QRect shown;
        // A button scrolled out of sight still counts as visible, so its rectangle is cut by that
        // of each ancestor below the window. A button from y 500 to 539 in an area that ends at
        // 519 leaves 500 to 519.
        for (const QWidget *w = b; w && w != window; w = w->parentWidget()) {
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            shown = w == b ? r : shown & r;
        }
        if (!shown.isEmpty())
            out.append(shown);
    }
    return out;
}

// Moves `r` up until it covers none of `buttons`, but not above the window's top margin.
QRect clearOf(QRect r, const QList<QRect> &buttons)
{
    // Moving clear of one button may bring the message over another already checked, so the pass
    // repeats until nothing moves. Each move goes up, so it ends. Where there is no room above a
    // button, the message stays over it.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect &b : buttons) {
            if (r.intersects(b) && b.top() - messageGap - r.height() >= bottomMargin) {
                // QRect's bottom is its last row, hence the extra 1: above a button at 500 a
                // message 40 high takes rows 452 to 491, leaving 492 to 499 free.
                r.moveBottom(b.top() - messageGap - 1);
                moved = true;
            }
        }
    }
    return r;
}
} // namespace

Messenger::Messenger(QWidget *window)
    : QObject(window), m_window(window), m_toastTimer(new QTimer(this)), m_snackTimer(new QTimer(this))
{
    setObjectName(QString::fromLatin1(messengerName));
    m_toastTimer->setSingleShot(true);
    m_toastTimer->setInterval(displayMs);
    m_snackTimer->setSingleShot(true);
    m_snackTimer->setInterval(displayMs);
    connect(m_toastTimer, &QTimer::timeout, this, &Messenger::hideToast);
    connect(m_snackTimer, &QTimer::timeout, this, &Messenger::dismissSnackBar);
    window->installEventFilter(this);
}

Messenger *Messenger::of(const QWidget *context)
{
    if (!context)
        return nullptr;
    const QWidget *window = hostWindow(context);
    return window->findChild<Messenger *>(QString::fromLatin1(messengerName), Qt::FindDirectChildrenOnly);
}

Messenger *Messenger::install(QWidget *window)
{
    if (Messenger *m = of(window))
        return m;
    return new Messenger(hostWindow(window));
}

// A toast is 480 wide from a window width of 700 on; at 699 it takes 669, as a snack bar would. A
// window narrower than 30 gives 0, not a negative width.
int Messenger::messageWidth(int windowWidth, bool toast)
{
    if (toast && windowWidth >= 700)
        return 480;
    return qMax(0, windowWidth - 2 * sideMargin);
}

void Messenger::showToast(const QString &message, bool error)
{
    // Also stops the old toast's timer, so the new one gets its full time.
    hideToast();
    m_toast = new Toast(message, error, m_window);
    m_toast->show();
    m_toast->raise();
    place();
    m_toastTimer->start(displayMs);
}

void Messenger::hideToast()
{
    m_toastTimer->stop();
    if (m_toast) {
        m_toast->hide();
        m_toast->deleteLater();
        // deleteLater() leaves the object alive for a while, so the pointer is cleared by hand to
        // keep placeMessages() from placing it.
        m_toast = nullptr;
    }
}

// Three messages sent at once show one after another for 4 seconds each; equal ones are not
// merged.
void Messenger::showSnackBar(const QString &message)
{
    m_queue.append(message);
    if (!m_snack)
        showNextSnackBar();
}

// Runs on the timer's timeout as well as on an early call, so both ways lead to the next message
// in the queue.
void Messenger::dismissSnackBar()
{
    m_snackTimer->stop();
    if (m_snack) {
        m_snack->hide();
        m_snack->deleteLater();
        m_snack = nullptr;
    }
    showNextSnackBar();
}

void Messenger::showNextSnackBar()
{
    if (m_snack || m_queue.isEmpty())
        return;
    m_snack = new SnackBar(m_queue.takeFirst(), {}, {}, m_window);
    m_snack->show();
    m_snack->raise();
    place();
    m_snackTimer->start(displayMs);
}

// The messenger takes the banner over and deletes it later. It must not be the one already in the
// slot, which hideBanner() has just set to be deleted.
void Messenger::showBanner(QWidget *banner)
{
    hideBanner();
    m_banner = banner;
    banner->setParent(m_window);
    // Needed even for a banner that was showing, since setParent() hides a widget.
    banner->show();
    banner->raise();
    place();
}

void Messenger::hideBanner()
{
    if (m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
}

void Messenger::setBottomBar(QWidget *bar)
{
    if (m_bottomBar == bar)
        return;
    if (m_bottomBar)
        m_bottomBar->removeEventFilter(this);
    m_bottomBar = bar;
    if (bar)
        bar->installEventFilter(this);
    place();
}

void Messenger::dialogsChanged()
{
    // The banner is left alone, so it is not raised over a dialog that has just opened.
    placeMessages();
}

void Messenger::place()
{
    placeMessages();
    if (m_banner) {
        const int w = m_window->width();
        const int h =
            m_banner->hasHeightForWidth() ? m_banner->heightForWidth(w) : m_banner->sizeHint().height();
        m_banner->setGeometry(0, 0, w, h);
        // Raised after the messages, so the banner lies on top where they overlap.
        m_banner->raise();
    }
}

void Messenger::placeMessages()
{
    const int w = m_window->width();
    int foot = m_window->height();
    // mapTo() needs the bar to be inside this window, so a bar moved to another one is ignored.
    if (m_bottomBar && m_bottomBar->isVisible() && m_bottomBar->window() == m_window)
        foot = std::min(foot, m_bottomBar->mapTo(m_window, QPoint(0, 0)).y());
    int bottom = foot - bottomMargin;
    const QList<QRect> buttons = dialogButtons(m_window);
    // Both kinds may show at once: the toast stands above the snack bar.
    for (QWidget *msg : {static_cast<QWidget *>(m_snack.data()), static_cast<QWidget *>(m_toast.data())}) {
        if (!msg)
            continue;
        const int mw = messageWidth(w, msg == m_toast);
        const int h = msg->hasHeightForWidth() ? msg->heightForWidth(mw) : msg->sizeHint().height();
        const QRect at = clearOf(QRect((w - mw) / 2, bottom - h, mw, h), buttons);
        msg->setGeometry(at);
        msg->raise();
        // Counts from where the message ended up, so a toast follows a snack bar that was moved
        // up. In a window 800 high with no bar or buttons, a snack bar 50 high starts at 740 and
        // the toast's space ends at 732.
        bottom = at.top() - messageGap;
    }
}

// Only watches: the events still reach the window and the bar. The bar's Show and Hide count
// because only a visible bar lifts the messages.
bool Messenger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    else if (watched == m_bottomBar && watched != m_window &&
             (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
              event->type() == QEvent::Hide))
        place();
    return QObject::eventFilter(watched, event);
}

} // namespace kavlo
