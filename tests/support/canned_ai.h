#pragma once
// The AI service's messages endpoint on loopback for the document-reading tests: one
// canned answer for every request, and the bodies it was sent. Point the backend at it
// with `--ai-endpoint ai.url()` (see scan_api_test).
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace kavlo::test {

class CannedAi : public QObject {
public:
    CannedAi();
    QString url() const;

    int status = 200;
    QByteArray reply;
    QList<QByteArray> bodies;

    // A reply of the service whose text is `fields` as JSON, the way a reading answers.
    static QByteArray answerWith(const QJsonObject &fields);

private:
    QTcpServer m_server;
};

// A small PNG, the kind of photo a document reading sends.
QByteArray smallPng();

} // namespace kavlo::test
