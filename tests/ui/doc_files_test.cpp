/*
 * Drives the documents field and its thumbnails as real widgets, with fakes standing in for
 * storage, the pickers, the file dialogs and the launcher. Fixture wires one field into a shown
 * window and plays the part of the page: it records each reported list and hands it straight back
 * to the field. Tests prepare the fakes first, run the field's coroutines to their end, then
 * compare reports, path lists, toast and storage contents. Reports and storage calls share one
 * log, which is how the order between them can be checked. The picture cache is shared by the
 * whole process, so it is cleared before tests that depend on it.
 */
#include "support/fake_file_dialogs.h"
#include "support/fake_photo_picker.h"
#include "support/fake_photo_storage.h"
#include "support/fake_url_launcher.h"
#include "support/kavlo_test.h"

#include "widgets/dialog_host.h"
#include "widgets/doc_files_field.h"
#include "widgets/image_cache.h"
#include "widgets/messenger.h"
#include "widgets/photo_thumb.h"
#include "widgets/toast.h"

#include <QBuffer>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace kavlo;

namespace {

// QJsonObject equality covers every key, so comparing a report with these objects also fails if
// the field adds a key beyond path and type.
QJsonObject entry(const QString &path, const QString &type)
{
    return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("type"), type}};
}

// Encodes a small picture in memory, so that the thumbnail code has real PNG data to decode. Two
// calls give equal pictures; tests tell them apart by storage path, not by content.
QByteArray pngBytes()
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// A window with a messenger and one field, its fakes and what the field reported.
struct Fixture {
    test::FakePhotoStorage storage;
    test::FakePhotoPicker picker;
    test::FakeFileDialogs dialogs;
    test::FakeUrlLauncher launcher;
    QStringList newPaths;
    QStringList removedPaths;
    QList<QList<QJsonObject>> reports;
    // Declared after the fakes and the lists because members are destroyed in reverse order: the
    // window goes first and takes the field with it, while everything the field points to still
    // exists.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The window owns the field. QPointer turns null when the field is deleted, which lets the
    // callback below and the test that closes the field mid-upload work without a dangling
    // pointer.
    QPointer<DocFilesField> field;
    QTemporaryDir dir;

    // The options hold pointers to this object's lists and the callback captures this, so a
    // Fixture has to stay where it was built. Tests create it as a local variable and set up the
    // fakes afterwards, before they call the field.
    explicit Fixture(QList<QJsonObject> files = {}, bool readOnly = false)
    {
        // Pictures decoded by an earlier test would otherwise still be there and hide a download.
        ImageCache::shared().clear();
        window->resize(900, 600);
        Messenger::install(window.get());
        DocFilesOptions o;
        o.folder = QStringLiteral("companies/k1/clients");
        o.files = files;
        o.readOnly = readOnly;
        o.newPaths = &newPaths;
        o.removedPaths = &removedPaths;
        // Runs inside the field's own call: the field reports, and setFiles changes its list
        // before that report returns. The log line carries the new length, so "changed 1" means
        // one entry was left, and its place in the log shows whether the report came before or
        // after a storage call.
        o.onChanged = [this](const QList<QJsonObject> &list) {
            reports.append(list);
            storage.log.append(QStringLiteral("changed %1").arg(list.size()));
            // The caller passes the list back, as a page does.
            if (field)
                field->setFiles(list);
        };
        field = new DocFilesField({&storage, &picker, &dialogs, &launcher}, o, window.get());
        field->setGeometry(10, 10, 600, 80);
        window->show();
    }

    // Gives the message now on show, or an empty string when there is none, so a comparison with
    // QString() asserts that nothing was said to the user.
    QString toast() const
    {
        Toast *t = Messenger::of(window.get())->currentToast();
        return t ? t->message() : QString();
    }

    // Writes a PDF header and then stretches the file to the wanted length, which is quick even
    // for 15 MiB. The size has to be at least 9, the length of the header, or resize would cut it
    // off and the field would refuse the file for its content. The file lasts as long as the
    // fixture's temporary directory.
    QString pdfOfSize(qint64 size)
    {
        const QString path = dir.filePath(QStringLiteral("doc-%1.pdf").arg(size));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n");
        f.resize(size);
        return path;
    }
};

} // namespace

