/*
 * Drives the document scan of the rental form from the click on the scan card to the filled fields
 * and the stored photo. The first class covers the consent question and how its answer is kept in
 * the preferences. The second runs a real backend against a canned AI service and checks readings,
 * refusals, lost connections and the photo upload. File picker, preferences and browser are fakes
 * held by the form world. A scan runs asynchronously, so the tests poll for its message and for
 * scanning to end before they compare results.
 */
#include "support/kavlo_test.h"

#include "rental_form_world.h"
#include "support/discard_question.h"

#include "support/canned_ai.h"

#include <QBuffer>

#include <signal.h>

using namespace kavlo;
using namespace kavlo::test::rentalform;
using kavlo::test::CannedAi;

namespace {

// The preference that holds the answer. Tests that are not about consent set it to true
// beforehand, so that a click on the card leads straight to the file picker.
const QString kConsent = QStringLiteral("scan_ai_consent_v1");

// Writes a small plain picture into the world's folder and returns its path, for the fake picker
// to hand out. What it shows does not matter, since the AI's answer is set by each test.
QString photoFile(FormWorld &w)
{
    QImage img(80, 50, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString path = w.dir.filePath(QStringLiteral("doc.png"));
    img.save(path);
    return path;
}

// Null when no dialog is open or another one is on top, so the same call can wait for the question
// to open and to close.
HostedDialog *consentDialog(FormWorld &w)
{
    HostedDialog *top = w.top();
    return top && top->objectName() == QStringLiteral("scanConsentDialog") ? top : nullptr;
}

// True only while the question about an earlier client is the top dialog. An open form underneath,
// or no dialog at all, gives false.
bool questionOpen(FormWorld &w)
{
    return w.top() && w.top()->objectName() == QStringLiteral("earlierClientDialog");
}

void scrimClick(FormWorld &w)
{
    // A point close to the host's corner, outside a centred dialog, so the click lands on the
    // scrim.
    QTest::mouseClick(DialogHost::of(w.page), Qt::LeftButton, {}, QPoint(5, 5));
}

// Start arguments that send the backend's AI requests to the canned service. The address must be
// known when the backend starts, so tests create the CannedAi before the FormWorld; it then also
// outlives it.
QStringList backendWithAi(const CannedAi &ai)
{
    return {"--ai-endpoint", ai.url(), "--ai-key", "sk-test", "--ai-model", "test-model"};
}

} // namespace

// The consent asked before a photo first leaves the computer.
class RentalFormScanConsent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // Follows the first agreement through to the stored preference, then opens a form for a second
    // company that shares the same fakes, to show that the answer belongs to the computer and not
    // to the company.
    void agreed_once_then_never_asked_again()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        RentalForm *form = w.open();
        form->scanCard()->button()->click();
        QTRY_VERIFY(consentDialog(w));
        // Kept as a pointer so that the test can tell below that the very same dialog is still
        // open after the privacy link.
        HostedDialog *dialog = consentDialog(w);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("consentTitle"))->text(),
                 QStringLiteral("Leximi automatik i dokumentit"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("consentFirst"))->text().contains(
            QStringLiteral("te Anthropic, një shërbim i jashtëm i inteligjencës artificiale (modeli Claude)")));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("consentSecond"))->text().endsWith(
            QStringLiteral("Klienti duhet të jetë dakord që dokumenti i tij të fotografohet.")));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("consentNo"))->text(),
                 QStringLiteral("Jo, plotësoj me dorë"));

        // The privacy page opens in the browser; the question stays.
        dialog->findChild<QPushButton *>(QStringLiteral("privacyLink"))->click();
        QCOMPARE(w.fakes.urls->opened,
                 QList<QUrl>{QUrl(w.backend.url().toString() + QStringLiteral("/kavlo/privatesia.html"))});
        QCOMPARE(consentDialog(w), dialog);
        // The file dialog must not appear before the question is answered.
        QVERIFY(w.fakes.dialogs->askedTypes.isEmpty());

        dialog->findChild<QPushButton *>(QStringLiteral("consentYes"))->click();
        // The number of recorded requests shows how often the file dialog was opened: 1 here, 2
        // after the second company's scan.
        QTRY_COMPARE(w.fakes.dialogs->askedTypes.size(), 1);
        QCOMPARE(w.fakes.preferences->values.value(kConsent), QVariant(true));
        const FileTypeGroup asked = w.fakes.dialogs->askedTypes.first();
        QCOMPARE(asked.label, QStringLiteral("Foto"));
        QCOMPARE(asked.extensions, (QStringList{"jpg", "jpeg", "png", "webp"}));
        // This test gives the fake picker no file, so the scan ends without reading anything and
        // without a message.
        QTRY_VERIFY(!form->scanning());
        QVERIFY(!form->scanMessage());

        // Another company's form on the same computer goes straight to the file dialog.
        test::SignedInStore other = w.world.signedInStore(QStringLiteral("owner.b@beta.example"), true,
                                                          std::chrono::minutes(10), w.clock);
        test::StoreWindow window(other.store.get());
        QWidget *page = window.add(new QWidget);
        window.show();
        // Ties the form's task to the page, so the test can go on while the dialog is open.
        QCoro::connect(showRentalForm(page), page, [] {});
        RentalForm *second = DialogHost::of(page)->topDialog()->findChild<RentalForm *>();
        QVERIFY(second);
        second->scanCard()->button()->click();
        QTRY_COMPARE(w.fakes.dialogs->askedTypes.size(), 2);
        // The form is still in the top dialog, so no consent question was laid over it.
        QVERIFY(DialogHost::of(page)->topDialog()->findChild<RentalForm *>());
    }

    void no_answer_sends_nothing_and_asks_again_data()
    {
        QTest::addColumn<QString>("how");
        // The value is also the object name of the button to click; "scrim" is the one case
        // handled apart.
        QTest::newRow("by hand") << "consentNo";
        QTest::newRow("scrim") << "scrim";
    }
    void no_answer_sends_nothing_and_asks_again()
    {
        QFETCH(QString, how);
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        // A stored false must count as not yet agreed. It also gives the last check something to
        // compare with: declining must leave the stored value as it was.
        w.fakes.preferences->values.insert(kConsent, false);
        RentalForm *form = w.open();
        // The second round shows that a refusal is not remembered.
        for (int round = 0; round < 2; ++round) {
            form->scanCard()->button()->click();
            QTRY_VERIFY(consentDialog(w));
            if (how == QLatin1String("scrim"))
                scrimClick(w);
            else
                consentDialog(w)->findChild<QPushButton *>(how)->click();
            QTRY_VERIFY(!consentDialog(w));
            // That something does not happen cannot be polled for, so a file dialog opened by
            // mistake gets a moment to appear before the check.
            QTest::qWait(50);
            QVERIFY(w.fakes.dialogs->askedTypes.isEmpty());
            QCOMPARE(w.fakes.preferences->values.value(kConsent), QVariant(false));
        }
    }

    void preferences_that_fail_data()
    {
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<bool>("failWrites");
        QTest::newRow("unreadable") << true << false;
        QTest::newRow("unwritable") << false << true;
    }
    // Failing preferences must not block the scan. An answer that cannot be read counts as not
    // given, and one that cannot be saved still holds for the scan at hand.
    void preferences_that_fail()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        w.fakes.preferences->failReads = fetch<bool>("failReads");
        w.fakes.preferences->failWrites = fetch<bool>("failWrites");
        RentalForm *form = w.open();
        for (int round = 1; round <= 2; ++round) {
            form->scanCard()->button()->click();
            // Asked each time, and each agreement reads this once.
            QTRY_VERIFY(consentDialog(w));
            consentDialog(w)->findChild<QPushButton *>(QStringLiteral("consentYes"))->click();
            // The total grows by one with each agreement, so it equals the round: 1, then 2.
            QTRY_COMPARE(w.fakes.dialogs->askedTypes.size(), round);
            // The first scan has to end before the card is clicked again.
            QTRY_VERIFY(!form->scanning());
        }
        // Holds for both rows: even where only reading fails, no answer is left in the store.
        QVERIFY(w.fakes.preferences->values.isEmpty());
    }
};
KAVLO_TEST(RentalFormScanConsent)

