#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace supa {

class Client;

struct UploadOptions {
    QString cacheControl = QStringLiteral("3600");
    bool upsert = false; // an existing object is refused, not replaced
};

// One bucket of the storage service.
class StorageBucket {
public:
    StorageBucket(Client *client, QString bucket);

    // Returns the object's key ("<bucket>/<path>").
    QCoro::Task<QString> upload(QString path, QByteArray data, QString contentType,
                                UploadOptions options = {}) const;
    // A link that anyone may fetch for the given number of seconds.
    QCoro::Task<QUrl> createSignedUrl(QString path, int expiresInSeconds) const;
    // Returns the removed objects; paths that do not exist are left out.
    QCoro::Task<QJsonArray> remove(QStringList paths) const;
    QCoro::Task<QByteArray> download(QString path) const;

    QString bucket() const { return m_bucket; }

private:
    static QCoro::Task<QString> runUpload(Client *client, QString bucket, QString path, QByteArray data,
                                          QString contentType, UploadOptions options);
    static QCoro::Task<QUrl> runSign(Client *client, QString bucket, QString path, int seconds);
    static QCoro::Task<QJsonArray> runRemove(Client *client, QString bucket, QStringList paths);
    static QCoro::Task<QByteArray> runDownload(Client *client, QString bucket, QString path);

    Client *m_client;
    QString m_bucket;
};

} // namespace supa
