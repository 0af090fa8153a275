#pragma once
#include <memory>
#include <utility>

namespace kavlo {

// A record as the store holds it: read-only and shared, so maps, views and client
// summaries copy one pointer instead of every text of the record. It reads as the record
// (`shared->field`, `*shared`, or bound to `const T &`); to change one, copy it
// (`T copy = *shared;`) and save the copy through the store.
template <class T> class Shared {
public:
    Shared() : m_p(empty()) {}
    Shared(T record) : m_p(std::make_shared<const T>(std::move(record))) {}

    const T &operator*() const { return *m_p; }
    const T *operator->() const { return m_p.get(); }
    operator const T &() const { return *m_p; }
    const T &get() const { return *m_p; }

    // Two handles to one record, or to equal records.
    friend bool operator==(const Shared &a, const Shared &b) { return a.m_p == b.m_p || *a.m_p == *b.m_p; }
    friend bool operator==(const Shared &a, const T &b) { return *a.m_p == b; }
    bool sameAs(const Shared &other) const { return m_p == other.m_p; }

private:
    // Default handles share one empty record, so lists of them cost no allocation each.
    static const std::shared_ptr<const T> &empty()
    {
        static const std::shared_ptr<const T> none = std::make_shared<const T>();
        return none;
    }

    std::shared_ptr<const T> m_p;
};

// A value that many records hold alike (the client of a rental, which rents many times),
// held by pointer and shared by the copies of a record until one of them changes it: a record
// then costs one pointer for it, not a copy of each of its fields. Reads go through `->`, `*`
// or a `const T &`; a change through `->` or `*` of a handle others share copies the value
// first.
template <class T> class SharedValue {
public:
    SharedValue() : m_p(empty()) {}
    SharedValue(T value) : m_p(std::make_shared<T>(std::move(value))) {}

    const T &operator*() const { return *m_p; }
    const T *operator->() const { return m_p.get(); }
    T &operator*() { return *detached(); }
    T *operator->() { return detached(); }
    operator const T &() const { return *m_p; }
    const T &get() const { return *m_p; }
    // Where the value lies, for passes that look ahead (prefetchSpan).
    const T *address() const { return m_p.get(); }

    friend bool operator==(const SharedValue &a, const SharedValue &b) { return a.m_p == b.m_p || *a.m_p == *b.m_p; }
    friend bool operator==(const SharedValue &a, const T &b) { return *a.m_p == b; }

private:
    T *detached()
    {
        if (m_p.use_count() > 1)
            m_p = std::make_shared<T>(std::as_const(*m_p));
        return m_p.get();
    }
    // Default handles share one empty value: a change copies it first, as it is shared.
    static const std::shared_ptr<T> &empty()
    {
        static const std::shared_ptr<T> none = std::make_shared<T>();
        return none;
    }

    std::shared_ptr<T> m_p;
};

} // namespace kavlo
