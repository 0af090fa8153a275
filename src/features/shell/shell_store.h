#pragma once
// What the shell needs of a company's store. The company store implements it through a
// thin adapter (kavlo_shell_store.h); ui tests hand the shell a factory of their own and
// count what it made.
#include "core/session.h"
#include "core/store_data.h"

#include <QObject>

#include <functional>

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
    // What the pages find through their scope: the company store itself.
    virtual QObject *scopeStore() { return this; }

signals:
    void changed();
};

using StoreFactory = std::function<ShellStore *(const AppSession &)>;

} // namespace kavlo
