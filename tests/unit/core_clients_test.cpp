/*
 * Checks how the app prepares photos, reads server replies and compares version numbers, by giving
 * ready-made bytes, JSON and strings to the functions that do it. The photo tests draw a picture,
 * encode it, shrink it and decode the result to look at size and pixels. The reply tests turn a
 * text into the JSON value a server call would yield and expect either parsed fields or an
 * exception with a given message.
 */
#include "support/await.h"
#include "support/kavlo_test.h"

#include "core/admin_api.h"
#include "core/photo_service.h"
#include "core/scan_api.h"
#include "core/update_check.h"

#include <supa/errors.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

namespace {
// A noisy picture, so that its JPEG is large; a red block at the top left.
QImage noise(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same picture on each run, so the encoded sizes that the tests rely
    // on don't vary.
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        // The red block covers an eighth of each side, for example 300 × 150 in a 2400 × 1200
        // picture. The noise gets its alpha bits set because Format_RGB32 expects 0xff there.
        for (int x = 0; x < w; ++x)
            line[x] = (x < w / 8 && y < h / 8) ? qRgb(255, 0, 0) : QRgb(rng.generate() | 0xff000000u);
    }
    return img;
}

// The transformation is stored as a tag beside the pixels, which are written unturned. A reader
// has to apply it to show the picture upright.
QByteArray encode(const QImage &img, const char *format, QImageIOHandler::Transformations t = {})
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setQuality(95);
    w.setTransformation(t);
    w.write(img);
    return out;
}

// With autoTransform off, the pixels come back as stored, which shows whether a picture is upright
// by itself or by its tag.
QImage decode(const QByteArray &bytes, bool autoTransform = true)
{
    QBuffer buf;
    // The data must be set before the buffer is opened, since QBuffer ignores setData while open.
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    r.setAutoTransform(autoTransform);
    return r.read();
}

// Stands in for a reply body. Empty text gives an undefined value, meaning no body, and text that
// is neither an object nor an array comes back as a string, as "done" and "oops" do.
QJsonValue json(const char *text)
{
    if (!*text)
        return QJsonValue(QJsonValue::Undefined);
    const QJsonDocument d = QJsonDocument::fromJson(text);
    if (d.isObject())
        return d.object();
    if (d.isArray())
        return d.array();
    return QString::fromUtf8(text);
}
} // namespace

// Photos made smaller before they leave the machine.
class PhotoShrink : public QObject {
    Q_OBJECT
private slots:
    void small_content_is_kept_byte_for_byte()
    {
        QByteArray bytes = encode(noise(200, 200), "png");
        // Zeros after the end of the PNG bring it to one byte below 256000, the size from which
        // the other tests expect shrinking. The 40000 pixels take about 120000 bytes, so there is
        // room to pad.
        bytes.append(QByteArray(255999 - bytes.size(), '\0'));
        QCOMPARE(bytes.size(), 255999);
        QCOMPARE(kavlo::PhotoService::shrinkSync(bytes, 1600, 82), bytes);
        // Well above the size limit, so what keeps it unchanged is that it can't be decoded.
        const QByteArray junk(300000, 'x');
        QCOMPARE(kavlo::PhotoService::shrinkSync(junk, 1600, 82), junk); // not a picture
    }

