#pragma once

#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

namespace kavlo {

// How a dialog closed. Everything but `saved` is a close without a save.
enum class CloseReason { saved, cancelled, scrim, closeButton, windowClosed };

struct DialogOutcome {
    CloseReason reason = CloseReason::cancelled;
    QVariant value; // what the content closed the dialog with; null unless saved
    bool isSaved() const { return reason == CloseReason::saved; }
};

// One dialog shown by the window's DialogHost. It decides nothing about its look: the
// host lays it out by its placement; the content closes it with `closeDialog`.
class HostedDialog : public QWidget {
    Q_OBJECT
public:
    enum class Placement {
        centered,   // at its size hint, at most maxWidth wide and 92 % of the window high
        fullWindow, // covers the whole window
    };

    explicit HostedDialog(QWidget *parent = nullptr);
    ~HostedDialog() override;

    Placement placement() const { return m_placement; }
    void setPlacement(Placement p) { m_placement = p; }
    int maxWidth() const { return m_maxWidth; }
    void setMaxWidth(int w) { m_maxWidth = w; }
    // A scrim click and Esc close a dismissible dialog.
    bool isDismissible() const { return m_dismissible; }
    void setDismissible(bool d) { m_dismissible = d; }

    // Asked before every close but a window's: false keeps the dialog open.
    void setCanClose(std::function<bool(CloseReason)> hook) { m_canClose = std::move(hook); }
    virtual bool canClose(CloseReason reason) const;

    // Closes the dialog unless canClose refuses; true when it closed.
    bool requestClose(CloseReason reason, QVariant value = {});
    // Closes without asking (the window is going away).
    void forceClose(CloseReason reason);
    bool isFinished() const { return m_finished; }
    DialogOutcome outcome() const { return m_outcome; }

    // The dialog that holds `w`, or null.
    static HostedDialog *of(const QWidget *w);
    // For content: close the dialog holding `from` as saved with `value`.
    static bool closeDialog(const QWidget *from, QVariant value = {});

    // Completes when the dialog has closed.
    QCoro::Task<DialogOutcome> closed();

signals:
    void finished(kavlo::DialogOutcome outcome);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void finish(CloseReason reason, QVariant value);

    Placement m_placement = Placement::centered;
    int m_maxWidth = 760;
    bool m_dismissible = true;
    bool m_finished = false;
    DialogOutcome m_outcome;
    std::function<bool(CloseReason)> m_canClose;
};

} // namespace kavlo

Q_DECLARE_METATYPE(kavlo::DialogOutcome)
