/*
 * Registers the expenses page's timings, with helpers that switch its year and car fields. The
 * extras share one page and build on each other: car choice leaves a car selected, all years first
 * sets that back, and scroll all years relies on the year field still standing at all.
 */
#include "page_bench.h"

#include "core/store.h"
#include "features/expenses/expenses_page.h"
#include "widgets/dropdown_field.h"
#include "widgets/search_field.h"

#include <QDate>
#include <QScrollArea>

namespace {

kavlo::ExpensesPage *expenses(QWidget *page)
{
    return static_cast<kavlo::ExpensesPage *>(page);
}

// Between this year and the one before, as a clerk looks back.
void otherYear(QWidget *page)
{
    const QString now = QString::number(QDate::currentDate().year());
    kavlo::DropdownField *year = expenses(page)->yearFilter();
    // Any value other than this year, all included, goes to this year; in 2025 the field steps
    // from 2025 to 2024 and back.
    year->setValue(year->value() == now ? QString::number(QDate::currentDate().year() - 1) : now);
}

// Between every car and one in the middle of the fleet.
void otherCar(QWidget *page)
{
    kavlo::DropdownField *car = expenses(page)->carFilter();
    const auto cars = kavlo::KavloStore::of(page)->carsSorted();
    // Needs at least one car, since at() does not accept an index past the end. With five cars the
    // choice is index 2.
    car->setValue(car->value() == QLatin1String("all") ? cars.at(cars.size() / 2)->id : QStringLiteral("all"));
}

} // namespace

// The page opens on this year's expenses.
KAVLO_PAGE_BENCH("expenses", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::ExpensesPage(c.window); },
    .keystroke =
        [](QWidget *page) {
            kavlo::SearchField *search = expenses(page)->searchField();
            // Either branch changes the text, so no call sets what is already there.
            search->setText(search->text().isEmpty() ? QStringLiteral("a") : QString());
        },
    .filter = otherYear,
    .scroll = [](QWidget *page) { kavlo::pagebench::scrollToEnd(expenses(page)->scrollArea()); },
    .buildGoalMs = 300, .refreshGoalMs = 50, .keystrokeGoalMs = 16, .filterGoalMs = 16, .scrollGoalMs = 16,
    .extras = {{.name = "car choice", .action = otherCar, .goalMs = 16},
               {.name = "all years",
                .setup = [](QWidget *page) { expenses(page)->carFilter()->setValue(QStringLiteral("all")); },
                .action = [](QWidget *page) { expenses(page)->yearFilter()->setValue(QStringLiteral("all")); },
                .goalMs = 50},
               {.name = "scroll all years",
                .action = [](QWidget *page) { kavlo::pagebench::scrollToEnd(expenses(page)->scrollArea()); },
                .goalMs = 16}},
})
