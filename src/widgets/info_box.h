#pragma once

#include "widgets/notice_box.h"

namespace kavlo {

// A note in blue with an action (as a rule a small button) at its end.
class InfoBox : public NoticeBox {
    Q_OBJECT
public:
    InfoBox(const QString &text, QWidget *action, QWidget *parent = nullptr);
};

} // namespace kavlo
