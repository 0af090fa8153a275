/*
 * Turns expenses and cars into lists ready to show: years to choose from, filtered expenses,
 * totals, sums per category and the cars' next services. The filter exists in two forms.
 * filterExpenses tests each expense of a list, while ExpenseIndex sorts positions by car, year and
 * category once, so that later filters and sums compare integers and read short lists. A caller
 * builds the index from sorted expenses, gets positions from filter and hands them to breakdown
 * and totals; positions mean nothing to another index. The car texts for searching are filled on
 * demand and tied to the version of the cars.
 */
#include "features/expenses/expense_lists.h"

#include "core/format.h"
#include "core/store_views.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavlo {

// llround has no defined result for infinity or a value that is not a number, so those give 0.
// 12.5 gives 13 and -12.5 gives -13.
qint64 roundWhole(double value)
{
    return std::isfinite(value) ? qint64(std::llround(value)) : 0;
}

QStringList expenseYears(const StoreData &data, const QDate &today)
{
    // Starting from the current year leaves one entry to choose even when there are no expenses.
    QStringList years{QString::number(today.year())};
    for (const Expense &e : data.expenses) {
        if (e.date.size() < 4)
            continue;
        const QString y = e.date.left(4);
        if (!years.contains(y))
            years.append(y);
    }
    // Descending text order is also descending time order while years have four digits: "2025",
    // "2024", "1999".
    std::sort(years.begin(), years.end(), std::greater<QString>());
    return years;
}

namespace {
QString searchText(const Expense &e, const StoreData &data)
{
    // An expense may name a car that is no longer there. Its plate and label are then empty but
    // the separators stay, so category "Oil" with description "x" gives "oil x" and two spaces,
    // still found by category and description.
    const Car *car = data.cars.find(e.carId);
    return (e.category + QLatin1Char(' ') + e.description + QLatin1Char(' ') + (car ? car->plate : QString()) +
            QLatin1Char(' ') + (car ? car->label() : QString()))
        .toLower();
}
} // namespace

// Text i belongs to sorted[i]; filterExpenses reads the two lists by the same index, so they must
// come from the same `sorted`.
QStringList expenseSearchTexts(const QList<Shared<Expense>> &sorted, const StoreData &data)
{
    QStringList texts;
    texts.reserve(sorted.size());
    for (const Shared<Expense> &e : sorted)
        texts.append(searchText(*e, data));
    return texts;
}

QList<Shared<Expense>> filterExpenses(const QList<Shared<Expense>> &sorted, const StoreData &data,
                                      const ExpenseFilters &f, const QStringList &years, const QStringList *texts)
{
    const bool anyCar = f.car == kAll || !data.cars.contains(f.car);
    const bool anyYear = f.year == kAll || !years.contains(f.year);
    const QString q = f.search.trimmed().toLower();
    QList<Shared<Expense>> out;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Shared<Expense> &shared = sorted[i];
        const Expense &e = *shared;
        if (!anyCar && e.carId != f.car)
            continue;
        if (!anyYear && !e.date.startsWith(f.year))
            continue;
        if (f.category != kAll && e.category != f.category)
            continue;
        // Asked last because it costs the most: without `texts` the text is built here, and just
        // for expenses that passed the car, year and category.
        if (!q.isEmpty() && !(texts ? texts->at(i) : searchText(e, data)).contains(q))
            continue;
        out.append(shared);
    }
    return out;
}

