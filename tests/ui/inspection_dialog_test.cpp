/*
 * Drives the inspection dialog against a real backend, and its two cards mostly against rentals
 * built in memory. Opened holds a signed-in store, a window and a picture source that the test
 * releases by hand; open starts the dialog's coroutine and keeps its task, and awaiting that task
 * tells whether the dialog ended with a save. Results are read from the form, from the window's
 * toast and from the database. Uploads and saves run asynchronously, so tests poll for what must
 * happen and wait a short fixed time where something must not.
 */
#include "support/fake_page_services.h"
#include "support/discard_question.h"
#include "support/kavlo_test.h"
#include "support/supa_world.h"

#include "core/format.h"
#include "core/photo_service.h"
#include "features/inspection/car_map.h"
#include "features/inspection/inspection_cards.h"
#include "features/inspection/inspection_form.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialog_host.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kavlo_chip.h"
#include "widgets/messenger.h"
#include "widgets/toast.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroSignal>

using namespace kavlo;
using kavlo::test::SupaWorld;

namespace {

// Milliseconds, as an upper limit for polling. A wait ends as soon as its condition holds, so a
// large value costs time just when a test fails.
const int kWait = 30000;

// Pictures chosen only when released, so that a test sees the upload running.
class HeldPictures final : public QObject, public PictureSource {
public:
    QList<QStringList> batches; // one per choice, in order
    // The batch is taken when the call starts and not when it is released, so two running choices
    // get their pictures in the order of the calls. With no batch left the choice ends with an
    // empty list, like a user who picks nothing.
    QCoro::Task<QStringList> choosePictures(QObject *) override
    {
        const QStringList mine = batches.isEmpty() ? QStringList() : batches.takeFirst();
        // The object's name serves as a ready-made signal, so the class needs none of its own. A
        // choice resumes on the next change of name; a release made before it began to wait is not
        // remembered.
        auto released = qCoro(this, &QObject::objectNameChanged);
        co_await released;
        co_return mine;
    }
    // The name grows by one letter because setObjectName signals only a real change. One call
    // wakes all the choices that are waiting at that moment.
    void release() { setObjectName(objectName() + QLatin1Char('x')); }
};

// Pictures of different sizes: stored names differ even within one millisecond.
QString picture(const QTemporaryDir &dir, const QString &name, Qt::GlobalColor color, int width = 64)
{
    QImage image(width, 48, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    image.save(path, "JPG");
    return path;
}

const QString kUnknown = QStringLiteral(
    "Nuk dihet nëse u ruajt: lidhja me serverin u ndërpre. Kontrolloni listën para se ta provoni përsëri.");

// A signed-in store with rentalA in a window, the fakes, and the dialog of `kind` opened.
struct Opened {
    // The members are built in the order of their declaration: the window takes a pointer to the
    // store, so the store has to come first. They go in reverse order, which takes the window away
    // before its store.
    explicit Opened(SupaWorld &world, QSize size = QSize(1280, 800), supa::ClientOptions options = {})
        : s(world.signedInStore(test::kOwnerA, true, std::chrono::milliseconds(50), systemClock(),
                                std::move(options))),
          window(s.store.get(), size)
    {
        window.show();
        // The fakes become the owner through the unique_ptr; held stays behind as a plain pointer
        // for filling batches and releasing them, and must not be deleted here.
        held = new HeldPictures;
        fakes.setPictureSource(std::unique_ptr<PictureSource>(held));
    }
    // Returns null when no dialog was opened, so callers check the form before they use it.
    InspectionForm *open(const QString &kind)
    {
        // A QCoro task starts running at once, so the dialog already exists when the next line
        // looks for its form. The task is kept because its result comes much later; tests move it
        // out and await it once.
        result.emplace(showInspectionForm(&window, SupaWorld::id("rentalA"), kind));
        return window.findChild<InspectionForm *>();
    }
    // One photo added to the dialog and stored; its path.
    QString addPhoto(InspectionForm *form, QTemporaryDir &dir)
    {
        // Replaces what was queued, so a batch left over from earlier cannot be picked up here.
        held->batches = {{picture(dir, "b.jpg", Qt::blue)}};
        form->addPhotos();
        held->release();
        // A timeout gives an empty path, which the callers check. So does an upload that ended
        // without storing anything, since value(0) yields an empty string for an empty list.
        if (!QTest::qWaitFor([form] { return form->uploading() == 0; }, kWait))
            return {};
        // The first upload of the form, not the latest, so this is meant for a form to which
        // nothing has been added before.
        return form->uploaded().value(0);
    }
    // Counts in the storage table itself: 1 while the file exists and 0 once it is removed,
    // whatever the form believes.
    qint64 stored(SupaWorld &world, const QString &path) const
    {
        return world.backend.db().scalar("select count(*) from storage.objects where name = $1", {path}).toLongLong();
    }
    QString toast() const
    {
        // There may be no toast on the window; that reads as an empty text, so a polling
        // comparison can simply try again.
        const Toast *t = Messenger::of(&window)->currentToast();
        return t ? t->message() : QString();
    }
    // Whether rentalA's stored hand-over names the photo at path.
    qint64 namedByHandOver(SupaWorld &world, const QString &path) const
    {
        // The containment operator matches an array element that is an object with this path,
        // whatever other keys it has. A rental without a checkout yields null there and is not
        // counted, so the result is 0 or 1.
        return world.backend.db()
            .scalar("select count(*) from rentals where id = $1"
                    " and checkout->'photos' @> jsonb_build_array(jsonb_build_object('path', $2::text))",
                    {SupaWorld::id("rentalA"), path})
            .toLongLong();
    }

    test::SignedInStore s;
    test::StoreWindow window;
    test::ScopedFakePageServices fakes;
    HeldPictures *held = nullptr;
    std::optional<QCoro::Task<bool>> result;
};

QStringList rowTexts(InspectionForm *form)
{
    QStringList out;
    // Reads what the widgets show and not the record, so a row that displays another mark's values
    // is noticed. One entry looks like "Thyerje|shënim 1".
    for (QWidget *row : form->markRows())
        out << row->findChild<DropdownField *>()->value() + "|" + row->findChild<QLineEdit *>()->text();
    return out;
}

} // namespace

// The dialog's marks, photos and layout, against a real store.
class InspectionDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    void removing_a_mark_keeps_each_row_its_own()
    {
        SUPA_WORLD(world);
        Opened o(world);
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        // The x values are 60, 100 and 140. They differ so that the mark left after the removal
        // can be told by its position.
        for (int i = 0; i < 3; ++i)
            form->addMark(60 + 40 * i, 100 + 50 * i);
        // A mark just added becomes the selected one, here index 2, the last of three.
        QCOMPARE(form->selected(), std::optional<int>(2));
        const QStringList types{"Thyerje", "Gërvishtje", "Tjetër"};
        for (int i = 0; i < 3; ++i) {
            form->markRows()[i]->findChild<DropdownField *>()->setValue(types[i]);
            form->markRows()[i]->findChild<QLineEdit *>()->setText(QStringLiteral("shënim %1").arg(i + 1));
        }
        // The middle row goes, because that moves the index of the row after it. A row that had
        // remembered its old index would now show or change the wrong mark.
        form->markRows()[1]->findChild<QToolButton *>(QStringLiteral("removeMark"))->click();
        // Widgets given to deleteLater stay children until this event is delivered, and plain
        // event processing may leave it waiting. Sending it here keeps removed rows out of later
        // searches.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(form->record().marks.size(), 2);
        QCOMPARE(rowTexts(form), (QStringList{"Thyerje|shënim 1", "Tjetër|shënim 3"}));
        // The selection is cleared and does not pass to the mark that moved up into the free
        // index.
        QCOMPARE(form->selected(), std::nullopt);
        // 140 is the x of the third mark, so the record closed the gap in the same way as the rows
        // did.
        QCOMPARE(form->record().marks[1].x, 140.0);

