/*
 * Drives toasts, snack bars, the banner, confirm and form dialogs and the date and time pickers
 * through real widgets in a shown window. A test builds its own window, calls the public opener,
 * then finds the dialog on top of the window's DialogHost and clicks or types into it as a user
 * would. Openers that give a result return a task: the test closes the dialog first and reads the
 * answer with QCoro::waitFor afterwards, since waiting on a dialog that nothing closes would not
 * end. Timers are shortened and layout requests flushed by hand, so that checks neither sit out
 * the display times nor measure a stale layout.
 */
#include "support/fake_clock.h"
#include "support/kavlo_test.h"

#include "core/kavlo_scope.h"
#include "widgets/date_picker.h"
#include "widgets/dialog_host.h"
#include "widgets/dialogs.h"
#include "widgets/messenger.h"
#include "widgets/snack_bar.h"
#include "widgets/system_texts.h"
#include "widgets/time_picker.h"
#include "widgets/toast.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace kavlo;

// Lets CloseReason be a column type in closeReason_isReported, where addColumn and QFETCH pass
// values through the meta-type system.
Q_DECLARE_METATYPE(kavlo::CloseReason)

namespace {

// The caller owns the window, and the widgets parented to it go when the pointer does. Passing
// false for `messenger` leaves out the install step, which gives the case where a message has
// nowhere to appear.
std::unique_ptr<QWidget> window(int w = 1000, int h = 800, bool messenger = true)
{
    auto win = std::make_unique<QWidget>();
    win->resize(w, h);
    if (messenger)
        Messenger::install(win.get());
    // Shown before any test acts on it: isVisible() of a child is true only when its window is
    // visible too.
    win->show();
    return win;
}

// A click on the scrim, away from the dialog.
void clickScrim(QWidget *win)
{
    DialogHost *host = DialogHost::of(win);
    // The point is in the host's coordinates and works only where the dialog leaves the corner
    // free. The tests that use this keep the default 1000 px window, where form dialogs are
    // centred; below 700 px a form dialog would fill the window and take the click itself.
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(3, 3));
}

// Null when no dialog is open, which some tests check for. The answer changes as soon as another
// dialog opens, so a test that needs the lower one must keep its pointer beforehand.
HostedDialog *top(QWidget *win)
{
    return DialogHost::of(win)->topDialog();
}

// A content of a fixed height, to tell the dialog's height rule apart.
QWidget *block(int height)
{
    // Starts without a parent; the layout or dialog it is put into takes it over.
    auto *w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// A form's content: a section that opens later, then the button row at its foot.
struct GrowingForm {
    // The struct never deletes this. Each test hands it to openFormDialog, and the other widgets
    // become its children through the layouts below.
    QWidget *content = new QWidget;
    QWidget *section = nullptr;
    QPushButton *save = nullptr;
    QPushButton *cancel = nullptr;

    explicit GrowingForm(int base, int extra)
    {
        auto *v = new QVBoxLayout(content);
        // Without margins the content's height is just the blocks, the button row and the spacing
        // between them, so the heights that tests pass in stay close to the real total.
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(block(base));
        section = block(extra);
        // An explicit hide keeps the section hidden when its parent is shown, and a hidden widget
        // takes no room in the layout. A later show() makes the layout ask for more height, which
        // is the growth under test.
        section->hide();
        v->addWidget(section);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        cancel = new QPushButton(QStringLiteral("Anulo"));
        save = new QPushButton(QStringLiteral("Ruaj gjithsesi"));
        row->addWidget(cancel);
        row->addWidget(save);
        v->addLayout(row);
    }
};

// `w`'s rectangle in the coordinates of `win`.
QRect inWindow(const QWidget *w, const QWidget *win)
{
    // `win` must be an ancestor of `w`, as mapTo requires. The rectangle is not clipped: a widget
    // scrolled out of view still gives its full size at a place outside the viewport.
    return QRect(w->mapTo(win, QPoint(0, 0)), w->size());
}

} // namespace

