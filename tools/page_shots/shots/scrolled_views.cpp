// Views whose faults lie below the first screen: scrolled to the part to look at.
#include "page_shot.h"

#include "core/store.h"
#include "features/inspection/inspection_cards.h"
#include "features/reports/report_blocks.h"
#include "features/reports/reports_page.h"
#include "features/expenses/expenses_page.h"
#include "features/rentals/rental_detail.h"
#include "features/shell/app_shell.h"
#include "widgets/panel.h"
#include "widgets/text_line.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

QScrollArea *scrollAreaOf(QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    return nullptr;
}

// Once the view has laid itself out: scrolled so that `find` is at the top.
void scrollTo(QWidget *window, std::function<QWidget *()> find)
{
    QTimer::singleShot(500, window, [find = std::move(find)] {
        QWidget *target = find();
        QScrollArea *area = scrollAreaOf(target);
        if (!area)
            return;
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(bar->value() + target->mapTo(area->viewport(), QPoint(0, 0)).y() - 16);
    });
}

// The detail of the first rental in `status`, at its hand-over and return cards.
void detailCards(kavlo::shots::Context &c, const QString &status)
{
    const QDateTime now = c.store->clock().now();
    for (const kavlo::Rental &r : c.store->rentalsSorted())
        if (r.effStatus(now) == status) {
            kavlo::shots::detach(kavlo::showRentalDetail(c.shell, r.id));
            QWidget *window = c.window;
            scrollTo(window, [window]() -> QWidget * {
                auto *detail = window->findChild<kavlo::RentalDetail *>();
                return detail ? detail->findChild<kavlo::InspectionSummary *>() : nullptr;
            });
            return;
        }
}

} // namespace

KAVLO_PAGE_SHOT("rental-detail-cards", [](kavlo::shots::Context &c) { detailCards(c, QStringLiteral("rezervuar")); })
KAVLO_PAGE_SHOT("rental-detail-aktiv-cards", [](kavlo::shots::Context &c) { detailCards(c, QStringLiteral("aktiv")); })

// The reports view at its first table and its totals.
KAVLO_PAGE_SHOT("reports-tables", [](kavlo::shots::Context &c) {
    c.shell->goTo(5);
    QWidget *window = c.window;
    scrollTo(window, [window]() -> QWidget * {
        auto *page = window->findChild<kavlo::ReportsPage *>();
        // The first table's card: the table's own parent scrolls it sideways.
        QWidget *w = page ? page->findChild<kavlo::ReportTable *>() : nullptr;
        while (w && !qobject_cast<kavlo::Panel *>(w))
            w = w->parentWidget();
        return w;
    });
})

// The expenses view at the next services by kilometres, below the expense rows.
KAVLO_PAGE_SHOT("expenses-services", [](kavlo::shots::Context &c) {
    c.shell->goTo(4);
    QWidget *window = c.window;
    scrollTo(window, [window]() -> QWidget * {
        auto *page = window->findChild<kavlo::ExpensesPage *>();
        if (!page)
            return nullptr;
        for (auto *line : page->findChildren<kavlo::TextLine *>())
            if (line->text().startsWith(QStringLiteral("Servisi i radhës")))
                return line;
        return nullptr;
    });
})
