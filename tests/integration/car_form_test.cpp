/*
 * Drives the car editor as its user would, by typing into fields and pressing buttons, and checks
 * the outcome in the window's toast and dialogs, in the store's cars and in the database rows. One
 * FleetWorld, with its backend and store, serves the whole class, so changes by one test are seen
 * by the next, while each test opens its own window. Saves and deletes run on after the click, so
 * their outcome is awaited before the database is read. Rows written past the store reach it
 * through reload().
 */
#include "support/fleet_world.h"
#include "support/kavlo_test.h"

#include "core/photo_service.h"
#include "features/expenses/expense_form.h"
#include "features/fleet/car_expenses.h"
#include "features/fleet/car_form.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/run_action.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace kavlo;
using kavlo::test::FleetWorld;
using kavlo::test::SupaWorld;

namespace {

const int kWait = 20000;

// Opens the editor for a new car, or for the given one. The dialog is looked up at once, without
// waiting, so showCarForm must have it in place before it first suspends; otherwise the result is
// nullptr.
CarForm *openForm(QWidget *win, std::optional<Car> car = std::nullopt)
{
    runAction(win, showCarForm(win, std::move(car)));
    HostedDialog *d = FleetWorld::topDialog(win);
    return d ? d->findChild<CarForm *>() : nullptr;
}

// Types as a user does, so that the form sees the edit.
void type(FField *f, const QString &text)
{
    // A one-line field gives a QLineEdit; a multi-line one gives null and is written through its
    // text editor. setText() would not emit textEdited, so the old text is selected, deleted and
    // replaced by insert().
    if (QLineEdit *line = f->lineEdit()) {
        line->selectAll();
        line->del();
        line->insert(text);
    } else {
        f->textEdit()->setPlainText(text);
    }
}

// Gives the car's columns without id and timestamps, which differ on each run, so that a test can
// compare the whole row at once.
QJsonObject row(FleetWorld &w, const QString &id)
{
    const QString json = w.world.backend.db().scalar(
        "select (to_jsonb(c) - 'id' - 'created_at' - 'updated_at')::text from public.cars c where id = $1", {id});
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

// The editor's saves and deletes against the backend.
class CarFormBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<FleetWorld> w;

private slots:
    // Set up once for the class, not per test, so a test placed after the one that stops the
    // backend would find none running.
    void initTestCase()
    {
        w = std::make_unique<FleetWorld>(std::chrono::minutes(10));
        QVERIFY2(w->ok(), qPrintable(w->error()));
    }
    void cleanupTestCase() { w.reset(); }

    void newCar_isStoredWithEveryField()
    {
        auto win = w->window();
        CarForm *form = openForm(win.get());
        // The typed forms differ from the stored ones: the plate is trimmed and put in capitals,
        // "45 210" becomes 45210, and "1.234,5" becomes 1234.5, with the dot grouping thousands
        // and the comma marking decimals. The notes keep their outer spaces.
        type(form->field("plate"), " tr 555 aa ");
        type(form->field("make"), "Škoda");
        type(form->field("model"), "Octavia");
        type(form->field("year"), "2020");
        type(form->field("color"), "Gri");
        type(form->field("km"), "45 210");
        type(form->field("rate"), "1.234,5");
        type(form->field("vin"), "TMB123");
        type(form->field("notes"), " me gomat e dimrit ");
        form->dropdown("fuel")->setValue("Naftë");
        form->dropdown("gear")->setValue("Automatik");
        form->dropdown("status")->setValue("mirembajtje");
        form->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Makina u shtua."), kWait);
        QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());

        const QString id = w->world.backend.db().scalar("select id from public.cars where plate = 'TR 555 AA'");
        QVERIFY(!id.isEmpty());
        QVERIFY(w->store->cars().contains(id));
        // Comparing the whole object also covers columns that were not typed: seats is 5 though no
        // step above sets it, and docs and doc_files are empty objects, not null.
        const QJsonObject expected{
            {"company_id", w->store->companyId()}, {"plate", "TR 555 AA"}, {"make", "Škoda"}, {"model", "Octavia"},
            {"year", 2020}, {"color", "Gri"}, {"seats", 5}, {"fuel", "Naftë"}, {"gear", "Automatik"},
            {"status", "mirembajtje"}, {"km", 45210}, {"rate", 1234.5}, {"vin", "TMB123"}, {"docs", QJsonObject()},
            {"doc_files", QJsonObject()}, {"notes", " me gomat e dimrit "}};
        QCOMPARE(row(*w, id), expected);
    }

