/*
 * Registers the rentals page's timings. The filter figure flips between all and open, while the
 * chip extra walks through a list of keys. Both act on one page per run, so the extras first clear
 * the search and, before the long scroll, choose all again.
 */
#include "page_bench.h"

#include "features/rentals/rentals_page.h"
#include "widgets/search_field.h"

#include <QListView>

namespace {

kavlo::RentalsPage *rentals(QWidget *page)
{
    return static_cast<kavlo::RentalsPage *>(page);
}

// Each call taps the next chip, as a user stepping through them.
void nextChip(QWidget *page)
{
    // The filter figure leaves all or open set, so each of the first five keys is a real change.
    // Five runs, one call each, time rezervuar to anuluar; next outlives the page and carries the
    // place from run to run.
    static const char *const keys[] = {"rezervuar", "aktiv", "vonese", "perfunduar", "anuluar", "all", "open"};
    static int next = 0;
    rentals(page)->setFilter(QString::fromLatin1(keys[next]));
    next = (next + 1) % 7;
}

} // namespace

KAVLO_PAGE_BENCH("rentals", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::RentalsPage(c.window); },
    .keystroke =
        [](QWidget *page) {
            auto *search = rentals(page)->searchField();
            // Alternate adding and removing one letter, so every run types once.
            if (search->text().isEmpty())
                search->setText(QStringLiteral("a"));
            else
                search->clear();
        },
    .filter =
        [](QWidget *page) {
            // Any filter other than all goes to all.
            rentals(page)->setFilter(rentals(page)->filter() == QLatin1String("all") ? QStringLiteral("open")
                                                                                     : QStringLiteral("all"));
        },
    .scroll = [](QWidget *page) { kavlo::pagebench::scrollToEnd(rentals(page)->list()); },
    .buildGoalMs = 300, .refreshGoalMs = 50, .keystrokeGoalMs = 16, .filterGoalMs = 16, .scrollGoalMs = 16,
    .extras = {{.name = "chip", .setup = [](QWidget *page) { rentals(page)->searchField()->clear(); },
                .action = nextChip, .goalMs = 16},
               {.name = "scroll all", .setup = [](QWidget *page) { rentals(page)->setFilter(QStringLiteral("all")); },
                .action = [](QWidget *page) { kavlo::pagebench::scrollToEnd(rentals(page)->list()); },
                .goalMs = 16}},
})
