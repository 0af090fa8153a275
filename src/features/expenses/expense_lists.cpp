#include "features/expenses/expense_lists.h"

#include "core/format.h"
#include "core/store_views.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

qint64 roundWhole(double value)
{
    return std::isfinite(value) ? qint64(std::llround(value)) : 0;
}

QStringList expenseYears(const StoreData &data, const QDate &today)
{
    QStringList years{QString::number(today.year())};
    for (const Expense &e : data.expenses) {
        if (e.date.size() < 4)
            continue;
        const QString y = e.date.left(4);
        if (!years.contains(y))
            years.append(y);
    }
    std::sort(years.begin(), years.end(), std::greater<QString>());
    return years;
}

namespace {
QString searchText(const Expense &e, const StoreData &data)
{
    const Car *car = data.cars.find(e.carId);
    return (e.category + QLatin1Char(' ') + e.description + QLatin1Char(' ') + (car ? car->plate : QString()) +
            QLatin1Char(' ') + (car ? car->label() : QString()))
        .toLower();
}
} // namespace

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
        if (!q.isEmpty() && !(texts ? texts->at(i) : searchText(e, data)).contains(q))
            continue;
        out.append(shared);
    }
    return out;
}

ExpenseIndex::ExpenseIndex(QList<Shared<Expense>> sorted) : m_sorted(std::move(sorted))
{
    for (qsizetype i = 0; i < m_sorted.size(); ++i) {
        const Expense &e = *m_sorted[i];
        m_byCar[e.carId].push_back(int(i));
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

const ExpenseIndex::SearchText &ExpenseIndex::searchText(qsizetype i, const StoreData &data) const
{
    if (m_textsCars != data.cars.version() || m_texts.size() != size_t(m_sorted.size())) {
        m_texts.assign(size_t(m_sorted.size()), SearchText{});
        m_carTexts.clear();
        m_textsCars = data.cars.version();
    }
    SearchText &t = m_texts[size_t(i)];
    if (!t.made) {
        const Expense &e = *m_sorted[i];
        t.expense = (e.category + QLatin1Char(' ') + e.description).toLower();
        auto car = m_carTexts.constFind(e.carId);
        if (car == m_carTexts.cend()) {
            const Car *c = data.cars.find(e.carId);
            car = m_carTexts.insert(
                e.carId, ((c ? c->plate : QString()) + QLatin1Char(' ') + (c ? c->label() : QString())).toLower());
        }
        t.car = *car;
        t.made = true;
    }
    return t;
}

std::vector<int> ExpenseIndex::filter(const StoreData &data, const ExpenseFilters &f, const QStringList &years) const
{
    const bool anyCar = f.car == kAll || !data.cars.contains(f.car);
    const bool anyYear = f.year == kAll || !years.contains(f.year);
    const QString q = f.search.trimmed().toLower();
    // A query without a space lies within one part of the text, or not in it.
    const bool spaced = q.contains(QLatin1Char(' '));
    static const std::vector<int> none;
    // The fewest expenses that can match: a car's, else a year's (a year of four characters
    // is the start of the dates it holds), else all.
    const std::vector<int> *from = nullptr;
    if (!anyCar) {
        const auto it = m_byCar.constFind(f.car);
        from = it == m_byCar.cend() ? &none : &*it;
    } else if (!anyYear && f.year.size() == 4) {
        const auto it = m_byYear.constFind(f.year);
        from = it == m_byYear.cend() ? &none : &*it;
    }
    const auto keeps = [&](qsizetype i) {
        const Expense &e = *m_sorted[i];
        if (!anyCar && e.carId != f.car)
            return false;
        if (!anyYear && !e.date.startsWith(f.year))
            return false;
        if (f.category != kAll && e.category != f.category)
            return false;
        if (q.isEmpty())
            return true;
        const SearchText &t = searchText(i, data);
        if (!spaced)
            return t.expense.contains(q) || t.car.contains(q);
        return (t.expense + QLatin1Char(' ') + t.car).contains(q);
    };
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

QList<Expense> filterExpenses(const StoreData &data, const ExpenseFilters &f, const QStringList &years)
{
    QList<Expense> out;
    for (const Shared<Expense> &e : filterExpenses(expensesSorted(data), data, f, years))
        out.append(*e);
    return out;
}

namespace {

template <class List> ExpenseTotals totalsOf(const List &expenses, const QString &currency)
{
    double sum = 0;
    for (const Expense &e : expenses)
        sum += e.amount;
    ExpenseTotals t;
    t.total = money(double(roundWhole(sum)), currency);
    t.count = fmtNum(double(expenses.size()));
    t.average = expenses.isEmpty() ? QStringLiteral("—") : money(double(roundWhole(sum / expenses.size())), currency);
    return t;
}

template <class List> QList<CategorySum> breakdownOf(const List &expenses)
{
    QList<CategorySum> out;
    for (const Expense &e : expenses) {
        auto it = std::find_if(out.begin(), out.end(), [&](const CategorySum &c) { return c.category == e.category; });
        if (it == out.end()) {
            out.append({e.category, 0, 0});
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

QList<CategorySum> categoryBreakdown(const QList<Expense> &expenses)
{
    return breakdownOf(expenses);
}

QList<CategorySum> categoryBreakdown(const QList<Shared<Expense>> &expenses)
{
    return breakdownOf(expenses);
}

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
