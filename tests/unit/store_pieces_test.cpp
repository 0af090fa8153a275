/*
 * Checks the parts around the store that need neither network nor real time: the session's derived
 * values, the per-table reload delay and the sentence shown for a failure. Session and error cases
 * are rows of data in which an empty cell stands for a missing profile or company. The debouncer
 * gets a fake clock and a callback that records each reload, so times are compared exactly and the
 * tests never sleep.
 */
#include "support/fake_timers.h"
#include "support/kavlo_test.h"

#include "core/reload_debouncer.h"
#include "core/session.h"
#include "core/store.h"

#include <supa/errors.h>

#include <QJsonDocument>
#include <QtTest>

using kavlo::AppSession;

namespace {
// A null pointer gives no object at all, while text that is not a JSON object gives an empty one;
// the two mean different things to a session.
std::optional<QJsonObject> obj(const char *json)
{
    if (!json)
        return std::nullopt;
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// The account state, the name shown and the company copy of a session.
class SessionState : public QObject {
    Q_OBJECT
private slots:
    void status_follows_profile_then_company_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("status");
        // Both flags are false here and the user's wins, so the profile is looked at before the
        // company.
        QTest::newRow("blocked user in blocked company")
            << R"({"active":false})" << R"({"id":"c","active":false})" << "user-inactive";
        // Neither a missing flag nor a null one blocks: on both sides only a JSON `false` does.
        QTest::newRow("no active flag, company null flag") << R"({"company_id":"c"})" << R"({"id":"c","active":null})"
                                                           << "ok";
        QTest::newRow("no profile, no company") << "" << "" << "no-company";
        // A blocked user is reported even where the missing company would otherwise give
        // `no-company`.
        QTest::newRow("blocked profile without company") << R"({"active":false})" << "" << "user-inactive";
        QTest::newRow("active user, suspended company") << R"({"active":true})" << R"({"id":"c","active":false})"
                                                        << "inactive";
        // The string `"false"` is not the boolean, so it must not block; a conversion that reads
        // text as a flag would change this result.
        QTest::newRow("active flag as text is not false") << R"({"active":"false"})" << R"({"id":"c"})" << "ok";
    }
    void status_follows_profile_then_company()
    {
        QFETCH(QString, profile);
        QFETCH(QString, company);
        QFETCH(QString, status);
        // An empty cell becomes nullopt, not `{}`: a company that is an empty object would still
        // count as present.
        const auto p = profile.isEmpty() ? std::nullopt : obj(profile.toUtf8().constData());
        const auto c = company.isEmpty() ? std::nullopt : obj(company.toUtf8().constData());
        QCOMPARE(AppSession(supa::User{}, p, c, false).status(), status);
    }

    void full_name_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        // Blanks only decide whether there is a name; one that has letters is returned untrimmed.
        // The next row has nothing but blanks and falls back to the e-mail.
        QTest::newRow("name kept with its blanks") << R"({"full_name":"  Ana Hoxha "})" << "a@x" << "  Ana Hoxha ";
        QTest::newRow("blank name gives e-mail") << R"({"full_name":"   "})" << "a@x" << "a@x";
        QTest::newRow("no profile gives e-mail") << "" << "a@x" << "a@x";
        // A value of the wrong JSON type is treated like a missing name, not turned into "5".
        QTest::newRow("number is not a name") << R"({"full_name":5})" << "a@x" << "a@x";
        QTest::newRow("nothing at all") << "" << "" << "";
    }
    void full_name()
    {
        QFETCH(QString, profile);
        QFETCH(QString, email);
        QFETCH(QString, name);
        supa::User user;
        user.id = "u";
        user.email = email;
        const auto p = profile.isEmpty() ? std::nullopt : obj(profile.toUtf8().constData());
        QCOMPARE(AppSession(user, p, std::nullopt, false).fullName(), name);
    }

    void with_company_leaves_the_original()
    {
        const AppSession mine(supa::User{}, obj(R"({"active":true})"), std::nullopt, true);
        const AppSession other = mine.withCompany(*obj(R"({"id":"c2","active":false})"));
        // Checked after withCompany() has run: it returns a new session and must leave this one
        // without a company.
        QCOMPARE(mine.status(), QString("no-company"));
        QCOMPARE(other.status(), QString("inactive"));
        // The last constructor argument, true for `mine`, has to be carried over along with the
        // profile.
        QVERIFY(other.isAdmin());
        QCOMPARE(other.company()->value("id").toString(), QString("c2"));
    }
};
KAVLO_TEST(SessionState)

