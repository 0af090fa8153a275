#pragma once
// Figures of a page against the large company. One file per page under pages/, one
// registration in it:
//
//   #include "page_bench.h"
//   #include "features/fleet/fleet_page.h"
//   KAVLO_PAGE_BENCH("fleet", {
//       .build = [](kavlo::pagebench::Context &c) -> QWidget * { return new kavlo::FleetPage(c.window); },
//       .keystroke = [](QWidget *page) { /* one character into its search field */ },
//       .filter = [](QWidget *page) { /* one change of its filter */ },
//       .buildGoalMs = 200, .refreshGoalMs = 100, .keystrokeGoalMs = 50, .filterGoalMs = 50,
//   })
//
// Each figure is the action, the events it posts (coalesced refreshes, layouts) and one
// paint of the window, as the user waits for it. A goal of 0 prints no goal.
#include <QList>
#include <QString>

#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace kavlo {
class KavloStore;
}

namespace kavlo::pagebench {

struct Context {
    QWidget *window = nullptr; // 1280 x 800, with messenger and the store's scope
    KavloStore *store = nullptr; // loaded with the large company
};

// A further figure of a page: `setup` puts the page in the state to start from (not timed),
// `action` is timed. A `plusView` goal is that view's median in the same run plus goalMs.
struct Extra {
    const char *name = "";
    std::function<void(QWidget *page)> setup;
    std::function<void(QWidget *page)> action;
    double goalMs = 0;
    const char *plusView = nullptr;
};

struct Figures {
    // Makes the page; the bench puts it into the window, shows and later deletes it.
    std::function<QWidget *(Context &)> build;
    // After a change of the store; unset: one rental changed unheard (changeOneRental), then the
    // store's changed() signal as the change's notice sends it.
    std::function<void(QWidget *page)> refresh;
    // One keystroke of the page's search; unset: no such figure.
    std::function<void(QWidget *page)> keystroke;
    // One change of the page's filter; unset: no such figure.
    std::function<void(QWidget *page)> filter;
    // One scroll of a freshly refreshed page, to its last row say (scrollToEnd); unset: no such figure.
    std::function<void(QWidget *page)> scroll;
    double buildGoalMs = 0;
    double refreshGoalMs = 0;
    double keystrokeGoalMs = 0;
    double filterGoalMs = 0;
    double scrollGoalMs = 0;
    // Run after the figures above, in order, on the same page.
    QList<Extra> extras;
};

// Moves the area's vertical scroll bar to its end, where the last row is in view.
void scrollToEnd(QAbstractScrollArea *area);
// Saves one rental (the newest by pickup, its notes changed) while the store's pages do not hear
// it, and waits for the backend's echo of it, so that the next changed() finds the rentals changed.
void changeOneRental(KavloStore *store);
// The same with the newest expense (its description changed).
void changeOneExpense(KavloStore *store);

struct Entry {
    QString name;
    Figures figures;
};

bool registerPage(const char *name, Figures figures);
// By name.
QList<Entry> registeredPages();

} // namespace kavlo::pagebench

#define KAVLO_PAGE_BENCH_CAT2(a, b) a##b
#define KAVLO_PAGE_BENCH_CAT(a, b) KAVLO_PAGE_BENCH_CAT2(a, b)
#define KAVLO_PAGE_BENCH(name, ...)                                                                        \
    static const bool KAVLO_PAGE_BENCH_CAT(kavloPageBench_, __LINE__) =                                    \
        ::kavlo::pagebench::registerPage(name, ::kavlo::pagebench::Figures __VA_ARGS__);
