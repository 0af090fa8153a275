#pragma once
#include "core/session.h"
#include "features/admin/admin_widgets.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace supa {
class Client;
}

namespace kavlo {

class Clock;

// The administrators' console: every company and every account of the backend, read and
// written directly with the administrator's rights (no company store). It keeps its own
// copies of what it read and reads everything again after every action that succeeded.
class AdminPage : public QWidget {
    Q_OBJECT
public:
    AdminPage(supa::Client *client, AppSession session, std::function<void(const QJsonObject &)> onOpenCompany,
              const Clock &clock, QWidget *parent = nullptr);

    enum Tab { overviewTab = 0, companiesTab = 1, usersTab = 2 };

    const QJsonArray &companies() const { return m_companies; }
    const QHash<QString, QJsonObject> &stats() const { return m_stats; }
    const QJsonArray &users() const { return m_users; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QString searchText() const { return m_search; }
    QTabBar *tabBar() const { return m_tabBar; }
    QToolButton *refreshButton() const { return m_refresh; }
    int currentTab() const;
    // The body as last built: the spinner, the error view or the tab view.
    QWidget *body() const { return m_body; }
    // A company card's and an account's menus, as their buttons show them.
    QMenu *companyMenu(const QJsonObject &company);
    QMenu *userMenu(const QJsonObject &user);

    // Reads everything again; only the newest read's answer is applied.
    void reload();

    // The small rounded label of the tabs: the colour's 12 % tint behind the text in that colour.
    static QLabel *pill(const QString &text, QRgb color);

private:
    void rebuild();
    void refillLists();
    void setSearch(const QString &text, QLineEdit *from);
    QString myId() const;
    QWidget *overview();
    QWidget *kpi(const QString &value, const QString &label, std::function<void()> onTap);
    QWidget *companiesPage();
    QWidget *companyCard(const QJsonObject &company);
    // A card of companyCard with every part, given another company's texts.
    void fillCompanyProbe(QWidget *card, const QJsonObject &company) const;
    void fillCompanies();
    QWidget *usersPage();
    QWidget *userTile(const QJsonObject &user);
    void fillUserProbe(QWidget *tile, const QJsonObject &user) const;
    void fillUsers();

    static QCoro::Task<> load(QPointer<AdminPage> self);
    static QCoro::Task<> run(QPointer<AdminPage> self, QCoro::Task<> action, QString success);
    static QCoro::Task<> editCompany(QPointer<AdminPage> self, std::optional<QJsonObject> company);
    static QCoro::Task<> deleteCompany(QPointer<AdminPage> self, QJsonObject company);
    static QCoro::Task<> openStaff(QPointer<AdminPage> self, QJsonObject company);
    static QCoro::Task<> setPassword(QPointer<AdminPage> self, QJsonObject user);
    static QCoro::Task<> sendReset(QPointer<AdminPage> self, QJsonObject user);
    static QCoro::Task<> toggleActive(QPointer<AdminPage> self, QJsonObject user);
    static QCoro::Task<> setRole(QPointer<AdminPage> self, QJsonObject user, QString role);
    static QCoro::Task<> moveUser(QPointer<AdminPage> self, QJsonObject user);
    static QCoro::Task<> deleteUser(QPointer<AdminPage> self, QJsonObject user);
    static QCoro::Task<> addUser(QPointer<AdminPage> self);
    static QCoro::Task<> startUserAction(QPointer<AdminPage> self, QJsonObject user, QString value);

    supa::Client *m_client;
    AppSession m_session;
    std::function<void(const QJsonObject &)> m_onOpenCompany;
    const Clock &m_clock;

    QJsonArray m_companies;
    QHash<QString, QJsonObject> m_stats;
    QJsonArray m_users;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_search;
    quint64 m_loadSeq = 0;

    QTabBar *m_tabBar;
    QToolButton *m_refresh;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    QStackedWidget *m_tabs = nullptr;
    QPointer<QLineEdit> m_companySearch;
    QPointer<QLineEdit> m_userSearch;
    QPointer<QVBoxLayout> m_companyList;
    QPointer<QVBoxLayout> m_userList;
    QPointer<QScrollArea> m_companyScroll;
    QPointer<QScrollArea> m_userScroll;
    admin::ProbeHeights m_companyHeights;
    admin::ProbeHeights m_userHeights;
};

} // namespace kavlo