        // The dialog has unsaved changes, so cancelling may first ask whether to discard them.
        // Once that is answered the task ends with false, as nothing was saved.
        form->cancel();
        test::discardIfAsked(&o.window);
        QVERIFY(!test::await(std::move(*o.result)));
    }

    void each_running_add_shows_a_placeholder_and_holds_the_save()
    {
        SUPA_WORLD(world);
        Opened o(world);
        QTemporaryDir dir;
        // Two batches of one picture each, for two separate adds. The second picture is 90 wide
        // and not 64, so that the two files differ in size.
        o.held->batches = {{picture(dir, "a.jpg", Qt::red)}, {picture(dir, "c.jpg", Qt::green, 90)}};
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        form->addPhotos();
        form->addPhotos();
        // No picture has been chosen yet, as both choices are still held. An add counts as running
        // from the moment it is called, not from its first byte.
        QCOMPARE(form->uploading(), 2);
        QCOMPARE(form->placeholderCount(), 2);
        // A save now would leave out the pictures on their way, so it is held back, while leaving
        // the dialog stays possible.
        QVERIFY(!form->saveButton()->isEnabled());
        QVERIFY(form->cancelButton()->isEnabled());
        o.held->release();
        QTRY_COMPARE_WITH_TIMEOUT(form->uploading(), 0, kWait);
        QCOMPARE(form->placeholderCount(), 0);
        QCOMPARE(form->record().photos.size(), 2);
        QVERIFY(form->saveButton()->isEnabled());
        // The form's list alone would not prove that the files arrived, so each path is looked up
        // in storage.
        for (const QString &path : form->record().photos)
            QCOMPARE(o.stored(world, path), 1);
        form->cancel();
        test::discardIfAsked(&o.window);
        QVERIFY(!test::await(std::move(*o.result)));
    }

