/*
 * Builds the app's toasts, questions, date and time pickers and form dialogs, and hands each
 * dialog to the DialogHost of the window its context belongs to. Buttons and pickers end by
 * calling requestClose with a reason and, for a save, a value. The coroutine that opened the
 * dialog waits on closed() and turns that outcome into its own result, so the event loop keeps
 * running meanwhile. The small dialogs share one card wrapper; forms get a frame that scrolls and
 * reports its height to the host. A context must be alive when a dialog is opened, because its
 * window is looked up at that moment.
 */
#include "widgets/dialogs.h"

#include "core/kavlo_scope.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/date_picker.h"
#include "widgets/dialog_host.h"
#include "widgets/host_window.h"
#include "widgets/messenger.h"
#include "widgets/system_texts.h"
#include "widgets/time_picker.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavlo {

void showToast(const QWidget *context, const QString &message, bool error)
{
    if (Messenger *m = Messenger::of(context))
        m->showToast(message, error);
}

namespace {

// A dialog whose height follows its content: a header, then the content in a scroll area
// that takes what is left under the height cap.
class FormDialogFrame : public HostedDialog {
public:
    // The choice between page and card is made once, here: it sets the placement, the surface, the
    // bar or header and the margins together. Nothing in this class changes it later, so a form
    // opened as a page stays one when the window is widened.
    FormDialogFrame(QWidget *content, const QString &title, bool fullWindow, int maxWidth)
        : m_content(content)
    {
        setObjectName(QStringLiteral("formDialog"));
        setMaxWidth(maxWidth);
        setPlacement(fullWindow ? Placement::fullWindow : Placement::centered);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *frame = new QFrame;
        frame->setProperty(roleProperty, fullWindow ? "page" : "dialog");
        frame->setObjectName(QStringLiteral("dialogSurface"));
        // The rule names this one frame. A bare QFrame rule would also reach the frames and labels
        // inside the content, since a QLabel is a QFrame too.
        if (fullWindow)
            frame->setStyleSheet(QStringLiteral("QFrame#dialogSurface { background: #F2F5FC; }"));
        v->addWidget(frame);
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);

        const SystemTexts &t = systemTexts();
        m_scroll = new QScrollArea;
        m_scroll->setObjectName(QStringLiteral("dialogScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        // The body follows the width of the viewport, so wrapped text and fields adapt to the
        // dialog. The horizontal bar is off, so a content whose minimum width exceeds the viewport
        // is cut off at the side.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#dialogBody"
                                               " { background: transparent; }"));
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("dialogBody"));
        auto *bl = new QVBoxLayout(body);
        bl->addWidget(content);
        // The body gets its layout and content before this call, and the scroll area takes
        // ownership of it. The content is therefore deleted with the dialog.
        m_scroll->setWidget(body);
        // The scroll area ends the chain of size changes: the content's reach the dialog from here.
        body->installEventFilter(this);

