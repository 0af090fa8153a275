#pragma once
#include <QObject>
#include <QPointer>

namespace kavlo {

// Holds the company's store for everything parented below it. Lookups walk
// QObject::parent() up to the nearest scope.
class KavloScope : public QObject {
    Q_OBJECT
public:
    explicit KavloScope(QObject *store, QObject *parent = nullptr);

    QObject *store() const { return m_store; }
    // The nearest scope at or above `from`, or null.
    static KavloScope *find(const QObject *from);
    static QObject *storeOf(const QObject *from);

private:
    QPointer<QObject> m_store;
};

} // namespace kavlo
