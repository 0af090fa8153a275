#include "supa_fixture.h"
#include "support/kavlo_test.h"

#include "core/admin_api.h"
#include "core/scan_api.h"
#include "support/canned_ai.h"

#include <supa/realtime.h>

#include <QBuffer>
#include <QImage>

using kavlo::test::CannedAi;
using kavlo::test::SupaWorld;

using kavlo::test::smallPng;

// The application's client against a project of the new key system: a publishable key, secret
// keys and ES256 session tokens. Everything the application does with the backend works as with
// the legacy keys.
class NewKeys : public QObject {
    Q_OBJECT
private slots:
    void the_application_works_with_a_publishable_key()
    {
        CannedAi ai;
        SUPA_WORLD(world, {"--api-keys", "new", "--ai-endpoint", ai.url(), "--ai-key", "sk-test"});
        QVERIFY2(world.backend.anonKey().startsWith("sb_publishable_"), qPrintable(world.backend.anonKey()));
        const QString company = SupaWorld::id("companyA");
        auto owner = world.signedIn(kavlo::test::kOwnerA);
        auto staff = world.signedIn(kavlo::test::kStaffA);

        // Live changes: the company's private topic, joined with an ES256 token, hears another
        // member's insert.
        QList<supa::BroadcastMessage> heard;
        auto *ch = owner->realtime()->channel("company:" + company, true);
        ch->onBroadcast("*", [&heard](const supa::BroadcastMessage &m) {
            if (m.payload.toObject().value("table").toString() == "cars")
                heard << m;
        });
        ch->subscribe();
        kavlo::test::await(ch->joined());

        // Reads and writes under the row rules.
        QCOMPARE(kavlo::test::await(staff->from("cars").select().rows()).size(), 2);
        const QJsonObject row{{"company_id", company}, {"plate", "AA 777 NK"}};
        const QString id =
            kavlo::test::await(staff->from("cars").insert(row).select().single()).value("id").toString();
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, 30000);
        QVERIFY(heard.first().payload.toObject().value("ids").toArray().contains(QJsonValue(id)));

        // Files.
        const QString path = "companies/" + company + "/cars/" + id + "/1767229200000-1.jpg";
        QCOMPARE(kavlo::test::await(staff->storage("photos").upload(path, "jpeg bytes", "image/jpeg")),
                 "photos/" + path);
        QVERIFY(kavlo::test::await(staff->storage("photos").createSignedUrl(path, 3600)).isValid());

        // Both functions check the caller themselves.
        const QString created = kavlo::test::await(kavlo::AdminApi(owner.get())
                                                       .createUser("re@alfa.example", "Fillim-2026", "Drita Re",
                                                                   company, "staff"));
        QVERIFY(!created.isEmpty());
        ai.reply = CannedAi::answerWith({{"docType", "id"}, {"name", "Arta Hoxha"}});
        const auto doc = kavlo::test::await(kavlo::ScanApi::scan(staff.get(), smallPng()));
        QCOMPARE(doc.name, QString("Arta Hoxha"));
    }
};
KAVLO_TEST(NewKeys)

#include "new_keys_test.moc"