        if (fullWindow) {
            auto *bar = new QFrame;
            bar->setObjectName(QStringLiteral("dialogAppBar"));
            bar->setProperty(roleProperty, "appBar");
            bar->setFixedHeight(56);
            auto *h = new QHBoxLayout(bar);
            h->setContentsMargins(4, 0, 16, 0);
            h->setSpacing(8);
            auto *close = new QToolButton;
            close->setObjectName(QStringLiteral("dialogCloseButton"));
            close->setToolTip(t.close);
            close->setIcon(kavloIcon(QStringLiteral("close"), QColor(KavloColors::ink), 24));
            close->setIconSize(QSize(24, 24));
            close->setAutoRaise(true);
            close->setFixedSize(48, 48);
            close->setCursor(Qt::PointingHandCursor);
            // The button asks for a close under its own reason instead of closing outright, so a
            // close hook can tell it from a save.
            connect(close, &QToolButton::clicked, this, [this] { requestClose(CloseReason::closeButton); });
            h->addWidget(close);
            auto *label = new QLabel(title);
            label->setProperty(roleProperty, "appBarTitle");
            h->addWidget(label, 1);
            inner->addWidget(bar);
            bl->setContentsMargins(16, 16, 16, 16);
        } else {
            auto *header = new QWidget;
            header->setObjectName(QStringLiteral("dialogHeader"));
            auto *h = new QHBoxLayout(header);
            h->setContentsMargins(24, 18, 18, 14);
            h->setSpacing(12);
            auto *label = new QLabel(title);
            label->setWordWrap(true);
            TextStyle ts = textStyle(TextRole::TitleLarge);
            label->setFont(ts.font());
            label->setStyleSheet(QStringLiteral("color: %1;").arg(ts.color.name()));
            h->addWidget(label, 1);
            auto *close = new QToolButton;
            close->setObjectName(QStringLiteral("dialogCloseButton"));
            close->setToolTip(t.close);
            close->setIcon(kavloIcon(QStringLiteral("close"), QColor(KavloColors::muted), 20));
            close->setIconSize(QSize(20, 20));
            close->setFixedSize(40, 40);
            close->setCursor(Qt::PointingHandCursor);
            close->setStyleSheet(QStringLiteral("QToolButton { background: #F6F8FD; border: none;"
                                                " border-radius: 12px; }"
                                                "QToolButton:hover { background: #E9EDF7; }"));
            connect(close, &QToolButton::clicked, this, [this] { requestClose(CloseReason::closeButton); });
            h->addWidget(close, 0, Qt::AlignTop);
            inner->addWidget(header);
            auto *divider = new QFrame;
            divider->setProperty(roleProperty, "divider");
            // This one pixel is the 1 that heightForWidth adds to the header; change both
            // together.
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: #E3E8F4;"));
            inner->addWidget(divider);
            bl->setContentsMargins(24, 18, 24, 18);
            // Set for a card only. On a page it stays null and heightForWidth counts no header.
            m_header = header;
        }
        inner->addWidget(m_scroll, 1);

        // A form that grows while its end is in view (an error line shown as a field loses
        // the focus to the button below) keeps its end in view: the button stays where the
        // pointer is instead of sliding out of the dialog.
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // The flag is refreshed when the value moves, not when the range does, so it still
        // describes the old range as the range changes. With a maximum of 120 and a value of 120
        // it is true; if the content grows and the maximum becomes 160, the second handler moves
        // the value to 160. A content that fits has a maximum of 0, which does not count as being
        // at the end, so a form that starts to overflow stays at its top.
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int value) { m_atEnd = bar->maximum() > 0 && value >= bar->maximum(); });
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
            if (m_atEnd)
                bar->setValue(max);
        });
    }

    // The host gives a page the whole window and never asks for its height. For a card it calls
    // heightForWidth with the width it has settled on.
    bool hasHeightForWidth() const override { return placement() == Placement::centered; }
    // Adds up the parts by hand, because a scroll area's own size hint is capped and does not
    // follow a tall content. For a card 760 wide the margins of 24 leave the content 712; with a
    // header of 72 and a content of 300 the result is 72 + 1 + 300 + 18 + 18 = 409. The host then
    // applies its cap, and the scroll area takes up the difference.
    int heightForWidth(int w) const override
    {
        const QMargins m = m_scroll->widget()->layout()->contentsMargins();
        const int cw = w - m.left() - m.right();
        // A wrapping content is measured at the width it will really get. For others the hint is
        // raised to the minimum height, which also replaces the hint of -1 that a plain widget
        // without a layout gives.
        const int content = m_content->hasHeightForWidth()
                                ? m_content->heightForWidth(cw)
                                : qMax(m_content->sizeHint().height(), m_content->minimumHeight());
        const int header = m_header ? m_header->sizeHint().height() + 1 : 0;
        return header + content + m.top() + m.bottom();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // updateGeometry posts a layout request to the host, which has no layout of its own; its
        // event filter answers with relayout and so reads heightForWidth again.
        if (event->type() == QEvent::LayoutRequest && watched == m_scroll->widget())
            updateGeometry();
        return HostedDialog::eventFilter(watched, event);
    }
    // Asks for at least the maximum width, so a form takes the full width allowed and not just
    // what its fields need. The host cuts that down: with a maximum of 760 in a window 780 wide,
    // 780 - 80 leaves 700. The height here is only the one for the maximum width; the host works
    // it out again for the width it chose.
    QSize sizeHint() const override
    {
        const QMargins m = m_scroll->widget()->layout()->contentsMargins();
        const int w = m_content->sizeHint().width() + m.left() + m.right();
        return QSize(qMax(w, maxWidth()), heightForWidth(maxWidth()));
    }