// Toasts replace each other, snack bars queue, the banner slot holds one.
class MessengerMessages : public QObject {
    Q_OBJECT
private slots:
    void toast_replacesTheOneShowing()
    {
        auto win = window();
        showToast(win.get(), QStringLiteral("E para"));
        // A QPointer, because the second toast may cause the first to be deleted. The check
        // further down accepts either outcome, deleted or merely hidden.
        QPointer<Toast> first = Messenger::of(win.get())->currentToast();
        QVERIFY(first);
        showToast(win.get(), QStringLiteral("E dyta"), true);
        Messenger *m = Messenger::of(win.get());
        QVERIFY(!first || first->isHidden());
        QCOMPARE(m->currentToast()->message(), QStringLiteral("E dyta"));
        QVERIFY(m->currentToast()->isError());
        // Counts visible toasts rather than all of them, since a replaced one may still be a child
        // of the window while it waits to be deleted.
        int visible = 0;
        for (Toast *t : win->findChildren<Toast *>())
            visible += t->isVisible() ? 1 : 0;
        QCOMPARE(visible, 1);
        // The second one gets its own full time.
        QVERIFY(m->toastTimer()->isActive());
        QCOMPARE(m->toastTimer()->interval(), 4000);
    }

    void toast_closesWhenItsTimeIsUp()
    {
        auto win = window();
        showToast(win.get(), QStringLiteral("U ruajt."));
        Messenger *m = Messenger::of(win.get());
        // Read before the next line, because start(1) overwrites the timer's interval.
        QCOMPARE(m->toastTimer()->interval(), Messenger::displayMs);
        // Restarts the running timer with 1 ms, so the toast goes through its normal timeout path
        // without the test waiting out the full display time.
        m->toastTimer()->start(1);
        QTRY_VERIFY_WITH_TIMEOUT(!m->currentToast(), 5000);
    }