// A reading through the backend's function to a canned AI service.
class RentalFormScanReading : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyKavloTheme(*qApp); }

    // The full path of a good reading: the answer fills the fields, the photo is uploaded, and the
    // form lists it among its documents while the rental itself stays unsaved.
    void a_passport_fills_the_form_and_joins_the_files()
    {
        CannedAi ai;
        FormWorld w(backendWithAi(ai));
        QVERIFY2(w.ok(), qPrintable(w.error));
        w.reset({car("AA 100 AA")});
        w.fakes.preferences->values.insert(kConsent, true);
        w.fakes.dialogs->nextFile = photoFile(w);
        ai.reply = CannedAi::answerWith({{"docType", "passport"},
                                         {"name", "Marco Rossi"},
                                         {"docNo", "YA1234567"},
                                         {"birth", "1985-02-11"},
                                         {"nationality", "Italiane"},
                                         {"address", "Via Roma 1, Bari"}});
        RentalForm *form = w.open();
        // Phone and email are missing from the reply, so what was typed by hand must survive the
        // reading.
        edit(form->field("Telefoni"), QStringLiteral("069 444"));
        edit(form->field("Email"), QStringLiteral("m@r.it"));
        form->scanCard()->button()->click();
        // The fields are filled before the photo goes up, so a message alone is not enough; the
        // end of scanning is awaited as well.
        QTRY_VERIFY_WITH_TIMEOUT(form->scanMessage().has_value() && !form->scanning(), kWait);
        // The reply has six entries, the document type among them, and the message counts six
        // filled fields.
        QCOMPARE(*form->scanMessage(),
                 QStringLiteral("U lexua një pasaportë — 6 fusha u plotësuan. Kontrolloji para se të ruash."));
        QVERIFY(form->scanCard()->isSuccess());
        QCOMPARE(form->field("Emri dhe mbiemri")->text(), QStringLiteral("Marco Rossi"));
        QCOMPARE(form->field("Numri i dokumentit")->text(), QStringLiteral("YA1234567"));
        QCOMPARE(form->idType(), QStringLiteral("Pasaportë"));
        // The service answers with year, month, day; the form shows day, month, year.
        QCOMPARE(form->field("Data e lindjes")->text(), QStringLiteral("11.02.1985"));
        QCOMPARE(form->field("Telefoni")->text(), QStringLiteral("069 444"));
        QCOMPARE(form->field("Email")->text(), QStringLiteral("m@r.it"));

        QCOMPARE(form->idDocs().size(), 1);
        const QString path = form->idDocs().first().value("path").toString();
        // The rental has no record yet, so its files go into a folder whose name starts with
        // "new-".
        QVERIFY2(path.contains(QStringLiteral("/rentals/new-")) && path.contains(QStringLiteral("/client/id/")),
                 qPrintable(path));
        QCOMPARE(form->idDocs().first().value("type").toString(), QStringLiteral("image"));
        // The file list, the form's documents and its list of new uploads must all agree on the
        // one photo, and the storage must hold it once.
        QCOMPARE(form->docFiles()->files(), form->idDocs());
        QCOMPARE(form->newUploads(), QStringList{path});
        QCOMPARE(w.objects(path), QStringLiteral("1"));
        // A reading never saves the rental.
        QCOMPARE(w.sql("select count(*) from public.rentals where company_id = '{companyA}'"), QStringLiteral("0"));
    }

    void a_known_document_asks_without_cancel_and_keeps_the_card_busy()
    {
        CannedAi ai;
        FormWorld w(backendWithAi(ai));
        QVERIFY2(w.ok(), qPrintable(w.error));
        // Shares name and document number with the reading below, which is what makes the form
        // recognise the client.
        Rental earlier = booking("Marco Rossi", at(2025, 1, 2, 10), at(2025, 1, 3, 10));
        earlier.client->idNo = QStringLiteral("YA1234567");
        earlier.client->phone = QStringLiteral("+39 333 123 4567");
        w.reset({car("AA 100 AA")}, {earlier});
        w.fakes.preferences->values.insert(kConsent, true);
        w.fakes.dialogs->nextFile = photoFile(w);
        ai.reply = CannedAi::answerWith({{"docType", "passport"}, {"name", "Marco Rossi"}, {"docNo", "YA1234567"}});
        RentalForm *form = w.open();
        form->scanCard()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(questionOpen(w), kWait);
        // During a scan there is no save to call off, so the question has no cancel button; the
        // one raised by the save button below does.
        QVERIFY(!w.top()->findChild<QPushButton *>(QStringLiteral("questionCancel")));
        QCOMPARE(w.top()->findChild<QLabel *>(QStringLiteral("questionExplanation"))->text(),
                 QStringLiteral("Mund të përdorni të dhënat e tij (telefoni, emaili, adresa) ose të vazhdoni me ato "
                                "të dokumentit."));
        // The reading has already succeeded, but the scan counts as running until the question is
        // answered or dismissed.
        QVERIFY(form->scanning());
        QVERIFY(form->scanCard()->isBusy());
        QVERIFY(form->scanCard()->isSuccess());

        // Dismissed: nothing remembered, so the save asks again, with "Anulo" this time.
        scrimClick(w);
        QTRY_VERIFY(!form->scanning());
        QVERIFY(!form->scanCard()->isBusy());
        // No key is kept for a dismissed question. A remembered one would keep the save from
        // asking.
        QVERIFY(!form->ackClientKey());
        click(form->saveButton());
        QTRY_VERIFY(questionOpen(w));
        QVERIFY(w.top()->findChild<QPushButton *>(QStringLiteral("questionCancel")));
    }

    // An empty line means that the exact sentence is not compared; the test then only requires
    // that some message is shown.
    void readings_that_fill_nothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        QTest::newRow("not a document")
            << 200 << CannedAi::answerWith({{"docType", "unknown"}, {"notes", ""}})
            << QStringLiteral("Fotoja nuk duket si dokument identiteti. Provoni sërish, me gjithë dokumentin brenda "
                              "kuadrit.");
        QTest::newRow("not a document, with notes")
            << 200 << CannedAi::answerWith({{"docType", "unknown"}, {"notes", "Fotoja është shumë e errët."}})
            << QStringLiteral("Fotoja është shumë e errët.");
        // The function's own sentence for a photo the service refused.
        QTest::newRow("refused by the service")
            << 400 << QByteArray(R"({"type":"error","error":{"type":"invalid_request_error","message":"Could not process image"}})")
            << QString();
    }
    // A reading without usable data must leave no trace but its message: typed text stays, no
    // document is listed, nothing is stored and no question opens.
    void readings_that_fill_nothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        CannedAi ai;
        FormWorld w(backendWithAi(ai));
        QVERIFY2(w.ok(), qPrintable(w.error));
        // An earlier client with the same name as the one typed below. Should the form look for
        // known clients after a failed reading, the question could open and the test would notice.
        w.reset({car("AA 100 AA")}, {booking("Marco Rossi", at(2025, 1, 2, 10), at(2025, 1, 3, 10))});
        w.fakes.preferences->values.insert(kConsent, true);
        w.fakes.dialogs->nextFile = photoFile(w);
        ai.status = status;
        ai.reply = reply;
        RentalForm *form = w.open();
        edit(form->field("Emri dhe mbiemri"), QStringLiteral("Marco Rossi"));
        form->scanCard()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->scanMessage().has_value() && !form->scanning(), kWait);
        if (!line.isEmpty())
            QCOMPARE(*form->scanMessage(), line);
        QVERIFY(!form->scanMessage()->isEmpty());
        QVERIFY(!form->scanCard()->isSuccess());
        // One request for one click, so a refused photo is not sent again.
        QCOMPARE(ai.bodies.size(), 1);
        QCOMPARE(form->field("Emri dhe mbiemri")->text(), QStringLiteral("Marco Rossi"));
        QVERIFY(form->idDocs().isEmpty());
        QVERIFY(!questionOpen(w));
        // The percent signs are wildcards: no client document may be stored under any company or
        // rental.
        QCOMPARE(w.objects(QStringLiteral("%/client/id/%")), QStringLiteral("0"));
    }

    void failures_of_the_way_there_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("line");
        QTest::newRow("no key on the server")
            << false << QStringLiteral("Leximi automatik i dokumenteve nuk është aktivizuar në server.");
        QTest::newRow("backend stopped") << true << QStringLiteral("Leximi dështoi: Nuk ka lidhje me internetin.");
    }
    void failures_of_the_way_there()
    {
        QFETCH(bool, withKey);
        CannedAi ai;
        // Without the arguments the backend runs but has no AI key, so the refusal comes from the
        // server itself.
        FormWorld w(withKey ? backendWithAi(ai) : QStringList{});
        QVERIFY2(w.ok(), qPrintable(w.error));
        w.reset({car("AA 100 AA")});
        w.fakes.preferences->values.insert(kConsent, true);
        w.fakes.dialogs->nextFile = photoFile(w);
        RentalForm *form = w.open();
        // Stopped only after the form is open, so that loading succeeds and the scan is the first
        // thing to fail.
        if (withKey)
            w.backend.stop();
        form->scanCard()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->scanMessage().has_value() && !form->scanning(), kWait);
        QCOMPARE(*form->scanMessage(), fetch<QString>("line"));
        // The card must be usable again, so that the user can retry after a failure.
        QVERIFY(form->scanCard()->button()->isEnabled());
    }

    void the_photo_upload_holds_the_save_and_a_closed_form_drops_it_data()
    {
        QTest::addColumn<bool>("closeMeanwhile");
        QTest::newRow("form stays") << false;
        QTest::newRow("form closed") << true;
    }
    // Freezes the backend between the reading and the upload to get a reliable moment in which the
    // photo is on its way. The form either waits, with saving disabled, or is closed, and then the
    // photo must not stay in storage.
    void the_photo_upload_holds_the_save_and_a_closed_form_drops_it()
    {
        QFETCH(bool, closeMeanwhile);
        CannedAi ai;
        FormWorld w(backendWithAi(ai));
        QVERIFY2(w.ok(), qPrintable(w.error));
        w.reset({car("AA 100 AA")});
        w.fakes.preferences->values.insert(kConsent, true);
        w.fakes.dialogs->nextFile = photoFile(w);
        ai.reply = CannedAi::answerWith({{"docType", "id"}, {"name", "Arta Kola"}, {"docNo", "I12345678A"}});
        RentalForm *form = w.open();
        // Read while the form still exists, as one of the two cases closes it. The wildcards stand
        // for the company and the file name.
        const QString folder = QStringLiteral("companies/%/") + form->docFolder() + QStringLiteral("/id/%");
        // The fields fill before the photo goes up: hold the server right then.
        const pid_t pid = pid_t(w.backend.pid());
        bool held = false;
        // The slot runs directly inside the change of the name field, so the server is stopped
        // before the form goes on to the upload. SIGSTOP cannot be caught or ignored, and the flag
        // is set only if the signal was sent.
        QObject::connect(form->field("Emri dhe mbiemri")->lineEdit(), &QLineEdit::textChanged, form, [&] {
            if (!held)
                held = ::kill(pid, SIGSTOP) == 0;
        });
        form->scanCard()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(held, kWait);
        QVERIFY(!form->saveButton()->isEnabled());
        QVERIFY(form->scanCard()->isBusy());
        // Time for the upload to get under way against the frozen server.
        QTest::qWait(200);
        // Becomes null once the dialog is deleted, which is how the test sees that the form has
        // gone.
        QPointer<HostedDialog> dialog = w.top();
        if (closeMeanwhile) {
            dialog->findChild<QToolButton *>(QStringLiteral("dialogCloseButton"))->click();
            // The reading has filled fields, so closing may raise the question about unsaved
            // changes.
            test::discardIfAsked(w.page);
            QTRY_VERIFY(!dialog);
        }
        QCOMPARE(::kill(pid, SIGCONT), 0);
        if (closeMeanwhile) {
            // The count is 0 before the upload arrives as well, so checking at once would prove
            // nothing. The pause lets a late photo land first; the polling then allows time for
            // its removal.
            QTest::qWait(1500);
            QTRY_COMPARE_WITH_TIMEOUT(w.objects(folder), QStringLiteral("0"), kWait);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!form->scanning(), kWait);
            // With the photo stored, saving is possible again.
            QVERIFY(form->saveButton()->isEnabled());
            QCOMPARE(w.objects(folder), QStringLiteral("1"));
        }
    }

    void a_picker_failure_is_a_toast()
    {
        FORM_WORLD(w);
        w.reset({car("AA 100 AA")});
        w.fakes.preferences->values.insert(kConsent, true);
        // A path at which no file was written, so the picker returns a name that cannot be read.
        w.fakes.dialogs->nextFile = w.dir.filePath(QStringLiteral("gone.png"));
        RentalForm *form = w.open();
        form->scanCard()->button()->click();
        QTRY_VERIFY(w.toast().startsWith(QStringLiteral("Nuk u hap kamera/galeria: ")));
        // Longer than the fixed opening, so the toast also gives a reason.
        QVERIFY(w.toast().size() > QStringLiteral("Nuk u hap kamera/galeria: ").size());
        QVERIFY(!form->scanning());
        // This failure is told by the toast alone; the card shows no message and is not left
        // scanning.
        QVERIFY(!form->scanMessage());
    }
};
KAVLO_TEST(RentalFormScanReading)

#include "rental_form_scan_test.moc"