    // The longer side is brought down to 1600 and the other follows: 4000 × 3000 is scaled by 0.4
    // to 1600 × 1200. A picture already within the limit keeps its size but is still written anew
    // as JPEG.
    void large_pictures_are_scaled_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("landscape") << QSize(4000, 3000) << QSize(1600, 1200);
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(1200, 1600);
        QTest::newRow("square") << QSize(2000, 2000) << QSize(1600, 1600);
        QTest::newRow("small kept") << QSize(1200, 900) << QSize(1200, 900);
    }
    void large_pictures_are_scaled()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const QByteArray bytes = encode(noise(size.width(), size.height()), "png");
        // Guards the test itself: a smaller file would be returned as it is and never reach the
        // scaling.
        QVERIFY(bytes.size() >= 256000);
        const QByteArray out = kavlo::PhotoService::shrinkSync(bytes, 1600, 82);
        QVERIFY(out.startsWith("\xFF\xD8")); // JPEG
        QCOMPARE(decode(out).size(), expected);
    }

    void rotated_photo_comes_out_upright()
    {
        // Stored landscape with a tag saying "turn a quarter clockwise".
        const QByteArray bytes = encode(noise(2400, 1200), "jpeg", QImageIOHandler::TransformationRotate90);
        QVERIFY(bytes.size() >= 256000);
        // Proves that the tag was written. Without it the picture would decode as 2400 × 1200 and
        // the test would say nothing about turning.
        QCOMPARE(decode(bytes).size(), QSize(1200, 2400));
        const QByteArray out = kavlo::test::await(kavlo::PhotoService::shrink(bytes, 82));
        const QImage raw = decode(out, false); // no tag left to turn it again
        QCOMPARE(raw.size(), QSize(800, 1600));
        // The red corner went from top left to top right.
        QCOMPARE(QColor(raw.pixel(raw.width() - 20, 20)).red() > 200, true);
        // Noise can be strongly red by chance, so low green is asked for as well before the pixel
        // counts as part of the red block.
        QCOMPARE(QColor(raw.pixel(20, 20)).red() > 200 && QColor(raw.pixel(20, 20)).green() < 60, false);
    }
};
KAVLO_TEST(PhotoShrink)

// The document reader's MIME sniffing and replies.
class ScanReplies : public QObject {
    Q_OBJECT
private slots:
    // The lengths are passed because the WebP header holds zero bytes, at which a plain C string
    // would end. Content that is too short or not recognised is taken for JPEG.
    void mime_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mime");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n", 6) << "image/png";
        QTest::newRow("png too short") << QByteArray("\x89PN", 3) << "image/jpeg";
        QTest::newRow("webp") << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << "image/webp";
        QTest::newRow("webp too short") << QByteArray("RIFF\0\0\0\0WEB", 11) << "image/jpeg";
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << "image/jpeg";
    }
    void mime()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mime);
        QCOMPARE(kavlo::ScanApi::mime(bytes), mime);
    }

    // A document number is trimmed, and a JSON number is turned into text. An error text wins even
    // when fields are present, while a null error counts as none. A reply without fields, or one
    // that isn't an object, gets the general message.
    void reply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("docNo");
        QTest::newRow("fields") << R"({"fields":{"docType":"id","docNo":" AB12 "}})" << "" << "AB12";
        QTest::newRow("number becomes text") << R"({"fields":{"docNo":12345}})" << "" << "12345";
        QTest::newRow("error wins over fields") << R"({"error":"Nuk u lexua","fields":{}})" << "Nuk u lexua" << "";
        QTest::newRow("no fields") << R"({"ok":true})" << "Përgjigje e papritur nga serveri." << "";
        QTest::newRow("not an object") << R"([1])" << "Përgjigje e papritur nga serveri." << "";
        QTest::newRow("null error is no error") << R"({"error":null,"fields":{"docNo":"X"}})" << "" << "X";
    }
    void reply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QFETCH(QString, docNo);
        try {
            const kavlo::ScannedDocument d = kavlo::ScanApi::readReply(json(reply.toUtf8().constData()));
            // Reached when nothing was thrown, so a row that names an error must fail here. An
            // unwanted exception fails in the catch, where its message is compared with an empty
            // text.
            QVERIFY2(error.isEmpty(), "expected a refusal");
            QCOMPARE(d.docNo, docNo);
        } catch (const kavlo::ScanException &e) {
            QCOMPARE(e.message(), error);
        }
    }

    // Without a docType all three questions are answered with no, isUnknown included, and the
    // label falls back to "ID".
    void doc_type_tests()
    {
        const auto none = kavlo::ScannedDocument::fromJson({});
        QVERIFY(!none.isIdentity() && !none.isLicence() && !none.isUnknown());
        QCOMPARE(none.idTypeLabel(), QString("ID"));
        QCOMPARE(kavlo::ScannedDocument::fromJson({{"docType", "passport"}}).idTypeLabel(), QString("Pasaportë"));
        QVERIFY(kavlo::ScannedDocument::fromJson({{"docType", "passport"}}).isIdentity());
    }

    // The text is looked for in three steps: the error in the body, then the reason phrase, then
    // "Gabim" with the status. A "message" in the body is not used, so the 403 row shows
    // "Forbidden".
    void refusal_text_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("error in body") << 400 << "Bad Request" << R"({"error":"Foto e paqartë"})" << "Foto e paqartë";
        QTest::newRow("reason phrase") << 403 << "Forbidden" << R"({"message":"x"})" << "Forbidden";
        QTest::newRow("nothing but status") << 502 << "" << "" << "Gabim 502";
        QTest::newRow("text body") << 500 << "" << "oops" << "Gabim 500";
    }
    void refusal_text()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, body);
        QFETCH(QString, text);
        const supa::FunctionError e(status, reason, json(body.toUtf8().constData()));
        // Both functions must give the same wording for the same failure.
        QCOMPARE(kavlo::ScanApi::refusal(e).message(), text);
        QCOMPARE(kavlo::functionRefusalText(e), text);
    }
};
KAVLO_TEST(ScanReplies)

