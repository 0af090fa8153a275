#pragma once
// The questions the company's staff list and the administrators' console both ask before an
// action on one account. Each answers what the user chose; the action is the caller's.
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace kavlo::accounts {

// The new password typed for `email`; none when the dialog was left without "Ruaj".
QCoro::Task<std::optional<QString>> askNewPassword(QWidget *context, QString email, int width);
// Whether to suspend `email`'s account.
QCoro::Task<bool> confirmSuspend(QWidget *context, QString email);
// Whether to delete `email`'s account.
QCoro::Task<bool> confirmDelete(QWidget *context, QString email);

} // namespace kavlo::accounts
