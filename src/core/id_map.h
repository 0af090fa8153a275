#pragma once
#include "models/shared.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <utility>

namespace kavlo {

namespace detail {
inline std::atomic<quint64> idMapVersions{0};
} // namespace detail

// Records by id in a fixed order: as they were put in (rows as the backend returned
// them); a record put again under a known id keeps its place, a new one is appended.
// Records of one car (those with a `carId`) are also found by the car, in map order.
// The map holds each record shared: values() and copies of the map copy pointers.
template <class T> class IdMap {
public:
    static constexpr bool kByCar = requires(const T &r) { r.carId; };
    // Records for which T::marked holds are also listed by position.
    static constexpr bool kMarks = requires(const T &r) { bool(T::marked(r)); };

    IdMap() = default;
    explicit IdMap(const QList<T> &records)
    {
        for (const T &r : records)
            put(r);
    }

    void put(const T &record) { put(Shared<T>(record)); }
    // A record read for the map is moved in: a copy of a record touches each of its texts.
    void put(T &&record) { put(Shared<T>(std::move(record))); }
    void put(Shared<T> record)
    {
        touch();
        const auto it = m_index.constFind(record->id);
        if (it != m_index.cend()) {
            const qsizetype pos = *it;
            if constexpr (kByCar) {
                if (m_items[pos]->carId != record->carId) {
                    unlinkCar(m_items[pos]->carId, pos);
                    linkCar(record->carId, pos);
                }
            }
            if constexpr (kMarks) {
                const bool was = T::marked(*m_items[pos]), is = T::marked(*record);
                const auto at = std::lower_bound(m_marked.begin(), m_marked.end(), pos) - m_marked.begin();
                if (was && !is)
                    m_marked.removeAt(at);
                else if (is && !was)
                    m_marked.insert(at, pos);
            }
            m_items[pos] = std::move(record);
            return;
        }
        const qsizetype pos = m_items.size();
        m_index.insert(record->id, pos);
        if constexpr (kByCar)
            m_byCar[record->carId].append(pos);
        if constexpr (kMarks)
            if (T::marked(*record))
                m_marked.append(pos);
        m_items.append(std::move(record));
    }

    // Room for n records, so that putting them grows nothing.
    void reserve(qsizetype n)
    {
        m_items.reserve(n);
        m_index.reserve(n);
    }

    bool remove(const QString &id)
    {
        const auto it = m_index.constFind(id);
        if (it == m_index.cend())
            return false;
        touch();
        m_items.removeAt(*it);
        reindex();
        return true;
    }

    const T *find(const QString &id) const
    {
        const auto it = m_index.constFind(id);
        return it == m_index.cend() ? nullptr : &*m_items[*it];
    }
    // The shared record of an id, for views that keep it.
    const Shared<T> *findShared(const QString &id) const
    {
        const auto it = m_index.constFind(id);
        return it == m_index.cend() ? nullptr : &m_items[*it];
    }
    bool contains(const QString &id) const { return m_index.contains(id); }

    // Positions in values() of the records of one car, ascending.
    const QList<qsizetype> &positionsOfCar(const QString &carId) const
        requires kByCar
    {
        static const QList<qsizetype> none;
        const auto it = m_byCar.constFind(carId);
        return it == m_byCar.cend() ? none : *it;
    }

    // Positions in values() of the records T::marked holds for, ascending.
    const QList<qsizetype> &markedPositions() const
        requires kMarks
    {
        return m_marked;
    }

    const QList<Shared<T>> &values() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Differs after every change; equal versions mean equal content, across copies too.
    quint64 version() const { return m_version; }
    void clear()
    {
        touch();
        m_items.clear();
        m_index.clear();
        m_byCar.clear();
        m_marked.clear();
    }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

private:
    void touch() { m_version = ++detail::idMapVersions; }

    void reindex()
    {
        m_index.clear();
        m_byCar.clear();
        m_marked.clear();
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            m_index.insert(m_items[i]->id, i);
            if constexpr (kByCar)
                m_byCar[m_items[i]->carId].append(i);
            if constexpr (kMarks)
                if (T::marked(*m_items[i]))
                    m_marked.append(i);
        }
    }

    void linkCar(const QString &carId, qsizetype pos)
    {
        QList<qsizetype> &list = m_byCar[carId];
        list.insert(std::lower_bound(list.begin(), list.end(), pos) - list.begin(), pos);
    }

    void unlinkCar(const QString &carId, qsizetype pos)
    {
        const auto it = m_byCar.find(carId);
        if (it == m_byCar.end())
            return;
        it->removeOne(pos);
        if (it->isEmpty())
            m_byCar.erase(it);
    }

    QList<Shared<T>> m_items;
    QHash<QString, qsizetype> m_index;
    // Empty for records without a car.
    QHash<QString, QList<qsizetype>> m_byCar;
    // Empty for records without marks.
    QList<qsizetype> m_marked;
    quint64 m_version = 0;
};

} // namespace kavlo
