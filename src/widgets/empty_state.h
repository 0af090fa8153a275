#pragma once

#include <QWidget>

namespace kavlo {

// The centred placeholder of an empty list: an optional icon tile, the title, an optional
// message and an optional action, at most 460 wide.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString &title, const QString &message = {}, QWidget *action = nullptr,
               const QString &icon = {}, QWidget *parent = nullptr);
};

} // namespace kavlo