// Slots are numbered in the order their cars first occur. Expenses of cars b, a, b give m_slotOf
// 0, 1, 0 and m_bySlot {0, 2} and {1}. As positions are visited upwards, each list is ascending
// without a sort.
ExpenseIndex::ExpenseIndex(QList<Shared<Expense>> sorted) : m_sorted(std::move(sorted))
{
    m_slotOf.reserve(size_t(m_sorted.size()));
    for (qsizetype i = 0; i < m_sorted.size(); ++i) {
        const Expense &e = *m_sorted[i];
        auto slot = m_slots.constFind(e.carId);
        if (slot == m_slots.cend()) {
            // The size of m_slotCars before the append is the new slot's number, so m_slots,
            // m_slotCars and m_bySlot must grow together.
            slot = m_slots.insert(e.carId, int(m_slotCars.size()));
            m_slotCars.append(e.carId);
            m_bySlot.emplace_back();
        }
        m_slotOf.push_back(*slot);
        m_bySlot[size_t(*slot)].push_back(int(i));
        auto category = m_categorySlots.constFind(e.category);
        if (category == m_categorySlots.cend()) {
            category = m_categorySlots.insert(e.category, int(m_categories.size()));
            m_categories.append(e.category);
        }
        m_categoryOf.push_back(*category);
        m_amounts.push_back(e.amount);
        // A shorter date belongs to no year. Such an expense is still reached through its car, or
        // when no year is asked for.
        if (e.date.size() >= 4)
            m_byYear[e.date.left(4)].push_back(int(i));
    }
}

QStringList ExpenseIndex::years(const QDate &today) const
{
    QStringList years = m_byYear.keys();
    const QString now = QString::number(today.year());
    if (!m_byYear.contains(now))
        years.append(now);
    std::sort(years.begin(), years.end(), std::greater<QString>());
    return years;
}

// The optional version is empty at first, which differs from any real version, so the first call
// fills the texts. A slot whose car is gone gets a single space. The fill changes mutable members,
// so one index must not be searched from two threads at once.
const QStringList &ExpenseIndex::carTexts(const StoreData &data) const
{
    if (m_textsCars != data.cars.version()) {
        m_carTexts.clear();
        m_carTexts.reserve(m_slotCars.size());
        for (const QString &id : m_slotCars) {
            const Car *c = data.cars.find(id);
            m_carTexts.append(((c ? c->plate : QString()) + QLatin1Char(' ') + (c ? c->label() : QString())).toLower());
        }
        m_textsCars = data.cars.version();
    }
    return m_carTexts;
}

namespace {

// Latin-1 lowered as QString::toLower lowers it.
const std::array<char16_t, 256> &latin1Lower()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        // Each Latin-1 character lowers to exactly one character, so at(0) is the whole result.
        for (char16_t c = 0; c < 256; ++c)
            t[c] = QString(QChar(c)).toLower().at(0).unicode();
        return t;
    }();
    return table;
}

// Whether text.toLower() holds `q` (lower case, not empty), without lowering a copy while
// the text is Latin-1: characters lower one by one, so a match in a lowered start stands.
bool holdsLower(QStringView text, QStringView q)
{
    const std::array<char16_t, 256> &lower = latin1Lower();
    const qsizetype n = text.size(), m = q.size();
    const char16_t first = q[0].unicode();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Beyond Latin-1 a character can lower to more than one, and comparing place by place
        // would no longer hold. The whole text is then lowered and searched instead.
        if (c > 0xFF)
            return text.toString().toLower().contains(q);
        if (lower[c] != first)
            continue;
        // Place 0 has matched already. If the text ends before `q` does, j stays below m and this
        // start counts as no match.
        qsizetype j = 1;
        for (; j < m && i + j < n; ++j) {
            const char16_t d = text[i + j].unicode();
            if (d > 0xFF)
                return text.toString().toLower().contains(q);
            if (lower[d] != q[j].unicode())
                break;
        }
        if (j == m)
            return true;
    }
    return false;
}

// Appends `part` as QString::toLower gives it, Latin-1 without a copy.
void appendLower(QString &text, QStringView part)
{
    const std::array<char16_t, 256> &lower = latin1Lower();
    const qsizetype at = text.size();
    text.resize(at + part.size());
    QChar *out = text.data() + at;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = part[i].unicode();
        if (u > 0xFF) {
            // Drops the characters already written for this part, so that the lowered copy
            // replaces them instead of following them.
            text.truncate(at);
            text += part.toString().toLower();
            return;
        }
        out[i] = QChar(lower[u]);
    }
}

} // namespace