    void toast_iconFollowsKind_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("success") << false << "check_circle_outline" << QRgb(0xFF6FD38A);
        QTest::newRow("error") << true << "error_outline" << QRgb(0xFFFF9A9A);
    }
    void toast_iconFollowsKind()
    {
        QFETCH(bool, error);
        QFETCH(QString, icon);
        QFETCH(QRgb, color);
        // Needs no window or messenger: the icon and its colour follow from the error flag given
        // to the constructor.
        Toast t(QStringLiteral("x"), error);
        QCOMPARE(t.iconName(), icon);
        // rgba() includes the alpha byte, so the expected values start with FF for an opaque
        // colour.
        QCOMPARE(t.iconColor().rgba(), color);
    }

    void toast_widthFollowsWindow_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("toastWidth");
        // The two sides of the 700 px limit. At 699 the toast leaves 699 - 669 = 30 px, 15 on each
        // side as it is centred; one pixel more and it takes the fixed 480.
        QTest::newRow("699: the snack bar's width") << 699 << 669;
        QTest::newRow("700: 480") << 700 << 480;
        QTest::newRow("1400: 480") << 1400 << 480;
    }
    void toast_widthFollowsWindow()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, toastWidth);
        auto win = window(windowWidth, 600);
        showToast(win.get(), QStringLiteral("Një mesazh i gjatë që mbështillet në më shumë se një rresht"));
        Toast *t = Messenger::of(win.get())->currentToast();
        QCOMPARE(t->width(), toastWidth);
        // Both halves are integer divisions, so an odd width may put the centres one pixel apart.
        QVERIFY(qAbs(t->x() + t->width() / 2 - windowWidth / 2) <= 1);
        // QRect::bottom() is y + height - 1, so the last row of a toast inside a 600 px window is
        // at most 599.
        QVERIFY(t->geometry().bottom() < 600);
    }

    // A toast over a dialog stands clear of the dialog's buttons; a dialog that opens after a
    // toast does not cover it.
    void toast_overADialogCoversNoButton_data()
    {
        QTest::addColumn<QSize>("windowSize");
        // One size for each dialog layout: 1280 gives a centred dialog, 600 one that fills the
        // window.
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("600x900") << QSize(600, 900);
    }
    void toast_overADialogCoversNoButton()
    {
        QFETCH(QSize, windowSize);
        auto win = window(windowSize.width(), windowSize.height());
        // The dialog fills the window's height: its buttons sit where a toast would.
        GrowingForm form(windowSize.height() - 60, 0);
        openFormDialog(win.get(), form.content, QStringLiteral("Qira e re"));
        // Runs the pending layouts now. Otherwise the scroll bar's maximum could still be the one
        // from before the content was measured, and the next step would stop short of the buttons.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *scroll = top(win.get())->findChild<QScrollArea *>();
        // Brings the button row into view at the foot of the dialog, the one place where a toast
        // could cover it.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        showToast(win.get(),
                  QStringLiteral("Makina është e zënë në këtë periudhë. Zgjidhni tjetër makinë ose datë, "
                                 "ose ruajeni gjithsesi."),
                  true);
        Toast *t = Messenger::of(win.get())->currentToast();
        QVERIFY(t->isVisible());
        QVERIFY(!inWindow(form.save, win.get()).intersects(t->geometry()));
        QVERIFY(!inWindow(form.cancel, win.get()).intersects(t->geometry()));
        QVERIFY(win->rect().contains(t->geometry()));
    }
    void toast_staysAboveADialogOpenedAfterIt()
    {
        auto win = window(1280, 800);
        showToast(win.get(), QStringLiteral("Qiraja 2025/007 u krijua."));
        Toast *t = Messenger::of(win.get())->currentToast();
        // Content higher than the window takes the dialog to its height cap, so it stretches over
        // most of the window, towards the toast's place.
        openFormDialog(win.get(), block(900), QStringLiteral("Kontrata 2025/007"));
        const QPoint middle = t->geometry().center();
        QWidget *shown = win->childAt(middle);
        // childAt returns the deepest widget at the point, which may be a label inside the toast,
        // so a descendant counts as well.
        QVERIFY(shown == t || t->isAncestorOf(shown));
    }

    void toast_withoutMessengerDoesNothing()
    {
        auto win = window(800, 600, false);
        // Passing a child checks that the lookup from deeper in the window also ends in null, and
        // that showToast accepts this.
        auto *child = new QWidget(win.get());
        showToast(child, QStringLiteral("Askush nuk e sheh"));
        QVERIFY(win->findChildren<Toast *>().isEmpty());
        QVERIFY(!Messenger::of(child));
    }

    void snackBars_waitForTheOneShowing()
    {
        auto win = window();
        Messenger *m = Messenger::of(win.get());
        m->showSnackBar(QStringLiteral("Kontrollo email-in."));
        m->showSnackBar(QStringLiteral("Ky email ka tashmë një llogari."));
        QCOMPARE(m->currentSnackBar()->messageLabel()->text(), QStringLiteral("Kontrollo email-in."));
        // The queue lists the waiting messages only; the one on show is not in it.
        QCOMPARE(m->queuedSnackBars(), QStringList{QStringLiteral("Ky email ka tashmë një llogari.")});
        // A toast does not push the snack bar away.
        showToast(win.get(), QStringLiteral("Toast"));
        QVERIFY(m->currentSnackBar());
        m->snackTimer()->start(1);
        // The null check comes first because there may be a moment between two snack bars with
        // none showing.
        QTRY_VERIFY_WITH_TIMEOUT(m->currentSnackBar() &&
                                     m->currentSnackBar()->messageLabel()->text() ==
                                         QStringLiteral("Ky email ka tashmë një llogari."),
                                 5000);
        QVERIFY(m->queuedSnackBars().isEmpty());
        // Shows that the second bar started the timer afresh: start(1) above had left the interval
        // at 1.
        QCOMPARE(m->snackTimer()->interval(), 4000);
        m->dismissSnackBar();
        // Nothing was waiting any more, so dismissing leaves the slot empty instead of bringing up
        // another bar.
        QVERIFY(!m->currentSnackBar());
    }

    void banner_slotHoldsOne()
    {
        auto win = window();
        Messenger *m = Messenger::of(win.get());
        // Neither label has a parent, so the messenger has to dispose of the one it replaces. The
        // QPointer turns null when that happens.
        QPointer<QWidget> first = new QLabel(QStringLiteral("Doli Kavlo 1.2"));
        m->showBanner(first);
        auto *second = new QLabel(QStringLiteral("Doli Kavlo 1.3"));
        m->showBanner(second);
        // Retried, since the old banner may be deleted later from the event loop rather than
        // inside showBanner.
        QTRY_VERIFY(!first);
        QCOMPARE(m->banner(), second);
        QCOMPARE(second->geometry().top(), 0);
        QCOMPARE(second->width(), win->width());
        m->hideBanner();
        QVERIFY(!m->banner());
    }
};
KAVLO_TEST(MessengerMessages)

