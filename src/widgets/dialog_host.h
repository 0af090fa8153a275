#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace kavlo {

class DialogScrim;
class HostedDialog;

// The overlay of one top-level window that shows its dialogs above a scrim. The top dialog
// takes the input; a click on the scrim closes it when it is dismissible.
class DialogHost : public QWidget {
    Q_OBJECT
public:
    // The share of the window's height a centred dialog may take.
    static constexpr double maxHeightShare = 0.92;

    // The host of the window `context` belongs to, made on first use.
    static DialogHost *of(QWidget *context);

    ~DialogHost() override;

    // Shows `dialog` on top of the others; the host owns it from now on.
    void open(HostedDialog *dialog);
    HostedDialog *topDialog() const;
    QList<HostedDialog *> dialogs() const;
    // Where `dialog` goes in a window of the host's size.
    QRect dialogGeometry(const HostedDialog *dialog) const;
    // Places every dialog again, for a content that changed its size after opening.
    void relayout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DialogHost(QWidget *window);
    void closeAll();
    // A press on the scrim at `at` (host coordinates) closes the top dialog when it may.
    void scrimPressed(QPoint at);

    friend class DialogScrim;
    QWidget *m_window;
    DialogScrim *m_scrim = nullptr;
    QList<QPointer<HostedDialog>> m_dialogs;
};

} // namespace kavlo
