#pragma once
// What the shell needs of a company's store. The company store implements it through a
// thin adapter; ui tests hand the shell a factory of their own and count what it made.
#include "core/store_data.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kavlo {

class ShellStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool loaded() const = 0;
    // The failed load's sentence for people; empty when the last load succeeded.
    virtual QString errorText() const = 0;
    // Some load has succeeded in full since the store was made.
    virtual bool loadedInFull() const = 0;
    virtual const StoreData &data() const = 0;
    virtual qint64 alertCount() const = 0;
    virtual QString brandName() const = 0;
    // Start without waiting.
    virtual void load() = 0;
    virtual void reload() = 0;
    // After this nothing the store started touches it again.
    virtual void dispose() = 0;

signals:
    void changed();
};

// The session as the shell sees it.
struct ShellSession {
    QString userId;
    QString email;
    QString fullName;
    bool isAdmin = false;
    std::optional<QJsonObject> profile;
    std::optional<QJsonObject> company;

    bool hasCompany() const { return company.has_value(); }
    ShellSession withCompany(const QJsonObject &row) const
    {
        ShellSession s = *this;
        s.company = row;
        return s;
    }
};

using StoreFactory = std::function<ShellStore *(const ShellSession &)>;

} // namespace kavlo
