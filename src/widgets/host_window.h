#pragma once

class QWidget;

namespace kavlo {

// The widget that plays the window for messages and dialogs: the nearest ancestor marked
// with the property below (a sample frame in the gallery), else the top-level window.
inline constexpr const char *hostWindowProperty = "kavloHostWindow";
QWidget *hostWindow(const QWidget *w);

} // namespace kavlo