    void untouchedKm_keepsWhatAnotherUserRaised()
    {
        const QString id = SupaWorld::id("carA2");
        auto win = w->window();
        CarForm *form = openForm(win.get(), *w->store->cars().find(id));
        const qint64 opened = w->store->cars().find(id)->km;

        // A colleague records an expense with a higher km; this store learns it on a reload.
        auto other = w->world.signedIn(kavlo::test::kStaffA);
        const AppSession session = kavlo::test::await(loadSession(other.get()));
        KavloStore colleague(session, other.get());
        kavlo::test::await(colleague.load());
        Expense e{.id = "", .companyId = w->store->companyId(), .carId = id, .category = "Goma", .date = "2026-01-05"};
        // The colleague does not write the car itself: saving the expense is what raises its km,
        // as the check after reload() shows.
        e.km = opened + 700;
        kavlo::test::await(colleague.saveExpense(e, true));
        colleague.dispose();
        kavlo::test::await(w->store->reload());
        QCOMPARE(w->store->cars().find(id)->km, opened + 700);

        type(form->field("color"), "E kuqe");
        form->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Makina u përditësua."), kWait);
        // The form was opened with the lower km, so writing that back would undo the colleague's
        // 700 km. With 50000 at opening the row must hold 50700, while the colour typed here is
        // saved.
        QCOMPARE(row(*w, id).value("km").toInteger(), opened + 700);
        QCOMPARE(row(*w, id).value("color").toString(), QString("E kuqe"));
    }

    void expenseAddedFromTheEditor_showsInIt()
    {
        const QString id = SupaWorld::id("carA1");
        auto win = w->window();
        CarForm *form = openForm(win.get(), *w->store->cars().find(id));
        // Guarded: a test that sees the editor gone must fail, not read a deleted dialog.
        const QPointer<HostedDialog> editor = FleetWorld::topDialog(win.get());
        QVERIFY(editor);
        auto above = [&win, &editor] {
            HostedDialog *top = FleetWorld::topDialog(win.get());
            return top && top != editor ? top : nullptr;
        };
        // The editor is tested first because null equals null: with both dialogs gone the
        // comparison alone would be true.
        auto editorOnTop = [&win, &editor] { return editor && FleetWorld::topDialog(win.get()) == editor; };
        type(form->field("color"), "Blu");
        const qsizetype before = form->expenses()->rows().size();

        form->expenses()->addButton()->click();
        QTRY_VERIFY(above());
        auto *expense = above()->findChild<ExpenseForm *>();
        QVERIFY(expense);
        QCOMPARE(expense->carId(), id);
        type(expense->amountField(), "80");
        // Far in the future, so that this expense sorts before the car's other ones and is the
        // first row below.
        expense->setDate("2099-01-01");
        expense->kmTile()->setOpen(true);
        type(expense->nextKmField(), "90.000");
        expense->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(editorOnTop(), kWait);
        QTRY_COMPARE(form->expenses()->rows().size(), before + 1);
        QVERIFY(form->expenses()->summary().endsWith(" · Servisi i radhës: 90.000 km"));
        // What was typed stays.
        QCOMPARE(form->field("color")->text(), QString("Blu"));

        // A row opens its expense; the newest is first. The clerk scrolls to it first.
        QWidget *row = form->expenses()->rows().first();
        // The new row gets its place when the layout runs. Sending the pending layout requests now
        // lets ensureWidgetVisible and the click work with the final geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        editor->findChild<QScrollArea *>()->ensureWidgetVisible(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
        QTRY_VERIFY(above());
        auto *opened = above()->findChild<ExpenseForm *>();
        QVERIFY(opened && !opened->isNew());
        QCOMPARE(opened->date(), QString("2099-01-01"));
        QVERIFY(above()->requestClose(CloseReason::closeButton));
        QTRY_VERIFY(editorOnTop());
        QVERIFY(editor->requestClose(CloseReason::closeButton));
    }

