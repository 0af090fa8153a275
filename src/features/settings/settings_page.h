#pragma once
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QPushButton;
class QScrollArea;

namespace kavlo {

class FField;
class KavloStore;
class SaveNotice;
class StaffManager;

// The company's settings, the own account, and for owners and administrators the staff.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);

    FField *field(const QString &key) const { return m_fields.value(key); }
    QPushButton *saveButton() const { return m_save; }
    SaveNotice *saveNotice() const { return m_notice; }
    QPushButton *privacyButton() const { return m_privacy; }
    QPushButton *passwordButton() const { return m_password; }
    // Null for an administrator.
    QPushButton *deleteAccountButton() const { return m_deleteAccount; }
    // Null for staff.
    StaffManager *staffManager() const { return m_staff; }
    QString roleText() const { return m_roleText; }
    bool isBusy() const { return m_busy; }

    // The warning before the own account goes, by role.
    QString deletionWarning() const;

private:
    void follow();
    void setBusy(bool busy);
    QString text(const QString &key) const;
    void setText(const QString &key, const QString &text);
    static QCoro::Task<> save(QPointer<SettingsPage> self);
    static QCoro::Task<> changePassword(QPointer<SettingsPage> self);
    static QCoro::Task<std::optional<QString>> askPassword(QPointer<SettingsPage> self, QString warning);
    static QCoro::Task<> deleteAccount(QPointer<SettingsPage> self);

    KavloStore *m_store;
    QHash<QString, FField *> m_fields;
    // What each field showed when it last followed the store: a field still showing it is untouched.
    QHash<QString, QString> m_followed;
    bool m_busy = false;
    QString m_roleText;
    QScrollArea *m_scroll;
    QPushButton *m_save;
    SaveNotice *m_notice;
    QPushButton *m_privacy;
    QPushButton *m_password;
    QPushButton *m_deleteAccount = nullptr;
    StaffManager *m_staff = nullptr;
};

} // namespace kavlo
