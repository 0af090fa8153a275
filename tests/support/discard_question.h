#pragma once
// The question a close without a save asks of a form the user changed.
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kavlo::test {

// The question's dialog in `win`, or null.
inline HostedDialog *discardQuestion(QWidget *win)
{
    for (HostedDialog *d : DialogHost::of(win)->dialogs()) {
        auto *title = d->findChild<QLabel *>(QStringLiteral("alertTitle"));
        if (title && title->text() == QStringLiteral("Të hidhen ndryshimet?"))
            return d;
    }
    return nullptr;
}

// Presses "Hidh" (true) or "Vazhdo" on the question, once it shows; false when it never did.
inline bool answerDiscard(QWidget *win, bool discard)
{
    if (!QTest::qWaitFor([win] { return discardQuestion(win) != nullptr; }, 5000))
        return false;
    const QString label = discard ? QStringLiteral("Hidh") : QStringLiteral("Vazhdo");
    for (QPushButton *b : discardQuestion(win)->findChildren<QPushButton *>()) {
        if (b->text() == label) {
            b->click();
            return true;
        }
    }
    return false;
}

// Presses "Hidh" when the question shows within a moment; for closes of a form that may or
// may not hold changes by then.
inline void discardIfAsked(QWidget *win)
{
    if (QTest::qWaitFor([win] { return discardQuestion(win) != nullptr; }, 500))
        answerDiscard(win, true);
}

} // namespace kavlo::test
