#pragma once
#include "models/expense.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QPushButton;
class QToolButton;

namespace kavlo {

class DropdownField;
class FField;
class KavloStore;
class SaveNotice;
struct StoreData;

// The fourteen service categories, in the order the form and the expenses page list them.
const QStringList &expenseCategories();

struct ExpenseFormArgs {
    std::optional<QString> carId{};
    std::optional<Expense> expense{};
};

// Opens the expense form over `context`; completes when it closes. Without any car the
// user is told to add one first and no form opens.
QCoro::Task<> showExpenseForm(QWidget *context, ExpenseFormArgs args = {});

// What the form shows when it opens.
struct ExpenseFormStart {
    QString carId;
    QString category;
    QString date; // year-month-day
    QString amount, note, km, nextKm;
    bool moreOpen = false;
};
ExpenseFormStart expenseFormStart(const StoreData &data, const ExpenseFormArgs &args, const QDate &today);

// The km fields of the form: a tile the user opens and closes at will.
class CollapsibleTile : public QWidget {
    Q_OBJECT
public:
    CollapsibleTile(const QString &title, QWidget *body, bool open, QWidget *parent = nullptr);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QToolButton *header() const { return m_header; }

private:
    QToolButton *m_header;
    QWidget *m_body;
    bool m_open = false;
};

// The form's content; edits a copy of the record and writes through the store.
class ExpenseForm : public QWidget {
    Q_OBJECT
public:
    ExpenseForm(KavloStore *store, ExpenseFormArgs args, QWidget *parent = nullptr);

    bool isNew() const { return !m_expense.has_value(); }
    bool isBusy() const { return m_busy; }
    QString carId() const { return m_carId; }
    QString category() const { return m_category; }
    QString date() const { return m_date; }

    DropdownField *carField() const { return m_car; }
    DropdownField *categoryField() const { return m_categoryField; }
    FField *amountField() const { return m_amount; }
    FField *dateField() const { return m_dateField; }
    FField *noteField() const { return m_note; }
    FField *kmField() const { return m_km; }
    FField *nextKmField() const { return m_nextKm; }
    CollapsibleTile *kmTile() const { return m_kmTile; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    SaveNotice *saveNotice() const { return m_notice; }

    void setDate(const QString &ymdText);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setBusy(bool busy);
    static QCoro::Task<> save(QPointer<ExpenseForm> self);
    static QCoro::Task<> remove(QPointer<ExpenseForm> self);
    static QCoro::Task<> chooseDate(QPointer<ExpenseForm> self);

    KavloStore *m_store;
    std::optional<Expense> m_expense;
    QString m_newId; // a new expense's id, the same for every press of its save
    QString m_carId, m_category, m_date;
    bool m_busy = false;

    DropdownField *m_car;
    DropdownField *m_categoryField;
    FField *m_amount;
    FField *m_dateField;
    FField *m_note;
    FField *m_km;
    FField *m_nextKm;
    CollapsibleTile *m_kmTile;
    SaveNotice *m_notice = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace kavlo
