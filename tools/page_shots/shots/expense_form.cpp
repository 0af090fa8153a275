/*
 * Opens the expense form over the expenses view, with the first expense in the store's order or,
 * if there are none, without one.
 */
#include "page_shot.h"

#include "core/store.h"
#include "features/expenses/expense_form.h"
#include "features/shell/app_shell.h"

KAVLO_PAGE_SHOT("expense-form", [](kavlo::shots::Context &c) {
    c.shell->goTo(4);
    const auto expenses = c.store->expensesSorted();
    kavlo::ExpenseFormArgs args;
    if (!expenses.isEmpty())
        args.expense = *expenses.first();
    kavlo::shots::detach(kavlo::showExpenseForm(c.shell, args));
})
