#pragma once

class QWidget;

namespace kavlo {

class AppShell;

// The page of view `index` (the order of AppShell::views()), made with `shell` as its
// parent; null where the shell keeps its titled page.
QWidget *makeViewPage(int index, AppShell *shell);

} // namespace kavlo
