#include "support/kavlo_test.h"

#include "core/kavlo_scope.h"
#include "features/shell/app_shell.h"
#include "features/shell/page_header.h"
#include "features/shell/sidebar.h"
#include "widgets/navigation_bar.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QtTest>

using namespace kavlo;

namespace {
// A store of one unit test: loads when told, counts what the shell does with it.
class CountingStore : public ShellStore {
public:
    explicit CountingStore(ShellSession s) : session(std::move(s)) {}
    bool loaded() const override { return m_loaded; }
    QString errorText() const override { return error; }
    bool loadedInFull() const override { return full; }
    const StoreData &data() const override { return store; }
    qint64 alertCount() const override { return alerts; }
    QString brandName() const override
    {
        return session.company ? session.company->value(QStringLiteral("name")).toString() : QString();
    }
    void load() override { ++loads; }
    void reload() override { ++loads; }
    void dispose() override { ++disposals; }

    // Ends the running load.
    void finish(const QString &err = {})
    {
        m_loaded = true;
        error = err;
        full = full || err.isEmpty();
        emit changed();
    }

    ShellSession session;
    StoreData store;
    QString error;
    bool full = false;
    qint64 alerts = 0;
    int loads = 0;
    int disposals = 0;

private:
    bool m_loaded = false;
};

struct Made {
    QList<QPointer<CountingStore>> stores;
    QList<int> disposals; // kept after the store is gone
    QList<int> loads;
};

StoreFactory countingFactory(std::shared_ptr<Made> made)
{
    return [made](const ShellSession &s) -> ShellStore * {
        auto *store = new CountingStore(s);
        const qsizetype at = made->stores.size();
        made->stores.append(store);
        made->disposals.append(0);
        made->loads.append(0);
        QObject::connect(store, &QObject::destroyed, [made, at, store] {
            made->disposals[at] = store->disposals;
            made->loads[at] = store->loads;
        });
        return store;
    };
}

QJsonObject company(const QString &id, const QString &name)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

ShellSession session(bool admin, bool withCompany)
{
    ShellSession s;
    s.userId = QStringLiteral("u1");
    s.email = QStringLiteral("arta@kavlo.al");
    s.fullName = QStringLiteral("Arta Berisha");
    s.isAdmin = admin;
    s.profile = QJsonObject{{QStringLiteral("role"), QStringLiteral("owner")}};
    if (withCompany)
        s.company = company(QStringLiteral("c-own"), QStringLiteral("Auto Rent Tirana"));
    return s;
}

CountingStore *last(const Made &m)
{
    return m.stores.last().data();
}

Car aCar()
{
    Car c;
    c.id = QStringLiteral("car1");
    return c;
}
} // namespace

class AppShellLifecycle : public QObject {
    Q_OBJECT
private slots:
    void store_loads_only_with_a_company_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("withCompany");
        QTest::addColumn<int>("loads");
        QTest::addColumn<QString>("mode");
        QTest::newRow("owner") << false << true << 1 << "loading";
        QTest::newRow("administrator with company") << true << true << 1 << "loading";
        QTest::newRow("administrator without company") << true << false << 0 << "nocompany";
    }
    void store_loads_only_with_a_company()
    {
        QFETCH(bool, admin);
        QFETCH(bool, withCompany);
        auto made = std::make_shared<Made>();
        AppShell shell(session(admin, withCompany), countingFactory(made));
        QCOMPARE(made->stores.size(), 1);
        QTEST(last(*made)->loads, "loads");
        QTEST(shell.mode(), "mode");
        QCOMPARE(KavloScope::storeOf(&shell), static_cast<QObject *>(last(*made)));
    }

    void failure_page_until_a_full_load_data()
    {
        QTest::addColumn<bool>("fullBefore");
        QTest::addColumn<bool>("withCars");
        QTest::addColumn<QString>("mode");
        QTest::newRow("first load failed, cars in memory") << false << true << "failure";
        QTest::newRow("first load failed, no cars") << false << false << "failure";
        QTest::newRow("retry failed after success, cars") << true << true << "wide";
        QTest::newRow("retry failed after success, no cars") << true << false << "failure";
    }
    void failure_page_until_a_full_load()
    {
        QFETCH(bool, fullBefore);
        QFETCH(bool, withCars);
        auto made = std::make_shared<Made>();
        AppShell shell(session(false, true), countingFactory(made));
        shell.resize(1280, 800);
        CountingStore *store = last(*made);
        if (withCars)
            store->store.cars.put(aCar());
        if (fullBefore)
            store->finish();
        store->finish(QStringLiteral("Nuk ka lidhje me internetin."));
        QTEST(shell.mode(), "mode");
    }

    void administrator_opens_and_closes_a_company_data()
    {
        QTest::addColumn<bool>("withCompany");
        QTest::addColumn<int>("indexAfterClose");
        QTest::addColumn<QString>("modeAfterClose");
        QTest::newRow("own company") << true << 8 << "loading";
        QTest::newRow("console alone") << false << 0 << "nocompany";
    }
    void administrator_opens_and_closes_a_company()
    {
        QFETCH(bool, withCompany);
        auto made = std::make_shared<Made>();
        {
            AppShell shell(session(true, withCompany), countingFactory(made));
            shell.resize(1280, 800);
            if (withCompany)
                last(*made)->finish();
            shell.goTo(3);

            shell.openCompany(company(QStringLiteral("c-other"), QStringLiteral("Drive Durrës")));
            QCOMPARE(made->stores.size(), 2);
            QCOMPARE(last(*made)->session.company->value("id").toString(), QStringLiteral("c-other"));
            QCOMPARE(last(*made)->loads, 1);
            QCOMPARE(shell.currentIndex(), 0);
            QCOMPARE(shell.mode(), QStringLiteral("loading"));
            last(*made)->finish();
            QCOMPARE(shell.mode(), QStringLiteral("wide"));
            QVERIFY(shell.companyBanner());
            const auto texts = shell.companyBanner()->findChildren<QLabel *>();
            QVERIFY(std::any_of(texts.begin(), texts.end(), [](QLabel *l) {
                return l->text() == QStringLiteral("Po shikon kompaninë «Drive Durrës» si administrator.");
            }));
            // The greeting names the signed-in user also inside another company.
            QCOMPARE(shell.header()->title().endsWith(QStringLiteral(", Arta")), true);

            shell.closeCompany();
            QCOMPARE(made->stores.size(), 3);
            QTEST(shell.currentIndex(), "indexAfterClose");
            QTEST(shell.mode(), "modeAfterClose");
            QCOMPARE(last(*made)->loads, withCompany ? 1 : 0);
            QVERIFY(!shell.companyBanner());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(made->disposals, QList<int>({1, 1, 1}));
    }

    void each_view_built_once_per_store()
    {
        auto made = std::make_shared<Made>();
        QHash<int, int> built;
        AppShell shell(session(true, true), countingFactory(made));
        shell.setPageFactory([&built](int index, AppShell *) -> QWidget * {
            ++built[index];
            return nullptr;
        });
        shell.resize(1280, 800);
        last(*made)->finish();
        for (int i = 0; i < 9; ++i)
            QCOMPARE(built.value(i), 1);
        // Notifications, view switches and layout switches build nothing again.
        emit last(*made)->changed();
        shell.goTo(5);
        shell.resize(600, 900);
        shell.resize(1280, 800);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(built.value(i), 1);
        shell.openCompany(company(QStringLiteral("c2"), QStringLiteral("B")));
        last(*made)->finish();
        for (int i = 0; i < 9; ++i)
            QCOMPARE(built.value(i), 2);
    }
};