class AdminReplies : public QObject {
    Q_OBJECT
private slots:
    // More lenient than the scan replies: plain text or no body gives an empty object instead of a
    // refusal. An error field is a refusal even though the call itself succeeded.
    void reply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("object") << R"({"user_id":"u1"})" << "" << QStringList{"user_id"};
        QTest::newRow("error with 200") << R"({"error":"Nuk lejohet"})" << "Nuk lejohet" << QStringList{};
        QTest::newRow("plain text") << "done" << "" << QStringList{};
        QTest::newRow("no body") << "" << "" << QStringList{};
    }
    void reply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QFETCH(QStringList, keys);
        try {
            const QJsonObject o = kavlo::AdminApi::readReply(json(reply.toUtf8().constData()));
            QVERIFY(error.isEmpty());
            QCOMPARE(o.keys(), keys);
        } catch (const kavlo::AdminApiException &e) {
            QCOMPARE(e.message(), error);
        }
    }
};
KAVLO_TEST(AdminReplies)

class VersionCompare : public QObject {
    Q_OBJECT
private slots:
    // Parts are compared as numbers, so 1.4.10 is above 1.4.9. A build number after the plus and a
    // fourth part don't count, a missing part is 0, and equal versions are not newer.
    void newer_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch above") << "1.4.10" << "1.4.9+3" << true;
        QTest::newRow("build number ignored") << "1.4.2+20" << "1.4.2+17" << false;
        QTest::newRow("two numbers") << "1.5" << "1.4.9" << true;
        QTest::newRow("fourth number ignored") << "2.0.0.1" << "2.0.0" << false;
        QTest::newRow("empty") << "" << "0.0.1" << false;
        QTest::newRow("letters") << "abc" << "0.0.0" << false;
        // The part "3-beta" is not a number and reads as 0, which makes the version 1.2.0: not
        // newer than 1.2.0, but newer than 1.1.9.
        QTest::newRow("suffix reads as 0") << "1.2.3-beta" << "1.2.0" << false;
        QTest::newRow("suffix below") << "1.2.3-beta" << "1.1.9" << true;
        QTest::newRow("older") << "1.3.0" << "1.4.0" << false;
        QTest::newRow("blanks trimmed") << " 2 . 0 " << "1.9.9" << true;
    }
    void newer()
    {
        QFETCH(QString, published);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        QCOMPARE(kavlo::isNewerVersion(published, running), newer);
    }
};
KAVLO_TEST(VersionCompare)

#include "core_clients_test.moc"
