#pragma once
// What the expenses page lists, as functions of the store's data, and the index of the
// expenses by car and year that the page keeps while the expenses are unchanged.
#include "core/store_data.h"
#include "models/service_info.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavlo {

inline const QString kAll = QStringLiteral("all");

struct ExpenseFilters {
    QString car = kAll;
    QString year = kAll;
    QString category = kAll;
    QString search;
    bool operator==(const ExpenseFilters &) const = default;
};

// The current year and the year of every expense dated with at least four characters,
// each once, newest first (as text).
QStringList expenseYears(const StoreData &data, const QDate &today);

// The expenses the filters keep, newest first. A year or a car the page's lists no longer
// offer counts as "all", as the drop-down then shows.
QList<Expense> filterExpenses(const StoreData &data, const ExpenseFilters &filters, const QStringList &years);
// The same out of `sorted`, the data's expenses in the order of expensesSorted. `texts`, when
// given, are expenseSearchTexts of `sorted`.
QList<Shared<Expense>> filterExpenses(const QList<Shared<Expense>> &sorted, const StoreData &data,
                                      const ExpenseFilters &filters, const QStringList &years,
                                      const QStringList *texts = nullptr);
// What the search looks in, per expense of `sorted` and lower-cased: category, description,
// the car's plate and name. They change only with the expenses or the cars.
QStringList expenseSearchTexts(const QList<Shared<Expense>> &sorted, const StoreData &data);

struct ExpenseTotals {
    QString total;   // the sum, whole, with the currency
    QString count;
    QString average; // "—" without expenses
};

struct CategorySum {
    QString category;
    int count = 0;
    double sum = 0;
};

// The data's expenses in the order of expensesSorted, with the positions of each car's and
// each year's, so that a filter reads only the expenses of its car or year.
class ExpenseIndex {
public:
    ExpenseIndex() = default;
    explicit ExpenseIndex(QList<Shared<Expense>> sorted);

    const QList<Shared<Expense>> &sorted() const { return m_sorted; }
    // As expenseYears of the data these expenses are.
    QStringList years(const QDate &today) const;
    // As filterExpenses, as positions in sorted(). A search reads the expenses' own texts, with
    // each car's text made once and kept while data's cars are unchanged.
    std::vector<int> filter(const StoreData &data, const ExpenseFilters &filters, const QStringList &years) const;
    // As categoryBreakdown and expenseTotals of the expenses at `positions`, in that order.
    QList<CategorySum> breakdown(const std::vector<int> &positions) const;
    ExpenseTotals totals(const std::vector<int> &positions, const QString &currency) const;
    // The stored category texts, each once, and the one of the expense at a position.
    const QStringList &categories() const { return m_categories; }
    int categoryOf(int position) const { return m_categoryOf[size_t(position)]; }

private:
    // Lower case "plate label" per slot, made again when data's cars changed.
    const QStringList &carTexts(const StoreData &data) const;

    QList<Shared<Expense>> m_sorted;
    // Each expense's car as a slot, so that what a search asks of a car it asks once.
    std::vector<int> m_slotOf; // per position
    QStringList m_slotCars;    // per slot, the car's id
    QHash<QString, int> m_slots;
    // Ascending positions, per slot and per year (the date's first four characters).
    std::vector<std::vector<int>> m_bySlot;
    QHash<QString, std::vector<int>> m_byYear;
    // Each expense's category as a slot: a filter compares slots, a breakdown sums per slot.
    std::vector<int> m_categoryOf; // per position
    QStringList m_categories;      // per slot, the text
    QHash<QString, int> m_categorySlots;
    // Per position, so that sums read no record.
    std::vector<double> m_amounts;
    mutable QStringList m_carTexts;
    mutable std::optional<quint64> m_textsCars;
};

ExpenseTotals expenseTotals(const QList<Expense> &expenses, const QString &currency);
ExpenseTotals expenseTotals(const QList<Shared<Expense>> &expenses, const QString &currency);

// Per stored category text, highest sum first; equal sums in the order they first occur.
QList<CategorySum> categoryBreakdown(const QList<Expense> &expenses);
QList<CategorySum> categoryBreakdown(const QList<Shared<Expense>> &expenses);

// Every car's next service whatever the filters, the least km left first.
QList<ServiceInfo> nextServices(const StoreData &data);

// Halves away from zero.
qint64 roundWhole(double value);

} // namespace kavlo
