#pragma once
#include "features/expenses/expense_lists.h"
#include "widgets/lazy_column.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class DropdownField;
class KavloCard;
class KavloStore;
class SearchField;

// The rows of the expense list with a rule between them; row widgets only near the view.
class ExpenseList : public LazyColumn {
public:
    using Open = std::function<void(const Expense &)>;
    ExpenseList(QScrollArea *scroll, Open open, QWidget *parent = nullptr);

    void setExpenses(QList<Shared<Expense>> shown, const IdMap<Car> *cars, const QString &currency);
    const QList<Shared<Expense>> &expenses() const { return m_shown; }

private:
    struct Probe {
        int width = -1;
        int textWidth = 0;
        int heights[3] = {0, 0, 0}; // with one, two and more lines of text
    };
    int rowHeight(qsizetype i, int width);
    void probe(int width);
    int lines(const QString &text);

    Open m_open;
    QList<Shared<Expense>> m_shown;
    const IdMap<Car> *m_cars = nullptr;
    QString m_currency;
    Probe m_probe;
    // By text: its advance in the rows' font, and its lines at the probe's text width.
    QHash<QString, double> m_advances;
    QHash<QString, int> m_lines;
};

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
    ExpenseList *list() const { return m_list; }
    int refreshCount() const { return m_refreshes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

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
    // Kept across refreshes, so that rows of unchanged expenses stay built.
    ExpenseList *m_list;
    KavloCard *m_listCard;
    // The service block, kept while the cars and expenses it is read from are unchanged.
    QWidget *m_services = nullptr;
    std::optional<std::pair<quint64, quint64>> m_servicesKey;
    // A refresh asked for while the page is hidden waits until it shows.
    bool m_stale = false;
    // The years the expenses fall in, by the expenses' version and today.
    std::optional<std::pair<quint64, QDate>> m_yearsKey;
    QStringList m_years;
    // The search texts of expensesSorted, made on the first search after a change.
    std::optional<std::pair<quint64, quint64>> m_searchKey;
    QStringList m_searchTexts;
};

} // namespace kavlo