    // A fuel tap changes the selection where it is: the dialog does not scroll, and what is
    // typed next lands in the field clicked.
    void a_fuel_tap_keeps_the_scroll_and_the_typing()
    {
        SUPA_WORLD(world);
        // A low window, so that the form is taller than its visible part and an unwanted scroll
        // could show.
        Opened o(world, QSize(1280, 600));
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        QTRY_VERIFY(form->isVisible() && form->fuelChips().size() == 9);
        QScrollArea *scroll = nullptr;
        // Climbs from the form to the nearest scroll area around it and stops at the top of the
        // widget tree if there is none.
        for (QWidget *w = form; w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea *>(w);
        QVERIFY(scroll);
        KavloChip *chip = form->fuelChips()[3];
        // The margin of 120 keeps the chip away from the viewport's edge, so the click has no
        // reason of its own to scroll.
        scroll->ensureWidgetVisible(chip, 0, 120);
        QApplication::processEvents();
        // Read after the scroll has settled and just before the click, so a later difference comes
        // from the tap.
        const int before = scroll->verticalScrollBar()->value();
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(form->record().fuel, 3);
        // The same object as before the tap: the chips are updated in place. Building them anew
        // would delete the widget under the mouse and could move the focus and the scroll
        // position.
        QCOMPARE(form->fuelChips()[3], chip);
        QVERIFY(chip->isSelected() && chip->isVisible());
        QVERIFY(!form->fuelChips()[8]->isSelected());
        QCOMPARE(scroll->verticalScrollBar()->value(), before);

        QLineEdit *km = form->kmField()->lineEdit();
        scroll->ensureWidgetVisible(km);
        QApplication::processEvents();
        QTest::mouseClick(km, Qt::LeftButton, {}, km->rect().center());
        QCOMPARE(QApplication::focusWidget(), km);
        // Selects what the field already holds, so the typed digits replace it and are not added
        // to it.
        km->selectAll();
        // The keys go to whichever widget has the focus and not to km directly. If the tap had
        // left the focus to be taken elsewhere, the digits would be missing here.
        QTest::keyClicks(QApplication::focusWidget(), "45210");
        QCOMPARE(km->text(), QStringLiteral("45210"));
        form->cancel();
        test::discardIfAsked(&o.window);
        test::await(std::move(*o.result));
    }

    void narrow_window_puts_the_diagram_above_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("mapWidth");
        QTest::addColumn<bool>("above");
        // The two rows are one pixel apart: up to 699 the diagram is 160 wide and stands above the
        // rows, from 700 it is 200 wide and stands beside them.
        QTest::newRow("699") << 699 << 160 << true;
        QTest::newRow("700") << 700 << 200 << false;
    }
    void narrow_window_puts_the_diagram_above()
    {
        QFETCH(int, width);
        QFETCH(int, mapWidth);
        QFETCH(bool, above);
        SUPA_WORLD(world);
        Opened o(world, QSize(width, 900));
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        form->addMark(100, 200);
        QTRY_VERIFY(form->carMap() && form->carMap()->isVisible());
        QCOMPARE(form->carMap()->width(), mapWidth);
        QWidget *row = form->markRows().first();
        QTRY_VERIFY(row->isVisible());
        // The diagram is twice as high as it is wide, so mapWidth * 2 is its lower edge: at 160
        // wide a row has to start at least 320 below the top of the diagram.
        const auto below = [&] {
            return row->mapTo(form, QPoint(0, 0)).y() >= form->carMap()->mapTo(form, QPoint(0, 0)).y() + mapWidth * 2;
        };
        // Both positions are taken in the form's coordinates, as the row and the diagram may have
        // different parents.
        const auto beside = [&] {
            return row->mapTo(form, QPoint(0, 0)).x() >= form->carMap()->mapTo(form, QPoint(0, 0)).x() + mapWidth;
        };
        QTRY_COMPARE(below(), above);
        QCOMPARE(beside(), !above);
        // Across the threshold the layout follows the window.
        o.window.resize(above ? 700 : 699, 900);
        // The window crosses the limit in the other direction while the dialog is open, so the
        // layout must react to a resize and not just to the width at opening.
        QTRY_COMPARE(form->carMap()->width(), above ? 200 : 160);
        form->cancel();
        test::discardIfAsked(&o.window);
        test::await(std::move(*o.result));
    }