// The identity documents field: what it shows, what it stores, what it deletes and when.
class DocFilesFieldFlows : public QObject {
    Q_OBJECT
private slots:
    void readOnly_showsNoEditing_data()
    {
        QTest::addColumn<bool>("withEntries");
        QTest::newRow("no entries: the dash") << false;
        QTest::newRow("entries: no remove marks") << true;
    }
    void readOnly_showsNoEditing()
    {
        QFETCH(bool, withEntries);
        QList<QJsonObject> files;
        if (withEntries)
            files = {entry("companies/k1/a.jpg", "image"), entry("companies/k1/b.pdf", "pdf")};
        Fixture f(files, true);
        auto *label = f.field->findChild<QLabel *>(QStringLiteral("docFilesLabel"));
        QCOMPARE(label->text(), QStringLiteral("ID / Patentë"));
        QVERIFY(!f.field->uploadButton());
        // The placeholder label exists exactly when the list is empty; it must not appear beside
        // entries.
        QCOMPARE(f.field->findChild<QLabel *>(QStringLiteral("docFilesNone")) != nullptr, !withEntries);
        for (PhotoThumb *t : f.field->thumbs())
            QVERIFY(!t->removeButton());
        for (QWidget *chip : f.field->pdfChips())
            QVERIFY(!chip->findChild<QToolButton *>(QStringLiteral("pdfRemove")));
        // The two loops above pass on empty lists too. This total proves that the picture and the
        // PDF were really shown: one thumbnail plus one chip makes 2.
        QCOMPARE(f.field->thumbs().size() + f.field->pdfChips().size(), withEntries ? 2 : 0);
    }

    // Several PDFs of one document are told apart by the day each was stored, else by number.
    void severalPdfs_showTheirDays()
    {
        // The digits before the dash are milliseconds since 1970: 1735725600000 is 1 January 2025,
        // 10:00 UTC, and the next two are 10:00 and 11:00 UTC on 1 January 2026. Those two share a
        // day, so each also gets its position in the list, (2) and (3), not a count within the
        // day. The last name holds no time and falls back to its position, 4.
        Fixture f({entry("companies/k1/cars/c1/docs/tpl/1735725600000-5.pdf", "pdf"),
                   entry("companies/k1/cars/c1/docs/tpl/1767261600000-7.pdf", "pdf"),
                   entry("companies/k1/cars/c1/docs/tpl/1767265200000-9.pdf", "pdf"),
                   entry("companies/k1/old.pdf", "pdf")});
        QStringList labels;
        for (QWidget *chip : f.field->pdfChips())
            labels << chip->findChild<QToolButton *>(QStringLiteral("pdfOpen"))->text();
        QCOMPARE(labels,
                 (QStringList{"PDF 01.01.2025", "PDF 01.01.2026 (2)", "PDF 01.01.2026 (3)", "PDF 4"}));
        // A single PDF needs no telling apart, so its label stays plain even though its name holds
        // a time.
        Fixture one({entry("companies/k1/cars/c1/docs/tpl/1735725600000-5.pdf", "pdf")});
        QCOMPARE(one.field->pdfChips().value(0)->findChild<QToolButton *>(QStringLiteral("pdfOpen"))->text(),
                 QStringLiteral("PDF"));
    }

    void uploadMenu_offersPictureAndPdf()
    {
        Fixture f;
        UploadButton *b = f.field->uploadButton();
        QVERIFY(b);
        QCOMPARE(b->toolTip(), QStringLiteral("Ngarko foto ose PDF"));
        QStringList entries;
        for (QAction *a : b->menu()->actions())
            entries.append(a->text());
        QCOMPARE(entries, (QStringList{"Foto", "PDF"}));
    }

