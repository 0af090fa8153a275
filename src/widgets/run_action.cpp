#include "widgets/run_action.h"

#include "core/admin_api.h"
#include "core/scan_api.h"
#include "core/store.h"
#include "widgets/messenger.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace kavlo {

namespace {

const QString kGeneral = QStringLiteral("Gabim: veprimi nuk u krye.");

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
    } catch (...) {
        const QString text = actionErrorText(std::current_exception());
        toast(page, text);
    }
}

} // namespace

QString actionErrorText(std::exception_ptr error)
{
    if (!error)
        return kGeneral;
    try {
        std::rethrow_exception(error);
    } catch (const AdminApiException &e) {
        // The function's own refusal, written for the user.
        return friendlyError(e);
    } catch (const ScanException &e) {
        return friendlyError(e);
    } catch (const std::exception &e) {
        const QString sentence = friendlyError(e);
        // "Gabim: " and the error's own text is the translation's last resort: English from
        // the platform or from our code, not for the user.
        if (!sentence.startsWith(QLatin1String("Gabim: ")))
            return sentence;
        qWarning().noquote() << "action failed:" << e.what();
        return kGeneral;
    } catch (...) {
        qWarning() << "action failed with an unknown error";
        return kGeneral;
    }
}

void runAction(QWidget *page, QCoro::Task<> task)
{
    // Detached: the task's frame lives until it ends; the pointer decides whether its
    // failure still has a page to show on.
    auto run = guarded(QPointer<QWidget>(page), std::move(task));
    QCoro::connect(std::move(run), page, [] {});
}

} // namespace kavlo