// The yes-or-no question: true only through its confirming button.
class ConfirmDialogs : public QObject {
    Q_OBJECT
private slots:
    void result_followsHowItClosed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("result");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("Anulo") << "cancel" << false;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("scrim") << "scrim" << false;
        QTest::newRow("window closed") << "window" << false;
    }
    void result_followsHowItClosed()
    {
        QFETCH(QString, how);
        QFETCH(bool, result);
        auto win = window();
        // The coroutine runs up to its first wait as soon as it is called, so the dialog is
        // already open on the next line while `task` stands for the answer still to come.
        auto task = confirmDialog(win.get(), QStringLiteral("Fshi qiranë?"), QStringLiteral("Nuk kthehet."),
                                  true, QStringLiteral("Fshi"));
        HostedDialog *d = top(win.get());
        QVERIFY(d);
        auto *cancel = d->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        auto *confirm = d->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        QCOMPARE(cancel->text(), QStringLiteral("Anulo"));
        QCOMPARE(confirm->text(), QStringLiteral("Fshi"));
        // Anulo comes first.
        QVERIFY(cancel->geometry().x() < confirm->geometry().x());
        if (how == "confirm")
            QTest::mouseClick(confirm, Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == "esc")
            QTest::keyClick(d, Qt::Key_Escape);
        else if (how == "scrim")
            clickScrim(win.get());
        else
            win->close();
        // Spins the event loop until the task is done. After close() the window object still
        // exists, merely hidden, so the answer false there comes from the closing and not from
        // destruction.
        QCOMPARE(QCoro::waitFor(task), result);
    }
};
KAVLO_TEST(ConfirmDialogs)

