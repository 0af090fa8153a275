/*
 * Fixes the icon and both colours of a NoticeBox and takes just the text.
 */
#include "widgets/warn_box.h"

namespace kavlo {

WarnBox::WarnBox(const QString &text, QWidget *parent)
    : NoticeBox(QStringLiteral("warning_amber"), text, QColor::fromRgba(0xFFB42323),
                QColor::fromRgba(0xFFFDE7E7), nullptr, parent)
{
}

} // namespace kavlo