std::vector<int> ExpenseIndex::filter(const StoreData &data, const ExpenseFilters &f, const QStringList &years) const
{
    const bool anyCar = f.car == kAll || !data.cars.contains(f.car);
    const bool anyYear = f.year == kAll || !years.contains(f.year);
    const QString q = f.search.trimmed().toLower();
    // A query without a space lies within one of category, description and the car's text,
    // or in none; one with a space is looked for in the whole text.
    const bool spaced = q.contains(QLatin1Char(' '));
    static const std::vector<int> none;
    // The fewest expenses that can match: a car's, else a year's (a year of four characters
    // is the start of the dates it holds), else all.
    const std::vector<int> *from = nullptr;
    // What the list read from already holds need not be asked of each expense.
    bool checkCar = !anyCar, checkYear = !anyYear;
    if (!anyCar) {
        // A car the store knows but no expense names has no slot, and the result is empty. When a
        // year is chosen as well, the car's list is read and checkYear stays true.
        const auto it = m_slots.constFind(f.car);
        from = it == m_slots.cend() ? &none : &m_bySlot[size_t(*it)];
        checkCar = false;
    } else if (!anyYear && f.year.size() == 4) {
        const auto it = m_byYear.constFind(f.year);
        from = it == m_byYear.cend() ? &none : &*it;
        checkYear = false;
    }
    // A category no expense has keeps none.
    int category = -1;
    if (f.category != kAll) {
        const auto it = m_categorySlots.constFind(f.category);
        if (it == m_categorySlots.cend())
            from = &none;
        else
            category = *it;
    }
    const QStringList *cars = q.isEmpty() ? nullptr : &carTexts(data);
    std::vector<char> carHolds;
    // The query is tried once per car, and keeps looks the answer up by slot: 5000 expenses of 20
    // cars need 20 searches in car texts.
    if (cars && !spaced) {
        carHolds.reserve(size_t(cars->size()));
        for (const QString &t : *cars)
            carHolds.push_back(t.contains(q));
    }
    // Lives outside the lambda so that one buffer serves all expenses.
    QString whole;
    const auto keeps = [&](qsizetype i) {
        if (category >= 0 && m_categoryOf[size_t(i)] != category)
            return false;
        const Expense &e = *m_sorted[i];
        if (checkCar && e.carId != f.car)
            return false;
        if (checkYear && !e.date.startsWith(f.year))
            return false;
        if (q.isEmpty())
            return true;
        const size_t slot = size_t(m_slotOf[size_t(i)]);
        if (!spaced)
            return carHolds[slot] || holdsLower(e.category, q) || holdsLower(e.description, q);
        // The same parts, order and separators as searchText, so that a query reaching from the
        // description into the plate matches here as it does there.
        whole.truncate(0);
        appendLower(whole, e.category);
        whole += QLatin1Char(' ');
        appendLower(whole, e.description);
        whole += QLatin1Char(' ');
        whole += cars->at(qsizetype(slot));
        return whole.contains(q);
    };
    // Both ways below visit ascending positions, so the result keeps the order of sorted().
    std::vector<int> out;
    if (from) {
        for (const int i : *from)
            if (keeps(i))
                out.push_back(i);
    } else {
        out.reserve(size_t(m_sorted.size()));
        for (qsizetype i = 0; i < m_sorted.size(); ++i)
            if (keeps(i))
                out.push_back(int(i));
    }
    return out;
}

