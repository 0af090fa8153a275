/*
 * Wraps one child in a layout without margins, so the child fills it.
 */
#include "widgets/full_width.h"

#include <QVBoxLayout>

namespace kavlo {

FullWidth::FullWidth(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(child);
}

} // namespace kavlo
