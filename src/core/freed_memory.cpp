#include "core/freed_memory.h"

#include "core/grouping_room.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kavlo {

void returnFreedMemory()
{
    // Idle until the clients are grouped again: megabytes for a large company.
    dropGroupingRoom();
#if defined(__GLIBC__)
    (void)QtConcurrent::run([] { malloc_trim(0); });
#endif
}

void returnFreedMemorySoon()
{
    // Long enough for a page's refresh and first paint to finish.
    constexpr int kQuietMs = 1000;
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(kQuietMs);
        QObject::connect(timer, &QTimer::timeout, app, [] { returnFreedMemory(); });
    }
    timer->start();
}

} // namespace kavlo
