#pragma once
#include "features/clients/clients_list.h"

#include <QHash>
#include <array>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace kavlo {

class EmptyState;
class KavloCard;
class KavloChip;
class KavloStore;
class SearchField;
class ClientRows;

// The company's clients, grouped from its rentals: search, four filters, four orders and a
// table that adapts to its width.
class ClientsPage : public QWidget {
    Q_OBJECT
public:
    explicit ClientsPage(QWidget *parent = nullptr);

    const QString &filter() const { return m_filter; }
    const QString &sort() const { return m_sort; }
    const QString &query() const { return m_query; }
    void setFilter(const QString &key);
    void setSort(const QString &key);

    SearchField *searchField() const { return m_search; }
    QToolButton *sortButton() const { return m_sortButton; }
    QList<KavloChip *> chips() const { return m_chips; }
    // Keys of the listed clients, in order.
    QStringList shownKeys() const;
    ClientRows *rows() const { return m_rows; }
    QWidget *header() const { return m_header; }
    EmptyState *emptyState() const { return m_empty; }
    ClientsLayout tableLayout() const { return m_layout; }
    int refreshCount() const { return m_refreshes; }
    // Chip counts in chip order: all, renting, repeat, late.
    const QList<int> &counts() const { return m_counts; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitCaptions();
    void scheduleRefresh();
    void refresh();
    void relist();
    void fitLayout();
    void updateSortButton();
    void openSortMenu();
    void buildChips();
    // Selection and counts into the chips.
    void updateChips();
    // filter: index into the chips, or -1 for a key no chip has (everyone passes).
    bool passes(qsizetype i, int filter) const;
    void openClient(const QString &key);

    KavloStore *m_store;
    QString m_filter = QStringLiteral("all");
    QString m_sort = QStringLiteral("recent");
    QString m_query;
    bool m_pending = false;
    int m_refreshes = 0;

    std::optional<quint64> m_revision;
    QList<ClientEntry> m_entries;
    ClientIndex m_index;
    // The search's flags for m_hitsQuery over the current entries.
    std::vector<char> m_hits;
    std::optional<QString> m_hitsQuery;
    // Per entry and filter; lateness is read from the clock at each refresh.
    QList<std::array<bool, 4>> m_passes;
    QList<int> m_counts;
    QList<int> m_shown;
    ClientsLayout m_layout = ClientsLayout::full;

    SearchField *m_search;
    QToolButton *m_sortButton;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
    QList<KavloChip *> m_chips;
    KavloCard *m_card;
    QStackedLayout *m_stack;
    QWidget *m_table;
    QWidget *m_header;
    ClientRows *m_rows;
    EmptyState *m_empty = nullptr;
    QWidget *m_emptyHolder;
};

} // namespace kavlo
