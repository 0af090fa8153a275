/*
 * Checks the preferences store that is kept in a file. Values are written through one instance and
 * read through another on the same path, a write that cannot succeed has to throw, and the default
 * path is compared with Qt's config folder. The first two tests work in temporary folders of their
 * own.
 */
#include "support/kavlo_test.h"

#include "core/preferences.h"

#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

// The preferences file: what is stored is there for the next start; a failed write says so.
class FilePreferences : public QObject {
    Q_OBJECT
private slots:
    void values_survive_a_new_instance_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("flag") << "scan_ai_consent_v1" << QVariant(true);
        QTest::newRow("text with diacritics") << "last_city" << QVariant(QString("Gjirokastër"));
        QTest::newRow("number") << "alerts/days" << QVariant(45);
    }
    void values_survive_a_new_instance()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        // The folder "nested" does not exist yet, so storing the value also has to create it.
        const QString file = dir.filePath("nested/preferences.ini");
        auto first = kavlo::filePreferences(file);
        QVERIFY(!first->value(key).has_value());
        first->setValue(key, value);
        // The first instance is still alive here, so the value must be readable before its
        // destructor has run.
        auto second = kavlo::filePreferences(file);
        const auto read = second->value(key);
        QVERIFY(read.has_value());
        // Compared as text, so the type is not part of the check: true may come back as "true" and
        // 45 as "45".
        QCOMPARE(read->toString(), value.toString());
    }

    void unwritable_place_throws()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("taken"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A folder that cannot be made: its name is taken by a file.
        auto prefs = kavlo::filePreferences(dir.filePath("taken/preferences.ini"));
        // Creating the store on a bad path must not throw; only the write does. A throw from the
        // line above would fail the test.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, prefs->setValue("scan_ai_consent_v1", true));
    }

    void default_place_is_the_application_config_folder()
    {
        auto prefs = kavlo::filePreferences();
        prefs->setValue("probe", 1);
        QVERIFY(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                              "/preferences.ini"));
    }
};
KAVLO_TEST(FilePreferences)

#include "preferences_test.moc"
