/*
 * Checks the client list and the client detail against a running backend. Clients are not stored:
 * they arise from the names on rentals, so each case saves rentals through a desk's store and
 * looks at what the page or the detail makes of them. All cases share one backend, and init clears
 * the company's rentals before each, while every desk brings its own store and window with the
 * time fixed at kNow. Pages are children of the desk's window, which deletes them.
 */
#include "support/kavlo_test.h"

#include "office_fixture.h"

#include "features/clients/client_detail.h"
#include "features/clients/client_detail_p.h"
#include "features/clients/clients_page.h"
#include "features/clients/clients_rows.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form_p.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/detail_kv.h"
#include "widgets/detail_section.h"
#include "widgets/empty_state.h"
#include "widgets/kavlo_chip.h"
#include "widgets/kpi_tile.h"
#include "widgets/page_services.h"
#include "widgets/search_field.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace kavlo;
using kavlo::test::OfficeDesk;
using kavlo::test::SupaWorld;

namespace {

// The day that "renting now" is judged by: an active rental from 1 to 12 March covers it.
const QDateTime kNow(QDate(2026, 3, 10), QTime(10, 0));

// Both days lie in March 2026 at the same hour, so their difference is the number of days: 1 to 3
// gives 2 days and a total of 80. The last day has to come after the first. By default the rental
// is finished and doesn't count as running.
Rental rentalFor(const QString &name, const QString &carId, int fromDay, int toDay, const QString &status = "perfunduar")
{
    Rental r{.companyId = SupaWorld::id("companyA"),
             .carId = SupaWorld::id(carId),
             .status = status,
             .start = QDateTime(QDate(2026, 3, fromDay), QTime(9, 0)),
             .end = QDateTime(QDate(2026, 3, toDay), QTime(9, 0))};
    r.client->name = name;
    r.days = toDay - fromDay;
    r.total = 40.0 * r.days;
    return r;
}

QList<int> chipCounts(ClientsPage *page)
{
    return page->counts();
}

// The "?" stands for a tile that isn't there, which a failed comparison then tells apart from a
// tile with a wrong value.
QString kpiValue(QWidget *body, const QString &label)
{
    for (KpiTile *t : body->findChildren<KpiTile *>())
        if (t->labelLine()->text() == label)
            return t->valueLine()->text();
    return "?";
}

// Here "?" means that no such row is shown, while a row without a usable value shows "—". The
// cases below rely on that difference.
QString kvValue(QWidget *body, const QString &label)
{
    for (DetailKv *kv : body->findChildren<DetailKv *>())
        if (kv->labelLabel()->text() == label)
            return kv->valueLabel()->text();
    return "?";
}

} // namespace

class ClientsPageOnBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<SupaWorld> m_world;
    SupaWorld &world() { return *m_world; }

    void clearNamed()
    {
        // Removes the rows directly in the database, before the case opens its desk. The one
        // rental kept belongs to the fixture and yields no client, as the first case shows.
        world().backend.db().query("delete from rentals where company_id = $1 and id <> $2",
                                   {SupaWorld::id("companyA"), SupaWorld::id("rentalA")});
    }

