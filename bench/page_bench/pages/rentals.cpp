#include "page_bench.h"

#include "features/rentals/rentals_page.h"
#include "widgets/search_field.h"

#include <QListView>

#include <QApplication>
#include <QKeyEvent>

KAVLO_PAGE_BENCH("rentals", {
    .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::RentalsPage(c.window); },
    .keystroke =
        [](QWidget *page) {
            auto *search = static_cast<kavlo::RentalsPage *>(page)->searchField();
            // Alternate adding and removing one letter, so every run types once.
            if (search->text().isEmpty())
                search->setText(QStringLiteral("a"));
            else
                search->clear();
        },
    .filter =
        [](QWidget *page) {
            auto *rentals = static_cast<kavlo::RentalsPage *>(page);
            rentals->setFilter(rentals->filter() == QLatin1String("all") ? QStringLiteral("open")
                                                                         : QStringLiteral("all"));
        },
})