    void pdf_sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("stored");
        // The limit is inclusive: 15 × 1024 × 1024 = 15728640 bytes still pass, and the next row
        // is the first size that does not.
        QTest::newRow("exactly 15 MiB is stored") << qint64(15728640) << true;
        QTest::newRow("one byte more is refused") << qint64(15728641) << false;
    }
    void pdf_sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, stored);
        Fixture f({entry("companies/k1/old.jpg", "image")});
        f.dialogs.nextFile = f.pdfOfSize(size);
        // waitFor runs an event loop until the coroutine has finished, so the checks below see the
        // final state.
        QCoro::waitFor(f.field->add(UploadSource::pdf));
        QCOMPARE(f.dialogs.askedTypes.size(), 1);
        QCOMPARE(f.dialogs.askedTypes[0].extensions, QStringList{"pdf"});
        QCOMPARE(f.dialogs.askedTypes[0].mimeTypes, QStringList{"application/pdf"});
        // The old.jpg entry is just a name in the list with no object behind it in the fake, so
        // the count covers the upload alone.
        QCOMPARE(f.storage.objects.size(), stored ? 1 : 0);
        QVERIFY(!f.field->isUploading());
        QVERIFY(f.field->uploadButton());
        if (stored) {
            const QString path = f.storage.objects.firstKey();
            QCOMPARE(f.storage.objects.first().size(), size);
            QVERIFY(path.startsWith(QStringLiteral("companies/k1/clients/")) && path.endsWith(".pdf"));
            QCOMPARE(f.reports.size(), 1);
            // The new entry goes to the end and the existing one is kept; the report is the whole
            // list, not just the addition.
            QCOMPARE(f.reports[0],
                     (QList<QJsonObject>{entry("companies/k1/old.jpg", "image"), entry(path, "pdf")}));
            QCOMPARE(f.newPaths, QStringList{path});
            QCOMPARE(f.toast(), QString());
        } else {
            QVERIFY(f.reports.isEmpty());
            QVERIFY(f.newPaths.isEmpty());
            QCOMPARE(f.toast(), QStringLiteral("PDF-ja është shumë e madhe (max 15 MB)."));
        }
    }

    // A file picked by name is stored as a PDF only when its bytes begin as one: a picture
    // renamed .pdf would be shown as a PDF chip that no viewer opens.
    void pdf_onlyWhatBeginsAsPdf_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("stored");
        QTest::newRow("a PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3\n") << true;
        QTest::newRow("a JPEG named .pdf") << QByteArray::fromHex("ffd8ffe000104a464946") << false;
        // The signature has to stand at the very first byte; leading blanks are not skipped.
        QTest::newRow("text beginning with blanks") << QByteArray("  %PDF-1.4") << false;
        QTest::newRow("an empty file") << QByteArray() << false;
    }
    void pdf_onlyWhatBeginsAsPdf()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, stored);
        Fixture f;
        const QString path = f.dir.filePath(QStringLiteral("kasko.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out the buffer. Without it the field could read an empty file and refuse
        // even the real PDF.
        file.close();
        f.dialogs.nextFile = path;
        QCoro::waitFor(f.field->add(UploadSource::pdf));
        QCOMPARE(f.storage.objects.size(), stored ? 1 : 0);
        QCOMPARE(f.reports.size(), stored ? 1 : 0);
        QCOMPARE(f.toast(), stored ? QString() : QStringLiteral("Skedari i zgjedhur nuk është PDF."));
        QVERIFY(f.field->uploadButton());
    }

    void cancelledDialogs_changeNothing_data()
    {
        // The enum travels through the data table as an int, which needs no metatype registration,
        // and is cast back when used.
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("reports");
        QTest::newRow("PDF dialog closed: no report") << int(UploadSource::pdf) << 0;
        // The two sources differ on cancel: the picture path still reports once, with an unchanged
        // list, while the PDF path ends before any report. Callers therefore can't take a report
        // as proof of a change.
        QTest::newRow("pictures cancelled: the same list once") << int(UploadSource::gallery) << 1;
    }
    void cancelledDialogs_changeNothing()
    {
        QFETCH(int, source);
        QFETCH(int, reports);
        const QList<QJsonObject> files{entry("companies/k1/a.jpg", "image")};
        Fixture f(files);
        // Neither fake was given a file or picture to return, which stands for the user
        // cancelling.
        QCoro::waitFor(f.field->add(UploadSource(source)));
        QCOMPARE(f.reports.size(), reports);
        for (const auto &r : f.reports)
            QCOMPARE(r, files);
        QCOMPARE(f.toast(), QString());
        QVERIFY(f.storage.objects.isEmpty());
        QVERIFY(f.field->uploadButton());
        QVERIFY(!f.picker.lastCamera);
    }

    void pictures_areAppendedInOrder()
    {
        Fixture f({entry("companies/k1/a.pdf", "pdf")});
        f.picker.next = {pngBytes(), pngBytes()};
        QCoro::waitFor(f.field->add(UploadSource::gallery));
        // Two pictures picked together give one report, not one for each.
        QCOMPARE(f.reports.size(), 1);
        // The map returns its keys sorted, not in order of insertion. The comparison below
        // therefore relies on the generated names sorting in upload order, which has to be kept in
        // mind if more pictures are added here.
        const QStringList paths = f.storage.objects.keys();
        QCOMPARE(f.reports[0], (QList<QJsonObject>{entry("companies/k1/a.pdf", "pdf"),
                                                   entry(paths[0], "image"), entry(paths[1], "image")}));
        QCOMPARE(f.newPaths, paths);
    }

    void uploadFailure_showsToast()
    {
        Fixture f;
        f.storage.failUpload = true;
        f.dialogs.nextFile = f.pdfOfSize(1000);
        QCoro::waitFor(f.field->add(UploadSource::pdf));
        // The toast joins the field's own prefix with the storage's error text, so both parts are
        // checked at once.
        QCOMPARE(f.toast(), QStringLiteral("Ngarkimi dështoi: ruajtja dështoi"));
        QVERIFY(f.reports.isEmpty());
        QVERIFY(f.field->uploadButton());
    }

    void removal_reportsFirstAndDeletesOnlyThisEditsFiles_data()
    {
        QTest::addColumn<bool>("fresh"); // stored during this edit
        QTest::addColumn<bool>("failRemove");
        QTest::addColumn<QStringList>("storageLog");
        QTest::addColumn<QStringList>("removed"); // left for the caller to delete after its save
        // The log order matters: the list without the file is reported before the file is deleted,
        // so the caller is never left holding an entry whose file is already gone.
        QTest::newRow("file of this edit: deleted after the report")
            << true << false << QStringList{"changed 1", "remove companies/k1/clients/file-1.pdf"}
            << QStringList{};
        QTest::newRow("deletion fails: still reported, no toast")
            << true << true << QStringList{"changed 1", "remove companies/k1/clients/file-1.pdf"}
            << QStringList{};
        // The saved record still names this file, and the edit may yet be abandoned. So storage is
        // not touched and the path goes to removedPaths.
        QTest::newRow("file of the stored record: kept until the save")
            << false << false << QStringList{"changed 1"} << QStringList{"companies/k1/stored.pdf"};
    }
    void removal_reportsFirstAndDeletesOnlyThisEditsFiles()
    {
        QFETCH(bool, fresh);
        QFETCH(bool, failRemove);
        QFETCH(QStringList, storageLog);
        QFETCH(QStringList, removed);
        Fixture f({entry("companies/k1/keep.jpg", "image"), entry("companies/k1/stored.pdf", "pdf")});
        // Uploading makes the list keep.jpg, stored.pdf, file-1.pdf. Removing index 1 drops
        // stored.pdf, so the new file moves to index 1, and the remove call shared by all rows
        // then hits it.
        if (fresh) {
            f.dialogs.nextFile = f.pdfOfSize(100);
            QCoro::waitFor(f.field->add(UploadSource::pdf));
            QCoro::waitFor(f.field->remove(1)); // the stored one, to leave two entries
            // The preparation has already logged "changed 3" and "changed 2" and put stored.pdf in
            // removedPaths. Both are emptied so that the checks see the last removal alone.
            f.storage.log.clear();
            f.removedPaths.clear();
        }
        f.storage.failRemove = failRemove;
        // The index counts through the whole list, pictures included: keep.jpg is 0, so 1 is the
        // PDF in each row.
        QCoro::waitFor(f.field->remove(1));
        QStringList writes; // the thumbnails' link requests aside
        for (const QString &line : f.storage.log) {
            if (!line.startsWith(QLatin1String("url ")) && !line.startsWith(QLatin1String("download ")))
                writes.append(line);
        }
        QCOMPARE(writes, storageLog);
        QCOMPARE(f.removedPaths, removed);
        QCOMPARE(f.toast(), QString());
        QCOMPARE(f.field->files(), QList<QJsonObject>{entry("companies/k1/keep.jpg", "image")});
        // A file uploaded and removed in the same edit must also leave newPaths, or the caller
        // would go on treating it as new.
        QVERIFY(f.newPaths.isEmpty());
    }

    void removalDuringUpload_staysRemoved()
    {
        Fixture f({entry("companies/k1/a.jpg", "image"), entry("companies/k1/b.pdf", "pdf")});
        f.storage.holdUploads = true;
        f.dialogs.nextFile = f.pdfOfSize(500);
        // The task is kept in a variable because the upload stays suspended until release(); it is
        // awaited further down.
        auto adding = f.field->add(UploadSource::pdf);
        QTRY_VERIFY(f.field->isUploading());
        QVERIFY(!f.field->uploadButton());
        QVERIFY(f.field->findChild<QWidget *>(QStringLiteral("docFilesSpinner")));
        // The remove marks stay active meanwhile.
        QCoro::waitFor(f.field->remove(0));
        QCOMPARE(f.reports.last(), QList<QJsonObject>{entry("companies/k1/b.pdf", "pdf")});
        // The finished upload has to be appended to the list as it is now. Appending to a copy
        // taken at the start would bring a.jpg back.
        f.storage.release();
        QCoro::waitFor(adding);
        const QString path = f.newPaths.value(0);
        QCOMPARE(f.reports.last(),
                 (QList<QJsonObject>{entry("companies/k1/b.pdf", "pdf"), entry(path, "pdf")}));
        QVERIFY(f.field->uploadButton());
    }

    void fieldClosedMidUpload_staysSilentAndCleansUp()
    {
        Fixture f;
        f.storage.holdUploads = true;
        f.dialogs.nextFile = f.pdfOfSize(500);
        auto adding = f.field->add(UploadSource::pdf);
        QTRY_VERIFY(f.field->isUploading());
        // Stands for the page closing while the coroutine is suspended. After this the upload must
        // resume without touching the field, though the fakes and lists still exist.
        delete f.field.data();
        f.storage.release();
        QCoro::waitFor(adding);
        QVERIFY(f.reports.isEmpty());
        QVERIFY(f.newPaths.isEmpty());
        QCOMPARE(f.toast(), QString());
        // Nothing names the late file, so it is not left in storage.
        QVERIFY(f.storage.objects.isEmpty());
        // An empty storage alone would also fit an upload that never happened; the logged removal
        // shows that the late file was cleaned up.
        QVERIFY(f.storage.log.contains(QStringLiteral("remove companies/k1/clients/file-1.pdf")));
    }

    void openPdf_reportsRefusal_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("failLink");
        QTest::addColumn<QString>("toast");
        QTest::newRow("opened") << true << false << "";
        QTest::newRow("refused by the system") << false << false << "PDF-ja nuk u hap: nuk u hap";
        // The launcher would accept here, so the toast can only come from the failed link.
        QTest::newRow("no link") << true << true << "PDF-ja nuk u hap: lidhja dështoi";
    }
    void openPdf_reportsRefusal()
    {
        QFETCH(bool, accept);
        QFETCH(bool, failLink);
        QFETCH(QString, toast);
        Fixture f({entry("companies/k1/b.pdf", "pdf")});
        f.launcher.accept = accept;
        if (failLink)
            f.storage.failingLinks.insert(QStringLiteral("companies/k1/b.pdf"));
        QCoro::waitFor(f.field->openPdf(QStringLiteral("companies/k1/b.pdf")));
        QCOMPARE(f.toast(), toast);
        // The fake launcher records the address even when it refuses, so the refused row also
        // proves that the signed link, not the bare path, was passed on.
        if (!failLink)
            QCOMPARE(f.launcher.opened, QList<QUrl>{test::FakePhotoStorage::linkOf("companies/k1/b.pdf")});
    }
};
KAVLO_TEST(DocFilesFieldFlows)

