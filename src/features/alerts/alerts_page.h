#pragma once
#include "models/doc_alert.h"
#include "models/service_info.h"

#include <QPointer>
#include <QWidget>

#include <memory>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavlo {

class KavloStore;
class TextLine;

// The expired and expiring car documents, the services due by km, and the alert window.
class AlertsPage : public QWidget {
    Q_OBJECT
public:
    explicit AlertsPage(QWidget *parent = nullptr);

    QLineEdit *daysField() const { return m_days; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *windowText() const { return m_windowText; }
    QWidget *narrowTitle() const { return m_title; }
    bool isSaving() const { return m_saving; }
    // Rebuilt by a refresh that finds other alerts or another window than it shows.
    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    QWidget *buildContent();
    void followDays();
    static QCoro::Task<> saveDays(QPointer<AlertsPage> self);

    class Heights;

    KavloStore *m_store;
    bool m_pending = false;
    bool m_dirty = false;
    bool m_saving = false;
    QScrollArea *m_scroll;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_title;
    QLabel *m_windowText;
    QLineEdit *m_days;
    QPushButton *m_save;
    QWidget *m_content = nullptr;
    // The field's text as last filled from the store; a field that still shows it follows the store.
    QString m_followedDays;
    std::shared_ptr<Heights> m_heights;
    // What m_content shows.
    qint64 m_shownDays = -1;
    QList<DocAlert> m_shownDocs;
    QList<ServiceInfo> m_shownServices;
};

} // namespace kavlo
