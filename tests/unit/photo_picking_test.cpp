/*
 * Runs the picking and uploading of photos against a fake picture source, a fake toast sink and a
 * storage kept in memory. The source hands over file paths, each file is uploaded in turn, and the
 * paths of the successful uploads come back. Failures end up as texts in the feedback object, so
 * the tests check both the returned list and those texts.
 */
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/kavlo_test.h"

#include "core/photo_picking.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Stores in memory; refuses the uploads whose turn is listed.
class MemoryStorage final : public kavlo::PhotoStorage {
public:
    // Turns count from 1, in the order of the upload calls.
    QList<int> refuse;
    QList<QByteArray> stored;
    int calls = 0;
    QCoro::Task<QString> upload(QByteArray bytes, QString folder, QString ext, QString) override
    {
        // The counter moves before the check, so a refused upload uses up its number too. The
        // exception leaves through the task and reaches the caller when it awaits.
        if (refuse.contains(++calls))
            throw std::runtime_error("bucket full");
        stored << bytes;
        co_return folder + "/" + QString::number(calls) + "." + ext;
    }
    QCoro::Task<QUrl> signedUrl(QString) override { co_return QUrl(); }
    QCoro::Task<void> remove(QStringList) override { co_return; }
    QCoro::Task<QByteArray> download(QUrl) override { co_return QByteArray(); }
};
} // namespace

class PhotoPicking : public QObject {
    Q_OBJECT
private slots:
    void failed_file_is_skipped_after_its_toast()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 1; i <= 3; ++i) {
            QFile f(dir.filePath(QString("p%1.jpg").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each photo has its own length and fill byte, so the stored bytes tell which file
            // they came from: the third is 1003 bytes of value 3.
            f.write(QByteArray(1000 + i, char(i)));
            files << f.fileName();
        }
        MemoryStorage storage;
        storage.refuse = {2};
        kavlo::test::FakePictureSource source;
        source.files = files;
        kavlo::test::FakeFeedback feedback;
        QObject page;
        const QStringList paths = kavlo::test::await(
            kavlo::pickAndUploadPhotos(&page, storage, source, feedback, "rentals/r1/checkout"));
        // The second upload is refused, and the third still runs and keeps its number 3.
        QCOMPARE(paths, (QStringList{"rentals/r1/checkout/1.jpg", "rentals/r1/checkout/3.jpg"}));
        QCOMPARE(feedback.errors, QStringList{"Fotoja nuk u ngarkua: bucket full"});
        // Index 1 is the third photo, as the refused one was never stored.
        QCOMPARE(storage.stored.value(1), QByteArray(1003, char(3))); // small files go as they are
    }

    void cancel_and_failure_to_open()
    {
        MemoryStorage storage;
        kavlo::test::FakePictureSource source;
        kavlo::test::FakeFeedback feedback;
        QObject page;
        // The source has neither files nor a failure, which stands for a cancelled pick: no paths
        // and no toast.
        QVERIFY(kavlo::test::await(kavlo::pickAndUploadPhotos(&page, storage, source, feedback, "x")).isEmpty());
        QVERIFY(feedback.errors.isEmpty());
        source.failure = QString("no portal");
        QVERIFY(kavlo::test::await(kavlo::pickAndUploadPhotos(&page, storage, source, feedback, "x")).isEmpty());
        QCOMPARE(feedback.errors, QStringList{"Nuk u hap kamera/galeria: no portal"});
        // A missing file is one failed file.
        source.failure.reset();
        source.files = {"/nonexistent/photo.jpg"};
        feedback.errors.clear();
        QVERIFY(kavlo::test::await(kavlo::pickAndUploadPhotos(&page, storage, source, feedback, "x")).isEmpty());
        // The errors were cleared above, so this counts the missing file alone. Only the prefix of
        // its text is checked, not the reason after it.
        QCOMPARE(feedback.errors.size(), 1);
        QVERIFY(feedback.errors[0].startsWith("Fotoja nuk u ngarkua: "));
    }
};
KAVLO_TEST(PhotoPicking)

#include "photo_picking_test.moc"