// Thumbnails: signed link per build, broken states, the decoded-picture cache.
class PhotoThumbs : public QObject {
    Q_OBJECT
private slots:
    void state_followsLinkAndPicture_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("state");
        QTest::newRow("loads") << "" << int(PhotoThumb::State::loaded);
        QTest::newRow("link fails") << "link" << int(PhotoThumb::State::broken);
        QTest::newRow("not a picture") << "bytes" << int(PhotoThumb::State::broken);
        QTest::newRow("download fails") << "download" << int(PhotoThumb::State::broken);
    }
    void state_followsLinkAndPicture()
    {
        QFETCH(QString, failure);
        QFETCH(int, state);
        // All rows use the same path, so a picture cached by the "loads" row could otherwise make
        // the failing rows look loaded.
        ImageCache::shared().clear();
        test::FakePhotoStorage storage;
        const QString path = QStringLiteral("companies/k1/p.png");
        // For the "download" row the link works but no object lies behind it; for "bytes" the
        // download works and decoding is what fails.
        if (failure != "download")
            storage.objects.insert(path, failure == "bytes" ? QByteArray("not a picture") : pngBytes());
        if (failure == "link")
            storage.failingLinks.insert(path);
        QWidget win;
        win.resize(400, 300);
        win.show();
        auto *thumb = new PhotoThumb(storage, path, 56, {}, &win);
        thumb->show();
        // Waits for any final state rather than the expected one, so a wrong result fails at once
        // in the comparison instead of running into the timeout.
        QTRY_VERIFY(thumb->state() != PhotoThumb::State::pending);
        QCOMPARE(int(thumb->state()), state);
        // Only a shown picture opens large.
        QTest::mouseClick(thumb, Qt::LeftButton);
        QCOMPARE(DialogHost::of(&win)->topDialog() != nullptr, state == int(PhotoThumb::State::loaded));
    }

    void rebuild_downloadsNothingAgain()
    {
        Fixture f({entry("companies/k1/p.png", "image")});
        f.storage.objects.insert(QStringLiteral("companies/k1/p.png"), pngBytes());
        // The fixture built its thumbnail before the picture was put into storage. Cache and
        // counter are reset here so that counting starts with the build below.
        ImageCache::shared().clear();
        f.storage.downloads = 0;
        f.field->setFiles(f.field->files());
        // value(0) gives null for an empty list, so the check is retried instead of crashing while
        // no thumbnail exists.
        QTRY_VERIFY(f.field->thumbs().value(0) && f.field->thumbs()[0]->state() == PhotoThumb::State::loaded);
        QCOMPARE(f.storage.downloads, 1);
        const int links = f.storage.log.count(QStringLiteral("url companies/k1/p.png"));
        // Passing the same list still rebuilds the thumbnails. The picture comes from the cache,
        // so the download count stays at 1.
        f.field->setFiles(f.field->files());
        QTRY_VERIFY(f.field->thumbs().value(0) && f.field->thumbs()[0]->state() == PhotoThumb::State::loaded);
        QCOMPARE(f.storage.downloads, 1);
        // Each build asks for its link again.
        QCOMPARE(f.storage.log.count(QStringLiteral("url companies/k1/p.png")), links + 1);
    }

    void removeBadge_runsRemoveOnly()
    {
        ImageCache::shared().clear();
        test::FakePhotoStorage storage;
        storage.objects.insert(QStringLiteral("p.png"), pngBytes());
        QWidget win;
        win.resize(400, 300);
        win.show();
        int removes = 0;
        auto *thumb = new PhotoThumb(
            storage, QStringLiteral("p.png"), 92, [&removes] { ++removes; }, &win);
        thumb->show();
        QTRY_COMPARE(thumb->state(), PhotoThumb::State::loaded);
        QVERIFY(thumb->removeButton());
        // The badge sits 2 pixels in from the top right corner. A width of 92 has pixels 0 to 91,
        // and QRect::topRight() names the last pixel inside, so x is 92 - 1 - 2 = 89.
        QCOMPARE(thumb->removeButton()->geometry().topRight(), QPoint(92 - 1 - 2, 2));
        QTest::mouseClick(thumb->removeButton(), Qt::LeftButton);
        QCOMPARE(removes, 1);
        // The picture is loaded, so a click on it would open the large view. No dialog here means
        // that the badge kept the click from reaching the thumbnail.
        QVERIFY(!DialogHost::of(&win)->topDialog());
    }
};
KAVLO_TEST(PhotoThumbs)

#include "doc_files_test.moc"
