/*
 * Aborts a network reply once its announced, received or buffered size passes the limit. The
 * returned flag is shared with the signal handlers, so the caller can tell this abort from other
 * failures; a size equal to the limit is allowed.
 */
#include "supa/reply_limit.h"

#include <QNetworkReply>

namespace supa {

std::shared_ptr<bool> limitReplyBytes(QNetworkReply *reply, qint64 maxBytes)
{
    auto exceeded = std::make_shared<bool>(false);
    // Progress is reported at intervals: what is buffered is counted too, up to the end.
    const auto check = [reply, maxBytes, exceeded](qint64 received) {
        if (*exceeded)
            return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (received > maxBytes || reply->bytesAvailable() > maxBytes ||
            (announced.isValid() && announced.toLongLong() > maxBytes)) {
            *exceeded = true;
            // The flag is set before the abort, which emits finished and so enters check again.
            if (!reply->isFinished())
                reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [check] { check(0); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [check] { check(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [check](qint64 got, qint64) { check(got); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [check] { check(0); });
    return exceeded;
}

} // namespace supa