// Form dialogs: the layout by window width, the height cap, the store and the close reasons.
class FormDialogs : public QObject {
    Q_OBJECT
private slots:
    void layout_followsWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fullWindow");
        // The first two rows sit on either side of the limit: 699 still fills the window, 700 is
        // already centred.
        QTest::newRow("699: full window") << 699 << true;
        QTest::newRow("700: centred") << 700 << false;
        QTest::newRow("1280: centred") << 1280 << false;
    }
    void layout_followsWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, fullWindow);
        auto win = window(width, 800);
        HostedDialog *d = openFormDialog(win.get(), block(200), QStringLiteral("Qira e re"));
        QCOMPARE(d->placement() == HostedDialog::Placement::fullWindow, fullWindow);
        // The two kinds of top bar exclude each other: the app bar belongs to the full-window
        // layout, the header to the centred one. The close button must exist in both under the
        // same object name.
        QCOMPARE(d->findChild<QWidget *>(QStringLiteral("dialogAppBar")) != nullptr, fullWindow);
        QCOMPARE(d->findChild<QWidget *>(QStringLiteral("dialogHeader")) != nullptr, !fullWindow);
        auto *close = d->findChild<QToolButton *>(QStringLiteral("dialogCloseButton"));
        QVERIFY(close);
        QCOMPARE(close->toolTip(), systemTexts().close);
        if (fullWindow) {
            QCOMPARE(d->geometry(), win->rect());
        } else {
            QCOMPARE(close->size(), QSize(40, 40));
            // The limit when the caller gives no width. It matters at 1280, where the window alone
            // would allow far more.
            QVERIFY(d->width() <= 760);
            QCOMPARE(d->geometry().center().x(), win->rect().center().x());
        }
    }

    void height_isCappedAt92PerCent_data()
    {
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<bool>("capped");
        QTest::newRow("short content: as high as it needs") << 120 << false;
        QTest::newRow("tall content: 92 % of the window") << 3000 << true;
    }
    void height_isCappedAt92PerCent()
    {
        QFETCH(int, contentHeight);
        QFETCH(bool, capped);
        auto win = window(1000, 800);
        HostedDialog *d = openFormDialog(win.get(), block(contentHeight), QStringLiteral("Detaje"), 600);
        QCOMPARE(d->width(), 600);
        if (capped)
            QCOMPARE(d->height(), 736);
        else
            QVERIFY(d->height() < 400 && d->height() >= contentHeight);
    }

    // A dialog follows its content as it grows (a section opens, an error line shows): the
    // buttons stay inside the dialog and the window; past the window, the content scrolls.
    void height_followsTheContent_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("extra");
        // With a base of 150, an extra of 200 makes 350 px of blocks and fits in 800; an extra of
        // 1500 makes 1650 and must scroll. The last row has a dialog that already fills its window
        // and cannot grow.
        QTest::newRow("1280x800, grows within the window") << QSize(1280, 800) << 200;
        QTest::newRow("1280x800, grows past the window") << QSize(1280, 800) << 1500;
        QTest::newRow("600x900, full window") << QSize(600, 900) << 200;
    }
    void height_followsTheContent()
    {
        QFETCH(QSize, windowSize);
        QFETCH(int, extra);
        auto win = window(windowSize.width(), windowSize.height());
        GrowingForm form(150, extra);
        HostedDialog *d = openFormDialog(win.get(), form.content, QStringLiteral("Shpenzim i ri"), 640);
        // Settles the first layout so that `before` is the dialog's real height with the section
        // closed. An unsettled value could make later growth appear where there was none, or hide
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int before = d->height();
        form.section->show();
        // show() only posts a layout request, so the new geometry arrives through the event loop;
        // the retry gives it time to run.
        QTRY_VERIFY(inWindow(d, win.get()).contains(inWindow(form.section, win.get()).topLeft()));
        auto *scroll = d->findChild<QScrollArea *>();
        QTRY_VERIFY(d->height() > before || d->placement() == HostedDialog::Placement::fullWindow);
        QVERIFY(win->rect().contains(d->geometry()));
        // The button row is there to press: in view, or once the content is scrolled to its end.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QRect save = inWindow(form.save, win.get());
        // Tested against the viewport, not the dialog: a button may lie within the dialog's
        // rectangle and still be cut off by the scroll area. The message prints the position,
        // which a bare failure would not show.
        QVERIFY2(inWindow(scroll->viewport(), win.get()).contains(save),
                 qPrintable(QStringLiteral("save at %1,%2 %3x%4")
                                .arg(save.x())
                                .arg(save.y())
                                .arg(save.width())
                                .arg(save.height())));
        // A maximum of 0 means there is nothing to scroll. This holds only for the row that fits,
        // 200 in an 800 px window; the 1500 row needs the scroll bar, and the full-window row is
        // left out.
        if (d->placement() == HostedDialog::Placement::centered && extra < windowSize.height())
            QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    }

    // An alert's content that shows an error line gets the room for it: the fields keep their height.
    void alert_growsForAnErrorLine()
    {
        auto win = window(1280, 800);
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *field = block(52);
        v->addWidget(field);
        auto *error = new QLabel(QStringLiteral("Fjalëkalimi është i gabuar."));
        // Hidden before the dialog opens, so the first height is measured without room for the
        // line.
        error->hide();
        v->addWidget(error);
        auto task = alertDialog(
            win.get(), QStringLiteral("Ndrysho fjalëkalimin"), content,
            {{QStringLiteral("Anulo"), false}, {QStringLiteral("Ruaj"), true, AlertButton::Look::filled}});
        HostedDialog *d = top(win.get());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int before = d->height();
        error->show();
        QTRY_VERIFY(d->height() > before);
        QCOMPARE(field->height(), 52);
        for (QPushButton *b : d->findChildren<QPushButton *>())
            QVERIFY(inWindow(d, win.get()).contains(inWindow(b, win.get())));
        // No button is pressed in this test, so the dialog is closed here to let the task finish;
        // the wait below would otherwise hang. Without a chosen button the answer is nullopt.
        d->forceClose(CloseReason::cancelled);
        QCOMPARE(QCoro::waitFor(task), std::nullopt);
    }

    void content_reachesOpenersStore()
    {
        auto win = window();
        auto *page = new QWidget(win.get());
        QObject store;
        // The scope sits on `page`, while the content is shown in a dialog and is never put under
        // `page`. The store can therefore reach the content only by way of the opener.
        new KavloScope(&store, page);
        auto *opener = new QWidget(page);
        auto *content = block(50);
        openFormDialog(opener, content, QStringLiteral("Me dyqan"));
        QCOMPARE(KavloScope::storeOf(content), &store);

        // A child of the window and not of `page`, so there is no scope above it and its dialog
        // must not pick up the store of the first one.
        auto *lonely = new QWidget(win.get());
        auto *other = block(50);
        openFormDialog(lonely, other, QStringLiteral("Pa dyqan"));
        QCOMPARE(KavloScope::storeOf(other), nullptr);
    }

    void closeReason_isReported_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<CloseReason>("reason");
        QTest::addColumn<bool>("hasValue");
        QTest::newRow("saved with a value") << "save" << CloseReason::saved << true;
        QTest::newRow("close button") << "button" << CloseReason::closeButton << false;
        QTest::newRow("scrim") << "scrim" << CloseReason::scrim << false;
        QTest::newRow("Esc") << "esc" << CloseReason::cancelled << false;
        QTest::newRow("window closed") << "window" << CloseReason::windowClosed << false;
        // Deleting the window reports the same reason as closing it, so a waiting caller gets an
        // answer in both cases.
        QTest::newRow("window deleted") << "delete" << CloseReason::windowClosed << false;
    }
    void closeReason_isReported()
    {
        QFETCH(QString, how);
        QFETCH(CloseReason, reason);
        QFETCH(bool, hasValue);
        auto win = window();
        auto *content = block(100);
        HostedDialog *d = openFormDialog(win.get(), content, QStringLiteral("Formë"));
        // Taken while the dialog is still open. In the "delete" case `d` is destroyed before the
        // outcome is read, so nothing after that point may use `d`.
        auto outcome = d->closed();
        // A second dialog on top, to show that closing it leaves the first one open and its
        // outcome untouched. It has to be gone before the clicks and keys below, since a click on
        // the scrim goes to the top dialog.
        auto value = showFormDialog<int>(win.get(), block(10), QStringLiteral("Tjetër"));
        // Close the second (top) one through its value path only when saving.
        HostedDialog *second = top(win.get());
        if (how == "save") {
            second->requestClose(CloseReason::cancelled);
            QCOMPARE(QCoro::waitFor(value), std::nullopt);
            // Finds the dialog from a widget inside it, the way a form's own save button can close
            // it without holding a pointer. The value 42 travels in the outcome together with the
            // reason `saved`.
            QVERIFY(HostedDialog::closeDialog(content, 42));
        } else {
            second->requestClose(CloseReason::cancelled);
            QCoro::waitFor(value);
            if (how == "button")
                QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("dialogCloseButton")),
                                  Qt::LeftButton);
            else if (how == "scrim")
                clickScrim(win.get());
            else if (how == "esc")
                QTest::keyClick(d, Qt::Key_Escape);
            else if (how == "window")
                win->close();
            else
                win.reset();
        }
        const DialogOutcome o = QCoro::waitFor(outcome);
        QCOMPARE(o.reason, reason);
        // Only `saved` carries a value here; the other reasons must leave it invalid, so that a
        // caller can tell "no answer" from a real one.
        QCOMPARE(o.value.isValid(), hasValue);
        if (hasValue)
            QCOMPARE(o.value.toInt(), 42);
    }

    void showFormDialog_givesTheSavedValue()
    {
        auto win = window();
        auto *content = block(80);
        auto task = showFormDialog<QString>(win.get(), content, QStringLiteral("Klienti"));
        // Closing before the wait is fine: the task keeps the value until waitFor reads it. The
        // type passed here matches the QString asked for in showFormDialog.
        QVERIFY(HostedDialog::closeDialog(content, QStringLiteral("ruajtur")));
        QCOMPARE(QCoro::waitFor(task), std::optional<QString>(QStringLiteral("ruajtur")));
    }

    // A dialog above another: the scrim lies between them, so the lower one is dimmed and
    // a click on it closes the upper one instead of reaching it.
    void a_dialog_above_another_covers_it_with_the_scrim()
    {
        auto win = window();
        auto *content = block(500);
        auto *button = new QPushButton(QStringLiteral("Ruaj"), content);
        // The content has no layout, so the button is placed by hand. The top left corner keeps it
        // clear of the smaller dialog that opens over the middle.
        button->setGeometry(0, 0, 120, 40);
        QSignalSpy pressed(button, &QPushButton::clicked);
        HostedDialog *lower = openFormDialog(win.get(), content, QStringLiteral("Formë"));
        auto asking = confirmDialog(win.get(), QStringLiteral("Vazhdo?"), QString(), false, QStringLiteral("Po"));
        HostedDialog *upper = top(win.get());
        QVERIFY(upper != lower);

        const QPoint onButton = button->mapTo(win.get(), button->rect().center());
        // A precondition of the test: if the upper dialog itself lay over the button, the click
        // would land on that dialog and say nothing about the scrim.
        QVERIFY(!upper->geometry().contains(upper->parentWidget()->mapFrom(win.get(), onButton)));
        // QTest sends a click straight to the widget it is given, whatever lies on top. Asking
        // childAt first finds the widget that a real press would reach.
        QWidget *hit = win->childAt(onButton);
        QVERIFY(hit && hit != lower && !lower->isAncestorOf(hit));
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(win.get(), onButton));
        QCOMPARE(QCoro::waitFor(asking), false);
        QCOMPARE(pressed.count(), 0);
        QVERIFY(!lower->isFinished());

        // Retried, because the scrim may take a moment to leave. After that the same point must
        // lead to the button again, which shows that the lower dialog is usable once more.
        QTRY_COMPARE(win->childAt(onButton), static_cast<QWidget *>(button));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
    }

    void canClose_keepsTheDialogOpen()
    {
        auto win = window();
        HostedDialog *d = openFormDialog(win.get(), block(80), QStringLiteral("Ngarkim"));
        int asked = 0;
        // Called with the reason of each attempt to close; returning false keeps the dialog open.
        // Here a click on the scrim is refused and other reasons pass.
        d->setCanClose([&asked](CloseReason r) {
            ++asked;
            return r != CloseReason::scrim;
        });
        auto outcome = d->closed();
        clickScrim(win.get());
        QVERIFY(!d->isFinished());
        QCOMPARE(top(win.get()), d);
        QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("dialogCloseButton")), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(outcome).reason, CloseReason::closeButton);
        // One call for the refused scrim click and one for the close button, so a single attempt
        // does not ask twice.
        QCOMPARE(asked, 2);
    }

    // A press on a part of the content that no widget takes, scrolled below the dialog's
    // edge, is not a press on the scrim.
    void press_inside_the_content_never_closes_the_dialog()
    {
        auto win = window(1000, 400);
        GrowingForm form(1200, 10);
        HostedDialog *d = openFormDialog(win.get(), form.content, QStringLiteral("Makina"), 600);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The first child widget is the 1200 px base block, as it was added to the layout first. A
        // plain QWidget does not accept mouse presses, so they pass on to its parents.
        QWidget *below = form.content->findChildren<QWidget *>().first();
        const QPoint at(10, below->height() - 10);
        // The window is 400 high and the point is at 1200 - 10 = 1190 in the block, so it lies
        // below the dialog's edge. A host that judged a passed-on press by its position alone
        // would take it for one on the scrim.
        QVERIFY(!d->geometry().contains(below->mapTo(DialogHost::of(win.get()), at)));
        QTest::mouseClick(below, Qt::LeftButton, {}, at);
        QVERIFY(!d->isFinished());
        QCOMPARE(top(win.get()), d);
    }

    void nonDismissible_ignoresScrimAndEsc()
    {
        auto win = window();
        HostedDialog *d = openFormDialog(win.get(), block(80), QStringLiteral("Ruhet"));
        d->setDismissible(false);
        // Both ways out are tried one after the other on the same dialog; a close by either would
        // show in isFinished().
        clickScrim(win.get());
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(!d->isFinished());
    }
};
KAVLO_TEST(FormDialogs)

