/*
 * Sends a photo of a document to a server function and turns the JSON answer into trimmed text
 * fields. `scan` shrinks the photo, posts it as base64 with its MIME type, and passes the answer
 * to `readReply`. Failures reported inside a reply and failures of the call itself both end as a
 * ScanException, their text found by the same `replyError`. Nothing is kept between calls.
 */
#include "core/scan_api.h"

#include "core/photo_service.h"

#include <supa/client.h>
#include <supa/errors.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <optional>

namespace kavlo {

namespace {
QString field(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers print without exponent or decimals, so 123456789 gives "123456789". The
        // bound keeps the cast within qint64 and below 2^53, where a double still holds each
        // integer exactly.
        if (d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Only arrays and objects are left here; they are kept as compact JSON text.
    return QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
                                 .toJson(QJsonDocument::Compact))
        .trimmed();
}

// A non-null "error" of a reply object, as text.
std::optional<QString> replyError(const QJsonValue &reply)
{
    if (!reply.isObject())
        return std::nullopt;
    const QJsonValue e = reply.toObject().value(QLatin1String("error"));
    // Any other value counts as an error, even false, which gives "false".
    if (e.isNull() || e.isUndefined())
        return std::nullopt;
    if (e.isString())
        return e.toString();
    if (e.isDouble())
        return QString::number(e.toDouble());
    if (e.isBool())
        return e.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(
        (e.isArray() ? QJsonDocument(e.toArray()) : QJsonDocument(e.toObject())).toJson(QJsonDocument::Compact));
}
} // namespace

ScannedDocument ScannedDocument::fromJson(const QJsonObject &f)
{
    // Values are matched to members by position and all are QString, so a swapped pair would still
    // compile; keep the declaration order.
    return ScannedDocument{field(f, "docType"),     field(f, "name"),          field(f, "docNo"),
                           field(f, "birth"),       field(f, "nationality"),   field(f, "license"),
                           field(f, "licenseExpiry"), field(f, "address"), field(f, "notes")};
}

QString functionRefusalText(const supa::FunctionError &error)
{
    if (auto text = replyError(error.body()))
        return *text;
    if (!error.reasonPhrase().isEmpty())
        return error.reasonPhrase();
    // With status 502 and no other text this gives "Gabim 502".
    return QStringLiteral("Gabim ") + QString::number(error.status());
}

QString ScanApi::mime(const QByteArray &b)
{
    if (b.size() >= 4 && quint8(b[0]) == 0x89 && b[1] == 'P' && b[2] == 'N')
        return QStringLiteral("image/png");
    // WebP is a RIFF container: its tag stands at bytes 8 to 11, after "RIFF" and a size.
    if (b.size() >= 12 && b.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

ScannedDocument ScanApi::readReply(const QJsonValue &reply)
{
    // Checked first, so a reply with both an error and fields throws.
    if (auto text = replyError(reply))
        throw ScanException(*text);
    if (reply.isObject()) {
        const QJsonValue fields = reply.toObject().value(QLatin1String("fields"));
        if (fields.isObject())
            return ScannedDocument::fromJson(fields.toObject());
    }
    throw ScanException(QStringLiteral("Përgjigje e papritur nga serveri."));
}

ScanException ScanApi::refusal(const supa::FunctionError &error)
{
    return ScanException(functionRefusalText(error));
}

// `client` is used after the first suspension, so it must outlive that wait; `photo` is taken by
// value and belongs to the coroutine.
QCoro::Task<ScannedDocument> ScanApi::scan(supa::Client *client, QByteArray photo)
{
    auto shrinking = PhotoService::shrink(std::move(photo), 85);
    const QByteArray shrunk = co_await std::move(shrinking);
    // The type is read from the shrunk bytes, the ones sent.
    const QJsonObject body{{QStringLiteral("image"), QString::fromLatin1(shrunk.toBase64())},
                           {QStringLiteral("mime"), mime(shrunk)}};
    supa::FunctionResponse response;
    try {
        auto call = client->functions().invoke(QStringLiteral("scan-document"), body);
        // Only a FunctionError is translated; other exceptions reach the awaiting caller
        // unchanged.
        response = co_await std::move(call);
    } catch (const supa::FunctionError &e) {
        throw refusal(e);
    }
    co_return readReply(response.data);
}

} // namespace kavlo
