#include "core/kavlo_scope.h"

namespace kavlo {

KavloScope::KavloScope(QObject *store, QObject *parent) : QObject(parent), m_store(store) {}

KavloScope *KavloScope::find(const QObject *from)
{
    for (const QObject *o = from; o; o = o->parent()) {
        if (auto *scope = qobject_cast<KavloScope *>(const_cast<QObject *>(o)))
            return scope;
        // A scope is a child of the widget it serves, so look at the children on the way up.
        for (QObject *child : o->children()) {
            if (auto *scope = qobject_cast<KavloScope *>(child))
                return scope;
        }
    }
    return nullptr;
}

QObject *KavloScope::storeOf(const QObject *from)
{
    const KavloScope *scope = find(from);
    return scope ? scope->store() : nullptr;
}

} // namespace kavlo
