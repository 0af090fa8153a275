/*
 * Holds settings in a hash that a test can fill or inspect directly, with separate switches that
 * make reads or writes throw.
 */
#pragma once
#include "core/preferences.h"

#include <QHash>

#include <stdexcept>

namespace kavlo::test {

// Preferences in memory; either direction can be made to fail.
class FakePreferences final : public kavlo::Preferences {
public:
    std::optional<QVariant> value(const QString &key) const override
    {
        if (failReads)
            throw std::runtime_error("the preferences cannot be read");
        // A key that was never stored gives nullopt, which stays distinct from a stored but
        // invalid QVariant.
        const auto it = values.constFind(key);
        if (it == values.cend())
            return std::nullopt;
        return *it;
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        // Throws before the insert, so a failed write leaves the earlier value in place.
        if (failWrites)
            throw std::runtime_error("the preferences cannot be stored");
        values.insert(key, value);
    }

    QHash<QString, QVariant> values;
    bool failReads = false;
    bool failWrites = false;
};

} // namespace kavlo::test
