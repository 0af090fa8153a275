/*
 * Builds the part of the car editor that sums up one car's expenses and lists them as rows to tap.
 * One function, refresh, fills it: it runs once at construction and again each time the store
 * signals a change, takes the summary and the rows from carExpensesView, and replaces the old row
 * widgets. A tap on a row opens that expense in the expense form, and the add button opens the
 * form with the car's id. Neither updates the list itself; the new state comes back through the
 * store's signal.
 */
#include "features/fleet/car_expenses.h"

#include "core/format.h"
#include "core/store.h"
#include "features/expenses/expense_form.h"
#include "features/fleet/car_form_values.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/tokens.h"
#include "widgets/run_action.h"
#include "widgets/section_title.h"
#include "widgets/text_line.h"

#include "widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kavlo {

namespace {

QString amountOf(double amount, const QString &currency)
{
    // Whole sums go without decimals: 45.0 is formatted with 0 of them, 45.5 with 2.
    const bool whole = amount == std::floor(amount);
    return fmtNum(amount, whole ? 0 : 2) + QStringLiteral(" ") + currency;
}

// A row that opens its expense on a tap.
class ExpenseRow : public QWidget {
public:
    // The row keeps its own copy, since the view that refresh reads the expenses from is gone when
    // the tap comes.
    explicit ExpenseRow(Expense expense) : m_expense(std::move(expense))
    {
        setObjectName(QStringLiteral("expenseRow"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press that is dragged off the row and released outside it opens nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            runAction(this, showExpenseForm(this, {.expense = m_expense}));
    }

private:
    Expense m_expense;
};

QWidget *expenseRow(const Expense &e, const QString &currency)
{
    // Made without a parent; refresh adds it to m_list, and the layout then gives it to the
    // section.
    auto *row = new ExpenseRow(e);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(8);
    TextStyle body = textStyle(TextRole::BodyMedium);
    auto *date = new TextLine(fmtD(parseYmd(e.date)), body);
    date->setObjectName(QStringLiteral("expenseDate"));
    // The same width in each row keeps the descriptions in one column.
    date->setFixedWidth(82);
    h->addWidget(date);
    const QString what = e.description.isEmpty() ? e.category : e.category + QStringLiteral(" — ") + e.description;
    auto *text = new TextLine(what, body);
    text->setObjectName(QStringLiteral("expenseWhat"));
    // The stretch takes the spare width, which pushes the km and the amount to the right edge.
    h->addWidget(text, 1);
    // The test is for a reading being present, so a reading of 0 is still shown.
    if (e.km) {
        TextStyle small = textStyle(TextRole::BodySmall);
        small.color = QColor(KavloColors::muted);
        auto *km = new TextLine(fmtNum(double(*e.km)) + QStringLiteral(" km  "), small);
        km->setObjectName(QStringLiteral("expenseKm"));
        h->addWidget(km);
    }
    TextStyle bold = body;
    bold.weight = 700;
    auto *amount = new TextLine(amountOf(e.amount, currency), bold);
    amount->setObjectName(QStringLiteral("expenseAmount"));
    h->addWidget(amount);
    return row;
}

} // namespace

// The labels and the inner layout start without an owner and get one as they are added to the
// layouts below.
CarExpensesSection::CarExpensesSection(KavloStore *store, Car car, QWidget *parent)
    : QWidget(parent), m_store(store), m_car(std::move(car)), m_summary(new QLabel), m_empty(new QLabel),
      m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("carExpenses"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(new SectionTitle(QStringLiteral("Shpenzime dhe mirëmbajtje")));

    // The summary and its button in a row that wraps: the button goes under the summary
    // when both do not fit.
    auto *line = new QWidget;
    auto *flow = new FlowLayout(line, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setLineSpacing(8);
    m_summary->setObjectName(QStringLiteral("expensesSummary"));
    m_summary->setWordWrap(false);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(textStyle(TextRole::BodySmall).font());
    m_summary->setStyleSheet(QStringLiteral("color: #4A5679;"));
    flow->addWidget(m_summary);
    auto *add = new QPushButton(QStringLiteral("Shto shpenzim"));
    add->setObjectName(QStringLiteral("addExpenseButton"));
    add->setIcon(kavloIcon(QStringLiteral("add"), QColor(KavloColors::ink), 18));
    add->setIconSize(QSize(18, 18));
    KavloButtons::tonal(add);
    connect(add, &QPushButton::clicked, this,
            [this] { runAction(this, showExpenseForm(this, {.carId = m_car.id})); });
    flow->addWidget(add);
    m_add = add;
    v->addWidget(line);

    m_empty->setObjectName(QStringLiteral("expensesEmpty"));
    m_empty->setText(QStringLiteral("Asnjë shpenzim i regjistruar për këtë makinë."));
    m_empty->setFont(textStyle(TextRole::BodySmall).font());
    m_empty->setStyleSheet(QStringLiteral("color: #4A5679;"));
    v->addWidget(m_empty);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    v->addLayout(m_list);

    // The signal tells only of later changes, so the first fill needs its own call.
    connect(m_store, &KavloStore::changed, this, &CarExpensesSection::refresh);
    refresh();
}

QString CarExpensesSection::summary() const
{
    return m_summary->text();
}

void CarExpensesSection::refresh()
{
    // The store's copy carries the km an expense raised; the one opened serves once it is gone.
    const Car *stored = m_store->cars().find(m_car.id);
    const CarExpensesView view = carExpensesView(m_store->data(), stored ? *stored : m_car, m_store->clock().now());
    m_summary->setText(view.summary);
    // deleteLater waits for the event loop, so the old rows are hidden first; otherwise they would
    // stand among the new ones until then.
    for (QWidget *w : std::as_const(m_rows)) {
        w->hide();
        w->deleteLater();
    }
    // Emptied before the refill so that rows() holds no widget that is due for deletion.
    m_rows.clear();
    const QString currency = m_store->currency();
    for (const Expense &e : view.rows) {
        QWidget *row = expenseRow(e, currency);
        m_list->addWidget(row);
        m_rows.append(row);
    }
    m_empty->setVisible(view.rows.isEmpty());
}

} // namespace kavlo