// The date and date-time pickers: where they open, their ranges and cancellation.
class Pickers : public QObject {
    Q_OBJECT
private slots:
    void pickDate_opensOnYearsOrDays_data()
    {
        QTest::addColumn<bool>("yearFirst");
        QTest::newRow("year grid") << true;
        QTest::newRow("month's days") << false;
    }
    void pickDate_opensOnYearsOrDays()
    {
        QFETCH(bool, yearFirst);
        auto win = window();
        auto task = pickDate(win.get(), QDateTime(QDate(1990, 5, 17), QTime(14, 30)), yearFirst);
        auto *picker = top(win.get())->findChild<DatePicker *>();
        QVERIFY(picker);
        QCOMPARE(picker->isYearGridShown(), yearFirst);
        QCOMPARE(picker->selectedDate(), QDate(1990, 5, 17));
        QCOMPARE(picker->minimumDate(), QDate(1900, 1, 1));
        // The last day that can be chosen is 1 January 2100, yet the year grid ends at 2099.
        QCOMPARE(picker->maximumDate(), QDate(2100, 1, 1));
        QCOMPARE(picker->years().first(), 1900);
        QCOMPARE(picker->years().last(), 2099);
        // Albanian names, and the shared button texts.
        QCOMPARE(picker->calendar()->locale().monthName(6), QStringLiteral("qershor"));
        QCOMPARE(picker->cancelButton()->text(), QStringLiteral("Anulo"));
        QCOMPARE(picker->okButton()->text(), systemTexts().ok);
        // Ends the task, so that the wait below returns; cancelling gives nullopt, not the initial
        // date.
        picker->cancelButton()->click();
        QCOMPARE(QCoro::waitFor(task), std::nullopt);
    }

