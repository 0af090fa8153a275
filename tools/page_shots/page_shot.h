#pragma once
// Registration of a dialog (or any other window state) that kavlo-page-shots pictures.
// One file per shot under shots/, one line in it:
//
//   #include "page_shot.h"
//   #include "features/fleet/car_form.h"
//   KAVLO_PAGE_SHOT("car-form", [](kavlo::shots::Context &c) { kavlo::shots::detach(kavlo::showCarForm(c.shell)); });
//
// The function puts the signed-in window into the state to picture (opens the dialog without
// waiting for it); the tool then lets the window settle and grabs it.
#include "core/store.h"
#include "features/shell/app_shell.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace kavlo::shots {

struct Context {
    QWidget *window = nullptr; // top-level, with its messenger and dialog host
    AppShell *shell = nullptr; // loaded, at the picture's width
    KavloStore *store = nullptr; // the shell's company store
};

using Shot = std::function<void(Context &)>;

struct Entry {
    QString name;
    Shot shot;
};

bool registerShot(const char *name, Shot shot);
// The registered shots by name.
QList<Entry> registeredShots();

// Starts a dialog's task without waiting for its end.
template<class T> void detach(QCoro::Task<T> task)
{
    QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
}

} // namespace kavlo::shots

#define KAVLO_PAGE_SHOT_CAT2(a, b) a##b
#define KAVLO_PAGE_SHOT_CAT(a, b) KAVLO_PAGE_SHOT_CAT2(a, b)
#define KAVLO_PAGE_SHOT(name, ...)                                                                         \
    static const bool KAVLO_PAGE_SHOT_CAT(kavloPageShot_, __LINE__) =                                      \
        ::kavlo::shots::registerShot(name, __VA_ARGS__);
