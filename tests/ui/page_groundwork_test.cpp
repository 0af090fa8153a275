#include "support/fake_page_services.h"
#include "support/kavlo_test.h"

#include "widgets/page_services.h"

#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace kavlo;

// Each window has its own services, reached from any widget in it; a test's fakes stand in
// for all of them while they live.
class PageServicesLookup : public QObject {
    Q_OBJECT
private slots:
    void nested_widget_reaches_its_windows_services_and_fakes_replace_them()
    {
        auto first = std::make_unique<QWidget>();
        auto second = std::make_unique<QWidget>();
        auto *panel = new QWidget(first.get());
        auto *deep = new QWidget(panel);
        new QVBoxLayout(panel);

        PageServices &own = PageServices::of(deep);
        QCOMPARE(&PageServices::of(first.get()), &own);
        QCOMPARE(&PageServices::of(panel), &own);
        QCOMPARE(own.parent(), first.get());
        QVERIFY(&PageServices::of(second.get()) != &own);

        {
            test::ScopedFakePageServices fakes;
            QCOMPARE(&PageServices::of(deep), static_cast<PageServices *>(&fakes));
            QCOMPARE(&PageServices::of(second.get()), static_cast<PageServices *>(&fakes));
            PageServices::of(deep).urlLauncher().open(QUrl(QStringLiteral("https://kavlo.example/")));
            QCOMPARE(fakes.urls->opened.size(), 1);
            PageServices::of(deep).feedback().errorToast(deep, QStringLiteral("Gabim"));
            QCOMPARE(fakes.feedback->errors, QStringList{QStringLiteral("Gabim")});
        }
        QCOMPARE(&PageServices::of(deep), &own);
    }
};
KAVLO_TEST(PageServicesLookup)

#include "page_groundwork_test.moc"
