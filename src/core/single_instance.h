#pragma once
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

class QLocalServer;

namespace kavlo {

// One running program per user: the first start listens on a local socket that only its
// user can open; a later start hands it its link (or an empty message: raise the window).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user: on Linux a path in the user's runtime directory; on Windows,
    // where pipe names are machine-wide, a name made from privateName() in the app's data.
    static QString defaultName();
    // "kavlo-" and a random key kept owner-only in `dir`, made on first use: another account
    // cannot guess it, so cannot listen first and receive this user's links.
    static QString privateName(const QString &dir);

    // Hands message to a running instance; true when one took it.
    QCoro::Task<bool> handOver(QString message);
    // Starts listening; false when the socket cannot be made.
    bool listen();
    QString serverPath() const;

signals:
    void messageReceived(const QString &message);

private:
    void accept();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace kavlo
