#pragma once
// The detail's body, apart so that tests can build it without a dialog.
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace kavlo {

class KavloStore;
class PageServices;

class ClientDetailBody : public QWidget {
    Q_OBJECT
public:
    ClientDetailBody(KavloStore *store, PageServices *services, QString clientKey, QWidget *parent = nullptr);

    const QString &clientKey() const { return m_key; }
    // The body as it is now: gone, or the client's sections.
    QWidget *content() const { return m_content; }
    QWidget *newRentalButton() const { return m_newRental; }
    // Whether the data and the documents stand side by side.
    bool isPaired() const { return m_paired; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void placePair();
    void startNewRental();
    void openRental(const QString &rentalId);

    KavloStore *m_store;
    PageServices *m_services;
    QString m_key;
    bool m_pending = false;
    bool m_paired = false;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QWidget *m_pair = nullptr;
    QWidget *m_data = nullptr;
    QWidget *m_docs = nullptr;
    QWidget *m_newRental = nullptr;
};

} // namespace kavlo
