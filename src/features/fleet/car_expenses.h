#pragma once

#include "models/car.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavlo {

class KavloStore;

// The editor's account of one stored car's costs: this year's and the total sum, the
// next service, and the newest six expenses. Follows the store.
class CarExpensesSection : public QWidget {
    Q_OBJECT
public:
    CarExpensesSection(KavloStore *store, Car car, QWidget *parent = nullptr);

    QString summary() const;
    // One widget per shown expense, newest first.
    QList<QWidget *> rows() const { return m_rows; }
    QLabel *emptyText() const { return m_empty; }
    QPushButton *addButton() const { return m_add; }

private:
    void refresh();

    KavloStore *m_store;
    Car m_car;
    QLabel *m_summary;
    QLabel *m_empty;
    QPushButton *m_add = nullptr;
    QVBoxLayout *m_list;
    QList<QWidget *> m_rows;
};

} // namespace kavlo
