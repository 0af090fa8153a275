/*
 * Turns form input and failed auth calls into the texts shown to the user. The checks return an
 * empty string when the input passes. The failure functions first look for an auth service
 * refusal, reword the ones they recognise by a piece of the message, and otherwise use the
 * service's message or the general text from errorText.
 */
#include "features/auth/auth_checks.h"

#include <supa/auth.h>
#include <supa/errors.h>

#include <exception>
#include <optional>

namespace kavlo {

namespace {
QString invalidEmailText()
{
    return QStringLiteral("Email i pavlefshëm: përdorni vetëm shkronja pa shenja (a–z), shifra dhe . _ - +");
}
} // namespace

// Only the test is trimmed: a name of blanks fails, and the caller's text stays as typed.
QString checkCompanyName(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Shkruani emrin e kompanisë") : QString();
}

QString checkFullName(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Shkruani emrin") : QString();
}

QString checkEmail(const QString &text)
{
    if (!text.contains(QLatin1Char('@')))
        return QStringLiteral("Email i pavlefshëm");
    // The auth service keeps one spelling of an address and refuses the rest; say why here.
    if (!supa::canonicalEmail(text))
        return invalidEmailText();
    return {};
}

// size() counts UTF-16 units and nothing is trimmed, so blanks count towards the 8.
QString checkNewAccountPassword(const QString &text)
{
    return text.size() >= 8 ? QString() : QStringLiteral("Të paktën 8 shenja");
}

// Length comes first, so a short password with a different repeat is reported as too short.
QString checkNewPassword(const QString &password, const QString &repeat)
{
    if (password.size() < 8)
        return QStringLiteral("Fjalëkalimi duhet të ketë të paktën 8 shenja.");
    if (password != repeat)
        return QStringLiteral("Fjalëkalimet nuk përputhen.");
    return {};
}

// Rethrows to learn the type, so `error` must hold an exception; a null pointer is undefined
// behaviour here. Handlers are tried in order, which puts the library's own error ahead of the
// general ones.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const supa::Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("gabim i panjohur");
    }
}

namespace {

// The auth service's message when the error is one of its refusals.
std::optional<QString> authMessage(const std::exception_ptr &error)
{
    // Any other exception type gives nullopt, which sends the caller to its general text.
    try {
        std::rethrow_exception(error);
    } catch (const supa::AuthError &e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString signInErrorText(const std::exception_ptr &error)
{
    if (const auto msg = authMessage(error))
        return msg->contains(QLatin1String("Invalid login"))
                   ? QStringLiteral("Email ose fjalëkalim i gabuar.")
                   : *msg;
    return QStringLiteral("Hyrja dështoi: ") + errorText(error);
}

QString signUpErrorText(const std::exception_ptr &error)
{
    // The pieces are matched with case, against the service's English wording; a message worded
    // otherwise is shown as it came.
    if (const auto msg = authMessage(error))
        return msg->contains(QLatin1String("already registered")) ? QStringLiteral("Ky email ka tashmë një llogari.")
               : msg->contains(QLatin1String("Unable to validate email address"))
                   ? invalidEmailText()
                   : *msg;
    return QStringLiteral("Regjistrimi dështoi: ") + errorText(error);
}

QString resetMailErrorText(const std::exception_ptr &error)
{
    // Unlike the others, this puts its prefix before refusals too.
    if (const auto msg = authMessage(error); msg && msg->contains(QLatin1String("Unable to validate email address")))
        return QStringLiteral("Nuk u dërgua: ") + invalidEmailText();
    return QStringLiteral("Nuk u dërgua: ") + errorText(error);
}

QString passwordSaveErrorText(const std::exception_ptr &error)
{
    if (const auto msg = authMessage(error))
        return msg->contains(QLatin1String("different"))
                   ? QStringLiteral("Fjalëkalimi i ri duhet të jetë i ndryshëm nga i vjetri.")
                   : *msg;
    return QStringLiteral("Nuk u ruajt: ") + errorText(error);
}

} // namespace kavlo
