#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace supa {
class Client;
class FunctionError;
} // namespace supa

namespace kavlo {

// The fields the document reader found, each trimmed; empty when missing.
struct ScannedDocument {
    QString docType{}, name{}, docNo{}, birth{}, nationality{}, license{}, licenseExpiry{}, address{}, notes{};

    bool isIdentity() const { return docType == QLatin1String("id") || docType == QLatin1String("passport"); }
    bool isLicence() const { return docType == QLatin1String("licence"); }
    bool isUnknown() const { return docType == QLatin1String("unknown"); }
    QString idTypeLabel() const
    {
        return docType == QLatin1String("passport") ? QStringLiteral("Pasaportë") : QStringLiteral("ID");
    }

    static ScannedDocument fromJson(const QJsonObject &fields);
};

// A refusal of the reader, worded for the user.
class ScanException : public std::runtime_error {
public:
    explicit ScanException(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class ScanApi {
public:
    // Shrinks the photo, sends it to "scan-document" and reads the answer.
    static QCoro::Task<ScannedDocument> scan(supa::Client *client, QByteArray photo);

    static QString mime(const QByteArray &bytes);
    // The answer of a call that succeeded, or the ScanException it stands for.
    static ScannedDocument readReply(const QJsonValue &reply);
    static ScanException refusal(const supa::FunctionError &error);
};

// The text of a function's refusal: its "error", else the reason phrase, else "Gabim <status>".
QString functionRefusalText(const supa::FunctionError &error);

} // namespace kavlo