private slots:
    void initTestCase()
    {
        // Applied before any widget exists; one case compares pixels of a row with a theme colour.
        applyKavloTheme(*qApp);
        m_world = std::make_unique<SupaWorld>();
        QVERIFY2(m_world->ok(), qPrintable(m_world->error));
    }
    void init() { clearNamed(); }
    void cleanupTestCase() { m_world.reset(); }

    void a_company_without_named_rentals_has_no_clients()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        auto *page = new ClientsPage(desk.window.get());
        page->resize(1000, 700);
        page->show();
        QVERIFY(page->emptyState());
        // The empty state's name tells why the list is empty: here there are no clients at all,
        // further down a search that matches none.
        QCOMPARE(page->emptyState()->objectName(), QString("noClients"));
        QCOMPARE(chipCounts(page), (QList<int>{0, 0, 0, 0}));
        QCOMPARE(page->chips().size(), 4);
    }

    void another_users_rental_adds_a_row_and_keeps_search_and_scroll()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // A client is told by name, so thirty names make thirty clients even though car and dates
        // are the same.
        for (int i = 0; i < 30; ++i)
            test::await(desk.store->saveRental(rentalFor(QString("Klient %1").arg(i), "carA1", 1, 2), true));
        auto *page = new ClientsPage(desk.window.get());
        page->resize(1000, 500);
        page->show();
        QTRY_COMPARE(page->shownKeys().size(), 30);
        // Matches all thirty whatever the case of the letters, so the search is in use while the
        // list stays long enough to scroll.
        page->searchField()->setText("klient");
        QCOMPARE(page->shownKeys().size(), 30);
        page->rows()->verticalScrollBar()->setValue(400);
        // Read back because the scroll bar limits the value to its range; the later comparison
        // needs the real position.
        const int scroll = page->rows()->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        // Only rows in view are built.
        QVERIFY(page->rows()->builtRows().size() < 30);

        OfficeDesk other(world(), "staff.a@alfa.example", kNow);
        // The change has to be made after this store has begun to listen, or its notice could be
        // missed and the new row would never come.
        QTRY_VERIFY(test::storeListening(desk.client.get()));
        test::await(other.store->saveRental(rentalFor("Klient Ri", "carA2", 9, 12, "aktiv"), true));
        // Keys are names in lower case, so "Klient Ri" appears as "klient ri".
        QTRY_VERIFY_WITH_TIMEOUT(page->shownKeys().contains("klient ri"), 15000);
        QCOMPARE(page->searchField()->text(), QString("klient"));
        QCOMPARE(page->rows()->verticalScrollBar()->value(), scroll);
        // The first figure counts all clients, 30 + 1, and the second those renting now, just the
        // new one. The search below empties the list but leaves these figures alone.
        QCOMPARE(page->counts(), (QList<int>{31, 1, 0, 0}));

        page->searchField()->setText("zzz");
        QVERIFY(page->emptyState());
        QCOMPARE(page->emptyState()->objectName(), QString("noMatch"));
        QCOMPARE(page->counts(), (QList<int>{31, 1, 0, 0}));
    }

    // The right-aligned captions end where their columns end, with or without a scroll bar.
    void captions_line_up_with_the_columns_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("a scroll bar") << 30 << true;
        QTest::newRow("none") << 2 << false;
    }
    void captions_line_up_with_the_columns()
    {
        QFETCH(int, clients);
        QFETCH(bool, scrolls);
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        for (int i = 0; i < clients; ++i)
            test::await(desk.store->saveRental(rentalFor(QString("Klient %1").arg(i), "carA1", 1, 2), true));
        auto *page = new ClientsPage(desk.window.get());
        page->resize(1000, 500);
        page->show();
        QTRY_COMPARE(page->shownKeys().size(), clients);
        // Makes sure the row really tests what it is named for: 30 clients overflow the page and 2
        // do not.
        QTRY_COMPARE(page->rows()->verticalScrollBar()->isVisible(), scrolls);
        QTRY_VERIFY(!page->rows()->builtRows().isEmpty());
        // Lets pending layout work finish, so that the header has taken up the width the scroll
        // bar leaves.
        QApplication::processEvents();
        TextLine *first = nullptr, *last = nullptr;
        for (TextLine *t : page->header()->findChildren<TextLine *>("caption")) {
            if (t->text() == QStringLiteral("KLIENTI"))
                first = t;
            if (t->text() == QStringLiteral("E FUNDIT"))
                last = t;
        }
        QVERIFY(first && last);
        // The left caption's inset in the header serves as the row's inset on the right too, which
        // gives the place where the last column ends.
        const int padding = first->mapTo(page->header(), QPoint(0, 0)).x();
        QWidget *row = page->rows()->builtRows().cbegin().value();
        const int columnsEnd = row->mapTo(page, QPoint(row->width() - padding, 0)).x();
        // Both ends are measured in the page's coordinates. A scroll bar narrows the rows, so a
        // header that kept its full width would end too far to the right.
        QCOMPARE(last->mapTo(page, QPoint(last->width(), 0)).x(), columnsEnd);
    }

    void rows_keep_their_widgets_when_reordered_and_rebuild_after_a_change()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        test::await(desk.store->saveRental(rentalFor("Cena", "carA1", 5, 6), true));
        test::await(desk.store->saveRental(rentalFor("Ana", "carA1", 1, 2), true));
        test::await(desk.store->saveRental(rentalFor("Beni", "carA2", 3, 4), true));
        auto *page = new ClientsPage(desk.window.get());
        page->resize(1000, 600);
        page->show();
        // By default the latest rental comes first: Cena from the 5th, Beni from the 3rd, Ana from
        // the 1st. They are saved in another order, so the order of saving can't give this result.
        QTRY_COMPARE(page->shownKeys(), (QStringList{"cena", "beni", "ana"}));
        const QHash<QString, QWidget *> before = page->rows()->builtRows();
        QCOMPARE(before.size(), 3);

        page->setSort("name");
        QCOMPARE(page->shownKeys(), (QStringList{"ana", "beni", "cena"}));
        // Compares key by key and pointer by pointer: sorting must move the existing widgets, not
        // make new ones.
        QCOMPARE(page->rows()->builtRows(), before);
        // The divider follows the last row: under "ana" now, not under "cena".
        const auto bottomIsDivider = [](QWidget *row) {
            const QImage image = row->grab().toImage();
            return image.pixel(image.width() / 2, image.height() - 1) == KavloColors::divider;
        };
        // The last row goes without a divider. Sorting by name puts Ana first and Cena last, so
        // the kept widgets have to be painted anew for their new places.
        QVERIFY(bottomIsDivider(before.value("ana")));
        QVERIFY(!bottomIsDivider(before.value("cena")));

        // A narrower search keeps the rows that stay listed.
        page->searchField()->setText("cen");
        QCOMPARE(page->shownKeys(), (QStringList{"cena"}));
        QCOMPARE(page->rows()->builtRows().value("cena"), before.value("cena"));

        // A change of the store brings fresh figures: the rows are built anew.
        QPointer<QWidget> oldCena = before.value("cena");
        test::await(desk.store->saveRental(rentalFor("Ana", "carA2", 7, 9), true));
        // The guarded pointer turns null when the widget is deleted. Saving a rental of Ana
        // replaces Cena's row as well, so the rebuild is not limited to the client that changed.
        QTRY_VERIFY(oldCena.isNull());
        QVERIFY(page->rows()->builtRows().value("cena"));
    }

    void rows_coming_into_view_show_their_own_client()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        for (int i = 0; i < 30; ++i) {
            // Two digits make the order by name the order by number, so 29 comes last. Every third
            // client, from 00 on, is renting now.
            Rental r = rentalFor(QString("Klient %1").arg(i, 2, 10, QChar('0')), "carA1", 1, 2, i % 3 ? "perfunduar" : "aktiv");
            r.client->phone = QString("069 000 %1").arg(i, 2, 10, QChar('0'));
            test::await(desk.store->saveRental(r, true));
        }
        auto *page = new ClientsPage(desk.window.get());
        page->resize(1100, 500);
        page->show();
        QTRY_COMPARE(page->shownKeys().size(), 30);
        // The state pill is looked for in each row below, so the width has to be enough for the
        // full layout.
        QCOMPARE(page->tableLayout(), ClientsLayout::full);
        // Each built row is the one of its key, whatever row it served before.
        const auto rowsMatch = [page] {
            for (auto it = page->rows()->builtRows().cbegin(); it != page->rows()->builtRows().cend(); ++it) {
                const QWidget *row = it.value();
                // The key "klient 07" gives "07" after the first space and so the name "Klient
                // 07".
                const QString name = it.key().section(' ', 1).prepend("Klient ");
                // More than one pill would mean that a reused row kept the one of an earlier
                // client.
                if (row->property("clientKey").toString() != it.key() || row->accessibleName() != name ||
                    !row->isVisible() || row->findChildren<TonePill *>().size() > 1)
                    return false;
                const TonePill *pill = row->findChild<TonePill *>();
                // For "09" the rest is 0 and the pill must show; for "07" it is 1 and the pill
                // must be missing or hidden.
                const bool renting = it.key().section(' ', 1).toInt() % 3 == 0;
                if ((pill && pill->isVisible()) != renting)
                    return false;
            }
            // With no rows built the loop checks nothing, so an empty list must not pass.
            return !page->rows()->builtRows().isEmpty();
        };
        QVERIFY(rowsMatch());
        page->setSort("name");
        QVERIFY(rowsMatch());
        // Going to the far end brings in rows that were out of view, which is when a reused row
        // could still show its former client.
        page->rows()->verticalScrollBar()->setValue(page->rows()->verticalScrollBar()->maximum());
        QVERIFY(rowsMatch());
        QVERIFY(page->rows()->builtRows().contains("klient 29"));
        // 069 000 01 and 069 000 10 to 19.
        page->searchField()->setText("000 1");
        // The number of matches also shows that the search looks at the phone, as no name contains
        // this text.
        QCOMPARE(page->shownKeys().size(), 11);
        QVERIFY(rowsMatch());
        page->searchField()->setText("");
        // Runs the check once more after the filter is lifted and the order changed back, so rows
        // return to view in a new order.
        page->setSort("recent");
        QVERIFY(rowsMatch());
    }

    void sort_label_only_on_a_wide_window_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("label");
        // The two widths lie on either side of the limit: the text appears from 840 on, and one
        // pixel less leaves the button with its tooltip only.
        QTest::newRow("839") << 839 << "";
        QTest::newRow("840") << 840 << "Qira e fundit";
    }
    void sort_label_only_on_a_wide_window()
    {
        QFETCH(int, width);
        QFETCH(QString, label);
        OfficeDesk desk(world(), test::kOwnerA, kNow, width);
        auto *page = new ClientsPage(desk.window.get());
        page->resize(width, 600);
        page->show();
        QCoreApplication::processEvents();
        QCOMPARE(page->sortButton()->text(), label);
        QCOMPARE(page->sortButton()->toolTip(), QString("Rendit sipas"));
        page->setSort("name");
        // A new sort order must not bring the text back on a narrow window.
        QCOMPARE(page->sortButton()->text(), label.isEmpty() ? QString() : QString("Emri (A–Z)"));
    }

    void detail_rows_figures_and_placement()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1280);
        // Three spellings of one name, with other capitals and with a space at the end, all fall
        // under the key "arta gashi".
        Rental a = rentalFor("Arta Gashi", "carA1", 1, 3);
        a.client->license = "LX 12";
        a.client->phone = "069 111";
        test::await(desk.store->saveRental(a, true));
        test::await(desk.store->saveRental(rentalFor("arta gashi", "carA2", 4, 6), true));
        test::await(desk.store->saveRental(rentalFor("Arta Gashi ", "carA2", 8, 9, "anuluar"), true));

        ClientDetailBody body(desk.store.get(), &PageServices::of(desk.window.get()), "arta gashi");
        body.resize(600, 800);
        body.show();
        QCoreApplication::processEvents();
        // The cancelled rental doesn't count in the figures: two rentals of two days each make 4.
        // It is still listed, so the section below says 3.
        QCOMPARE(kpiValue(&body, "Qira"), QString("2"));
        QCOMPARE(kpiValue(&body, "Ditë"), QString("4"));
        QCOMPARE(kpiValue(&body, "Klient që nga"), QString("01.03.2026"));
        QCOMPARE(body.findChild<DetailSection *>("clientRentals")->titleLine()->text(), QString("Qiratë (3)"));
        QCOMPARE(kvValue(&body, "ID"), QString("—"));
        // Licence and phone stand on the oldest rental only; later ones without them must not
        // blank the profile.
        QCOMPARE(kvValue(&body, "Patenta"), QString("LX 12"));
        QCOMPARE(kvValue(&body, "Tel."), QString("069 111"));
        // No birth date was given, so its row is left out, unlike the "ID" row, which stays with a
        // dash.
        QCOMPARE(kvValue(&body, "Lindja"), QString("?"));
        // Without files the data take the full width.
        QVERIFY(!body.findChild<QWidget *>("clientDocs"));
        QVERIFY(!body.isPaired());

        // Files beside the data from 560.
        Rental withFiles;
        // Picks the cancelled rental on purpose: what it says about the client still belongs to
        // the profile.
        for (const Rental &r : desk.store->rentalsSorted())
            if (r.status == "anuluar")
                withFiles = r;
        withFiles.client->setFiles("id", {QJsonObject{{"path", "x/id.pdf"}, {"type", "pdf"}}});
        withFiles.client->licenseExpiry = "2027-05-01";
        test::await(desk.store->saveRental(withFiles, false));
        // The open detail takes up the change from the store by itself; nothing here reloads it.
        QTRY_VERIFY(body.findChild<QWidget *>("clientDocs"));
        // The profile is pieced together: the licence number comes from the first rental and the
        // expiry date from the cancelled one.
        QCOMPARE(kvValue(&body, "Patenta"), QString("LX 12 · skadon 01.05.2027"));
        body.resize(560, 800);
        QCoreApplication::processEvents();
        QVERIFY(body.isPaired());
        body.resize(559, 800);
        QCoreApplication::processEvents();
        QVERIFY(!body.isPaired());

        for (const Rental &r : desk.store->rentalsSorted())
            if (r.client->name.trimmed().toLower() == "arta gashi")
                test::await(desk.store->deleteRental(r.id));
        // With the last rental gone the client no longer exists, and the open detail says so in
        // place of its content.
        QTRY_VERIFY(body.findChild<QLabel *>("clientGone"));
        QCOMPARE(body.findChild<QLabel *>("clientGone")->text(), QString("Klienti nuk ka më qira."));
    }

    void expiry_without_licence_and_unreadable_dates()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // Runs from the 1st to the 12th and so covers kNow, which the state pill at the end
        // depends on.
        Rental b = rentalFor("Besa Kola", "carA1", 1, 12, "aktiv");
        b.client->licenseExpiry = "2027-05-01";
        // Not a date. The row must still appear, with a dash, whereas a missing birth date leaves
        // it out.
        b.client->birth = "dje";
        b.client->idType = "Pasaportë";
        b.client->idNo = "P 1";
        test::await(desk.store->saveRental(b, true));
        ClientDetailBody body(desk.store.get(), &PageServices::of(desk.window.get()), "besa kola");
        body.resize(600, 800);
        body.show();
        QCoreApplication::processEvents();
        // The expiry is shown only behind a licence number, so by itself it yields just the dash.
        QCOMPARE(kvValue(&body, "Patenta"), QString("—"));
        QCOMPARE(kvValue(&body, "Lindja"), QString("—"));
        // The kind of document becomes the label of the row; without one it reads "ID".
        QCOMPARE(kvValue(&body, "Pasaportë"), QString("P 1"));
        QCOMPARE(kvValue(&body, "Adresa"), QString("?"));
        auto *pill = body.findChild<TonePill *>("clientState");
        QVERIFY(pill);
        QCOMPARE(pill->shownLabel(), QString("Me qira tani"));
    }

    void unknown_key_toasts_and_opens_nothing()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow);
        // Started and not awaited, so that the toast can be looked for while the event loop runs.
        test::start(showClientDetail(desk.window.get(), "askush"), desk.window.get());
        bool error = false;
        QTRY_COMPARE(desk.toast(&error), QString("Klienti nuk u gjet."));
        QVERIFY(error);
        QVERIFY(!desk.topDialog());
    }

    void new_rental_closes_the_detail_and_opens_the_form_with_the_profile()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1280);
        Rental a = rentalFor(" Arta Gashi ", "carA1", 1, 3);
        a.client->phone = "069 111";
        a.client->setFiles("id", {QJsonObject{{"path", "x/id.pdf"}, {"type", "pdf"}}});
        test::await(desk.store->saveRental(a, true));
        auto *page = new ClientsPage(desk.window.get());
        page->resize(1280, 700);
        page->show();
        QTRY_COMPARE(page->shownKeys(), QStringList{"arta gashi"});
        // The key can be listed before its row widget is built, and the click needs the widget.
        QTRY_VERIFY(page->rows()->builtRows().value("arta gashi"));
        QWidget *row = page->rows()->builtRows().value("arta gashi");
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QTRY_VERIFY(desk.topDialog() && desk.topDialog()->findChild<ClientDetailBody *>());
        HostedDialog *detail = desk.topDialog();
        auto *button = detail->findChild<QPushButton *>("newRentalButton");
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(desk.topDialog() && desk.topDialog()->findChild<RentalForm *>());
        // The detail must be closed, not merely covered by the form.
        QVERIFY(!desk.topDialog()->findChild<ClientDetailBody *>());
        RentalForm *form = desk.topDialog()->findChild<RentalForm *>();
        // The name was saved with spaces on both sides and arrives trimmed; the phone comes along.
        QCOMPARE(form->clientDraft().name, QString("Arta Gashi"));
        QCOMPARE(form->clientDraft().phone, QString("069 111"));
        // The stored identity file is not carried over to the new rental.
        QVERIFY(form->idDocs().isEmpty());

        // Its context went with the detail: no rental detail follows the save.
        QPointer<RentalForm> guard(form);
        form->saveButton()->click();
        // The client came from its own detail: nothing to ask about them; past a booking in the way.
        QTRY_VERIFY_WITH_TIMEOUT(!guard || form->saveButton()->text() == QString("Ruaj gjithsesi"), 15000);
        if (guard)
            form->saveButton()->click();
        // The guard turns null when the form is deleted, which here is the sign that the save went
        // through.
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 15000);
        QTRY_COMPARE(page->shownKeys(), QStringList{"arta gashi"});
        // One row from the start and one from the form. The pattern leaves room for the spaces
        // around the first name.
        QCOMPARE(world().backend.db().scalar("select count(*) from public.rentals where client->>'name' like '%Arta%'"),
                 QString("2"));
        // Gives a dialog that would open late the chance to appear before its absence is checked.
        QCoreApplication::processEvents();
        QVERIFY(!desk.topDialog());
    }

    void a_rental_line_opens_the_rentals_detail_over_the_client()
    {
        OfficeDesk desk(world(), test::kOwnerA, kNow, 1280);
        Rental a = rentalFor("Arta Gashi", "carA1", 1, 3);
        a.contractNo = "2026/777";
        test::await(desk.store->saveRental(a, true));
        test::await(desk.store->saveRental(rentalFor("Arta Gashi", "carA2", 5, 6), true));
        test::start(showClientDetail(desk.window.get(), "arta gashi"), desk.window.get());
        QTRY_VERIFY(desk.topDialog() && desk.topDialog()->findChild<ClientDetailBody *>());
        HostedDialog *clientDialog = desk.topDialog();
        QWidget *line = nullptr;
        // The client has two rental lines; the contract number at the start of the text singles
        // out the one to click.
        for (QWidget *w : clientDialog->findChildren<QWidget *>("rentalLine"))
            if (w->isVisible() && w->findChild<TextLine *>("lineDates")->text().startsWith("2026/777"))
                line = w;
        QVERIFY(line);
        QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
        // Waits for another dialog on top, as the client's own is there until the rental's detail
        // opens.
        QTRY_VERIFY(desk.topDialog() != clientDialog && desk.topDialog()->findChild<RentalDetail *>());
        // Collects every label first, so that a failure can print what the dialog did show.
        QStringList texts;
        for (const QLabel *l : desk.topDialog()->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY2(texts.contains("Kontrata 2026/777"), qPrintable(texts.join(" | ")));
        // The client detail stays open underneath.
        QVERIFY(clientDialog->findChild<ClientDetailBody *>());
    }
};

KAVLO_TEST(ClientsPageOnBackend)
#include "clients_page_test.moc"