    void every_close_without_save_drops_the_uploads_data()
    {
        QTest::addColumn<int>("how"); // 0 Anulo, 1 close button, 2 scrim, 3 window, 4 late upload
        QTest::newRow("Anulo") << 0;
        QTest::newRow("close button") << 1;
        QTest::newRow("scrim") << 2;
        QTest::newRow("window closed") << 3;
        QTest::newRow("upload ending after the close") << 4;
    }
    void every_close_without_save_drops_the_uploads()
    {
        QFETCH(int, how);
        SUPA_WORLD(world);
        Opened o(world);
        QTemporaryDir dir;
        o.held->batches = {{picture(dir, "b.jpg", Qt::blue)}};
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        form->addPhotos();
        QStringList paths;
        // In the first four cases the file is stored before the close. In the last one the choice
        // is still held, so the dialog goes before there is anything to upload.
        if (how != 4) {
            o.held->release();
            QTRY_COMPARE_WITH_TIMEOUT(form->uploading(), 0, kWait);
            paths = form->uploaded();
            QCOMPARE(paths.size(), 1);
            QCOMPARE(o.stored(world, paths[0]), 1);
        }
        HostedDialog *dialog = HostedDialog::of(form);
        QWidget *window = dialog->window();
        switch (how) {
        case 0: form->cancelButton()->click(); break;
        case 1: dialog->requestClose(CloseReason::closeButton); break;
        case 2: dialog->requestClose(CloseReason::scrim); break;
        // A forced close puts no question, since the window itself is going; it has to clean up
        // all the same.
        case 3: dialog->forceClose(CloseReason::windowClosed); break;
        // Asks for a close like case 1, but nothing has been stored, so no discard question is
        // expected.
        case 4: dialog->requestClose(CloseReason::closeButton); break;
        }
        // A stored photo is a change: the closes that ask wait for "Hidh".
        if (how <= 2)
            QVERIFY(test::answerDiscard(window, true));
        QVERIFY(!test::await(std::move(*o.result)));
        if (how == 4) {
            // Counted after the close and before the release. The path of the late file cannot be
            // known, so the total number of stored files takes its place.
            const qint64 before = world.backend.db().scalar("select count(*) from storage.objects").toLongLong();
            o.held->release();
            // The late file is stored and removed again: nothing is left in the end.
            QTest::qWait(300);
            QTRY_COMPARE_WITH_TIMEOUT(world.backend.db().scalar("select count(*) from storage.objects").toLongLong(),
                                      before, kWait);
            return;
        }
        // The removal runs after the close, so the count is polled until it reaches 0.
        QTRY_COMPARE_WITH_TIMEOUT(o.stored(world, paths[0]), 0, kWait);
    }

    void stored_photo_removed_stays_after_a_failed_save()
    {
        SUPA_WORLD(world);
        auto &db = world.backend.db();
        Opened o(world);
        const QString path = test::await(o.s.store->photos().upload(QByteArray(2000, 'p'), "rentals/x/checkout"));
        // This setup has to come before the trigger below, which would refuse it. The photo is
        // written as a plain string, and the form has to read it as a path.
        db.query("update rentals set status = 'aktiv', checkout = jsonb_build_object('km', 10, 'photos', "
                 "jsonb_build_array($2::text)) where id = $1",
                 {SupaWorld::id("rentalA"), path});
        // The rows were changed behind the store's back, so it loads them again before the dialog
        // reads the rental.
        test::await(o.s.store->reload());
        // Every later write of the rental fails.
        db.query("create function public.refuse() returns trigger language plpgsql as "
                 "$$ begin raise exception 'no' using errcode = '23514'; end $$");
        // The refusal comes from the database and reaches the form as a real rejected write. Its
        // code 23514 stands for a violated check, and the toast below is the text shown for it.
        db.query("create trigger refuse before update on public.rentals for each row execute function public.refuse()");
        QVERIFY2(db.lastError().isEmpty(), qPrintable(db.lastError()));

        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        QCOMPARE(form->record().photos, QStringList{path});
        // Takes the photo out of the edited record. The file has to stay, because the stored
        // rental still names it until a save goes through.
        form->removePhoto(0);
        QVERIFY(form->record().photos.isEmpty());
        form->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->saving(), kWait);
        QCOMPARE(Messenger::of(&o.window)->currentToast()->message(),
                 QStringLiteral("Të dhënat nuk janë të vlefshme (kontrolloni datat)."));
        QVERIFY(form->saveButton()->isEnabled());
        QVERIFY(form->record().photos.isEmpty()); // the edit is kept
        // A wrong removal would run in the background, so it gets a moment to happen before the
        // file is counted. The same pause follows the cancel below.
        QTest::qWait(200);
        QCOMPARE(o.stored(world, path), 1);
        form->cancel();
        test::discardIfAsked(&o.window);
        QVERIFY(!test::await(std::move(*o.result)));
        QTest::qWait(200);
        QCOMPARE(o.stored(world, path), 1);
    }

    void unreadable_record_opens_nothing_and_cards_say_so()
    {
        SUPA_WORLD(world);
        // A number stands where a mark should be an object. It is written before the store signs
        // in, so the store already loads the rental in this state.
        world.backend.db().query("update rentals set checkout = '{\"marks\": [42]}'::jsonb where id = $1",
                                 {SupaWorld::id("rentalA")});
        Opened o(world);
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        // Opening an empty form would invite the user to save over a record that could not be
        // read, so no dialog may appear and the task ends with false.
        QVERIFY(!form);
        QVERIFY(!test::await(std::move(*o.result)));
        QVERIFY(Messenger::of(&o.window)->currentToast());
        QVERIFY(DialogHost::of(&o.window)->dialogs().isEmpty());
        // Opening must not write anything back. The text is the database's own way of printing the
        // value, so it is compared as it stands.
        QCOMPARE(world.backend.db().scalar("select checkout::text from rentals where id = $1", {SupaWorld::id("rentalA")}),
                 QStringLiteral("{\"marks\": [42]}"));

        const Rental rental = *o.s.store->rentals().find(SupaWorld::id("rentalA"));
        auto *summary = o.window.add(new InspectionSummary(rental, QStringLiteral("checkout"), &o.window));
        auto *compare = o.window.add(new InspectionCompare(rental, &o.window));
        // The card has to stay visible with its title and the same message as the toast, but
        // without a button, as there is no record that could be edited.
        QVERIFY(!summary->isEmpty());
        QVERIFY(summary->findChildren<QPushButton *>().isEmpty());
        QStringList texts;
        for (QLabel *l : summary->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Dorëzimi te klienti")));
        QVERIFY(texts.contains(Messenger::of(&o.window)->currentToast()->message()));
        // A comparison needs two readable records, so it stays empty and leaves the message to the
        // summary.
        QVERIFY(compare->isEmpty());
    }
};
KAVLO_TEST(InspectionDialog)

// A save whose answer never came, and one that the close button leaves.
class InspectionDialogOutcomes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // A save whose answer never came may have stored the record: its photos stay, and a
    // second press stores the same hand-over.
    void unknown_outcome_keeps_the_photos_it_names_data()
    {
        QTest::addColumn<bool>("saveAgain");
        QTest::newRow("closed after it") << false;
        QTest::newRow("saved again") << true;
    }
    void unknown_outcome_keeps_the_photos_it_names()
    {
        QFETCH(bool, saveAgain);
        SUPA_WORLD(world);
        // With these options the client gives up on a silent server within the waiting limit. With
        // patient ones the save would go on waiting, as the next test needs.
        Opened o(world, QSize(1280, 800), SupaWorld::impatient());
        QTemporaryDir dir;
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        const QString path = o.addPhoto(form, dir);
        QVERIFY(!path.isEmpty());
        QCOMPARE(o.stored(world, path), 1);
        {
            // Frozen in a block of its own: the save starts and ends while the server is silent,
            // and the backend runs again before the database is queried below.
            test::FrozenBackend frozen(world.backend.pid());
            form->saveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form->saving(), kWait);
            // The text claims neither success nor failure. The button is enabled again, so the
            // user can repeat the save.
            QCOMPARE(o.toast(), kUnknown);
            QVERIFY(form->saveButton()->isEnabled());
        }
        // The write that was held up is carried out once the server runs again, although the form
        // never got its answer. From then on the stored rental names the photo.
        QTRY_COMPARE_WITH_TIMEOUT(o.namedByHandOver(world, path), 1, kWait);
        if (saveAgain) {
            form->saveButton()->click();
            // A successful save closes the dialog by itself, so an empty dialog list marks the end
            // of the second press.
            QTRY_VERIFY_WITH_TIMEOUT(DialogHost::of(&o.window)->dialogs().isEmpty(), kWait);
            QVERIFY(test::await(std::move(*o.result)));
        } else {
            // Until the row has arrived the close asks before the typed inspection goes.
            if (!HostedDialog::of(form)->requestClose(CloseReason::closeButton))
                QVERIFY(test::answerDiscard(&o.window, true));
            QVERIFY(!test::await(std::move(*o.result)));
            // Time for a wrong clean-up to run. The close without a save normally drops the
            // uploads, but this one is named by the stored hand-over.
            QTest::qWait(300);
        }
        QCOMPARE(o.stored(world, path), 1);
    }

    // Closed while its save waits on a server that stopped answering: the save goes on and
    // tells its outcome on the window.
    void close_button_leaves_a_waiting_save()
    {
        SUPA_WORLD(world);
        Opened o(world);
        QTemporaryDir dir;
        InspectionForm *form = o.open(QStringLiteral("checkout"));
        QVERIFY(form);
        const QString path = o.addPhoto(form, dir);
        QVERIFY(!path.isEmpty());
        // Not in a block this time, because the server must stay silent across the close and is
        // let go by hand further down.
        test::FrozenBackend frozen(world.backend.pid());
        form->saveButton()->click();
        QVERIFY(form->saving());
        // A click beside the dialog is too easily made by accident to leave a running save, so it
        // is refused; the close button is a clear choice and is accepted.
        QVERIFY(!HostedDialog::of(form)->requestClose(CloseReason::scrim));
        QVERIFY(HostedDialog::of(form)->requestClose(CloseReason::closeButton));
        // False, although the save succeeds later: the task reports how the dialog ended, and at
        // that moment nothing was known to be stored.
        QVERIFY(!test::await(std::move(*o.result)));
        frozen.thaw();
        // The form is gone by now, so the outcome has to appear on the window. The save must
        // therefore not depend on the dialog being alive.
        QTRY_COMPARE_WITH_TIMEOUT(o.toast(), QStringLiteral("Dorëzimi u ruajt. Qiraja është aktive."), kWait);
        QCOMPARE(o.namedByHandOver(world, path), 1);
        QTest::qWait(300);
        QCOMPARE(o.stored(world, path), 1);
    }
};
KAVLO_TEST(InspectionDialogOutcomes)

namespace {
// A record that is not given stays unset, which is how the cards tell a missing hand-over or
// return. Given ones pass through JSON, so the cards read them in their stored form.
Rental cardRental(const QString &status, std::optional<Inspection> out, std::optional<Inspection> in = {})
{
    Rental r;
    r.id = QStringLiteral("r1");
    r.status = status;
    r.start = QDateTime(QDate(2025, 6, 1), QTime(10, 0));
    r.end = QDateTime(QDate(2025, 6, 4), QTime(10, 0));
    r.days = 3;
    if (out)
        r.checkout = out->toJson().toObject();
    if (in)
        r.checkin = in->toJson().toObject();
    return r;
}

// Finds labels at any depth, including those that wait for deletion, so deferred deletes have to
// be sent before a second look at the same card.
QStringList labels(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        out << l->text();
    return out;
}
} // namespace

