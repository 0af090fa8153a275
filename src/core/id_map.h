#pragma once
#include <QHash>
#include <QList>
#include <QString>

namespace kavlo {

// Records by id in a fixed order: as they were put in (rows as the backend returned
// them); a record put again under a known id keeps its place, a new one is appended.
template <class T> class IdMap {
public:
    IdMap() = default;
    explicit IdMap(const QList<T> &records)
    {
        for (const T &r : records)
            put(r);
    }

    void put(const T &record)
    {
        const auto it = m_index.constFind(record.id);
        if (it != m_index.cend()) {
            m_items[*it] = record;
            return;
        }
        m_index.insert(record.id, m_items.size());
        m_items.append(record);
    }

    bool remove(const QString &id)
    {
        const auto it = m_index.constFind(id);
        if (it == m_index.cend())
            return false;
        m_items.removeAt(*it);
        reindex();
        return true;
    }

    const T *find(const QString &id) const
    {
        const auto it = m_index.constFind(id);
        return it == m_index.cend() ? nullptr : &m_items[*it];
    }
    bool contains(const QString &id) const { return m_index.contains(id); }

    const QList<T> &values() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

private:
    void reindex()
    {
        m_index.clear();
        for (qsizetype i = 0; i < m_items.size(); ++i)
            m_index.insert(m_items[i].id, i);
    }

    QList<T> m_items;
    QHash<QString, qsizetype> m_index;
};

} // namespace kavlo
