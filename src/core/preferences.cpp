/*
 * Keeps preferences in an INI file through one QSettings object, syncing with the file around each
 * access: before a read, to see changes made elsewhere, and after a write, to store it at once.
 * QSettings reports trouble only through its status, which is turned into an exception here.
 */
#include "core/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace kavlo {

namespace {
class FilePreferences final : public Preferences {
public:
    explicit FilePreferences(const QString &path) : m_settings(path, QSettings::IniFormat) {}

    std::optional<QVariant> value(const QString &key) const override
    {
        m_settings.sync();
        if (m_settings.status() != QSettings::NoError)
            throw std::runtime_error("the preferences cannot be read");
        // Tells an absent key from a stored empty value. Values parsed from the file come back as
        // text, so true reads as "true".
        if (!m_settings.contains(key))
            return std::nullopt;
        return m_settings.value(key);
    }

    void setValue(const QString &key, const QVariant &value) override
    {
        // The result is not checked here; the status after sync() decides whether the write
        // failed.
        QDir().mkpath(QFileInfo(m_settings.fileName()).absolutePath());
        m_settings.setValue(key, value);
        m_settings.sync();
        if (m_settings.status() != QSettings::NoError)
            throw std::runtime_error("the preferences cannot be stored");
    }

private:
    mutable QSettings m_settings;
};
} // namespace

std::unique_ptr<Preferences> filePreferences(const QString &path)
{
    QString file = path;
    if (file.isEmpty())
        file = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.ini");
    return std::make_unique<FilePreferences>(file);
}

} // namespace kavlo
