/*
 * Runs the update check against small local servers and looks at what it returns. Each test starts
 * a server on a free port, builds a configuration that points to it, and awaits checkForUpdate().
 * A usable manifest with a newer version gives a filled result; the other replies, silence and a
 * closed port all give an empty one without an error to handle.
 */
#include "support/await.h"
#include "support/kavlo_test.h"

#include "core/update_check.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// Answers every request with one canned reply, or, when silent, accepts and never answers.
class CannedSite : public QObject {
public:
    CannedSite(QByteArray status, QByteArray body, bool silent = false)
    {
        // Port 0 lets the system pick a free one, so tests can run side by side; url() then
        // reports the port chosen.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, status, body, silent] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Keeps hold of the accepted connections. In silent mode nothing else is done with
                // them, so they stay open without a reply.
                m_sockets << s;
                if (silent)
                    continue;
                connect(s, &QTcpSocket::readyRead, s, [this, s, status, body] {
                    const QByteArray request = s->readAll();
                    // The request line reads like GET /path HTTP/1.1, so the part between the
                    // first two blanks is the target, query included.
                    m_lastTarget = QString::fromLatin1(request).section(' ', 1, 1).toLatin1();
                    // The length counts bytes, which matters for bodies with letters such as ë
                    // that take two bytes in UTF-8.
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    QByteArray lastTarget() const { return m_lastTarget; }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QByteArray m_lastTarget;
};

// Every test claims to run version 1.4.2+7, and the rows below are newer or not in relation to it.
// The half-second timeout bounds how long the silent site can hold up the run.
kavlo::AppConfig configFor(const QUrl &site)
{
    kavlo::AppConfig c;
    c.siteUrl = site;
    c.version = QStringLiteral("1.4.2+7");
    c.updateCheckTimeout = std::chrono::milliseconds(500);
    return c;
}
} // namespace

// The manifest on the operator's site, and every way it can fail silently.
class UpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void manifest_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("notes");
        QTest::newRow("newer, full") << QByteArray("200 OK")
                                     << QByteArray("{\"version\":\"1.5.0\",\"windows\":\"https://x/k.exe\",\"notes\":\"Të reja\"}")
                                     << true << "https://x/k.exe" << "Të reja";
        // The server's port is not known when rows are written, so a leading @ stands for the
        // site's address; manifest() puts it in. A missing link falls back to the /kavlo/ page of
        // the site.
        QTest::newRow("newer, no link or notes") << QByteArray("200 OK") << QByteArray("{\"version\":\"1.4.3\"}") << true
                                                 << "@/kavlo/" << "";
        // The part after the plus sign does not count: 1.4.2+9 is not newer than 1.4.2+7.
        QTest::newRow("same version") << QByteArray("200 OK") << QByteArray("{\"version\":\"1.4.2+9\"}") << false << ""
                                      << "";
        // The body alone would announce an update, so it is the status that rules it out.
        QTest::newRow("404") << QByteArray("404 Not Found") << QByteArray("{\"version\":\"9.0.0\"}") << false << ""
                             << "";
        QTest::newRow("array") << QByteArray("200 OK") << QByteArray("[{\"version\":\"9.0.0\"}]") << false << "" << "";
        QTest::newRow("number version") << QByteArray("200 OK") << QByteArray("{\"version\":9}") << false << "" << "";
        // A field of the wrong type rejects the whole manifest, while null, two rows down, counts
        // as a field left out. The version is the exception: null is not enough there.
        QTest::newRow("number notes") << QByteArray("200 OK") << QByteArray("{\"version\":\"9\",\"notes\":1}") << false
                                      << "" << "";
        QTest::newRow("null link and notes")
            << QByteArray("200 OK") << QByteArray("{\"version\":\"1.5.0\",\"windows\":null,\"notes\":null}") << true
            << "@/kavlo/" << "";
        QTest::newRow("null version") << QByteArray("200 OK") << QByteArray("{\"version\":null,\"notes\":\"x\"}")
                                      << false << "" << "";
        // The byte ff cannot occur in UTF-8, and the manifest is dropped as a whole rather than
        // read with a replaced character.
        QTest::newRow("not utf-8") << QByteArray("200 OK") << QByteArray("{\"version\":\"9\",\"notes\":\"\xff\"}")
                                   << false << "" << "";
    }
    void manifest()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(QString, link);
        QFETCH(QString, notes);
        CannedSite site(status, body);
        const auto info = kavlo::test::await(kavlo::checkForUpdate(configFor(site.url())));
        // Checked before the result, so a row that expects nothing cannot pass just because no
        // request was made. Only the start is compared; the value after t= is left open.
        QVERIFY(site.lastTarget().startsWith("/kavlo/latest.json?t="));
        QCOMPARE(info.has_value(), found);
        if (!found)
            return;
        QCOMPARE(info->windows, link.startsWith('@') ? site.url().toString() + link.mid(1) : link);
        QCOMPARE(info->notes, notes);
    }

    void silent_or_absent_site_gives_nothing()
    {
        CannedSite silent("", "", true);
        // The connection is accepted and stays open, so only the configured timeout can end this
        // wait.
        QVERIFY(!kavlo::test::await(kavlo::checkForUpdate(configFor(silent.url()))));
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        // The port is read while the server still listens, as serverPort() gives 0 after close().
        // Closing then leaves an address that refuses connections.
        const QUrl gone(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        QVERIFY(!kavlo::test::await(kavlo::checkForUpdate(configFor(gone))));
    }
};
KAVLO_TEST(UpdateCheck)

#include "update_check_test.moc"
