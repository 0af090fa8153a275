#pragma once
// A page's content scrolling vertically over the shell's background.
#include <QString>

class QScrollArea;
class QWidget;

namespace kavlo {

struct PageScroll {
    QScrollArea *area = nullptr;
    QWidget *body = nullptr; // the scrolled widget; lay the page out in it
};

// Fills `page` with a frameless scroll area that never scrolls sideways, holding a transparent
// body named `bodyName` that follows the area's width.
PageScroll addPageScroll(QWidget *page, const QString &bodyName);

} // namespace kavlo