QList<CategorySum> ExpenseIndex::breakdown(const std::vector<int> &positions) const
{
    // Per slot, in the order the slots first occur here; summed in the positions' order.
    std::vector<int> at(size_t(m_categories.size()), -1);
    QList<CategorySum> out;
    for (const int i : positions) {
        const int category = m_categoryOf[size_t(i)];
        // `at` maps a category slot to its place in `out`. Categories 2, 0, 2 with amounts 10, 5,
        // 7 set at[2] to 0 and at[0] to 1, giving sums 17 and 5.
        int &slot = at[size_t(category)];
        if (slot < 0) {
            slot = int(out.size());
            out.append({m_categories[category], 0, 0});
        }
        CategorySum &c = out[slot];
        ++c.count;
        c.sum += m_amounts[size_t(i)];
    }
    std::stable_sort(out.begin(), out.end(), [](const CategorySum &a, const CategorySum &b) { return a.sum > b.sum; });
    return out;
}

QList<Expense> filterExpenses(const StoreData &data, const ExpenseFilters &f, const QStringList &years)
{
    QList<Expense> out;
    for (const Shared<Expense> &e : filterExpenses(expensesSorted(data), data, f, years))
        out.append(*e);
    return out;
}

namespace {

// The average divides the sum before rounding: 100.5 over 2 expenses shows a total of 101 but an
// average of 50, where 101 / 2 would round to 51. No expenses give a dash, which also avoids
// dividing by zero.
ExpenseTotals totalsFrom(double sum, qsizetype count, const QString &currency)
{
    ExpenseTotals t;
    t.total = money(double(roundWhole(sum)), currency);
    t.count = fmtNum(double(count));
    t.average = count == 0 ? QStringLiteral("—") : money(double(roundWhole(sum / count)), currency);
    return t;
}

// One body serves plain and shared records: an element of either list has to convert to const
// Expense &.
template <class List> ExpenseTotals totalsOf(const List &expenses, const QString &currency)
{
    double sum = 0;
    for (const Expense &e : expenses)
        sum += e.amount;
    return totalsFrom(sum, expenses.size(), currency);
}

template <class List> QList<CategorySum> breakdownOf(const List &expenses)
{
    QList<CategorySum> out;
    for (const Expense &e : expenses) {
        auto it = std::find_if(out.begin(), out.end(), [&](const CategorySum &c) { return c.category == e.category; });
        if (it == out.end()) {
            out.append({e.category, 0, 0});
            // The append can move the elements, so the iterator is taken anew from the end.
            it = out.end() - 1;
        }
        ++it->count;
        it->sum += e.amount;
    }
    std::stable_sort(out.begin(), out.end(), [](const CategorySum &a, const CategorySum &b) { return a.sum > b.sum; });
    return out;
}

} // namespace

ExpenseTotals expenseTotals(const QList<Expense> &expenses, const QString &currency)
{
    return totalsOf(expenses, currency);
}

ExpenseTotals expenseTotals(const QList<Shared<Expense>> &expenses, const QString &currency)
{
    return totalsOf(expenses, currency);
}

// Adds in the order of `positions`, so the floating-point sum equals that of expenseTotals over
// the same expenses.
ExpenseTotals ExpenseIndex::totals(const std::vector<int> &positions, const QString &currency) const
{
    double sum = 0;
    for (const int i : positions)
        sum += m_amounts[size_t(i)];
    return totalsFrom(sum, qsizetype(positions.size()), currency);
}

QList<CategorySum> categoryBreakdown(const QList<Expense> &expenses)
{
    return breakdownOf(expenses);
}

QList<CategorySum> categoryBreakdown(const QList<Shared<Expense>> &expenses)
{
    return breakdownOf(expenses);
}

// Cars for which carService gives nothing are left out. A negative remainder sorts first, as in
// -200, 0, 300, and equal remainders keep the order of carsSorted.
QList<ServiceInfo> nextServices(const StoreData &data)
{
    QList<ServiceInfo> out;
    for (const Car &car : carsSorted(data))
        if (std::optional<ServiceInfo> s = carService(data, car))
            out.append(*s);
    std::stable_sort(out.begin(), out.end(),
                     [](const ServiceInfo &a, const ServiceInfo &b) { return a.remaining < b.remaining; });
    return out;
}

} // namespace kavlo
