/*
 * Checks how typed form text becomes numbers and back, and how a failed page action becomes a
 * toast. Qt Test runs a slot once for each row that the slot of the same name ending in _data has
 * filled in, so table and check must agree on column names and types. The first class calls plain
 * functions on text; the second starts coroutines through runAction and turns the event loop until
 * their outcome shows in the window's Messenger.
 */
#include "support/kavlo_test.h"

#include "core/admin_api.h"
#include "core/format.h"
#include "widgets/form_checks.h"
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

// Table cells are stored by their metatype, so both optional types are declared before addColumn
// and QFETCH use them.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

// What a form field's text becomes, one reading for every form.
class FormReaders : public QObject {
    Q_OBJECT
private slots:
    // Each row holds one text with the result of both readers, an empty optional meaning that the
    // reader refuses the text.
    void reads_typed_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<std::optional<qint64>>("whole");
        // A cell must have exactly its column's type, so the refusals are typed empties; a bare
        // std::nullopt would not fit. Likewise std::optional(35) would be an optional int, hence
        // the spelled-out qint64 in the rows.
        const std::optional<double> noAmount;
        const std::optional<qint64> noWhole;
        QTest::newRow("plain") << "35" << std::optional(35.0) << std::optional<qint64>(35);
        QTest::newRow("blanks around") << " 35 " << std::optional(35.0) << std::optional<qint64>(35);
        // A lone comma is the decimal mark: the amount is 12.5, and the fraction leaves no whole
        // number.
        QTest::newRow("comma decimal") << "12,5" << std::optional(12.5) << noWhole;
        QTest::newRow("point decimal") << "12.5" << std::optional(12.5) << noWhole;
        QTest::newRow("negative") << "-10" << std::optional(-10.0) << std::optional<qint64>(-10);
        QTest::newRow("letters") << "abc" << noAmount << noWhole;
        QTest::newRow("empty") << "" << noAmount << noWhole;
        QTest::newRow("blank only") << "   " << noAmount << noWhole;
        // Both marks: "." groups, "," is the decimal mark.
        QTest::newRow("grouped with decimals") << "1.200,50" << std::optional(1200.5) << noWhole;
        QTest::newRow("grouped with one decimal") << "1.234,5" << std::optional(1234.5) << noWhole;
        // "." then groups of three digits is grouping, as the program writes money and km.
        QTest::newRow("grouped thousands")
            << "10.000" << std::optional(10000.0) << std::optional<qint64>(10000);
        QTest::newRow("one group") << "1.234" << std::optional(1234.0) << std::optional<qint64>(1234);
        QTest::newRow("deposit as written")
            << "12.500" << std::optional(12500.0) << std::optional<qint64>(12500);
        // Blanks may group a whole number but not an amount, so the two readers part here.
        QTest::newRow("km with blanks") << "45 210" << noAmount << std::optional<qint64>(45210);
        QTest::newRow("two groups") << "1.234.567" << std::optional(1234567.0)
                                    << std::optional<qint64>(1234567);
        QTest::newRow("negative grouped")
            << "-1.500" << std::optional(-1500.0) << std::optional<qint64>(-1500);
        // Any other "." is the decimal mark.
        QTest::newRow("leading zero group") << "0.500" << std::optional(0.5) << std::optional<qint64>(500);
        QTest::newRow("half") << "0.5" << std::optional(0.5) << noWhole;
        // Four digits after the point cannot be a group of three, so the point is a decimal mark
        // and the whole-number reader refuses.
        QTest::newRow("four decimals") << "1.2345" << std::optional(1.2345) << noWhole;
        // Two points cannot both be decimal marks, and 2345 is no group of three, so neither
        // reading is left.
        QTest::newRow("group of four after a point") << "1.2345.678" << noAmount << noWhole;
        // A leading group has at most three digits; with four before it, the point is a decimal
        // mark and the amount is 1234.567, not 1234567.
        QTest::newRow("first group too long") << "1234.567" << std::optional(1234.567) << noWhole;
        QTest::newRow("comma before a point") << "1,234.5" << noAmount << noWhole;
        QTest::newRow("blanks between digits") << "1 2 3" << noAmount << noWhole;
        QTest::newRow("letter O for zero") << "12.9OO" << noAmount << noWhole;
        QTest::newRow("badly grouped") << "12.34" << std::optional(12.34) << noWhole;
        QTest::newRow("two decimals, no km") << "12.50" << std::optional(12.5) << noWhole;
        // Grouping by blanks needs exactly three digits after the blank too.
        QTest::newRow("group of four") << "1 2345" << noAmount << noWhole;
        QTest::newRow("exponent") << "1e3" << noAmount << noWhole;
        QTest::newRow("infinity") << "inf" << noAmount << noWhole;
        QTest::newRow("two commas") << "1,2,3" << noAmount << noWhole;
        // Twenty nines exceed the qint64 maximum of about 9.22e18, so the whole reading is refused
        // rather than wrapped; as a double the text rounds to 1e20.
        QTest::newRow("too long for a km") << "99999999999999999999" << std::optional(1e20) << noWhole;
    }
    void reads_typed_text()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, amount);
        QFETCH(std::optional<qint64>, whole);
        // An empty optional never equals one holding 0, so a refusal read as zero fails here. The
        // doubles inside are compared exactly, since QCOMPARE's tolerance applies to bare doubles
        // only.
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
        // QString::number with its default six digits would give "1.2e+06", which readAmount
        // refuses.
        QTest::newRow("large whole") << 1200000.0 << "1200000";
        // 0.1 has no exact binary form; the text must be the short one, without the stray digits
        // of the stored value.
        QTest::newRow("binary fraction") << 0.1 << "0.1";
    }
    void writes_amounts_for_editing()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(amountText(value), text);
        // The text put into a field for editing must read back as the very same value, or saving
        // an untouched form would change it.
        QCOMPARE(readAmount(amountText(value)), std::optional(value));
    }

    // After a save an amount field shows the stored value as the program writes it, in a
    // text that reads back as that value.
    void writes_amounts_as_shown_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << 35.0 << "35";
        QTest::newRow("thousands") << 12500.0 << "12.500";
        QTest::newRow("millions") << 1234567.0 << "1.234.567";
        // Decimals are not padded to two places: 1200.5 ends in ",5", not ",50".
        QTest::newRow("decimals") << 1200.5 << "1.200,5";
        QTest::newRow("two decimals") << 0.25 << "0,25";
        QTest::newRow("negative") << -1500.0 << "-1.500";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void writes_amounts_as_shown()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(groupedAmountText(value), text);
        QCOMPARE(readAmount(text), std::optional(value));
    }

    void warns_of_unreadable_amounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asZero");
        QTest::addColumn<QString>("notStored");
        // The sentences say "Not a number: it is stored as 0." and "Not a number: it is not
        // stored."; AmountMiss picks which one the user sees.
        const QString zero = "Nuk është numër: ruhet si 0.", none = "Nuk është numër: nuk ruhet.";
        QTest::newRow("letters") << "abc" << zero << none;
        QTest::newRow("blanks between digits") << "1 2 3" << zero << none;
        QTest::newRow("letter O for zero") << "12.9OO" << zero << none;
        // Empty and blank text give no warning although readAmount returns nothing for them, so a
        // failed reading alone is not enough to warn.
        QTest::newRow("empty") << "" << QString() << QString();
        QTest::newRow("blank") << "  " << QString() << QString();
        QTest::newRow("grouped") << "12.500" << QString() << QString();
        QTest::newRow("zero") << "0" << QString() << QString();
    }
    void warns_of_unreadable_amounts()
    {
        QFETCH(QString, text);
        QFETCH(QString, asZero);
        QFETCH(QString, notStored);
        QCOMPARE(amountFieldError(text, AmountMiss::storedAsZero), asZero);
        QCOMPARE(amountFieldError(text, AmountMiss::notStored), notStored);
    }

    // A km field warns of what it cannot read as a whole number, as an amount field does.
    void warns_of_unreadable_km_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warns");
        QTest::newRow("letters") << "abc" << true;
        // This is a readable amount, yet a km field warns because it takes whole numbers only.
        QTest::newRow("a decimal") << "12,5" << true;
        QTest::newRow("a unit typed along") << "45000 km" << true;
        QTest::newRow("grouped by points") << "45.210" << false;
        // Silent here, although readAmount refuses the same text: the km check follows
        // readWholeNumber.
        QTest::newRow("grouped by blanks") << "45 210" << false;
        QTest::newRow("plain") << "120000" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "  " << false;
    }
    void warns_of_unreadable_km()
    {
        QFETCH(QString, text);
        QFETCH(bool, warns);
        QCOMPARE(kmFieldError(text, AmountMiss::storedAsZero),
                 warns ? QString("Nuk është numër: ruhet si 0.") : QString());
        QCOMPARE(kmFieldError(text, AmountMiss::notStored),
                 warns ? QString("Nuk është numër: nuk ruhet.") : QString());
    }
};
KAVLO_TEST(FormReaders)

