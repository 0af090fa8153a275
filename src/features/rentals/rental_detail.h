#pragma once
#include "models/client.h"
#include "models/rental.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <utility>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class KavloStore;

// Opens the detail of one rental; an id the store lacks is an error toast. Completes when
// the dialog closes.
QCoro::Task<> showRentalDetail(QWidget *context, QString rentalId);

namespace rentaldetail {

// The life-cycle buttons a stored rental offers, in order.
QStringList buttons(const Rental &rental);
// The late-return estimate: three hours tolerated, then every started day at the rate.
QString lateText(const Rental &rental, const QDateTime &now, const QString &currency);
// "3 × 40 €", with " + 10 €" or " − 15 €" for the extra.
QString daysText(const Rental &rental, const QString &currency);
// The payment and client rows as (label, value); the payment's last is the total.
QList<std::pair<QString, QString>> paymentRows(const Rental &rental, const QString &currency);
QList<std::pair<QString, QString>> clientRows(const Client &client);

} // namespace rentaldetail

// The body of the rental detail; follows the store and reads the rental afresh each time.
class RentalDetail : public QWidget {
    Q_OBJECT
public:
    RentalDetail(KavloStore *store, QString rentalId, QWidget *context, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    // The buttons shown now, by label.
    QList<QPushButton *> actionButtons() const { return m_buttons; }
    QPushButton *button(const QString &label) const;
    int refreshCount() const { return m_refreshes; }

    QCoro::Task<> cancelRental();
    QCoro::Task<> deleteRental();

private:
    void scheduleRefresh();
    void refresh();
    void setBusy(bool busy);
    QWidget *buildBody(const Rental &rental);
    void edit();

    KavloStore *m_store;
    QString m_rentalId;
    QPointer<QWidget> m_context;
    bool m_busy = false;
    bool m_refreshQueued = false;
    int m_refreshes = 0;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    QList<QPushButton *> m_buttons;
};

} // namespace kavlo
