#pragma once
// A private backend with two companies (support/company_world.h) and clients of
// the library pointed at it.
#include "support/await.h"
#include "support/company_world.h"
#include "support/test_backend.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>
#include <optional>

namespace kavlo::test {

inline const QString kPassword = QStringLiteral("Sekret-123");
inline const QString kOwnerA = QStringLiteral("owner.a@alfa.example");
inline const QString kStaffA = QStringLiteral("staff.a@alfa.example");

// The failure a task ends with, when it is of type E; any other exception goes on.
template<class E, class T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        kavlo::test::await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

class SupaWorld {
public:
    explicit SupaWorld(QStringList backendArgs = {}) : backend(std::move(backendArgs))
    {
        if (!backend.ok())
            error = backend.error();
        else
            error = CompanyWorld::build(backend.db());
    }
    bool ok() const { return error.isEmpty(); }

    std::unique_ptr<supa::Client> client(supa::ClientOptions options = {}) const
    {
        if (options.urlScheme.isEmpty())
            options.urlScheme = QStringLiteral("kavlo");
        return std::make_unique<supa::Client>(backend.url(), backend.anonKey(), std::move(options));
    }
    // A client signed in with the company world's password.
    std::unique_ptr<supa::Client> signedIn(const QString &email, supa::ClientOptions options = {}) const
    {
        auto c = client(std::move(options));
        kavlo::test::await(c->auth()->initialize());
        kavlo::test::await(c->auth()->signInWithPassword(email, kPassword));
        return c;
    }
    static QString id(const QString &name) { return CompanyWorld::id(name); }

    TestBackend backend;
    QString error;
};

} // namespace kavlo::test

#define SUPA_WORLD(name, ...)                                                                             \
    kavlo::test::SupaWorld name{__VA_ARGS__};                                                             \
    QVERIFY2(name.ok(), qPrintable(name.error))
