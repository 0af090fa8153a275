/*
 * Presets NoticeBox with the info icon and two opaque blues, passing the rest on.
 */
#include "widgets/info_box.h"

namespace kavlo {

InfoBox::InfoBox(const QString &text, QWidget *action, QWidget *parent)
    : NoticeBox(QStringLiteral("info"), text, QColor::fromRgba(0xFF1E3FA8), QColor::fromRgba(0xFFDDE5FB),
                action, parent)
{
}

} // namespace kavlo
