#pragma once
// A kavlo-backend over the two-company world (company_world.h), called over HTTP with the
// headers the official client sends. `who` is a world name ("ownerA"), "anon" or "service".
//   RestWorld w; QVERIFY2(w.start(), qPrintable(w.error));
//   auto r = w.call("ownerA", "GET", "/rest/v1/cars?id=eq.{carA1}");
#include "company_world.h"
#include "http_client.h"
#include "test_backend.h"

#include <memory>

namespace kavlo::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

HeaderList restHeaders(TestBackend &b, const QString &who, const QByteArray &method, HeaderList extra = {});
// The values of one field of every object of a JSON array, as text.
QStringList field(const QJsonDocument &doc, const QString &name);

struct RestWorld {
    std::unique_ptr<TestBackend> backend;
    std::unique_ptr<HttpClient> http;
    QString error;

    bool start(QStringList args = {});
    // path and body may name world ids as {carA1}.
    HttpReply call(const QString &who, const QByteArray &method, const QString &path,
                   const QByteArray &body = {}, HeaderList extra = {});
    QString scalar(const QString &sql) { return backend->db().scalar(CompanyWorld::expand(sql)); }
    // A digest of every company table, to show that nothing changed.
    QString digest();
};

} // namespace kavlo::test
