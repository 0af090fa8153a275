#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace supa {
class Client;
}

namespace kavlo {

// Reading an account row ("profiles" or the console's overview).
namespace accounts {
bool isOwner(const QJsonObject &row);
// Only an explicit false suspends.
bool isSuspended(const QJsonObject &row);
// The full name when there is one, else the e-mail; " (ju)" on the signed-in user's own row.
QString title(const QJsonObject &row, const QString &myId);
} // namespace accounts

// The accounts of one company, read straight from "profiles", with the actions of the
// account-administration function. Keeps its own list and reads it again after every
// action that succeeded.
class StaffManager : public QWidget {
    Q_OBJECT
public:
    StaffManager(supa::Client *client, QString companyId, bool isAdmin, QString myId, QWidget *parent = nullptr);

    // Whether a row offers the menu: never the own row; owner rows only to an administrator.
    static bool hasMenu(const QJsonObject &row, bool isAdmin, const QString &myId);
    static QString subtitle(const QJsonObject &row);

    const QJsonArray &rows() const { return m_rows; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    QLabel *header() const { return m_title; }
    // The progress shown in the header while a list that stays in view is read again.
    QWidget *headerSpinner() const { return m_headSpinner; }
    QToolButton *refreshButton() const { return m_refresh; }
    QPushButton *addButton() const { return m_add; }
    // The menu of a row, as its button shows it.
    QMenu *menuFor(const QJsonObject &row);

    // Reads the list again; only the newest read's answer is applied.
    void reload();

private:
    void rebuild();
    QWidget *rowWidget(const QJsonObject &row);
    static QCoro::Task<> load(QPointer<StaffManager> self);
    static QCoro::Task<> run(QPointer<StaffManager> self, QCoro::Task<> action, QString success);
    static QCoro::Task<> add(QPointer<StaffManager> self);
    static QCoro::Task<> setPassword(QPointer<StaffManager> self, QJsonObject row);
    static QCoro::Task<> toggleActive(QPointer<StaffManager> self, QJsonObject row);
    static QCoro::Task<> remove(QPointer<StaffManager> self, QJsonObject row);

    supa::Client *m_client;
    QString m_companyId;
    bool m_isAdmin;
    QString m_myId;
    QJsonArray m_rows;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_readSeq = 0;

    QLabel *m_title;
    QToolButton *m_refresh;
    QPushButton *m_add;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    bool m_bodyIsList = false;
    QWidget *m_headSpinner;
};

} // namespace kavlo