// Per-table reload timers on a fake clock.
class ReloadDebounce : public QObject {
    Q_OBJECT
private slots:
    void burst_gives_one_reload_after_the_last_notice()
    {
        // Declared before the debouncer, which keeps using it and cancels its timers on
        // destruction, so the clock has to be destroyed last.
        kavlo::test::FakeTimers timers;
        QList<QPair<qint64, QString>> reloads;
        kavlo::ReloadDebouncer debouncer(timers, std::chrono::milliseconds(400),
                                         [&](const QString &t) { reloads.append({timers.now(), t}); });
        // rentals at 0, 100, 300; cars at 200
        const QList<QPair<qint64, QString>> notices{{0, "rentals"}, {100, "rentals"}, {200, "cars"}, {300, "rentals"}};
        for (const auto &[at, table] : notices) {
            // The clock moves first, so a reload due by then fires before the new notice can push
            // it back.
            timers.advanceTo(at);
            debouncer.notice(table);
        }
        timers.advanceTo(5000);
        // Each notice restarts its own table's 400 ms. Rentals move from 400 to 500 to 700, as the
        // last notice comes at 300; cars, noticed once at 200, fire at 600 and so come first.
        const QList<QPair<qint64, QString>> expected{{600, "cars"}, {700, "rentals"}};
        QCOMPARE(reloads, expected);
    }

    void notice_after_a_reload_starts_a_new_timer()
    {
        kavlo::test::FakeTimers timers;
        QList<qint64> reloads;
        kavlo::ReloadDebouncer debouncer(timers, std::chrono::milliseconds(400),
                                         [&](const QString &) { reloads.append(timers.now()); });
        debouncer.notice("cars");
        // One millisecond short of the delay nothing may have fired; at 400 exactly it must have.
        timers.advanceTo(399);
        QVERIFY(reloads.isEmpty());
        timers.advanceTo(400);
        debouncer.notice("cars");
        timers.advanceTo(2000);
        // The second notice came at 400, so its reload is due at 800. The extra parentheses keep
        // the macro from splitting the list at its comma.
        QCOMPARE(reloads, (QList<qint64>{400, 800}));
    }

    void cancelled_timers_never_fire()
    {
        kavlo::test::FakeTimers timers;
        int reloads = 0;
        {
            kavlo::ReloadDebouncer debouncer(timers, std::chrono::milliseconds(400), [&](const QString &) { ++reloads; });
            debouncer.notice("cars");
            debouncer.notice("expenses");
            debouncer.cancelAll();
            QVERIFY(!debouncer.pending("cars"));
            // cancelAll() does not shut the debouncer down: this notice starts a fresh timer,
            // which is still open when the scope ends and is left to the destructor.
            debouncer.notice("rentals");
        } // going away cancels too
        timers.advanceTo(10000);
        QCOMPARE(reloads, 0);
        // The count of reloads alone would miss a timer still registered with the clock, whose
        // callback would refer to a destroyed debouncer.
        QCOMPARE(timers.pending(), 0);
    }
};
KAVLO_TEST(ReloadDebounce)

// The one sentence for every kind of failure.
class FriendlyError : public QObject {
    Q_OBJECT
private slots:
    void sentence_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sentence");
        // kind: 0 REST, 1 auth, 2 network, 3 time-out, 4 other
        QTest::newRow("42501") << 0 << "42501" << "denied" << "Ky veprim nuk lejohet për këtë llogari.";
        QTest::newRow("23503") << 0 << "23503" << "fk"
                               << "Nuk fshihet: ka të dhëna të lidhura (p.sh. qira për këtë makinë).";
        QTest::newRow("23514") << 0 << "23514" << "check" << "Të dhënat nuk janë të vlefshme (kontrolloni datat).";
        // A code without a sentence of its own falls to the general server text, with the message
        // appended.
        QTest::newRow("23505") << 0 << "23505" << "duplicate key value"
                               << "Gabim nga serveri: duplicate key value";
        QTest::newRow("auth message unchanged") << 1 << "" << "Invalid login credentials"
                                                << "Invalid login credentials";
        QTest::newRow("refused connection") << 2 << "" << "Connection refused" << "Nuk ka lidhje me internetin.";
        // A time-out has its own exception type and must not be told as a lost connection,
        // although both come from the network.
        QTest::newRow("time-out is not a lost connection") << 3 << "" << "Request timed out"
                                                           << "Gabim: Request timed out";
        QTest::newRow("plain error") << 4 << "" << "something odd" << "Gabim: something odd";
        // Here the type says nothing, so the text has to be searched; `something odd` above shows
        // the same type without a match.
        QTest::newRow("socket text in a plain error") << 4 << "" << "SocketException: Connection refused"
                                                      << "Nuk ka lidhje me internetin.";
    }
    void sentence()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, sentence);
        // friendlyError() takes an exception_ptr and can tell the kinds apart only by the type
        // inside. make_exception_ptr stores the static type of its argument, so each case builds
        // the concrete class itself.
        std::exception_ptr e;
        switch (kind) {
        case 0:
            e = std::make_exception_ptr(supa::PostgrestError(message, code, {}, {}, 400));
            break;
        case 1:
            e = std::make_exception_ptr(supa::AuthError(message, 400));
            break;
        case 2:
            e = std::make_exception_ptr(supa::NetworkError(supa::NetworkError::Kind::Refused, message));
            break;
        case 3:
            e = std::make_exception_ptr(supa::TimeoutError(message));
            break;
        default:
            e = std::make_exception_ptr(std::runtime_error(message.toStdString()));
        }
        QCOMPARE(kavlo::friendlyError(e), sentence);
    }
};
KAVLO_TEST(FriendlyError)

#include "store_pieces_test.moc"
