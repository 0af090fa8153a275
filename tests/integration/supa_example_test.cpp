/*
 * Walks one client through a whole working session inside a single coroutine: sign-in, a read, an
 * insert, a file upload with its link, an upsert, clean-up and sign-out. What those steps return
 * is folded into one string, which the only test waits for and compares as a whole. The coroutine
 * holds a bare pointer to the client, so the test keeps the owning pointer until the wait is over.
 */
#include "support/kavlo_test.h"
#include "supa_fixture.h"

using kavlo::test::SupaWorld;

namespace {

// What a store does with the client, written the way application code writes it.
QCoro::Task<QString> rentOutACar(supa::Client *client, QString companyId)
{
    co_await client->auth()->initialize();
    co_await client->auth()->signInWithPassword(kavlo::test::kOwnerA, kavlo::test::kPassword);

    // Read before the insert below, so the expected count of 2 leaves out the new car.
    QJsonArray cars = co_await client->from("cars").select().eq("company_id", companyId).selectAll();

    QJsonObject car{{"company_id", companyId}, {"plate", "AA 777 AA"}, {"make", "Fiat"}, {"km", 5}};
    QJsonObject saved = co_await client->from("cars").insert(car).select().single();

    const QString path = "companies/" + companyId + "/docs/1767229200000-3.pdf";
    co_await client->storage("photos").upload(path, "%PDF-1.4 registration", "application/pdf");
    QUrl link = co_await client->storage("photos").createSignedUrl(path, 3600);

    // g++ 12: braced lists go in statements of their own, never inside a co_await.
    QJsonObject defaults{{"company_id", companyId}, {"data", QJsonObject{}}};
    QJsonObject settings =
        co_await client->from("company_settings").upsert(defaults, "company_id").select().single();

    QStringList paths{path};
    co_await client->storage("photos").remove(paths);
    co_await client->from("cars").remove().eq("id", saved.value("id").toString()).execute();
    // Last of the client's calls, as the deletes above still act for the signed-in owner.
    co_await client->auth()->signOut();
    // The first arg() fills %1; the three strings then go in together as %2 to %4, so a percent
    // sign inside one of them is not taken for a placeholder.
    co_return QStringLiteral("%1 cars, saved %2, link %3, settings of %4")
        .arg(cars.size())
        .arg(saved.value("plate").toString(), link.isValid() ? "ok" : "none",
             settings.value("company_id").toString());
}

} // namespace

class SupaExample : public QObject {
    Q_OBJECT
private slots:
    void whole_client_in_coroutines()
    {
        SUPA_WORLD(world);
        auto client = world.client();
        const QString company = SupaWorld::id("companyA");
        const QString outcome = kavlo::test::await(rentOutACar(client.get(), company));
        QCOMPARE(outcome, "2 cars, saved AA 777 AA, link ok, settings of " + company);
        QVERIFY(!client->auth()->currentSession());
    }
};
KAVLO_TEST(SupaExample)

#include "supa_example_test.moc"
