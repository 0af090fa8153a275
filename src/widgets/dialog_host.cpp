#include "widgets/dialog_host.h"

#include "theme/tokens.h"
#include "widgets/host_window.h"
#include "widgets/hosted_dialog.h"
#include "widgets/messenger.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kavlo {

namespace {
constexpr const char *hostName = "kavloDialogHost";
// Space a centred dialog keeps from the window's edges.
constexpr int insetX = 40;
constexpr int insetY = 24;
} // namespace

// The dimming right beneath the top dialog: it covers the dialogs below as well, so they
// neither look active nor take clicks while another one is open above them.
class DialogScrim : public QWidget {
public:
    explicit DialogScrim(DialogHost *host) : QWidget(host), m_host(host) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor scrim(KavloColors::scrim);
        scrim.setAlphaF(0.54);
        p.fillRect(rect(), scrim);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_host->scrimPressed(event->position().toPoint());
        event->accept();
    }

private:
    DialogHost *m_host;
};

DialogHost::DialogHost(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QString::fromLatin1(hostName));
    setGeometry(window->rect());
    m_scrim = new DialogScrim(this);
    hide();
    window->installEventFilter(this);
    // A dialog whose size hint changed (an error line, a section that opened) asks its parent,
    // the host, to lay it out again: the host has no layout to do it.
    installEventFilter(this);
}

DialogHost::~DialogHost()
{
    closeAll();
}

DialogHost *DialogHost::of(QWidget *context)
{
    QWidget *window = hostWindow(context);
    if (auto *h = window->findChild<DialogHost *>(QString::fromLatin1(hostName), Qt::FindDirectChildrenOnly))
        return h;
    return new DialogHost(window);
}

void DialogHost::open(HostedDialog *dialog)
{
    dialog->setParent(this);
    m_dialogs.append(dialog);
    connect(dialog, &HostedDialog::finished, this, [this] {
        m_dialogs.removeIf([](const QPointer<HostedDialog> &d) { return !d || d->isFinished(); });
        if (m_dialogs.isEmpty()) {
            hide();
            if (Messenger *m = Messenger::of(m_window))
                m->dialogsChanged();
        } else {
            relayout();
        }
    });
    setGeometry(m_window->rect());
    show();
    raise();
    relayout();
    dialog->show();
    dialog->raise();
    m_scrim->stackUnder(dialog);
    // A field that took the focus as its dialog showed keeps it.
    if (!dialog->isAncestorOf(QApplication::focusWidget()))
        dialog->setFocus(Qt::OtherFocusReason);
    if (Messenger *m = Messenger::of(m_window))
        m->dialogsChanged();
}

HostedDialog *DialogHost::topDialog() const
{
    for (auto it = m_dialogs.crbegin(); it != m_dialogs.crend(); ++it) {
        if (*it && !(*it)->isFinished())
            return *it;
    }
    return nullptr;
}

QList<HostedDialog *> DialogHost::dialogs() const
{
    QList<HostedDialog *> out;
    for (const auto &d : m_dialogs) {
        if (d && !d->isFinished())
            out.append(d);
    }
    return out;
}

QRect DialogHost::dialogGeometry(const HostedDialog *dialog) const
{
    const QRect area = m_window->rect();
    if (dialog->placement() == HostedDialog::Placement::fullWindow)
        return area;
    const int maxW = qMin(dialog->maxWidth(), area.width() - 2 * insetX);
    const int maxH = qMin(int(area.height() * maxHeightShare), area.height() - 2 * insetY);
    QSize hint = dialog->sizeHint();
    const int w = qBound(qMin(280, maxW), hint.width(), maxW);
    const int needed = dialog->hasHeightForWidth() ? dialog->heightForWidth(w) : hint.height();
    const int h = qMin(qMax(needed, dialog->minimumHeight()), maxH);
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

void DialogHost::relayout()
{
    for (const auto &d : m_dialogs) {
        if (d)
            d->setGeometry(dialogGeometry(d));
    }
    m_scrim->setGeometry(rect());
    if (HostedDialog *top = topDialog()) {
        m_scrim->stackUnder(top);
        m_scrim->show();
    } else {
        m_scrim->hide();
    }
    update();
    // A message shown before the dialog opened stays in sight above it.
    if (Messenger *m = Messenger::of(m_window))
        m->dialogsChanged();
}

void DialogHost::closeAll()
{
    const auto open = dialogs();
    for (HostedDialog *d : open)
        d->forceClose(CloseReason::windowClosed);
}

void DialogHost::mousePressEvent(QMouseEvent *event)
{
    scrimPressed(event->position().toPoint());
    event->accept();
}

void DialogHost::scrimPressed(QPoint at)
{
    HostedDialog *top = topDialog();
    if (top && !top->geometry().contains(at) && top->isDismissible())
        top->requestClose(CloseReason::scrim);
}

bool DialogHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::LayoutRequest && isVisible())
        relayout();
    if (watched == m_window) {
        if (event->type() == QEvent::Resize) {
            setGeometry(m_window->rect());
            relayout();
        } else if (event->type() == QEvent::Close) {
            closeAll();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavlo
