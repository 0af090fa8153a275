/*
 * Drives the car editor in a test window against a running backend and checks what it shows, what
 * it saves and what becomes of the uploaded files. One FleetWorld serves the whole class, so the
 * cases share its store, clock, file dialogs and database; each car they store gets a plate of its
 * own, and init resets the file dialogs. A case opens the form through openForm, works its fields
 * and buttons, closes the dialog and then looks at the store, the toast or the stored objects.
 * Much of this ends asynchronously, so such outcomes are polled and not read at once.
 */
#include "support/discard_question.h"
#include "support/fleet_world.h"
#include "support/kavlo_test.h"

#include "core/photo_service.h"
#include "features/fleet/car_form.h"
#include "widgets/doc_files_field.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/run_action.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <csignal>

using namespace kavlo;
using kavlo::test::FleetWorld;
using kavlo::test::SupaWorld;

namespace {

// Milliseconds. It is an upper limit for steps that go through the backend: the polling macros
// return as soon as their condition holds, so only a failing check takes this long.
const int kWait = 20000;

// Starts the dialog without waiting for its end, then reads the form from the dialog on top. Gives
// null when no dialog is open or the top one holds no car form. Without a car the form opens for a
// new one.
CarForm *openForm(QWidget *win, std::optional<Car> car = std::nullopt)
{
    runAction(win, showCarForm(win, std::move(car)));
    HostedDialog *d = FleetWorld::topDialog(win);
    return d ? d->findChild<CarForm *>() : nullptr;
}

// An entry without a path gives an empty string, the same value fillNewCar returns when its upload
// fails, so one isEmpty check covers both.
QString pathOf(const QJsonObject &entry)
{
    return entry.value("path").toString();
}

} // namespace

// The editor's fields, its uploads and what each way of leaving it does to them.
class CarFormDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<FleetWorld> w;

    // A stored car of its own for each case, naming one stored document file.
    Car carWithStoredFile(const QString &plate)
    {
        // The file goes up first, because the car has to name its path. It lies in a fixture
        // folder, not in one of the car's id, so it is never counted among the files a form
        // uploads for that car.
        const QString path = kavlo::test::await(w->store->photos().upload(
            QByteArray("%PDF-1.4 old"), QStringLiteral("cars/fixture/docs/tpl"), "pdf", "application/pdf"));
        // The id is blank here; callers must go on with the car that saveCar returns, since they
        // build paths and look-ups from its id.
        Car car{.id = "", .companyId = w->store->companyId(), .plate = plate, .make = "Fiat", .model = "Panda"};
        car.docs.insert("tpl", "2030-01-01");
        car.docFiles = QJsonObject{{"tpl", QJsonArray{QJsonObject{{"path", path}, {"type", "pdf"}}}}};
        return kavlo::test::await(w->store->saveCar(car, true));
    }

    // A new car's fields and one uploaded registration file; its path.
    QString fillNewCar(CarForm *form, const QString &plate)
    {
        // Fills the fields that a save requires, then uploads. The form's "tpl" list must be empty
        // at the start, as the wait is for exactly one entry. An upload that doesn't show up in
        // time gives an empty path, which the callers check.
        form->field("plate")->setText(plate);
        form->field("make")->setText("Fiat");
        form->field("model")->setText("Panda");
        w->fileDialogs->nextFile = w->pdf();
        // The file dialog answers from nextFile, so that is set before the upload is started.
        runAction(form, form->docFilesField("tpl")->add(UploadSource::pdf));
        if (!QTest::qWaitFor([form] { return form->values().docFiles.value("tpl").size() == 1; }, kWait))
            return {};
        return pathOf(form->values().docFiles.value("tpl").at(0));
    }

private slots:
    void initTestCase()
    {
        // No reloads of its own: a reload that began before a save may end after it.
        w = std::make_unique<FleetWorld>(std::chrono::minutes(10));
        QVERIFY2(w->ok(), qPrintable(w->error()));
        // Every object ever stored, so that a stored-then-removed upload can be told from none.
        auto &db = w->world.backend.db();
        db.query("create table public.stored_log (name text)");
        // Definer's rights: the uploads insert as an API role, which has no rights on the log.
        db.query("create function public.log_stored() returns trigger language plpgsql security definer as $$"
                 " begin insert into public.stored_log values (new.name); return new; end $$");
        // Only inserts are logged, so a name stays in the log after its object has been deleted.
        // One logged name with no object left therefore means stored and then removed.
        db.query("create trigger log_stored after insert on storage.objects for each row"
                 " execute function public.log_stored()");
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));
    }
    void cleanupTestCase() { w.reset(); }
    void init()
    {
        // Runs before every case and every data row. A failed check returns from its case at once,
        // so a held dialog or a leftover file could otherwise reach the next one.
        w->fileDialogs->hold = false;
        w->fileDialogs->nextFile.reset();
    }

    void newCar_opensWithDefaults()
    {
        auto win = w->window();
        // Keyboard focus counts only in an active window; without this the focus check on the
        // plate field below could not pass.
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
        CarForm *form = openForm(win.get());
        QVERIFY(form);
        const QList<QLabel *> labels = FleetWorld::topDialog(win.get())->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "Makinë e re"; }));
        QCOMPARE(form->field("seats")->text(), QString("5"));
        QCOMPARE(form->field("km")->text(), QString("0"));
        QCOMPARE(form->field("rate")->text(), QString());
        QCOMPARE(form->field("rate")->label(), QString("Çmimi ditor (€)"));
        QCOMPARE(form->dropdown("fuel")->value(), QString("Benzinë"));
        QCOMPARE(form->dropdown("gear")->value(), QString("Manual"));
        QCOMPARE(form->dropdown("status")->comboBox()->currentText(), QString("Në shërbim"));
        QCOMPARE(form->saveButton()->text(), QString("Shto makinën"));
        // A car that isn't stored yet has nothing to delete and no expenses, and the form answers
        // null for both.
        QVERIFY(!form->deleteButton());
        QVERIFY(!form->expenses());
        QTRY_VERIFY(form->field("plate")->lineEdit()->hasFocus());
        // Required fields speak only on save; nothing is sent.
        QVERIFY(form->field("make")->errorText().isEmpty());
        const qsizetype cars = w->store->cars().size();
        form->saveButton()->click();
        // Read without waiting: the required fields are checked inside the click, so the messages
        // are there when it returns.
        QCOMPARE(form->field("plate")->errorText(), QString("E detyrueshme"));
        QCOMPARE(form->field("model")->errorText(), QString("E detyrueshme"));
        QCOMPARE(w->store->cars().size(), cars);
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    void storedCar_showsDeleteAndExpenses()
    {
        auto win = w->window();
        // A copy: the odd gear is set on it alone and the store's own car keeps its value.
        Car car = *w->store->cars().find(SupaWorld::id("carA1"));
        car.gear = "Tiptronic";
        CarForm *form = openForm(win.get(), car);
        QVERIFY(form);
        QCOMPARE(form->saveButton()->text(), QString("Ruaj ndryshimet"));
        QVERIFY(form->deleteButton());
        QVERIFY(form->expenses());
        // A gear outside the list selects nothing and stays as stored.
        QCOMPARE(form->dropdown("gear")->currentIndex(), -1);
        QCOMPARE(form->values().gear, QString("Tiptronic"));
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    void datePicked_andCleared()
    {
        auto win = w->window();
        CarForm *form = openForm(win.get());
        form->pickDoc("kasko");
        // The picker opens above the form, so the top dialog is now the picker and no longer the
        // editor.
        HostedDialog *picker = FleetWorld::topDialog(win.get());
        QCOMPARE(picker->objectName(), QString("datePicker"));
        // The chosen date travels as the result of the close. The form takes it up afterwards,
        // hence the polling on the next line.
        picker->requestClose(CloseReason::saved, QDate(2027, 3, 9));
        QTRY_COMPARE(form->docDateField("kasko")->text(), QString("09.03.2027"));
        // Shown and kept in different forms: 9 March 2027 reads 09.03.2027 in the field and
        // 2027-03-09 in the values.
        QCOMPARE(form->values().docs.value("kasko"), QString("2027-03-09"));
        auto *clear = form->docDateField("kasko")->findChild<QToolButton *>("docDateSuffix");
        QCOMPARE(clear->toolTip(), QString("Hiq datën"));
        clear->click();
        QCOMPARE(form->docDateField("kasko")->text(), QString());
        // Clearing takes the key out altogether; an entry with an empty date would fail here.
        QVERIFY(!form->values().docs.contains("kasko"));
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    void save_waitsForEveryUpload()
    {
        auto win = w->window();
        CarForm *form = openForm(win.get());
        // Holding the file dialogs keeps both uploads pending together. Without it the first could
        // end before the second begins, and the case would not show that saving waits for both.
        w->fileDialogs->hold = true;
        w->fileDialogs->nextFile = w->pdf();
        runAction(form, form->docFilesField("tpl")->add(UploadSource::pdf));
        runAction(form, form->docFilesField("kasko")->add(UploadSource::pdf));
        QCOMPARE(form->uploadingKinds(), (QSet<QString>{"tpl", "kasko"}));
        QVERIFY(!form->saveButton()->isEnabled());
        // Only saving has to wait; the user can still leave while files are under way.
        QVERIFY(form->cancelButton()->isEnabled());
        w->fileDialogs->release();
        // The lists below are compared without polling on purpose: an enabled save button has to
        // mean that both files have already arrived.
        QTRY_VERIFY_WITH_TIMEOUT(form->saveButton()->isEnabled(), kWait);
        // An empty toast shows that neither upload reported a failure.
        QCOMPARE(FleetWorld::toast(win.get()), QString());
        QCOMPARE(form->values().docFiles.value("tpl").size(), 1);
        QCOMPARE(form->values().docFiles.value("kasko").size(), 1);
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    void newCar_uploadsEachReadTheirFolder()
    {
        auto win = w->window();
        CarForm *form = openForm(win.get());
        w->fileDialogs->nextFile = w->pdf();
        // An unsaved car has no id, so its upload folder is named after the clock at the moment of
        // the upload: this value gives new-1700000000000.
        w->clock.set(QDateTime::fromMSecsSinceEpoch(1700000000000));
        runAction(form, form->docFilesField("tpl")->add(UploadSource::pdf));
        // The first upload has to be complete before the clock moves, or its folder could carry
        // the second time.
        QTRY_COMPARE_WITH_TIMEOUT(form->values().docFiles.value("tpl").size(), 1, kWait);
        w->clock.set(QDateTime::fromMSecsSinceEpoch(1700000004321));
        runAction(form, form->docFilesField("tpl")->add(UploadSource::pdf));
        QTRY_COMPARE_WITH_TIMEOUT(form->values().docFiles.value("tpl").size(), 2, kWait);
        const QList<QJsonObject> files = form->values().docFiles.value("tpl");
        const QString prefix = "companies/" + w->store->companyId() + "/cars/";
        // New files are appended, so index 0 is the upload made at the first time and index 1 the
        // one made 4321 ms later. Each has its own folder although both belong to one form.
        QVERIFY2(pathOf(files[0]).startsWith(prefix + "new-1700000000000/docs/tpl/"), qPrintable(pathOf(files[0])));
        QVERIFY2(pathOf(files[1]).startsWith(prefix + "new-1700000004321/docs/tpl/"), qPrintable(pathOf(files[1])));
        // The clock is shared by the class; left at the fixed time it would shift the cases that
        // follow.
        w->clock.set(QDateTime::currentDateTime());
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
    }

    // A form nobody changed closes at once; one with a typed field asks, by every way out.
    void closeUnchanged_asksNothing_closeTyped_asks_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("typed");
        QTest::newRow("new, untouched") << false << false;
        QTest::newRow("new, typed") << false << true;
        QTest::newRow("stored, untouched") << true << false;
        QTest::newRow("stored, typed") << true << true;
    }
    void closeUnchanged_asksNothing_closeTyped_asks()
    {
        QFETCH(bool, stored);
        QFETCH(bool, typed);
        // Left empty, it opens the editor for a new car.
        std::optional<Car> car;
        if (stored)
            car = carWithStoredFile(QStringLiteral("UN %1").arg(int(typed)));
        auto win = w->window();
        CarForm *form = openForm(win.get(), car);
        QVERIFY(form);
        HostedDialog *dialog = FleetWorld::topDialog(win.get());
        if (typed)
            form->field("notes")->setText("Goditje te parakolpi");
        // The untouched rows leave by Escape alone; the typed rows use Escape first and the cancel
        // button later, so both ways are seen to ask.
        QTest::keyClick(dialog, Qt::Key_Escape);
        if (!typed) {
            QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());
            // Checked after the dialog has gone, when a question raised by the close would have
            // shown.
            QVERIFY(!test::discardQuestion(win.get()));
            return;
        }
        QVERIFY(test::answerDiscard(win.get(), false));
        // The same dialog object must be on top again. A form closed and opened anew could show
        // the same text but would not be this pointer.
        QTRY_COMPARE(FleetWorld::topDialog(win.get()), dialog);
        QCOMPARE(form->field("notes")->text(), QString("Goditje te parakolpi"));
        form->cancelButton()->click();
        QVERIFY(test::answerDiscard(win.get(), true));
        QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());
    }

    void closeWithoutSave_removesThisDialogsUploads_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("storedStays");
        QTest::newRow("Anulo") << "cancel" << true;
        QTest::newRow("close button") << "closeButton" << true;
        QTest::newRow("scrim") << "scrim" << true;
        QTest::newRow("window closed") << "window" << true;
        // The store's delete removes the files the car named.
        QTest::newRow("after a delete") << "delete" << false;
    }
    void closeWithoutSave_removesThisDialogsUploads()
    {
        QFETCH(QString, how);
        QFETCH(bool, storedStays);
        // The way of closing is part of the plate, for example "CL cancel", which keeps the rows'
        // cars apart in the shared database.
        const Car car = carWithStoredFile("CL " + how);
        const QString storedPath = pathOf(car.docFiles.value("tpl").toArray().at(0).toObject());
        auto win = w->window();
        CarForm *form = openForm(win.get(), car);
        w->fileDialogs->nextFile = w->pdf();
        runAction(form, form->docFilesField("kasko")->add(UploadSource::pdf));
        QTRY_COMPARE_WITH_TIMEOUT(form->values().docFiles.value("kasko").size(), 1, kWait);
        const QString uploaded = pathOf(form->values().docFiles.value("kasko").at(0));
        // Proves that the object exists before the close; otherwise its absence at the end would
        // say nothing about a removal.
        QVERIFY(w->stored(uploaded));

        HostedDialog *dialog = FleetWorld::topDialog(win.get());
        // The scrim is clicked through the host near its top left corner, a spot that has to lie
        // outside the dialog. The window and delete rows don't use this helper.
        const auto close = [&] {
            if (how == "cancel")
                form->cancelButton()->click();
            else if (how == "closeButton")
                dialog->findChild<QToolButton *>("dialogCloseButton")->click();
            else
                QTest::mouseClick(DialogHost::of(win.get()), Qt::LeftButton, {}, QPoint(3, 3));
        };
        if (how == "cancel" || how == "closeButton" || how == "scrim") {
            // An upload counts as a change: the close asks, and "Vazhdo" keeps form and file.
            close();
            QVERIFY(test::answerDiscard(win.get(), false));
            QTRY_VERIFY(!test::discardQuestion(win.get()));
            QCOMPARE(FleetWorld::topDialog(win.get()), dialog);
            QVERIFY(w->stored(uploaded));
            // The refused close must not use up the question: a second close asks again, and this
            // time it is confirmed.
            close();
            QVERIFY(test::answerDiscard(win.get(), true));
        } else if (how == "window") {
            // A forced close cannot be refused, so no question is answered here, yet the upload
            // has to go all the same.
            dialog->forceClose(CloseReason::windowClosed);
        } else {
            form->deleteButton()->click();
            // Wait until the confirmation lies on top; looked up too early, the confirm button
            // would be searched for in the editor's own dialog.
            QTRY_VERIFY(FleetWorld::topDialog(win.get()) != dialog);
            FleetWorld::topDialog(win.get())->findChild<QPushButton *>("confirmButton")->click();
            QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Makina u fshi."), kWait);
        }
        QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());
        // The removal is a request of its own that may end after the dialog has gone, so it gets
        // the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(!w->stored(uploaded), kWait);
        QCOMPARE(w->stored(storedPath), storedStays);
    }

    // A new car or an edit whose save got no answer may be stored: its files stay when the
    // editor is closed, and a second press stores one car.
    void unknownOutcome_keepsTheFilesItNamed_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("saveAgain");
        QTest::newRow("new, closed after it") << false << false;
        QTest::newRow("new, saved again") << false << true;
        QTest::newRow("edit, closed after it") << true << false;
        QTest::newRow("edit, saved again") << true << true;
    }
    void unknownOutcome_keepsTheFilesItNamed()
    {
        QFETCH(bool, edit);
        QFETCH(bool, saveAgain);
        // Gives four plates: TR 777 KS, TR 778 KS, ED 777 KS and ED 778 KS. The counts below
        // select by plate, so no row of the table sees another's car.
        const QString plate = QString(edit ? "ED" : "TR") + (saveAgain ? " 778 KS" : " 777 KS");
        const std::optional<Car> stored = edit ? std::optional<Car>(carWithStoredFile(plate)) : std::nullopt;
        // A second store with impatient settings, so that the save gives up within kWait while the
        // backend is frozen. The shared store keeps its own settings for the other cases.
        test::SignedInStore impatient = w->world.signedInStore(
            test::kOwnerA, true, std::chrono::milliseconds(50), w->clock, SupaWorld::impatient());
        // Declared after the store it points to, so it is destroyed before it.
        test::StoreWindow win(impatient.store.get());
        win.show();
        CarForm *form = openForm(&win, stored);
        QString uploaded;
        if (edit) {
            // The colour and the new file travel in one save; the count below looks for both, so
            // the car as first stored does not match.
            form->field("color")->setText("Vjollcë");
            w->fileDialogs->nextFile = w->pdf();
            runAction(form, form->docFilesField("kasko")->add(UploadSource::pdf));
            QTRY_COMPARE_WITH_TIMEOUT(form->values().docFiles.value("kasko").size(), 1, kWait);
            uploaded = pathOf(form->values().docFiles.value("kasko").at(0));
        } else {
            uploaded = fillNewCar(form, plate);
        }
        QVERIFY(!uploaded.isEmpty());
        // The cars of that plate that hold what the form sent.
        auto cars = [&] {
            // The path is matched anywhere in the text of the file column. For an edit the count
            // is 0 while the old row stands and turns 1 when the save has landed.
            const QString named = "select count(*) from cars where plate = $1 and doc_files::text like $2";
            const QString edited = edit ? " and color = 'Vjollcë'" : "";
            return w->world.backend.db().scalar(named + edited, {plate, "%" + uploaded + "%"}).toInt();
        };
        {
            test::FrozenBackend frozen(w->world.backend.pid());
            form->saveButton()->click();
            // Saving ends here without an answer, as the backend stays stopped until this block is
            // left.
            QTRY_VERIFY_WITH_TIMEOUT(!form->isSaving(), kWait);
            QCOMPARE(FleetWorld::toast(&win), QString("Nuk dihet nëse u ruajt: lidhja me serverin u ndërpre. "
                                                      "Kontrolloni listën para se ta provoni përsëri."));
            QVERIFY(form->saveButton()->isEnabled());
            // The editor stays open with its content, which is what makes the second press
            // possible.
            QCOMPARE(FleetWorld::topDialog(&win), HostedDialog::of(form));
        }
        // The request sent before the client gave up is carried out once the backend runs again,
        // so the car is stored although the form could not tell.
        QTRY_COMPARE_WITH_TIMEOUT(cars(), 1, kWait);
        if (saveAgain) {
            form->saveButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(&win),
                                      QString(edit ? "Makina u përditësua." : "Makina u shtua."), kWait);
            // Counts by plate alone, so a second row is noticed whatever it holds; the check after
            // it makes sure the one row still names the file.
            QCOMPARE(w->world.backend.db().scalar("select count(*) from cars where plate = $1", {plate}),
                     QString("1"));
            QCOMPARE(cars(), 1);
        } else {
            FleetWorld::topDialog(&win)->requestClose(CloseReason::closeButton);
            // The form still counts as changed after an unknown outcome, so closing it asks.
            QVERIFY(test::answerDiscard(&win, true));
            QTRY_VERIFY(!FleetWorld::topDialog(&win));
            // A deletion that must not happen can't be polled for. The pause gives a wrong one
            // time to reach the storage before the files are looked up.
            QTest::qWait(300);
        }
        QVERIFY(w->stored(uploaded));
        if (stored)
            QVERIFY(w->stored(pathOf(stored->docFiles.value("tpl").toArray().at(0).toObject())));
        impatient.store->dispose();
    }

    // The close button leaves a save that waits on a server gone quiet; the save ends
    // later and says so on the window.
    void closeButton_leavesAWaitingSave()
    {
        auto win = w->window();
        CarForm *form = openForm(win.get());
        const QString uploaded = fillNewCar(form, "WT 100 AA");
        QVERIFY(!uploaded.isEmpty());
        // Frozen only after the upload has ended, so that the save alone is left waiting.
        test::FrozenBackend frozen(w->world.backend.pid());
        form->saveButton()->click();
        // True straight after the click: the close below really meets a save in progress.
        QVERIFY(form->isSaving());
        HostedDialog *dialog = FleetWorld::topDialog(win.get());
        dialog->findChild<QToolButton *>("dialogCloseButton")->click();
        // No question is answered in between, although the fields were changed: with a save under
        // way the close goes straight through.
        QTRY_VERIFY(!FleetWorld::topDialog(win.get()));
        // Only now can the save end, with the form gone; its toast must therefore appear on the
        // window.
        frozen.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Makina u shtua."), kWait);
        QCOMPARE(w->world.backend.db().scalar("select count(*) from cars where plate = 'WT 100 AA'"),
                 QString("1"));
        // As in the case before, time for a wrong removal to show. The closed form must not treat
        // the file as a leftover, since the save named it.
        QTest::qWait(300);
        QVERIFY(w->stored(uploaded));
    }

    void uploadEndingAfterTheClose_isRemoved()
    {
        const Car car = carWithStoredFile("LATE 1");
        auto win = w->window();
        CarForm *form = openForm(win.get(), car);
        w->fileDialogs->nextFile = w->pdf();
        // A backend that holds the upload until the dialog has gone.
        const qint64 pid = w->world.backend.pid();
        ::kill(pid_t(pid), SIGSTOP);
        runAction(form, form->docFilesField("leje")->add(UploadSource::pdf));
        // The upload must have begun before the close, or there would be nothing to end late.
        QTRY_VERIFY(form->uploadingKinds().contains("leje"));
        FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
        QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());
        // Lets the closed form finish its own clean-up while the backend is still stopped, so that
        // the upload surely ends after it.
        QTest::qWait(200);
        ::kill(pid_t(pid), SIGCONT);
        // A stored car's uploads lie under its id; the wildcards stand for the company and the
        // file name.
        const QString like = "companies/%/cars/" + car.id + "/docs/leje/%";
        auto everStored = [&] {
            return w->world.backend.db().scalar("select count(*) from public.stored_log where name like $1", {like}).toInt();
        };
        // This has to come first: the number of objects is also 0 before the upload arrives, so
        // the check after it would pass too early by itself.
        QTRY_COMPARE_WITH_TIMEOUT(everStored(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(w->objects(like), 0, kWait);
    }

    void storedFileRemoved_goesOnlyWithASuccessfulSave_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("saved") << false;
        QTest::newRow("save refused") << true;
    }
    void storedFileRemoved_goesOnlyWithASuccessfulSave()
    {
        QFETCH(bool, saveFails);
        const Car car = carWithStoredFile(saveFails ? "RM 2" : "RM 1");
        const QString storedPath = pathOf(car.docFiles.value("tpl").toArray().at(0).toObject());
        auto &db = w->world.backend.db();
        if (saveFails) {
            // The code 23514 is PostgreSQL's check violation, which the form reports as invalid
            // data. The trigger fires for this one car only, so other updates in the shared
            // database go through.
            db.query("create or replace function public.refuse_car() returns trigger language plpgsql as $$"
                     " begin raise exception 'refused' using errcode = '23514'; end $$;");
            db.query(QString("create trigger refuse_car before update on public.cars for each row"
                             " when (old.id = '%1') execute function public.refuse_car();").arg(car.id));
        }
        auto win = w->window();
        CarForm *form = openForm(win.get(), car);
        runAction(form, form->docFilesField("tpl")->remove(0));
        QTRY_VERIFY(form->values().docFiles.value("tpl").isEmpty());
        // Still named by the stored car: nothing is deleted yet.
        QVERIFY(w->stored(storedPath));
        form->saveButton()->click();
        if (saveFails) {
            QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()),
                                      QString("Të dhënat nuk janë të vlefshme (kontrolloni datat)."), kWait);
            QVERIFY(FleetWorld::topDialog(win.get()));
            QVERIFY(form->saveButton()->isEnabled());
            // The label has to return to its resting text as well, not just the enabled state.
            QCOMPARE(form->saveButton()->text(), QString("Ruaj ndryshimet"));
            QVERIFY(w->stored(storedPath));
            // The refused save must leave the store's own copy as it was, still naming the file.
            QVERIFY(w->store->cars().find(car.id)->docFiles.contains("tpl"));
            // The trigger would otherwise stay in the database that the later cases use.
            db.query("drop trigger refuse_car on public.cars");
            FleetWorld::topDialog(win.get())->requestClose(CloseReason::closeButton);
            QVERIFY(test::answerDiscard(win.get(), true));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(FleetWorld::toast(win.get()), QString("Makina u përditësua."), kWait);
            // The file goes only after the car no longer names it, in a step that may end after
            // the toast, so it is polled.
            QTRY_VERIFY_WITH_TIMEOUT(!w->stored(storedPath), kWait);
            QVERIFY(!w->store->cars().find(car.id)->docFiles.contains("tpl"));
        }
        // A successful save closes the editor by itself; after a refused one the confirmed discard
        // does it.
        QTRY_VERIFY(!DialogHost::of(win.get())->topDialog());
    }
};
KAVLO_TEST(CarFormDialog)

#include "car_form_test.moc"
