#pragma once
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kavlo {

// The user's local preferences (small flags such as a consent given once). Never
// secrets: the session lives in the credential store.
class Preferences {
public:
    virtual ~Preferences() = default;
    // None when the key is absent; throws std::runtime_error when they cannot be read.
    virtual std::optional<QVariant> value(const QString &key) const = 0;
    // Written through at once; throws std::runtime_error when that fails.
    virtual void setValue(const QString &key, const QVariant &value) = 0;
};

// Preferences in an INI file: by default "preferences.ini" in the application's
// configuration folder.
std::unique_ptr<Preferences> filePreferences(const QString &path = QString());

} // namespace kavlo