private:
    QWidget *m_content;
    QScrollArea *m_scroll;
    QWidget *m_header = nullptr;
    bool m_atEnd = false;
};

// A dialog at its own size: a centred card around `body`.
HostedDialog *cardDialog(QWidget *body, int maxWidth, const char *name)
{
    // Made without a parent, so nothing owns it until DialogHost::open takes it. Each caller here
    // opens the dialog it gets before its first wait.
    auto *d = new HostedDialog;
    d->setObjectName(QString::fromLatin1(name));
    d->setMaxWidth(maxWidth);
    auto *v = new QVBoxLayout(d);
    v->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame;
    frame->setProperty(roleProperty, "dialog");
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(body);
    v->addWidget(frame);
    return d;
}

} // namespace

// The strings come by value because they live in the coroutine's frame across the wait. The
// context is a bare pointer and is used only before the wait, so it may go while the question is
// open.
QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString message, bool destructive,
                                QString confirmLabel)
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(24, 24, 24, 20);
    v->setSpacing(16);
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("confirmTitle"));
    t->setProperty(roleProperty, "dialogTitle");
    t->setWordWrap(true);
    v->addWidget(t);
    auto *m = new QLabel(message);
    m->setObjectName(QStringLiteral("confirmMessage"));
    m->setProperty(roleProperty, "dialogContent");
    m->setWordWrap(true);
    v->addWidget(m);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *cancel = new QPushButton(systemTexts().cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty(roleProperty, "text");
    row->addWidget(cancel);
    auto *confirm = new QPushButton(confirmLabel);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    if (destructive) {
        confirm->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; }"
                                              "QPushButton:hover { background: #B71F1F; }"));
    }
    row->addWidget(confirm);
    v->addLayout(row);

    HostedDialog *dialog = cardDialog(body, 560, "confirmDialog");
    // The dialog is the receiver of both connections, so they end with it and the captured pointer
    // is not used after that.
    QObject::connect(cancel, &QPushButton::clicked, dialog,
                     [dialog] { dialog->requestClose(CloseReason::cancelled); });
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog] { dialog->requestClose(CloseReason::saved, true); });
    DialogHost::of(context)->open(dialog);
    auto closing = dialog->closed();
    // The outcome is kept as a value of its own, and the dialog is not touched after the wait,
    // when it may already be on its way out.
    const DialogOutcome outcome = co_await closing;
    // Both parts count: a close by the scrim or by Cancel is not a save, and a save without a
    // value converts to false.
    co_return outcome.isSaved() && outcome.value.toBool();
}

// A pressed button gives its value even when that value is false or empty; a dismissal gives none.
// Callers can thus tell a "no" from a dialog that was closed unanswered.
QCoro::Task<std::optional<QVariant>> alertDialog(QWidget *context, QString title, QWidget *content,
                                                 QList<AlertButton> buttons, int maxWidth)
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(24, 24, 24, 20);
    v->setSpacing(16);
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("alertTitle"));
    t->setProperty(roleProperty, "dialogTitle");
    t->setWordWrap(true);
    v->addWidget(t);
    if (content)
        v->addWidget(content);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // The card is made before the buttons because their handlers capture it. The row is added to
    // the body's layout afterwards, which works although the body already sits in the card.
    HostedDialog *dialog = cardDialog(body, maxWidth, "alertDialog");
    for (const AlertButton &b : buttons) {
        auto *button = new QPushButton(b.label);
        button->setObjectName(QStringLiteral("alertButton"));
        // The filled look has no branch: such a button keeps the application's ordinary button
        // style.
        if (b.look == AlertButton::Look::text)
            button->setProperty(roleProperty, "text");
        else if (b.look == AlertButton::Look::danger)
            button->setStyleSheet(QStringLiteral("QPushButton { background: #B42323; color: white; }"
                                                 "QPushButton:hover { background: #9E1E1E; }"));
        // The handler keeps its own copy of the value; it must not hold on to the loop's reference
        // into the button list.
        const QVariant value = b.value;
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, value] { dialog->requestClose(CloseReason::saved, value); });
        row->addWidget(button);
    }
    v->addLayout(row);
    DialogHost::of(context)->open(dialog);
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    if (!outcome.isSaved())
        co_return std::nullopt;
    co_return outcome.value;
}

