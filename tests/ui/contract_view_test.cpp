/*
 * Drives the contract preview of a rental in a store window on a test backend, and checks page
 * text, painted pages, saved PDF and print against one another. openView starts the dialog's task
 * and leaves it pending in an optional; closeView closes the dialog and awaits that task, so the
 * view is used between the two. The pages arrive after the view does, hence the polling for
 * layouts and texts. File dialogs and printer are fakes, set before an action and read after it,
 * save in the test that puts the real print dialog in.
 */
#include "support/await.h"
#include "support/fake_page_services.h"
#include "support/kavlo_test.h"
#include "support/pdf_probe.h"
#include "support/supa_world.h"

#include "features/contract/contract_pdf.h"
#include "features/contract/contract_view.h"
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kavlo_chip.h"
#include "widgets/messenger.h"
#include "widgets/qt_printing.h"
#include "widgets/segmented_button.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace kavlo;
using namespace kavlo::test;

namespace {

constexpr int kWait = 20000;

// Text of the laid-out pages, joined by line breaks. Without a layout it is empty, so a polled
// contains() is simply false until the pages have come.
QString allText(const ContractView *view)
{
    QStringList pages;
    if (const contract::DocumentLayout *layout = view->layout())
        for (const contract::Page &page : layout->pages)
            pages << contract::pageText(page);
    return pages.join('\n');
}

// Opens the preview and finds its view in the topmost dialog, or gives null when no dialog is up.
// The task runs up to its first suspension inside emplace, which is why the dialog can be looked
// up on the next line. The caller keeps the task until closeView takes it.
ContractView *openView(QWidget *window, const Rental &rental, std::optional<QCoro::Task<>> &task)
{
    task.emplace(showContract(window, rental));
    HostedDialog *dialog = DialogHost::of(window)->topDialog();
    return dialog ? dialog->findChild<ContractView *>() : nullptr;
}

QString toastText(QWidget *window)
{
    Toast *t = Messenger::of(window)->currentToast();
    return t && t->isVisible() ? t->message() : QString();
}

void clickSegment(SegmentedButton *b, int index)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, b->segmentRects()[index].center().toPoint());
}

// Clicks the view's close button and waits for the task started by openView to finish. The task is
// moved out, so this can be done once per opened view, and the view pointer isn't to be used
// afterwards.
void closeView(ContractView *view, std::optional<QCoro::Task<>> &task)
{
    view->findChild<QToolButton *>("contractClose")->click();
    await(std::move(*task));
}

// The system's print dialog that is showing, if any.
QPrintDialog *shownPrintDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

} // namespace

