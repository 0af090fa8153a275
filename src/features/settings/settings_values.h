#pragma once
// The settings form's texts and how they are read back.
#include "models/company_settings.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kavlo {

// The twelve keys, in the order of the form.
const QStringList &settingsKeys();

// A key's value as its field shows it.
QString settingsText(const CompanySettings &settings, const QString &key);
// Sets a key from its field's text: texts trimmed; an empty currency "€"; the deposit as
// every amount field reads it, 0 when unreadable; alert days whole, else 30, then 1…365; blank terms the
// built-in ones.
void applySettingsText(CompanySettings &settings, const QString &key, const QString &text);

// The store's current settings with only the changed fields' texts applied.
CompanySettings mergeSettings(CompanySettings current, const QHash<QString, QString> &changed);

} // namespace kavlo