// What the two cards show for each state of a rental's records.
class InspectionCards : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    void summary_cases_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("handOver");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("text"); // a line the card shows, "" for none
        QTest::addColumn<int>("buttons");
        // A cancelled rental gets no prompt for a record that will never come, so the card is
        // empty. If the hand-over did take place before the cancellation, it is still shown.
        QTest::newRow("cancelled, no hand-over") << "anuluar" << false << "checkout" << true << "" << 0;
        QTest::newRow("cancelled, no return") << "anuluar" << false << "checkin" << true << "" << 0;
        QTest::newRow("cancelled with hand-over") << "anuluar" << true << "checkout" << false << "Dëmtime" << 1;
        // A return cannot be recorded before the hand-over, so the card names the step to take
        // first and offers no button.
        QTest::newRow("return without hand-over")
            << "rezervuar" << false << "checkin" << false << "Regjistroni së pari dorëzimin." << 0;
        QTest::newRow("hand-over missing") << "rezervuar" << false << "checkout" << false << "Dorëzimi te klienti" << 1;
        QTest::newRow("return missing") << "aktiv" << true << "checkin" << false << "Kthimi nga klienti" << 1;
    }
    void summary_cases()
    {
        QFETCH(QString, status);
        QFETCH(bool, handOver);
        QFETCH(QString, kind);
        QFETCH(bool, empty);
        QFETCH(QString, text);
        QFETCH(int, buttons);
        QWidget window;
        const Inspection out{.at = QDateTime(QDate(2025, 6, 1), QTime(10, 5)), .km = 1200};
        // The card lives on the stack although it has a parent. It is declared after the window
        // and so destroyed first, which takes it off the parent's list of children.
        InspectionSummary card(cardRental(status, handOver ? std::optional(out) : std::nullopt), kind, &window);
        QCOMPARE(card.isEmpty(), empty);
        if (!text.isEmpty())
            QVERIFY2(labels(&card).contains(text), qPrintable(labels(&card).join(" / ")));
        QCOMPARE(card.findChildren<QPushButton *>().size(), buttons);
    }

    // The prompts take the card's width and show whole, whatever the width and text scale.
    void prompts_show_whole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("handOver");
        QTest::addColumn<QString>("kind");
        // Two widths, two scales and three prompts make twelve rows. The names carry all three
        // values, so a failing row can be identified.
        for (const int width : {600, 1280}) {
            for (const double scale : {1.0, 1.3}) {
                const QString at = QStringLiteral("%1 at %2, ").arg(width).arg(scale);
                QTest::newRow(qPrintable(at + "hand-over"))
                    << width << scale << "rezervuar" << false << "checkout";
                QTest::newRow(qPrintable(at + "return first"))
                    << width << scale << "rezervuar" << false << "checkin";
                QTest::newRow(qPrintable(at + "return")) << width << scale << "aktiv" << true << "checkin";
            }
        }
    }
    void prompts_show_whole()
    {
        QFETCH(int, width);
        QFETCH(double, scale);
        QFETCH(QString, status);
        QFETCH(bool, handOver);
        QFETCH(QString, kind);
        const double before = textScale();
        // Set before the card is built, so its labels are made with the fonts of this scale.
        setTextScale(scale);
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        v->setContentsMargins(16, 0, 16, 0);
        const Inspection out{.at = QDateTime(QDate(2025, 6, 1), QTime(10, 5)), .km = 1200};
        auto *card = new InspectionSummary(cardRental(status, handOver ? std::optional(out) : std::nullopt),
                                           kind, &window);
        v->addWidget(card);
        v->addStretch(1);
        window.resize(width, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        setTextScale(before);
        // For a window of 600 the margins of 16 leave a card of 568. Taking 12 off each side gives
        // 544, and the check below allows another 24, so a wrapped label has to be at least 520
        // wide.
        const QRect inside = card->rect().adjusted(12, 12, -12, 0);
        for (QLabel *l : card->findChildren<QLabel *>()) {
            // Labels that do not wrap keep their natural width and would fail the width check for
            // no reason.
            if (!l->wordWrap() || l->text().isEmpty())
                continue;
            const QRect at(l->mapTo(card, QPoint(0, 0)), l->size());
            // The height the text needs when wrapped at the label's present width; 10000 is just
            // room enough not to limit it. A smaller label would cut off its last lines.
            const int needed = l->fontMetrics()
                                   .boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, l->text())
                                   .height();
            QVERIFY2(l->height() >= needed, qPrintable(l->text()));
            QVERIFY2(at.width() >= inside.width() - 24,
                     qPrintable(l->text())); // the card's width, not its hint
            QVERIFY(card->rect().contains(at));
        }
        // Shrunk by one pixel on each side, so a button may not lie on the card's outermost pixel
        // line either.
        for (QPushButton *b : card->findChildren<QPushButton *>())
            QVERIFY(
                card->rect().adjusted(1, 1, -1, -1).contains(QRect(b->mapTo(card, QPoint(0, 0)), b->size())));
    }

    void stored_record_head_line()
    {
        QWidget window;
        const QDateTime at(QDate(2025, 6, 1), QTime(10, 5));
        Inspection out{.at = at, .km = 1200, .marks = {DamageMark{50, 60, "Thyerje", "xhami"}}};
        InspectionSummary card(cardRental("aktiv", out), QStringLiteral("checkout"), &window);
        QVERIFY(labels(&card).contains(fmtDT(at))); // no comma without staff
        // The kind of damage and its note are joined by a dash into one line.
        QVERIFY(labels(&card).contains(QStringLiteral("Thyerje — xhami")));
        QVERIFY(labels(&card).contains(QStringLiteral("Pa foto.")));
        out.staff = QStringLiteral("Elona");
        // The card is refilled and not built anew, so the old labels have to give way to the new
        // ones.
        card.setRental(cardRental("aktiv", out));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(labels(&card).contains(fmtDT(at) + QStringLiteral(", Elona")));
        QCOMPARE(card.findChildren<QPushButton *>().first()->text(), QStringLiteral("Ndrysho"));
    }

    void comparison_only_with_both_records()
    {
        QWidget window;
        const Inspection out{.at = QDateTime(QDate(2025, 6, 1), QTime(10, 0)), .km = 1000, .fuel = 8};
        const Inspection in{.at = QDateTime(QDate(2025, 6, 4), QTime(13, 30)), .km = 1400, .fuel = 6};
        InspectionCompare none(cardRental("aktiv", out), &window);
        // A hand-over alone has nothing to be compared with.
        QVERIFY(none.isEmpty());
        InspectionCompare both(cardRental("perfunduar", out, in), &window);
        QVERIFY(!both.isEmpty());
        // The distance is 1400 - 1000 = 400 km, and the fuel went from 8 eighths to 6, so 2/8 are
        // missing.
        QVERIFY(labels(&both).contains(QStringLiteral("400 km")));
        QVERIFY(labels(&both).contains(QStringLiteral("mungojnë 2/8")));
    }

    void marks_are_red_unless_selected_data()
    {
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<QList<bool>>("blue");
        QTest::newRow("none") << -1 << QList<bool>{false, false};
        // There are two marks, so index 5 matches neither of them. It has to count as no selection
        // and not fail.
        QTest::newRow("out of range") << 5 << QList<bool>{false, false};
        QTest::newRow("second") << 1 << QList<bool>{false, true};
    }
    void marks_are_red_unless_selected()
    {
        QFETCH(int, selected);
        QFETCH(QList<bool>, blue);
        const QList<DamageMark> marks{DamageMark{60, 100}, DamageMark{150, 300}};
        // At a width of 220 a mark's coordinates are also its pixels in the picture. The table
        // cannot leave an int empty, so -1 is turned into no selection here.
        CarMap map(marks, false, selected < 0 ? std::nullopt : std::optional(selected), {}, {}, 220);
        const QImage image = map.grab().toImage();
        for (int i = 0; i < marks.size(); ++i) {
            // Inside the circle, clear of the number.
            const QColor c = image.pixelColor(int(marks[i].x) + 8, int(marks[i].y) + 2);
            QCOMPARE(c.name(), QString(blue[i] ? "#1e3fa8" : "#b42323"));
        }
    }
};
KAVLO_TEST(InspectionCards)

#include "inspection_dialog_test.moc"
