#pragma once
#include "features/expenses/expense_lists.h"
#include "widgets/lazy_column.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class DropdownField;
class KavloCard;
class KpiTile;
class KavloStore;
class SearchField;

// The rows of the expense list with a rule between them; row widgets only near the view.
class ExpenseList : public LazyColumn {
public:
    using Open = std::function<void(const Expense &)>;
    ExpenseList(QScrollArea *scroll, Open open, QWidget *parent = nullptr);

    // The expenses at `positions` in index->sorted(). The index lives on until the next call
    // and holds their records; `version` differs for every other index.
    void setExpenses(const ExpenseIndex *index, quint64 version, std::vector<int> positions,
                     const IdMap<Car> *cars, quint64 carsVersion, const QString &currency);
    // Those expenses, as a list made when first asked for.
    const QList<Shared<Expense>> &expenses() const;

private:
    struct Probe {
        int width = -1;
        int textWidth = 0;
        int heights[3] = {0, 0, 0}; // with one, two and more lines of text
    };
    // A row's text, its advance in the rows' font (negative: not yet measured) and its lines at
    // the probe's text width (0: not yet known), per position of the index, made when first read.
    struct RowText {
        QString text;
        qreal advance = -1;
        qint8 lines = 0;
        bool made = false;
    };
    struct CharAdvances;
    int rowHeight(qsizetype i, int width);
    // What a tap on the row of `expense` runs.
    std::function<void()> opener(const Shared<Expense> &expense);
    void probe(int width);
    // The row's lines; `expense`, when given, is the record whose text the row is (not yet
    // made when a bound of its width shows it on one line), `category` its category's slot
    // in the index. `quick`: 0 when the bound leaves them in doubt.
    int lines(RowText &row, const Expense *expense = nullptr, int category = -1, bool quick = false);

    const Shared<Expense> &record(qsizetype i) const { return m_index->sorted()[m_positions[size_t(i)]]; }

    Open m_open;
    mutable std::optional<QList<Shared<Expense>>> m_shown;
    std::vector<int> m_positions;
    const ExpenseIndex *m_index = nullptr;
    std::optional<quint64> m_indexVersion;
    std::vector<RowText> m_rowTexts;
    const IdMap<Car> *m_cars = nullptr;
    QString m_currency;
    // Part of each row's key: a row built before a change of the cars or the currency is not kept.
    std::optional<std::pair<quint64, QString>> m_looks;
    quintptr m_generation = 0;
    Probe m_probe;
    std::shared_ptr<CharAdvances> m_chars;
    // m_chars's sum of each category, per slot of the index.
    std::vector<std::optional<qreal>> m_categoryAdvances;
    // Whether every position's bound was read at the probe's text width.
    bool m_boundsRead = false;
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
    // Null while the fleet is empty.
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
    void buildContent();
    void fillContent(const QStringList &years);
    void fillChips(const QList<CategorySum> &sums, const QString &currency);
    void fillServices();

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
    // Made once the fleet has cars, then filled on each refresh.
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    KpiTile *m_total = nullptr;
    KpiTile *m_count = nullptr;
    KpiTile *m_average = nullptr;
    QWidget *m_chips = nullptr;
    // The chips' labels and whether each is selected, as last made.
    QList<std::pair<QString, bool>> m_chipsShown;
    QWidget *m_noExpense = nullptr;
    ExpenseList *m_list;
    KavloCard *m_listCard;
    // The service block, kept while the cars and expenses it is read from are unchanged.
    QWidget *m_services = nullptr;
    std::optional<std::pair<quint64, quint64>> m_servicesKey;
    // A refresh asked for while the page is hidden waits until it shows.
    bool m_stale = false;
    // The expenses by car and year, by the expenses' version.
    std::optional<quint64> m_indexKey;
    ExpenseIndex m_index;
    // The years the expenses fall in, by the expenses' version and today.
    std::optional<std::pair<quint64, QDate>> m_yearsKey;
    QStringList m_years;
    // What the drop-downs were filled from: the cars' version, the years.
    std::optional<quint64> m_carItemsKey;
    std::optional<QStringList> m_yearItemsKey;
    // What the last refresh showed: one with the same has nothing to do.
    struct Shown {
        quint64 expenses, cars;
        QString currency;
        QDate today;
        ExpenseFilters filters;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
};

} // namespace kavlo