    void delete_isRefusedForABookedCar_data()
    {
        QTest::addColumn<QString>("status");
        // Tells whether the store is reloaded after the booking. If so, the store refuses before
        // asking; if not, the confirmation appears first and the refusal comes from the backend,
        // in other words.
        QTest::addColumn<bool>("storeKnows");
        QTest::addColumn<QString>("toast");
        QTest::newRow("reserved") << "rezervuar" << true
                                  << "Makina ka qira aktive ose rezervime. Anulojini ato së pari.";
        QTest::newRow("active") << "aktiv" << true << "Makina ka qira aktive ose rezervime. Anulojini ato së pari.";
        // Booked by someone else after this store last read the rentals: the backend refuses.
        QTest::newRow("booked meanwhile") << "rezervuar" << false
                                          << "Nuk fshihet: ka të dhëna të lidhura (p.sh. qira për këtë makinë).";
    }
    void delete_isRefusedForABookedCar()
    {
        QFETCH(QString, status);
        QFETCH(bool, storeKnows);
        QFETCH(QString, toast);
        // The refused cars stay in the shared backend, so each row gets its own plate, such as "BK
        // rezervuar1" and "BK rezervuar2".
        Car car{.id = "", .companyId = w->store->companyId(), .plate = "BK " + status + (storeKnows ? "1" : "2"),
                .make = "Opel", .model = "Corsa"};
        car = kavlo::test::await(w->store->saveCar(car, true));
        w->world.backend.db().query(
            "insert into public.rentals (company_id, car_id, start_at, end_at, status)"
            " values ($1, $2, now() + interval '1 day', now() + interval '3 days', $3)",
            {w->store->companyId(), car.id, status});
        if (storeKnows)
            kavlo::test::await(w->store->reload());
        auto win = w->window();
        CarForm *form = openForm(win.get(), car);
        HostedDialog *editor = FleetWorld::topDialog(win.get());
        form->deleteButton()->click();
        if (!storeKnows) {
            QTRY_VERIFY(FleetWorld::topDialog(win.get()) != editor);
            FleetWorld::topDialog(win.get())->findChild<QPushButton *>("confirmButton")->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), toast, kWait);
        // No question was asked before the store's refusal; the editor stays open either way.
        QCOMPARE(FleetWorld::topDialog(win.get()), editor);
        QVERIFY(form->deleteButton()->isEnabled());
        QVERIFY(w->store->cars().contains(car.id));
        editor->requestClose(CloseReason::closeButton);
    }

    void delete_withFinishedRentalsOnly_removesCarAndFiles()
    {
        // A file is really stored, so that its removal can be seen at the end; the car points to
        // it through docFiles under "leje".
        const QString path = kavlo::test::await(
            w->store->photos().upload(QByteArray("%PDF-1.4"), "cars/x/docs/leje", "pdf", "application/pdf"));
        Car car{.id = "", .companyId = w->store->companyId(), .plate = "DL 1", .make = "Fiat", .model = "500"};
        car.docFiles = QJsonObject{{"leje", QJsonArray{QJsonObject{{"path", path}, {"type", "pdf"}}}}};
        car = kavlo::test::await(w->store->saveCar(car, true));
        // Neither status blocks a deletion. The first rental runs from 9 to 7 days ago and the
        // second from 5 to 4, so they do not overlap.
        w->world.backend.db().query(
            "insert into public.rentals (company_id, car_id, start_at, end_at, status) values"
            " ($1, $2, now() - interval '9 days', now() - interval '7 days', 'perfunduar'),"
            " ($1, $2, now() - interval '5 days', now() - interval '4 days', 'anuluar')",
            {w->store->companyId(), car.id});
        // After the reload the store knows both rentals, so the deletion passes because of their
        // status and not because they went unseen.
        kavlo::test::await(w->store->reload());
        auto win = w->window();
        CarForm *form = openForm(win.get(), car);
        HostedDialog *editor = FleetWorld::topDialog(win.get());
        form->deleteButton()->click();
        QTRY_VERIFY(FleetWorld::topDialog(win.get()) != editor);
        HostedDialog *confirm = FleetWorld::topDialog(win.get());
        QCOMPARE(confirm->findChild<QLabel *>("confirmTitle")->text(), QString("Të fshihet makina?"));
        confirm->findChild<QPushButton *>("confirmButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Makina u fshi."), kWait);
        QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());
        QVERIFY(!w->store->cars().contains(car.id));
        QCOMPARE(w->world.backend.db().scalar("select count(*) from public.cars where id = $1", {car.id}), QString("0"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->stored(path), kWait);
        // Both rentals keep the id of the deleted car, so they outlive it; a cascading delete
        // would give 0.
        QCOMPARE(w->world.backend.db().scalar("select count(*) from public.rentals where car_id = $1", {car.id}),
                 QString("2"));
    }

    // Last: it stops the backend.
    void backendStoppedDuringSave_keepsTheDialog()
    {
        const QString id = SupaWorld::id("carA1");
        auto win = w->window();
        CarForm *form = openForm(win.get(), *w->store->cars().find(id));
        type(form->field("vin"), "VIN-NE-PRITJE");
        type(form->field("notes"), "shënim");
        w->world.backend.stop();
        form->saveButton()->click();
        // Read straight after the click, with no event loop between, so the busy state must be set
        // before the save first waits. Cancel is off meanwhile, and both buttons have to work
        // again after the failure.
        QCOMPARE(form->saveButton()->text(), QString("Duke ruajtur…"));
        QVERIFY(!form->cancelButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Nuk ka lidhje me internetin."), kWait);
        QVERIFY(FleetWorld::topDialog(win.get()));
        QVERIFY(form->saveButton()->isEnabled());
        QVERIFY(form->cancelButton()->isEnabled());
        QCOMPARE(form->field("vin")->text(), QString("VIN-NE-PRITJE"));
        QCOMPARE(form->field("notes")->text(), QString("shënim"));
        // The store may not take over the typed value when the save has failed. The check relies
        // on the earlier tests saving no vin for carA1.
        QCOMPARE(w->store->cars().find(id)->vin, QString());
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }
};
KAVLO_TEST(CarFormBackend)

#include "car_form_test.moc"
