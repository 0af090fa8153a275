/*
 * Builds a page's layout, scroll area and body, and returns the last two; the page must not have a
 * layout yet, since the new one is installed on it.
 */
#include "widgets/page_scroll.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace kavlo {

PageScroll addPageScroll(QWidget *page, const QString &bodyName)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(area);
    auto *body = new QWidget;
    body->setObjectName(bodyName);
    // The name selector keeps this rule off widgets placed inside the body.
    body->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(bodyName));
    area->setWidget(body);
    return {area, body};
}

} // namespace kavlo
