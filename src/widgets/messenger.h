#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "widgets/snack_bar.h"
#include "widgets/toast.h"

class QTimer;
class QWidget;

namespace kavlo {

// The messages of one top-level window: toasts (a new one hides the one showing), plain
// snack bars (each waits for the one before it) and one banner slot at the top.
class Messenger : public QObject {
    Q_OBJECT
public:
    // How long a toast or a snack bar stays.
    static constexpr int displayMs = 4000;

    // The messenger of the window `context` belongs to, or null when the window has none.
    static Messenger *of(const QWidget *context);
    // Gives `window` its messenger (once; later calls return the same one).
    static Messenger *install(QWidget *window);

    void showToast(const QString &message, bool error = false);
    void showSnackBar(const QString &message);
    // Puts `banner` in the slot, replacing (and deleting) the one there.
    void showBanner(QWidget *banner);
    void hideBanner();

    Toast *currentToast() const { return m_toast; }
    SnackBar *currentSnackBar() const { return m_snack; }
    QStringList queuedSnackBars() const { return m_queue; }
    QWidget *banner() const { return m_banner; }
    // The timers that end the current toast and snack bar.
    QTimer *toastTimer() const { return m_toastTimer; }
    QTimer *snackTimer() const { return m_snackTimer; }
    // Hides the current snack bar early; the next in the queue follows.
    void dismissSnackBar();

    // A bar along the window's foot (the narrow layout's navigation bar): messages stand
    // above it while it shows. Null for none.
    void setBottomBar(QWidget *bar);

    // The window's dialogs opened, closed or moved: messages stay above them and clear of
    // the top dialog's buttons.
    void dialogsChanged();

    // The width a message takes in a window of width `windowWidth`.
    static int messageWidth(int windowWidth, bool toast);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Messenger(QWidget *window);
    void hideToast();
    void showNextSnackBar();
    void place();
    void placeMessages();

    QWidget *m_window;
    QPointer<Toast> m_toast;
    QPointer<SnackBar> m_snack;
    QPointer<QWidget> m_banner;
    QPointer<QWidget> m_bottomBar;
    QStringList m_queue;
    QTimer *m_toastTimer;
    QTimer *m_snackTimer;
};

} // namespace kavlo
