#pragma once
#include "core/clock.h"
#include "core/photo_storage.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace supa {
class Client;
}

namespace kavlo {

// The company's files in the "photos" bucket, under companies/<company id>/.
// Signed links are cached for the whole process.
class PhotoService final : public PhotoStorage {
public:
    PhotoService(supa::Client *client, QString companyId, const Clock &clock = systemClock());
    ~PhotoService() override;

    const QString &companyId() const { return m_companyId; }

    // "companies/<company>/<folder>/<ms>-<length mod 9973>.<ext>"
    QString pathFor(const QString &folder, qint64 msecs, qsizetype length, const QString &ext) const;

    QCoro::Task<QString> upload(QByteArray bytes, QString folder, QString ext = QStringLiteral("jpg"),
                                QString contentType = QStringLiteral("image/jpeg")) override;
    QCoro::Task<QUrl> signedUrl(QString path) override;
    QCoro::Task<QString> url(QString path);
    QCoro::Task<void> remove(QStringList paths) override;
    QCoro::Task<QByteArray> download(QUrl url) override;

    // Smaller bytes for a photo, on a worker thread (longest side 1600).
    static QCoro::Task<QByteArray> shrink(QByteArray bytes, int quality = 82);
    // Under 256,000 bytes, or not a picture: unchanged. Else upright, longest side at
    // most maxSide, as JPEG.
    static QByteArray shrinkSync(const QByteArray &bytes, int maxSide, int quality);

    // A download ends when no byte came for `idle`, or once it brings more than maxBytes
    // (the bucket keeps nothing near that). Process-wide; tests shorten them.
    static void setDownloadLimits(std::chrono::milliseconds idle, qint64 maxBytes);

    // Drops every cached link (tests).
    static void clearLinkCache();

private:
    supa::Client *m_client;
    QString m_companyId;
    const Clock &m_clock;
    QNetworkAccessManager *m_nam = nullptr;
};

} // namespace kavlo
