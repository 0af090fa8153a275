#pragma once
#include <QString>

#include <exception>

namespace kavlo {

// The registration form's checks: the message under the field, or "" when it passes.
QString checkCompanyName(const QString &text);
QString checkFullName(const QString &text);
QString checkEmail(const QString &text);
QString checkNewAccountPassword(const QString &text);

// A new password and its repeat: the form's error text, or "" when both may be sent.
QString checkNewPassword(const QString &password, const QString &repeat);

// The texts shown for a failed sign-in, sign-up or password change.
// The failure's own message, for texts that quote it.
QString errorText(const std::exception_ptr &error);
QString signInErrorText(const std::exception_ptr &error);
QString signUpErrorText(const std::exception_ptr &error);
QString resetMailErrorText(const std::exception_ptr &error);
QString passwordSaveErrorText(const std::exception_ptr &error);

} // namespace kavlo
