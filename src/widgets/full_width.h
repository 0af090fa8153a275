#pragma once

#include <QWidget>

namespace kavlo {

// Marks a FormGrid child that takes a whole row; it only shows its child.
class FullWidth : public QWidget {
    Q_OBJECT
public:
    explicit FullWidth(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};

} // namespace kavlo
