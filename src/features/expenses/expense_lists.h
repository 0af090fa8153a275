#pragma once
// What the expenses page lists, as functions of the store's data: recomputed on every
// refresh, nothing carried over.
#include "core/store_data.h"
#include "models/service_info.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavlo {

inline const QString kAll = QStringLiteral("all");

struct ExpenseFilters {
    QString car = kAll;
    QString year = kAll;
    QString category = kAll;
    QString search;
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
ExpenseTotals expenseTotals(const QList<Expense> &expenses, const QString &currency);
ExpenseTotals expenseTotals(const QList<Shared<Expense>> &expenses, const QString &currency);

struct CategorySum {
    QString category;
    int count = 0;
    double sum = 0;
};
// Per stored category text, highest sum first; equal sums in the order they first occur.
QList<CategorySum> categoryBreakdown(const QList<Expense> &expenses);
QList<CategorySum> categoryBreakdown(const QList<Shared<Expense>> &expenses);

// Every car's next service whatever the filters, the least km left first.
QList<ServiceInfo> nextServices(const StoreData &data);

// Halves away from zero.
qint64 roundWhole(double value);

} // namespace kavlo