class AppShellLayouts : public QObject {
    Q_OBJECT
private slots:
    void resize_keeps_view_and_typed_text_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("sidebarWidth");
        QTest::newRow("wide to narrow") << QList<int>{1280, 600} << "narrow" << 0;
        QTest::newRow("narrow to wide") << QList<int>{600, 900} << "wide" << 232;
        QTest::newRow("across 1100") << QList<int>{900, 1100} << "wide" << 272;
        QTest::newRow("down across 1100") << QList<int>{1280, 1099} << "wide" << 232;
        QTest::newRow("at 840") << QList<int>{839, 840} << "wide" << 232;
    }
    void resize_keeps_view_and_typed_text()
    {
        QFETCH(QList<int>, widths);
        auto made = std::make_shared<Made>();
        QLineEdit *field = nullptr;
        AppShell shell(session(false, true), countingFactory(made));
        shell.setPageFactory([&field](int index, AppShell *) -> QWidget * {
            if (index != 3)
                return nullptr;
            field = new QLineEdit;
            return field;
        });
        shell.resize(widths[0], 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        last(*made)->finish();
        shell.goTo(3);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, "Arben");
        emit last(*made)->changed();
        shell.resize(widths[1], 800);
        QTEST(shell.mode(), "mode");
        QCOMPARE(shell.currentIndex(), 3);
        QCOMPARE(field->text(), QStringLiteral("Arben"));
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);
        QFETCH(int, sidebarWidth);
        QCOMPARE(shell.sidebar() ? shell.sidebar()->width() : 0, sidebarWidth);
    }

    void narrow_selection_and_title_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("barIndex");
        QTest::addColumn<QString>("title");
        QTest::newRow("calendar") << 0 << 0 << "Auto Rent Tirana · Kalendari";
        QTest::newRow("alerts") << 6 << 3 << "Auto Rent Tirana · Sinjalizimet";
        QTest::newRow("clients under more") << 3 << 4 << "Auto Rent Tirana · Klientët";
        QTest::newRow("settings under more") << 7 << 4 << "Auto Rent Tirana · Cilësimet";
        QTest::newRow("administration") << 8 << 4 << "Auto Rent Tirana · Administrimi";
    }
    void narrow_selection_and_title()
    {
        QFETCH(int, view);
        auto made = std::make_shared<Made>();
        AppShell shell(session(true, true), countingFactory(made));
        shell.resize(600, 900);
        last(*made)->finish();
        shell.goTo(view);
        QCOMPARE(shell.mode(), QStringLiteral("narrow"));
        QTEST(shell.bottomBar()->currentIndex(), "barIndex");
        QTEST(shell.narrowTitle(), "title");
    }

    void badges_follow_alert_count_data()
    {
        QTest::addColumn<qint64>("alerts");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("three") << qint64(3) << qint64(3);
    }
    void badges_follow_alert_count()
    {
        QFETCH(qint64, alerts);
        QFETCH(qint64, shown);
        auto made = std::make_shared<Made>();
        AppShell shell(session(false, true), countingFactory(made));
        shell.resize(1280, 800);
        last(*made)->alerts = alerts;
        last(*made)->finish();
        const auto tiles = shell.sidebar()->tiles();
        for (int i = 0; i < tiles.size(); ++i)
            QCOMPARE(tiles[i]->item().count, i == 6 ? shown : 0);
        QCOMPARE(shell.header()->bell()->count(), shown);
        shell.goTo(1);
        QCOMPARE(shell.header()->title(), QStringLiteral("Kavlo"));
        shell.header()->bell()->card()->tapped();
    }
};

KAVLO_TEST(AppShellLifecycle)
KAVLO_TEST(AppShellLayouts)
#include "app_shell_test.moc"