namespace {

// Fails with `error` after one turn of the event loop, as a backend call would.
QCoro::Task<> failingLater(std::function<void()> error)
{
    // The sleep suspends the coroutine, so its caller carries on before anything is thrown.
    // `error` is taken by value because the frame must still own it after the caller's temporary
    // is gone.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // A function that returns normally lets the task end in success, which success_shows_nothing
    // relies on.
    error();
}

// Fails once `release` fires, whether or not its page is still there.
QCoro::Task<> failAfter(QTimer *release, bool *ended)
{
    // Both pointers lead to locals of the test, which therefore has to stay in scope until `ended`
    // is set.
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
        // Rows hold functions that throw, not exception objects, so each error is raised with its
        // exact type, even one that is no class at all.
        QTest::addColumn<std::function<void()>>("error");
        QTest::addColumn<QString>("toast");
        QTest::newRow("refused by row rules") << std::function<void()>([] {
            throw supa::PostgrestError("new row violates row-level security policy", "42501", {}, {}, 403);
        }) << "Ky veprim nuk lejohet për këtë llogari.";
        // Here the backend's own message is shown behind a prefix, whereas the row above replaces
        // it with a fixed sentence.
        QTest::newRow("other backend code") << std::function<void()>([] {
            throw supa::PostgrestError("duplicate key value", "23505", {}, {}, 409);
        }) << "Gabim nga serveri: duplicate key value";
        QTest::newRow("no connection") << std::function<void()>([] {
            throw supa::NetworkError(supa::NetworkError::Kind::Refused, "Connection refused");
        }) << "Nuk ka lidhje me internetin.";
        // The exception's text is internal English, so the toast must carry the general sentence
        // instead.
        QTest::newRow("store's own error") << std::function<void()>([] {
            throw std::runtime_error("rental not in memory: 42");
        }) << "Gabim: veprimi nuk u krye.";
        // A time-out gets the general sentence, not the one about a missing connection.
        QTest::newRow("time-out") << std::function<void()>([] {
            throw supa::TimeoutError("The request timed out");
        }) << "Gabim: veprimi nuk u krye.";
        // An int does not derive from std::exception, so only a catch-all handler can turn it into
        // a toast.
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
        // The event loop has not turned since the start, so the task is still asleep and no toast
        // can be due yet.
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
        // Deleting the page while the action waits is the case under test; it also takes the page
        // out of the window's children, so the window does not delete it again.
        delete page;
        // The timer starts only after the delete and fires on a later turn of the event loop, so
        // the failure always comes after the page is gone.
        release.start(0);
        QTRY_VERIFY(ended);
        // `ended` is set just before the throw, so time is left for a wrongly shown toast to
        // appear; without it the check below would prove little.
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
        // `ran` turns true inside the task, before runAction sees it finish, so the loop turns a
        // little longer before the absence of a toast is checked.
        QTest::qWait(10);
        QVERIFY(!messenger->currentToast());
    }
};
// Both Q_OBJECT classes are defined in a source file, so the moc output has to be included below,
// after their definitions.
KAVLO_TEST(PageActions)

#include "page_actions_test.moc"
