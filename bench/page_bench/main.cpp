// The pages against the large company: the store loaded once from the live backend, then
// each registered page's figures (page_bench.h). Prints one JSON object.
// Arguments: backend url, anon key, email, password.
#include "page_bench.h"

#include "app/text_scale.h"
#include "core/app_config.h"
#include "core/kavlo_scope.h"
#include "core/session.h"
#include "core/store.h"
#include "support/await.h"
#include "theme/fonts.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/messenger.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts the events the application hands out, to tell when an action's have settled.
class EventCount : public QObject {
public:
    EventCount() { qApp->installEventFilter(this); }
    quint64 seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++seen;
        return false;
    }
};

// What the user waits for after an action: the events it posted, among them the window's paint
// of what changed (the window is shown: its update requests are painted as they are handled),
// until a turn hands out none. A grab of the window here painted every widget a second time.
void finish(QWidget *)
{
    static EventCount *events = new EventCount;
    for (int turn = 0; turn < 10; ++turn) {
        const quint64 before = events->seen;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (events->seen == before)
            break;
    }
}

double timed(QWidget *window, const std::function<void()> &action)
{
    QElapsedTimer t;
    t.start();
    action();
    finish(window);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s URL ANON_KEY EMAIL PASSWORD\n", argv[0]);
        return 2;
    }
    kavlo::setTextScale(1.0);
    kavlo::registerApplicationFonts();
    kavlo::applyKavloTheme(app);
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString anon = QString::fromLocal8Bit(argv[2]);
    QJsonArray figures;
    try {
        auto client = std::make_unique<supa::Client>(QUrl(url), anon);
        kavlo::test::await(client->auth()->initialize());
        kavlo::test::await(
            client->auth()->signInWithPassword(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
        const kavlo::AppSession session = kavlo::test::await(kavlo::loadSession(client.get()));
        kavlo::AppConfig config;
        config.backendUrl = url;
        config.publishableKey = anon;
        kavlo::KavloStore store(session, client.get(), config);
        kavlo::test::await(store.load());
        if (store.error())
            std::rethrow_exception(store.error());

        QWidget window;
        window.resize(1280, 800);
        kavlo::Messenger::install(&window);
        new kavlo::KavloScope(&store, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
        kavlo::pagebench::Context context{&window, &store};

        // KAVLO_BENCH_PAGES=a,b measures only those pages.
        const QStringList only = qEnvironmentVariable("KAVLO_BENCH_PAGES").split(',', Qt::SkipEmptyParts);
        for (const kavlo::pagebench::Entry &e : kavlo::pagebench::registeredPages()) {
            if (!only.isEmpty() && !only.contains(e.name))
                continue;
            const kavlo::pagebench::Figures &f = e.figures;
            const auto add = [&](const char *figure, const std::vector<double> &ms, double goal,
                                 const char *plusView = nullptr) {
                QJsonObject o{{"page", e.name}, {"figure", figure}, {"ms", median(ms)}, {"goal_ms", goal}};
                if (plusView)
                    o.insert(QStringLiteral("goal_plus_view"), QString::fromLatin1(plusView));
                figures.append(o);
            };
            std::vector<double> build, refresh, scroll, key, filter;
            std::vector<std::vector<double>> extras(size_t(f.extras.size()));
            for (int run = 0; run < kRuns; ++run) {
                QWidget *page = nullptr;
                // Each build as the first after a colleague's change: no view of the rentals or the
                // expenses kept from the run before.
                kavlo::pagebench::changeOneRental(&store);
                kavlo::pagebench::changeOneExpense(&store);
                finish(&window);
                build.push_back(timed(&window, [&] {
                    page = f.build(context);
                    layout->addWidget(page);
                    page->show();
                }));
                if (!f.refresh) {
                    kavlo::pagebench::changeOneRental(&store);
                    finish(&window);
                }
                refresh.push_back(timed(&window, [&] {
                    if (f.refresh)
                        f.refresh(page);
                    else
                        emit store.changed();
                }));
                if (f.scroll)
                    scroll.push_back(timed(&window, [&] { f.scroll(page); }));
                if (f.keystroke)
                    key.push_back(timed(&window, [&] { f.keystroke(page); }));
                if (f.filter)
                    filter.push_back(timed(&window, [&] { f.filter(page); }));
                for (qsizetype x = 0; x < f.extras.size(); ++x) {
                    const kavlo::pagebench::Extra &extra = f.extras[x];
                    if (extra.setup) {
                        extra.setup(page);
                        finish(&window);
                    }
                    extras[size_t(x)].push_back(timed(&window, [&] { extra.action(page); }));
                }
                delete page;
                finish(&window);
            }
            add("build", build, f.buildGoalMs);
            add("refresh", refresh, f.refreshGoalMs);
            if (!scroll.empty())
                add("scroll", scroll, f.scrollGoalMs);
            if (!key.empty())
                add("keystroke", key, f.keystrokeGoalMs);
            if (!filter.empty())
                add("filter", filter, f.filterGoalMs);
            for (qsizetype x = 0; x < f.extras.size(); ++x)
                add(f.extras[x].name, extras[size_t(x)], f.extras[x].goalMs, f.extras[x].plusView);
        }
        store.dispose();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "page benchmark: %s\n", e.what());
        return 1;
    }
    // Also as one object of named figures, "<page> <figure>" in ms, for tables across runs.
    QJsonObject named;
    for (const QJsonValue &f : std::as_const(figures)) {
        const QJsonObject o = f.toObject();
        named.insert(o.value("page").toString() + QLatin1Char(' ') + o.value("figure").toString(), o.value("ms"));
    }
    std::printf("%s\n", QJsonDocument(QJsonObject{{"pages", figures}, {"figures", named}})
                            .toJson(QJsonDocument::Compact)
                            .constData());
    return 0;
}