class ContractPreview : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and sets the fonts that the contract is made with for the whole
    // class; a test that changes them puts them back.
    void initTestCase() { ContractPdf::setFontAssets(":/assets/fonts/LiberationSans-Regular.ttf",
                                                     ":/assets/fonts/LiberationSans-Bold.ttf"); }

    void previews_switches_saves_and_prints()
    {
        SUPA_WORLD(world);
        const QString id = SupaWorld::id("rentalA");
        // Changed in the database before the store is made, so that the rental the store holds has
        // KASKO on and the number checked below.
        world.backend.db().scalar("update public.rentals set contract_no = '2025/007', kasko = true, total = 150,"
                                  " days = 3, rate = 40, extra = 0 where id = $1",
                                  {id});
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        const Rental stored = *s.store->rentals().find(id);
        QVERIFY(stored.kasko);

        std::optional<QCoro::Task<>> task;
        ContractView *view = openView(&window, stored, task);
        QVERIFY(view);
        QCOMPARE(view->findChild<QLabel *>("contractTitle")->text(), QString("Kontrata 2025/007"));
        QTRY_VERIFY_WITH_TIMEOUT(view->layout(), kWait);
        QCOMPARE(view->layout()->pages.size(), 2);
        // The key joins the language and the KASKO choice. It changes at once with a click, while
        // the text follows later, so below the key is compared directly and the text is polled.
        QCOMPARE(view->previewKey(), QString("sq-true"));
        QVERIFY(allText(view).contains("Nr. 2025/007"));
        QVERIFY(allText(view).contains("Sigurimi KASKO"));
        // Looked up anew at each use, since switching KASKO puts another chip in place of the old
        // one and a kept pointer would be left dangling.
        const auto chip = [&] { return view->findChild<KavloChip *>("contractKasko"); };
        QVERIFY(chip()->isSelected());
        // Preview pages are painted on paper, at most 800 wide.
        const QImage first = view->pageImages().value(0);
        // The image counts device pixels: at a ratio of 2 it may be 1600 wide for 800 on the page.
        // A missing page gives a null image of width 0, which passes here and fails at the colour
        // check after it.
        QVERIFY(first.width() <= 800 * first.devicePixelRatio());
        QCOMPARE(first.pixelColor(2, 2), QColor(Qt::white));

        auto *langs = view->findChild<SegmentedButton *>("contractLanguage");
        QVERIFY(!langs->showsCheck());
        clickSegment(langs, 1);
        QCOMPARE(view->previewKey(), QString("en-true"));
        QTRY_VERIFY_WITH_TIMEOUT(allText(view).contains("VEHICLE RENTAL AGREEMENT"), kWait);
        QVERIFY(allText(view).contains("KASKO insurance"));
        clickSegment(langs, 0);
        QTRY_VERIFY_WITH_TIMEOUT(allText(view).contains("KONTRATË QIRAJE AUTOMJETI"), kWait);
        QVERIFY(chip()->isSelected());

        chip()->click();
        QCOMPARE(view->previewKey(), QString("sq-false"));
        QTRY_VERIFY_WITH_TIMEOUT(allText(view).contains("Pa KASKO (vetëm TPL)"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!chip()->isSelected(), kWait); // the old chip goes at the next turn of the loop
        // The choice is the preview's own: the rental in the store keeps KASKO on.
        QVERIFY(s.store->rentals().find(id)->kasko);

        // Saving writes the document of the current choices.
        QTemporaryDir dir;
        const QString path = dir.filePath("kontrata.pdf");
        fakes.dialogs->nextSavePath = path;
        view->findChild<QPushButton *>("contractSave")->click();
        QTRY_COMPARE_WITH_TIMEOUT(toastText(&window), "PDF u ruajt: " + path, kWait);
        // The slash of 2025/007 cannot stand in a file name, so it becomes a dash.
        QCOMPARE(fakes.dialogs->suggestedNames, QStringList{"Kontrata-2025-007.pdf"});
        QCOMPARE(fakes.dialogs->askedTypes.last().label, QString("PDF"));
        QCOMPARE(fakes.dialogs->askedTypes.last().extensions, QStringList{"pdf"});
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const PdfProbe probe = probePdf(saved.readAll());
        QCOMPARE(probe.pages, 2);
        QVERIFY(probe.flatAll().contains("Sigurimi Pa KASKO (vetëm TPL)"));
        QVERIFY(probe.flatAll().contains("Kontrata 2025/007 — faqja 2 nga 2"));
        // The preview shows the pages of the file: each as poppler paints the saved PDF,
        // and nearer to its own page than the two pages are to each other.
        saved.seek(0);
        // The first readAll left the file at its end, so it is rewound before being read a second
        // time; otherwise there would be no bytes to paint.
        const QByteArray savedBytes = saved.readAll();
        const QList<QImage> shown = view->pageImages();
        QCOMPARE(shown.size(), 2);
        const QImage filed1 = renderPdfPage(savedBytes, 1, shown[0].width());
        const QImage filed2 = renderPdfPage(savedBytes, 2, shown[1].width());
        // The file's A4 is whole points (595 × 842), the layout's exact: a pixel or two of height.
        QCOMPARE(filed1.width(), shown[0].width());
        // At 800 wide, 842/595 gives a height of about 1132.1 and the exact 297/210 about 1131.4,
        // so rounding can part the two by a pixel.
        QVERIFY(std::abs(filed1.height() - shown[0].height()) <= 3);
        const double apart = pageDistance(filed1, filed2);
        for (const auto &[preview, file] : {std::pair{shown[0], filed1}, std::pair{shown[1], filed2}}) {
            const double d = pageDistance(preview, file);
            // Both limits have to hold: with a distance of 1.5 to its own page, the two pages must
            // be more than 4.5 apart. The second one guards against pages so alike that a swapped
            // pair would pass.
            QVERIFY2(d < 2 && d * 3 < apart, qPrintable(QString("%1 vs %2 between pages").arg(d).arg(apart)));
        }

        // A cancelled dialog says nothing.
        Messenger::of(&window)->currentToast()->hide();
        // No path stands for a cancelled dialog. The toast of the earlier save is hidden first, or
        // its text would be taken for a new message.
        fakes.dialogs->nextSavePath.reset();
        // Awaited rather than clicked: the save has ended when this returns, so an empty toast
        // text means that none came, not that it is still to come.
        await(view->save());
        QCOMPARE(toastText(&window), QString());

        // A path that cannot be written.
        fakes.dialogs->nextSavePath = dir.filePath("no-such-folder/kontrata.pdf");
        await(view->save());
        QVERIFY2(toastText(&window).startsWith("Ruajtja dështoi: "), qPrintable(toastText(&window)));
        QVERIFY(Messenger::of(&window)->currentToast()->isError());
        QVERIFY(!QFile::exists(dir.filePath("no-such-folder/kontrata.pdf")));

        // Printing paints the same pages onto the printer.
        fakes.printer->pdfPath = dir.filePath("printed.pdf");
        await(view->print());
        QCOMPARE(fakes.printer->documentNames, QStringList{"Kontrata-2025-007.pdf"});
        QFile printed(fakes.printer->pdfPath);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const PdfProbe printedProbe = probePdf(printed.readAll());
        QVERIFY2(printedProbe.ok, qPrintable(printedProbe.error));
        QCOMPARE(printedProbe.pages, 2);
        QCOMPARE(printedProbe.flatAll(), probe.flatAll());
        QVERIFY(printedProbe.info.contains("A4"));

        // A cancelled print does nothing.
        fakes.printer->cancel = true;
        await(view->print());

        closeView(view, task);
        QVERIFY(s.store->rentals().find(id)->kasko);
    }

    // Through the system's own print dialog: accepted with a file name it writes the contract
    // there, cancelled it ends the print; either way the dialog goes and the task completes.
    void prints_through_the_system_print_dialog()
    {
        SUPA_WORLD(world);
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        fakes.setPrinting(std::make_unique<QtPrinting>());
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        ContractView *view = openView(&window, *s.store->rentals().find(SupaWorld::id("rentalA")), task);
        QVERIFY(view);
        QTemporaryDir dir;
        const QString path = dir.filePath("printed.pdf");

        // Kept, not awaited: the task stays pending while the dialog is open, and the test has to
        // work the dialog in the meantime.
        QCoro::Task<> printing = view->print();
        QPrintDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownPrintDialog()), kWait);
        // Turns null when the dialog is destroyed, which is how the test sees that it has gone.
        // The second search for a shown dialog then cannot find this one.
        const QPointer<QPrintDialog> accepted(dialog);
        // The file printer comes after the system's printers, if there are any.
        auto *printers = dialog->findChild<QComboBox *>("printers");
        QVERIFY(printers);
        printers->setCurrentIndex(printers->count() - 1);
        auto *file = dialog->findChild<QLineEdit *>("filename");
        QVERIFY(file);
        file->setText(path);
        dialog->accept();
        QTRY_VERIFY_WITH_TIMEOUT(printing.isReady(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!accepted, kWait);
        QFile printed(path);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const PdfProbe probe = probePdf(printed.readAll());
        QVERIFY2(probe.ok, qPrintable(probe.error));
        QCOMPARE(probe.pages, 2);
        QVERIFY(probe.info.contains("A4"));

        const QString untouched = dir.filePath("cancelled.pdf");
        QCoro::Task<> cancelling = view->print();
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownPrintDialog()), kWait);
        const QPointer<QPrintDialog> cancelled(dialog);
        // A file name is filled in here too, so that the missing file afterwards is due to the
        // cancel and not to an empty name.
        dialog->findChild<QLineEdit *>("filename")->setText(untouched);
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(cancelling.isReady(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!cancelled, kWait);
        QVERIFY(!QFile::exists(untouched));
        closeView(view, task);
    }

    void narrow_page_has_no_hint_and_an_icon_to_save_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("699") << 699 << true;
        QTest::newRow("700") << 700 << false;
    }
    void narrow_page_has_no_hint_and_an_icon_to_save()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        SUPA_WORLD(world);
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get(), QSize(width, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::optional<QCoro::Task<>> task;
        ContractView *view = openView(&window, *s.store->rentals().find(SupaWorld::id("rentalA")), task);
        QTRY_COMPARE_WITH_TIMEOUT(view->width(), width, kWait);
        QCOMPARE(view->isNarrow(), narrow);
        QCOMPARE(view->findChild<QLabel *>("contractHint")->isVisible(), !narrow);
        QCOMPARE(view->findChild<QPushButton *>("contractSave")->isVisible(), !narrow);
        auto *icon = view->findChild<QToolButton *>("contractSaveIcon");
        QCOMPARE(icon->isVisible(), narrow);
        QCOMPARE(icon->toolTip(), QString("Ruaj PDF"));
        QTRY_VERIFY_WITH_TIMEOUT(view->layout(), kWait);
        closeView(view, task);
    }

    void unreadable_font_shows_the_failure_and_a_new_choice_tries_again()
    {
        SUPA_WORLD(world);
        auto s = world.signedInStore();
        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        // The paths hold for the whole program, not for this view, so the good ones are set again
        // below; the test after this one needs them.
        ContractPdf::setFontAssets(":/assets/fonts/missing.ttf", ":/assets/fonts/LiberationSans-Bold.ttf");
        std::optional<QCoro::Task<>> task;
        ContractView *view = openView(&window, *s.store->rentals().find(SupaWorld::id("rentalA")), task);
        QTRY_VERIFY_WITH_TIMEOUT(view->errorText().startsWith("Kontrata nuk u gjenerua: "), kWait);
        QVERIFY(!view->layout());

        // Nothing is written when the document cannot be made.
        QTemporaryDir dir;
        fakes.dialogs->nextSavePath = dir.filePath("x.pdf");
        await(view->save());
        QVERIFY(toastText(&window).startsWith("Ruajtja dështoi: "));
        // The document is made before the dialog is asked for a path, so a failure to make it ends
        // the save with no question to the user.
        QVERIFY(fakes.dialogs->suggestedNames.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("x.pdf")));

        ContractPdf::setFontAssets(":/assets/fonts/LiberationSans-Regular.ttf",
                                   ":/assets/fonts/LiberationSans-Bold.ttf");
        clickSegment(view->findChild<SegmentedButton *>("contractLanguage"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(view->layout(), kWait);
        QCOMPARE(view->errorText(), QString());
        closeView(view, task);
    }

    void demo_finished_rental_shows_its_car_and_return_mark()
    {
        // A world of its own with the demo data, so the signed-in store is put together by hand.
        // The order matters: sign in, load the session for that client, make the store from it,
        // then load.
        SupaWorld demo({"--seed=demo"});
        QVERIFY2(demo.backend.ok(), qPrintable(demo.backend.error()));
        SignedInStore s;
        s.client = demo.client();
        await(s.client->auth()->initialize());
        await(s.client->auth()->signInWithPassword("arben.hoxha@shqiponja-rent.example", "Pronari-2026"));
        const AppSession session = await(loadSession(s.client.get()));
        s.store = std::make_unique<KavloStore>(session, s.client.get(), demo.config());
        await(s.store->load());

        const Rental *finished = nullptr;
        // Matched by the end of the contract number, so what stands before the slash doesn't
        // matter. If no rental has that ending the pointer stays null, which the check below
        // catches.
        for (const Rental &r : s.store->rentals().values())
            if (r.contractNo.endsWith("/002"))
                finished = &r;
        QVERIFY(finished && finished->status == "perfunduar");
        const Car *car = s.store->cars().find(finished->carId);
        QVERIFY(car);

        ScopedFakePageServices fakes;
        StoreWindow window(s.store.get());
        window.show();
        std::optional<QCoro::Task<>> task;
        ContractView *view = openView(&window, *finished, task);
        QTRY_VERIFY_WITH_TIMEOUT(view->layout(), kWait);
        const QString text = allText(view);
        QVERIFY2(text.contains(car->plate), qPrintable(text));
        QVERIFY(text.contains(car->label()));
        QVERIFY(text.contains("Gjendja në kthim"));
        QVERIFY(text.contains("1. Gërvishtje, Parakolpi i përparmë djathtas"));
        QVERIFY(!text.contains("(e re)"));
        closeView(view, task);
    }
};
KAVLO_TEST(ContractPreview)

#include "contract_view_test.moc"
