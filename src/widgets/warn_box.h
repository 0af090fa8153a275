#pragma once

#include "widgets/notice_box.h"

namespace kavlo {

// A warning in red under a rounded triangle.
class WarnBox : public NoticeBox {
    Q_OBJECT
public:
    explicit WarnBox(const QString &text, QWidget *parent = nullptr);
};

} // namespace kavlo