    void pickDate_yearThenDayGivesLocalMidnight()
    {
        auto win = window();
        auto task = pickDate(win.get(), QDateTime(QDate(2000, 2, 29), QTime(9, 0)), true);
        auto *picker = top(win.get())->findChild<DatePicker *>();
        // 29 February in a year without one falls back to the 28th.
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("year1985")), Qt::LeftButton);
        QVERIFY(!picker->isYearGridShown());
        QCOMPARE(picker->selectedDate(), QDate(1985, 2, 28));
        picker->okButton()->click();
        // The 09:00 of the initial value is dropped: the result is the day alone, at 00:00 local
        // time.
        QCOMPARE(QCoro::waitFor(task), std::optional<QDateTime>(QDateTime(QDate(1985, 2, 28), QTime(0, 0))));
    }

    void pickDate_withoutInitialDateOpensOnToday()
    {
        auto win = window();
        // Declared before the task, and so destroyed after it, because pickDate gets a pointer to
        // it. Half an hour before midnight, a shift to a time zone further east would already show
        // the 30th.
        const test::FakeClock clock(QDateTime(QDate(2026, 3, 29), QTime(23, 30)));
        auto task = pickDate(win.get(), std::nullopt, false, &clock);
        auto *picker = top(win.get())->findChild<DatePicker *>();
        QCOMPARE(picker->selectedDate(), QDate(2026, 3, 29));
        QTest::keyClick(top(win.get()), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), std::nullopt);
    }

    void pickDateTime_timeStep_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QDateTime>("expected");
        const QDate day(2026, 7, 3);
        QTest::newRow("time chosen") << "ok" << QDateTime(day, QTime(18, 5));
        QTest::newRow("time cancelled keeps 09:45") << "cancel" << QDateTime(day, QTime(9, 45));
        QTest::newRow("time dismissed by the scrim") << "scrim" << QDateTime(day, QTime(9, 45));
    }
    void pickDateTime_timeStep()
    {
        QFETCH(QString, how);
        QFETCH(QDateTime, expected);
        auto win = window();
        // The 31 seconds are there to be dropped: the time step works in hours and minutes, and
        // the results below end in :00.
        auto task = pickDateTime(win.get(), QDateTime(QDate(2026, 6, 20), QTime(9, 45, 31)));
        auto *picker = top(win.get())->findChild<DatePicker *>();
        // A later start than pickDate, which goes back to 1900; the upper end is the same.
        QCOMPARE(picker->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(picker->maximumDate(), QDate(2100, 1, 1));
        picker->setSelectedDate(QDate(2026, 7, 3));
        picker->okButton()->click();
        // The time step opens only after the date dialog's result has come through the event loop.
        // In between there may be no dialog at all, hence the null check.
        QTRY_VERIFY(top(win.get()) && top(win.get())->findChild<TimePicker *>());
        auto *clock = top(win.get())->findChild<TimePicker *>();
        QCOMPARE(clock->selectedTime(), QTime(9, 45));
        // Set in all three rows, before the way out is chosen. Cancel and scrim must then throw
        // away 18:05 and keep 09:45, while the newly chosen day stays.
        clock->hourBox()->setValue(18);
        clock->minuteBox()->setValue(5);
        if (how == "ok")
            clock->okButton()->click();
        else if (how == "cancel")
            clock->cancelButton()->click();
        else
            clickScrim(win.get());
        const std::optional<QDateTime> got = QCoro::waitFor(task);
        QCOMPARE(got, std::optional<QDateTime>(expected));
        QCOMPARE(got->time().second(), 0);
    }

    void pickDateTime_dateCancelledGivesNone()
    {
        auto win = window();
        auto task = pickDateTime(win.get(), QDateTime(QDate(2026, 6, 20), QTime(9, 45)));
        top(win.get())->findChild<DatePicker *>()->cancelButton()->click();
        QCOMPARE(QCoro::waitFor(task), std::nullopt);
        // Cancelling the date ends the whole question: no time step follows.
        QVERIFY(!top(win.get()));
    }

    void pickDateTime_openerGoneGivesNone()
    {
        auto win = window();
        auto *opener = new QWidget(win.get());
        auto task = pickDateTime(opener, QDateTime(QDate(2026, 6, 20), QTime(9, 45)));
        auto *picker = top(win.get())->findChild<DatePicker *>();
        // The picker belongs to a dialog in the window, not to the opener, so it is still there to
        // be clicked. With the opener gone, OK must neither open the time step nor give a date.
        delete opener;
        picker->okButton()->click();
        QCOMPARE(QCoro::waitFor(task), std::nullopt);
        QVERIFY(!top(win.get()));
    }
};
KAVLO_TEST(Pickers)

#include "dialogs_test.moc"