HostedDialog *openFormDialog(QWidget *context, QWidget *content, const QString &title, int maxWidth)
{
    // The window's width is read at opening: 699 gives a page, 700 a centred card.
    const bool fullWindow = hostWindow(context)->width() < formDialogBreakpoint;
    auto *dialog = new FormDialogFrame(content, title, fullWindow, maxWidth);
    // The dialog lives outside the opener's tree: give it the opener's store.
    if (QObject *store = KavloScope::storeOf(context))
        new KavloScope(store, dialog);
    // The store is in place before the dialog is shown, so a content that looks for it on being
    // shown finds it.
    DialogHost::of(context)->open(dialog);
    // The caller may still set a close hook or wait on closed(), as showFormDialog does. The
    // pointer does not own the dialog.
    return dialog;
}

QCoro::Task<std::optional<QDateTime>> pickDate(QWidget *context, std::optional<QDateTime> initial,
                                               bool yearFirst, const Clock *clock)
{
    // Both a missing and an invalid initial date fall back on today, taken from the given clock
    // or, when that is null, from the system clock.
    const QDate start =
        initial && initial->isValid() ? initial->date() : (clock ? *clock : systemClock()).now().date();
    auto *picker = new DatePicker(start, QDate(1900, 1, 1), QDate(2100, 1, 1), yearFirst);
    HostedDialog *dialog = cardDialog(picker, 400, "datePicker");
    QObject::connect(picker, &DatePicker::accepted, dialog,
                     [dialog](QDate d) { dialog->requestClose(CloseReason::saved, d); });
    QObject::connect(picker, &DatePicker::rejected, dialog,
                     [dialog] { dialog->requestClose(CloseReason::cancelled); });
    DialogHost::of(context)->open(dialog);
    auto closing = dialog->closed();
    const DialogOutcome outcome = co_await closing;
    // A cancel and any other close without a save end the same way, as none. That includes the
    // closing of the window.
    if (!outcome.isSaved())
        co_return std::nullopt;
    co_return QDateTime(outcome.value.toDate(), QTime(0, 0));
}

// Runs two dialogs one after the other: the clock opens only once a day has been accepted. Giving
// up on the day gives up the whole pick, while giving up on the time does not.
QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget *context, QDateTime initial)
{
    // The context is needed again after the first wait, to find the window for the clock. The
    // guard turns null if the widget is deleted while the calendar is open.
    const QPointer<QWidget> guard(context);
    auto *picker = new DatePicker(initial.date(), QDate(2020, 1, 1), QDate(2100, 1, 1), false);
    HostedDialog *dateDialog = cardDialog(picker, 400, "datePicker");
    QObject::connect(picker, &DatePicker::accepted, dateDialog,
                     [dateDialog](QDate d) { dateDialog->requestClose(CloseReason::saved, d); });
    QObject::connect(picker, &DatePicker::rejected, dateDialog,
                     [dateDialog] { dateDialog->requestClose(CloseReason::cancelled); });
    DialogHost::of(context)->open(dateDialog);
    auto dateClosing = dateDialog->closed();
    const DialogOutcome day = co_await dateClosing;
    // Past this check nothing waits until the clock is open, so the guard is still good where it
    // is used below.
    if (!day.isSaved() || !guard)
        co_return std::nullopt;
    const QDate date = day.value.toDate();

    // Drops the seconds of the initial time at once: 14:35:20 becomes 14:35, both as the clock's
    // start and as the fallback.
    const QTime given(initial.time().hour(), initial.time().minute());
    auto *clock = new TimePicker(given);
    HostedDialog *timeDialog = cardDialog(clock, 360, "timePicker");
    QObject::connect(clock, &TimePicker::accepted, timeDialog,
                     [timeDialog](QTime t) { timeDialog->requestClose(CloseReason::saved, t); });
    QObject::connect(clock, &TimePicker::rejected, timeDialog,
                     [timeDialog] { timeDialog->requestClose(CloseReason::cancelled); });
    DialogHost::of(guard)->open(timeDialog);
    auto timeClosing = timeDialog->closed();
    const DialogOutcome time = co_await timeClosing;
    // With 14:35:20 given, a cancelled clock yields the chosen day at 14:35:00; an accepted 09:10
    // yields the same day at 09:10:00.
    const QTime chosen = time.isSaved() ? time.value.toTime() : given;
    co_return QDateTime(date, QTime(chosen.hour(), chosen.minute()));
}

} // namespace kavlo
