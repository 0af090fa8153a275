#include "support/kavlo_test.h"

#include "core/admin_api.h"
#include "core/format.h"
#include "widgets/messenger.h"
#include "widgets/run_action.h"

#include <supa/errors.h>

#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <functional>
#include <memory>
#include <optional>

using namespace kavlo;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

// What a form field's text becomes, one reading for every form.
class FormReaders : public QObject {
    Q_OBJECT
private slots:
    void reads_typed_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<std::optional<qint64>>("whole");
        const std::optional<double> noAmount;
        const std::optional<qint64> noWhole;
        QTest::newRow("plain") << "35" << std::optional(35.0) << std::optional<qint64>(35);
        QTest::newRow("blanks around") << " 35 " << std::optional(35.0) << std::optional<qint64>(35);
        QTest::newRow("comma decimal") << "12,5" << std::optional(12.5) << noWhole;
        QTest::newRow("point decimal") << "12.5" << std::optional(12.5) << noWhole;
        QTest::newRow("negative") << "-10" << std::optional(-10.0) << std::optional<qint64>(-10);
        QTest::newRow("letters") << "abc" << noAmount << noWhole;
        QTest::newRow("empty") << "" << noAmount << noWhole;
        QTest::newRow("blank only") << "   " << noAmount << noWhole;
        // Both marks: "." groups, "," is the decimal mark.
        QTest::newRow("grouped with decimals") << "1.200,50" << std::optional(1200.5) << noWhole;
        QTest::newRow("grouped with one decimal") << "1.234,5" << std::optional(1234.5) << noWhole;
        // A lone "." is a decimal point in an amount and grouping in a km.
        QTest::newRow("grouped thousands") << "10.000" << std::optional(10.0) << std::optional<qint64>(10000);
        QTest::newRow("three decimals") << "1.234" << std::optional(1.234) << std::optional<qint64>(1234);
        QTest::newRow("km with points") << "12.500" << std::optional(12.5) << std::optional<qint64>(12500);
        QTest::newRow("km with blanks") << "45 210" << noAmount << std::optional<qint64>(45210);
        QTest::newRow("km two groups") << "1.234.567" << noAmount << std::optional<qint64>(1234567);
        QTest::newRow("badly grouped") << "12.34" << std::optional(12.34) << noWhole;
        QTest::newRow("two decimals, no km") << "12.50" << std::optional(12.5) << noWhole;
        QTest::newRow("group of four") << "1 2345" << noAmount << noWhole;
        QTest::newRow("exponent") << "1e3" << noAmount << noWhole;
        QTest::newRow("infinity") << "inf" << noAmount << noWhole;
        QTest::newRow("two commas") << "1,2,3" << noAmount << noWhole;
        QTest::newRow("too long for a km") << "99999999999999999999" << std::optional(1e20) << noWhole;
    }
    void reads_typed_text()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, amount);
        QFETCH(std::optional<qint64>, whole);
        QCOMPARE(readAmount(text), amount);
        QCOMPARE(readWholeNumber(text), whole);
    }

    void writes_amounts_for_editing_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 35.0 << "35";
        QTest::newRow("half") << 35.5 << "35.5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative") << -10.25 << "-10.25";
        QTest::newRow("large whole") << 1200000.0 << "1200000";
        QTest::newRow("binary fraction") << 0.1 << "0.1";
    }
    void writes_amounts_for_editing()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(amountText(value), text);
        QCOMPARE(readAmount(amountText(value)), std::optional(value));
    }
};
KAVLO_TEST(FormReaders)

namespace {

// Fails with `error` after one turn of the event loop, as a backend call would.
QCoro::Task<> failingLater(std::function<void()> error)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    error();
}

// Fails once `release` fires, whether or not its page is still there.
QCoro::Task<> failAfter(QTimer *release, bool *ended)
{
    co_await qCoro(release, &QTimer::timeout);
    *ended = true;
    throw supa::NetworkError(supa::NetworkError::Kind::Refused, "Connection refused");
}

} // namespace

// A page's detached action: what escapes it reaches the user as one Albanian sentence.
class PageActions : public QObject {
    Q_OBJECT
private slots:
    void failure_becomes_toast_data()
    {
        QTest::addColumn<std::function<void()>>("error");
        QTest::addColumn<QString>("toast");
        QTest::newRow("refused by row rules") << std::function<void()>([] {
            throw supa::PostgrestError("new row violates row-level security policy", "42501", {}, {}, 403);
        }) << "Ky veprim nuk lejohet për këtë llogari.";
        QTest::newRow("other backend code") << std::function<void()>([] {
            throw supa::PostgrestError("duplicate key value", "23505", {}, {}, 409);
        }) << "Gabim nga serveri: duplicate key value";
        QTest::newRow("no connection") << std::function<void()>([] {
            throw supa::NetworkError(supa::NetworkError::Kind::Refused, "Connection refused");
        }) << "Nuk ka lidhje me internetin.";
        QTest::newRow("store's own error") << std::function<void()>([] {
            throw std::runtime_error("rental not in memory: 42");
        }) << "Gabim: veprimi nuk u krye.";
        QTest::newRow("time-out") << std::function<void()>([] {
            throw supa::TimeoutError("The request timed out");
        }) << "Gabim: veprimi nuk u krye.";
        QTest::newRow("unknown exception") << std::function<void()>([] { throw 42; })
                                           << "Gabim: veprimi nuk u krye.";
        QTest::newRow("function's own refusal") << std::function<void()>([] {
            throw AdminApiException("Nuk mund të fshini veten.");
        }) << "Gabim: Nuk mund të fshini veten.";
    }
    void failure_becomes_toast()
    {
        QFETCH(std::function<void()>, error);
        QFETCH(QString, toast);
        QWidget window;
        Messenger *messenger = Messenger::install(&window);
        auto *page = new QWidget(&window);
        runAction(page, failingLater(error));
        QVERIFY(!messenger->currentToast());
        QTRY_VERIFY(messenger->currentToast());
        QCOMPARE(messenger->currentToast()->message(), toast);
    }

    void page_gone_before_the_end_is_left_alone()
    {
        QWidget window;
        Messenger *messenger = Messenger::install(&window);
        auto *page = new QWidget(&window);
        QTimer release;
        release.setSingleShot(true);
        bool ended = false;
        runAction(page, failAfter(&release, &ended));
        delete page;
        release.start(0);
        QTRY_VERIFY(ended);
        QTest::qWait(20);
        // The window is still there; the failure of a page that is gone is not shown on it.
        QVERIFY(!messenger->currentToast());
    }

    void success_shows_nothing()
    {
        QWidget window;
        Messenger *messenger = Messenger::install(&window);
        auto *page = new QWidget(&window);
        bool ran = false;
        runAction(page, failingLater([&ran] { ran = true; }));
        QTRY_VERIFY(ran);
        QTest::qWait(10);
        QVERIFY(!messenger->currentToast());
    }
};
KAVLO_TEST(PageActions)

#include "page_actions_test.moc"
