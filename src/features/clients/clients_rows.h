#pragma once
#include "features/clients/clients_list.h"

#include <QHash>
#include <QScrollArea>

#include <functional>

namespace kavlo {

// The table's rows, built only while in view and kept by client key.
class ClientRows : public QScrollArea {
    Q_OBJECT
public:
    using OpenClient = std::function<void(const QString &key)>;
    explicit ClientRows(QWidget *parent = nullptr);

    void setOpenClient(OpenClient open) { m_open = std::move(open); }
    void setCurrency(const QString &currency) { m_currency = currency; }
    void setNow(const QDateTime &now) { m_now = now; }
    // The rows' figures are out of date (a store change, another "now"): the next
    // setClients builds them afresh.
    void invalidate() { m_stale = true; }
    // Shows the rows in view; the scroll offset stays as far as the new list allows.
    void setClients(const QList<ClientEntry> *all, const QList<int> &shown, ClientsLayout layout);
    static int rowHeight(ClientsLayout layout);
    // The row widgets in view now, by client key.
    const QHash<QString, QWidget *> &builtRows() const { return m_built; }
    // The width the vertical scroll bar takes from the rows while it shows, else 0.
    int scrollBarReserve() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void place();

    const QList<ClientEntry> *m_all = nullptr;
    QList<int> m_shown;
    ClientsLayout m_layout = ClientsLayout::full;
    QString m_currency;
    QDateTime m_now;
    OpenClient m_open;
    QWidget *m_canvas;
    QHash<QString, QWidget *> m_built;
    // Hidden rows of this list and layout, for clients that come into view.
    QList<QWidget *> m_spare;
    bool m_stale = true;
};

// The caption row of the compact and full layouts.
QWidget *clientsHeader(ClientsLayout layout);
// Keeps the captions over their columns while the rows beneath give `right` pixels to a scroll bar.
void reserveCaptionsRight(QWidget *header, int right);

} // namespace kavlo
