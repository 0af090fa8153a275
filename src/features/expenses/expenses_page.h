#pragma once
#include "features/expenses/expense_lists.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class DropdownField;
class KavloStore;
class SearchField;

// The company's expenses with four filters, their totals, the categories they fall in,
// and every car's next service by km.
class ExpensesPage : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesPage(QWidget *parent = nullptr);

    const ExpenseFilters &filters() const { return m_filters; }
    SearchField *searchField() const { return m_search; }
    DropdownField *carFilter() const { return m_carFilter; }
    DropdownField *yearFilter() const { return m_yearFilter; }
    DropdownField *categoryFilter() const { return m_categoryFilter; }
    QPushButton *addButton() const { return m_add; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *filterBar() const { return m_filterBar; }
    QWidget *emptyFleet() const { return m_emptyFleet; }
    // Rebuilt on every refresh.
    QWidget *content() const { return m_content; }
    int refreshCount() const { return m_refreshes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void fitFilters();
    void setCategory(const QString &category);
    QWidget *buildContent(const QStringList &years);

    KavloStore *m_store;
    ExpenseFilters m_filters;
    bool m_pending = false;
    int m_refreshes = 0;

    QScrollArea *m_scroll;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_emptyFleet;
    QWidget *m_filterBar;
    SearchField *m_search;
    DropdownField *m_carFilter;
    DropdownField *m_yearFilter;
    DropdownField *m_categoryFilter;
    QPushButton *m_add;
    QWidget *m_content = nullptr;
};

} // namespace kavlo
