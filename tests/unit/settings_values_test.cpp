/*
 * Checks the rules between the settings form's texts and the stored CompanySettings, and how staff
 * accounts are listed. A typed text goes in through applySettingsText and is read back with
 * settingsText, so parsing and display are checked as a pair. mergeSettings is given the newest
 * settings and the changed texts only, which is how one user's save leaves another's values alone.
 * The staff tests build account rows as JSON objects and check the menu, subtitle and title they
 * lead to.
 */
#include "support/kavlo_test.h"

#include "features/settings/settings_values.h"
#include "features/settings/staff_manager.h"

#include <QJsonObject>
#include <QtTest>

using namespace kavlo;

// How the settings form's texts are stored, and how a save keeps what others saved.
class SettingsValues : public QObject {
    Q_OBJECT
private slots:
    void reading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // as the field would show the stored value
        QTest::newRow("deposit with a comma") << "deposit"
                                              << "150,5"
                                              << "150,5";
        // A point followed by one digit is a decimal point, and the value is shown with a comma.
        QTest::newRow("deposit with a point") << "deposit"
                                              << "150.5"
                                              << "150,5";
        // Here the point groups thousands: three digits follow it, so this is 12500. Read as 12.5
        // it would be shown as "12,5".
        QTest::newRow("deposit as the program writes it") << "deposit"
                                                          << "12.500"
                                                          << "12.500";
        // The value is 1200.5; the display drops the trailing zero.
        QTest::newRow("grouped deposit with decimals") << "deposit"
                                                       << "1.200,50"
                                                       << "1.200,5";
        QTest::newRow("empty deposit is 0") << "deposit" << "" << "0";
        QTest::newRow("unreadable deposit is 0") << "deposit" << "abc" << "0";
        // Whole numbers are held within 1 to 365, so 0 becomes 1 and 1000 becomes 365.
        QTest::newRow("alert days below 1") << "alertDays" << "0" << "1";
        QTest::newRow("alert days above a year") << "alertDays" << "1000" << "365";
        // Text that is not a whole number gives 30; it is not cut down to 12.
        QTest::newRow("alert days with decimals") << "alertDays" << "12.5" << "30";
        QTest::newRow("alert days as a word") << "alertDays" << "x" << "30";
        QTest::newRow("texts trimmed") << "city" << "  Vlorë " << "Vlorë";
        // Only spaces counts as empty, so the euro sign takes its place. Blank terms are likewise
        // replaced, by the standard ones.
        QTest::newRow("no currency") << "currency" << "  " << "€";
        QTest::newRow("blank terms") << "terms" << " \n " << CompanySettings::defaultTerms();
        QTest::newRow("blank English terms") << "termsEn" << "" << CompanySettings::defaultTermsEn();
        // Unlike the city, terms keep their outer spaces and line breaks, as the layout is part of
        // the text.
        QTest::newRow("terms as typed") << "terms" << " 1. Një\n2. Dy " << " 1. Një\n2. Dy ";
    }
    void reading()
    {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // Fresh settings for each row, so no value from an earlier row can hide a text that was
        // not applied.
        CompanySettings s;
        applySettingsText(s, key, typed);
        QCOMPARE(settingsText(s, key), stored);
    }

    void a_save_applies_only_changed_fields_over_newer_settings()
    {
        // The store's settings now, after another user saved alert days 12 and a city.
        CompanySettings newer;
        newer.alertDays = 12;
        newer.city = "Durrës";
        newer.tradeName = "Vjetër";
        // The user changed the trade name; a field changed and then changed back is not listed.
        const CompanySettings saved = mergeSettings(newer, {{"tradeName", " Shqiponja Rent "}});
        // The spaces typed around the name are gone, so merging trims as typing into the field
        // does.
        QCOMPARE(saved.tradeName, QString("Shqiponja Rent"));
        QCOMPARE(saved.alertDays, 12);
        QCOMPARE(saved.city, QString("Durrës"));
        // The deposit is not set anywhere in this test: 200 is what a new CompanySettings starts
        // with.
        QCOMPARE(saved.deposit, 200.0);
        // With nothing changed, a save must give back the newer settings untouched.
        QCOMPARE(mergeSettings(newer, {}), newer);
    }

    void staff_menu_data()
    {
        QTest::addColumn<bool>("isAdmin");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonValue>("role");
        QTest::addColumn<QJsonValue>("active");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("subtitle");
        // Marks a key the row should not have at all, which is a different case from false or
        // null.
        const QJsonValue missing(QJsonValue::Undefined);
        // The signed-in user's id is "me". Their own row has no menu, even for an admin; an owner
        // gets one for staff but not for another owner, while an admin gets it for both.
        QTest::newRow("owner: own row") << false << "me" << QJsonValue("owner") << QJsonValue(true) << false
                                        << "a@x.example · Pronar";
        QTest::newRow("owner: another owner") << false << "u2" << QJsonValue("owner") << missing << false
                                              << "a@x.example · Pronar";
        QTest::newRow("owner: staff") << false << "u2" << QJsonValue("staff") << QJsonValue(true) << true
                                      << "a@x.example · Staf";
        QTest::newRow("owner: role missing counts as staff") << false << "u2" << missing << missing << true
                                                             << "a@x.example · Staf";
        // Suspension adds a part to the subtitle but keeps the menu. A missing "active", as in the
        // row above, counts as not suspended.
        QTest::newRow("owner: suspended staff") << false << "u2" << QJsonValue("staff") << QJsonValue(false) << true
                                                << "a@x.example · Staf · PEZULLUAR";
        QTest::newRow("admin: own row") << true << "me" << QJsonValue("owner") << QJsonValue(true) << false
                                        << "a@x.example · Pronar";
        QTest::newRow("admin: an owner") << true << "u2" << QJsonValue("owner") << QJsonValue(true) << true
                                         << "a@x.example · Pronar";
        QTest::newRow("admin: a suspended owner") << true << "u2" << QJsonValue("owner") << QJsonValue(false) << true
                                                  << "a@x.example · Pronar · PEZULLUAR";
        QTest::newRow("admin: staff") << true << "u2" << QJsonValue("staff") << missing << true << "a@x.example · Staf";
    }
    void staff_menu()
    {
        QFETCH(bool, isAdmin);
        QFETCH(QString, id);
        QFETCH(QJsonValue, role);
        QFETCH(QJsonValue, active);
        QFETCH(bool, menu);
        QFETCH(QString, subtitle);
        QJsonObject row{{"id", id}, {"email", "a@x.example"}};
        // Tests for undefined rather than for a false value, so that an "active" of false still
        // reaches the row.
        if (!role.isUndefined())
            row.insert("role", role);
        if (!active.isUndefined())
            row.insert("active", active);
        QCOMPARE(StaffManager::hasMenu(row, isAdmin, "me"), menu);
        QCOMPARE(StaffManager::subtitle(row), subtitle);
    }

    void account_titles()
    {
        // The full name comes first, and an empty one falls back to the email just as a missing
        // one does. The account whose id matches the second argument gets "(ju)" after its title.
        QCOMPARE(accounts::title({{"id", "u"}, {"email", "a@x"}, {"full_name", "Ana"}}, "me"), QString("Ana"));
        QCOMPARE(accounts::title({{"id", "u"}, {"email", "a@x"}, {"full_name", ""}}, "me"), QString("a@x"));
        QCOMPARE(accounts::title({{"id", "me"}, {"email", "a@x"}}, "me"), QString("a@x (ju)"));
    }
};
KAVLO_TEST(SettingsValues)

#include "settings_values_test.moc"
