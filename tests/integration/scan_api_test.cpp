/*
 * Sends a small PNG through ScanApi::scan() as a signed-in staff member and checks what comes
 * back. CannedAi stands where the AI service would be: the world gets its address at start, the
 * test sets `reply` and `status` before each scan, and `bodies` keeps what was sent on. A refusal
 * must arrive as a ScanException whose message is already the sentence for the user, both when the
 * service rejects the photo and when the backend has no service configured.
 */
#include "supa_fixture.h"
#include "support/kavlo_test.h"

#include "core/scan_api.h"
#include "support/canned_ai.h"

#include <QBuffer>
#include <QImage>

using kavlo::test::CannedAi;
using kavlo::test::SupaWorld;

using kavlo::test::smallPng;

// The document-reading client through the backend's function to the AI service.
class ScanThroughBackend : public QObject {
    Q_OBJECT
private slots:
    void reads_the_fields_or_words_the_refusal()
    {
        CannedAi ai;
        SUPA_WORLD(world, {"--ai-endpoint", ai.url(), "--ai-key", "sk-test", "--ai-model", "test-model"});
        auto client = world.signedIn(kavlo::test::kStaffA);

        // The name has a space at each end, and the check below expects "Marco Rossi", so the
        // trimming is part of the tested path.
        ai.reply = CannedAi::answerWith({{"docType", "passport"},
                               {"name", " Marco Rossi "},
                               {"docNo", "YA1234567"},
                               {"nationality", "Italiane"}});
        const kavlo::ScannedDocument doc = kavlo::test::await(kavlo::ScanApi::scan(client.get(), smallPng()));
        QCOMPARE(doc.docType, QString("passport"));
        QCOMPARE(doc.name, QString("Marco Rossi"));
        QCOMPARE(doc.docNo, QString("YA1234567"));
        QCOMPARE(doc.idTypeLabel(), QString("Pasaportë"));
        // The photo went on with the type its bytes show.
        QCOMPARE(ai.bodies.size(), 1);
        QVERIFY(ai.bodies.first().contains("image/png"));

        // A photo the service cannot read: the function's own sentence reaches the user.
        ai.status = 400;
        ai.reply =
            R"({"type":"error","error":{"type":"invalid_request_error","message":"Could not process image"}})";
        try {
            kavlo::test::await(kavlo::ScanApi::scan(client.get(), smallPng()));
            QFAIL("an unreadable photo was read");
        } catch (const kavlo::ScanException &e) {
            QCOMPARE(e.message(),
                     QString("Fotoja nuk mund të lexohet. Provoni një foto më të qartë, me gjithë dokumentin."));
        }
    }

    void without_a_configured_service_the_refusal_is_worded()
    {
        // Without the three --ai options the backend has no service to call, so the refusal must
        // come before any photo is read.
        SUPA_WORLD(world);
        auto client = world.signedIn(kavlo::test::kStaffA);
        try {
            kavlo::test::await(kavlo::ScanApi::scan(client.get(), smallPng()));
            QFAIL("read without a service");
        } catch (const kavlo::ScanException &e) {
            QCOMPARE(e.message(), QString("Leximi automatik i dokumenteve nuk është aktivizuar në server."));
        }
    }
};
KAVLO_TEST(ScanThroughBackend)

#include "scan_api_test.moc"
