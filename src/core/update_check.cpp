/*
 * Asks the site for a small JSON notice and reports an update only if its version is higher than
 * the running one. The reply must pass the checks on size, network error, HTTP status, UTF-8 and
 * JSON in turn before its fields are read. Whatever fails, exceptions included, ends in the same
 * empty result, so a caller cannot tell a failure from being up to date.
 */
#include "core/update_check.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <supa/reply_limit.h>

#include <memory>

namespace kavlo {

namespace {
constexpr qint64 kMaxNoticeBytes = 64 * 1024;

// "1.4+7" gives 1, 4, 0: the part after "+" is cut, missing places are filled with 0, and a piece
// that is not a number counts as 0.
QList<qint64> versionNumbers(const QString &text)
{
    const QString core = text.section(QLatin1Char('+'), 0, 0);
    QList<qint64> numbers;
    for (const QString &piece : core.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok, 10);
        numbers << (ok ? n : 0);
    }
    while (numbers.size() < 3)
        numbers << 0;
    return numbers;
}
} // namespace

bool isNewerVersion(const QString &published, const QString &running)
{
    const QList<qint64> a = versionNumbers(published), b = versionNumbers(running);
    // The first difference decides, by number and not by text: 1.10.0 is newer than 1.9.5.
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return a[i] > b[i];
    return false;
}

QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(AppConfig config)
{
    try {
        auto nam = std::make_unique<QNetworkAccessManager>();
        QUrl url = config.sitePage(QStringLiteral("/kavlo/latest.json"));
        QUrlQuery query;
        // The changing value makes each address new, so a cached notice is not served.
        query.addQueryItem(QStringLiteral("t"), QString::number(QDateTime::currentMSecsSinceEpoch()));
        url.setQuery(query);
        QNetworkRequest request(url);
        // Covers a host that never connects as well as one that accepts and stays silent.
        request.setTransferTimeout(int(config.updateCheckTimeout.count()));
        // Declared after the manager, so it is destroyed before it.
        std::unique_ptr<QNetworkReply> reply(nam->get(request));
        // A notice is a few hundred bytes; a larger one is not read at all.
        const auto tooLarge = supa::limitReplyBytes(reply.get(), kMaxNoticeBytes);
        co_await qCoro(reply.get()).waitForFinished();
        if (*tooLarge || reply->error() != QNetworkReply::NoError)
            co_return std::nullopt;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        const QByteArray body = reply->readAll();
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decoder(body);
        if (decoder.hasError())
            co_return std::nullopt;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            co_return std::nullopt;
        const QJsonObject o = doc.object();
        // A JSON null counts as a missing key: "text or missing".
        auto textOrMissing = [](const QJsonValue &v) { return v.isString() || v.isUndefined() || v.isNull(); };
        const QJsonValue version = o.value(QLatin1String("version"));
        const QJsonValue windows = o.value(QLatin1String("windows"));
        if (!textOrMissing(version) || !textOrMissing(windows))
            co_return std::nullopt;
        // A missing version counts as 0.0.0 and so does not pass as newer than an ordinary one.
        if (!isNewerVersion(version.toString(), config.version))
            co_return std::nullopt;
        const QJsonValue notes = o.value(QLatin1String("notes"));
        if (!textOrMissing(notes))
            co_return std::nullopt;
        // Without a windows link the download page takes its place; missing notes become an empty
        // text.
        co_return UpdateInfo{version.toString(),
                             windows.isString() ? windows.toString()
                                                : config.sitePage(QStringLiteral("/kavlo/")).toString(),
                             notes.toString()};
    } catch (...) {
    }
    co_return std::nullopt;
}

} // namespace kavlo
