/*
 * Covers four pieces the pages are built on, one test class each: finding a window's services, the
 * shell's choice of page for each view, the labelled drop-down and the text of an empty state.
 * Only the shell test needs a backend and a signed-in client; the others build their widgets
 * directly. Tests that depend on focus or on laid-out widths show a window first and wait for it.
 */
#include "support/fake_page_services.h"
#include "support/kavlo_test.h"
#include "support/supa_world.h"

#include "features/shell/app_shell.h"
#include "features/shell/view_pages.h"
#include "theme/kavlo_theme.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/page_services.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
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

        // Asked from the deepest widget first, so the services must be found or made for the
        // window and not for the nearest parent. The lookups that follow must return this same
        // object.
        PageServices &own = PageServices::of(deep);
        QCOMPARE(&PageServices::of(first.get()), &own);
        QCOMPARE(&PageServices::of(panel), &own);
        // As a child of the window, the services are deleted together with it.
        QCOMPARE(own.parent(), first.get());
        QVERIFY(&PageServices::of(second.get()) != &own);

        {
            // The block limits the life of the fakes: they replace the services of both windows at
            // once, and leaving the block must bring the real ones back.
            test::ScopedFakePageServices fakes;
            QCOMPARE(&PageServices::of(deep), static_cast<PageServices *>(&fakes));
            QCOMPARE(&PageServices::of(second.get()), static_cast<PageServices *>(&fakes));
            PageServices::of(deep).urlLauncher().open(QUrl(QStringLiteral("https://kavlo.example/")));
            // The fakes record what they are asked to do, which lets the test check the link and
            // the error text.
            QCOMPARE(fakes.urls->opened.size(), 1);
            PageServices::of(deep).feedback().errorToast(deep, QStringLiteral("Gabim"));
            QCOMPARE(fakes.feedback->errors, QStringList{QStringLiteral("Gabim")});
        }
        // The same object as before, so the window's own services were set aside and not rebuilt.
        QCOMPARE(&PageServices::of(deep), &own);
    }
};
KAVLO_TEST(PageServicesLookup)

// The signed-in shell takes each view's page from the factory, the titled page where none is built.
class ViewPageFactory : public QObject {
    Q_OBJECT
private slots:
    void shell_shows_built_pages_and_titled_pages_for_the_rest()
    {
        SUPA_WORLD(world);
        // Declared before the window, so the window and the shell inside it are destroyed while
        // the client they were given still exists.
        auto client = world.signedIn(test::kOwnerA);
        const AppSession session = test::await(loadSession(client.get()));
        QWidget window;
        window.resize(1280, 800);
        Messenger::install(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        AppShell *shell = AppShell::create(client.get(), session, world.config(), &window);
        layout->addWidget(shell);
        window.show();
        // Start-up is asynchronous, so the page checks wait until the shell has settled on its
        // wide mode.
        QTRY_COMPARE_WITH_TIMEOUT(shell->mode(), QStringLiteral("wide"), 30000);

        // One index serves the view list, the factory and the shell, so the three must keep the
        // same order.
        for (int i = 0; i < 8; ++i) { // an owner has no administration view
            const QString label = AppShell::views()[i].label;
            // A second copy of the page, made only to learn its class; null means that no page is
            // built for this view. The copy is deleted at the end of each pass, which also takes
            // it off the shell.
            std::unique_ptr<QWidget> built(makeViewPage(i, shell));
            QWidget *shown = shell->viewPage(i);
            QVERIFY(shown);
            if (built) {
                // QCOMPARE compares C strings by their text, not by address.
                QCOMPARE(shown->metaObject()->className(), built->metaObject()->className());
                // A built page stands under the shell's scope: it reaches the company's store.
                QCOMPARE(KavloStore::of(shown)->companyId(), test::SupaWorld::id("companyA"));
            } else {
                // Where the factory returns null, the shell must show the placeholder titled with
                // the label of that view.
                QCOMPARE(shown->objectName(), QStringLiteral("placeholder"));
                auto *title = shown->findChild<QLabel *>(QStringLiteral("emptyStateTitle"));
                QVERIFY(title);
                QCOMPARE(title->text(), label);
            }
        }
    }
};
KAVLO_TEST(ViewPageFactory)

namespace {
// The keyboard test depends on this order: Down goes from the first to the second, End to the
// third and Up back to the second.
const QList<DropdownItem> kFuels{{"benzine", "Benzinë"}, {"nafte", "Naftë"}, {"hibrid", "Hibrid"}};
} // namespace

// The labelled drop-down: value from code, choice by keyboard, long entries cut.
class DropdownFieldBehaviour : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test of the class, so every field here is built
    // under the theme.
    void initTestCase() { applyKavloTheme(*qApp); }

    void value_follows_code_and_unlisted_value_shows_empty()
    {
        DropdownField field(QStringLiteral("Karburanti"), kFuels);
        QSignalSpy changed(&field, &DropdownField::valueChanged);
        field.setValue(QStringLiteral("nafte"));
        QCOMPARE(field.value(), QStringLiteral("nafte"));
        QCOMPARE(field.comboBox()->currentText(), QStringLiteral("Naftë"));
        // Setting the value from code emits the signal too, once, with the key and not the visible
        // text.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().first().toString(), QStringLiteral("nafte"));

        // Not among the entries, so the selection is cleared: the old value must not linger behind
        // an empty field.
        field.setValue(QStringLiteral("Gaz"));
        QCOMPARE(field.value(), QString());
        QCOMPARE(field.currentIndex(), -1);
        QCOMPARE(field.shownText(), QString());

        // New entries keep the value while it is still listed, and drop it when it is not.
        field.setValue(QStringLiteral("hibrid"));
        // The entry moves from index 2 to index 1, so the field has to keep its selection by key
        // and not by position.
        field.setItems({{"elektrik", "Elektrik"}, {"hibrid", "Hibrid"}});
        QCOMPARE(field.value(), QStringLiteral("hibrid"));
        field.setItems({{"elektrik", "Elektrik"}});
        QCOMPARE(field.value(), QString());
    }

    void keyboard_moves_through_entries()
    {
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        auto *field = new DropdownField(QStringLiteral("Karburanti"), kFuels);
        l->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setValue(QStringLiteral("benzine"));
        field->comboBox()->setFocus();
        QTRY_VERIFY(field->comboBox()->hasFocus());
        // Created after setValue, so that it counts only the three key presses below.
        QSignalSpy changed(field, &DropdownField::valueChanged);
        QTest::keyClick(field->comboBox(), Qt::Key_Down);
        QCOMPARE(field->value(), QStringLiteral("nafte"));
        QTest::keyClick(field->comboBox(), Qt::Key_End);
        QCOMPARE(field->value(), QStringLiteral("hibrid"));
        QTest::keyClick(field->comboBox(), Qt::Key_Up);
        QCOMPARE(field->value(), QStringLiteral("nafte"));
        QCOMPARE(changed.size(), 3);
        // The label names the field for the keyboard and assistive technology.
        auto *label = field->findChild<QLabel *>();
        QCOMPARE(label->buddy(), field->comboBox());
    }

    void long_entry_is_cut_with_an_ellipsis()
    {
        const QString longText = QStringLiteral("AA 123 BB — Mercedes-Benz Sprinter 316 CDI Kombi me nëntë vende");
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        auto *field = new DropdownField(QStringLiteral("Makina"), {{"car1", longText}, {"car2", "AB 1"}});
        l->addWidget(field);
        // Narrow enough that the long entry cannot fit. The field must stay within this width
        // instead of letting its text widen the window's layout.
        window.resize(240, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setValue(QStringLiteral("car1"));
        QVERIFY(field->width() <= 240);
        const QString shown = field->shownText();
        // U+2026 is the single ellipsis character, which is why one character is chopped off
        // below. What remains must be the start of the full text, so the cut is at the end.
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(longText.startsWith(shown.chopped(1)));
        // Only the drawn text is shortened; the value remains the full key.
        QCOMPARE(field->value(), QStringLiteral("car1"));
        // A short entry is shown whole; a wide window shows the long one whole.
        field->setValue(QStringLiteral("car2"));
        QCOMPARE(field->shownText(), QStringLiteral("AB 1"));
        field->setValue(QStringLiteral("car1"));
        window.resize(1200, 120);
        // The new width reaches the field through the layout, so the text is polled until it is
        // whole again.
        QTRY_COMPARE(field->shownText(), longText);
    }
};
KAVLO_TEST(DropdownFieldBehaviour)

// Titles and messages may hold names users typed: they are shown as typed.
class EmptyStateText : public QObject {
    Q_OBJECT
private slots:
    void markup_is_shown_as_characters()
    {
        // Both strings hold tags, and the message an ampersand as well, so any reading as markup
        // would change what is shown.
        EmptyState state(QStringLiteral("<b>x</b>"), QStringLiteral("Klienti <i>Ana</i> & Co"));
        auto *title = state.findChild<QLabel *>(QStringLiteral("emptyStateTitle"));
        auto *message = state.findChild<QLabel *>(QStringLiteral("emptyStateMessage"));
        QVERIFY(title && message);
        // A QLabel left at its default format guesses whether text is rich, and tags like these
        // would be taken as markup.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // Drawn as plain text, the tags take room; read as markup, "x" alone would.
        QVERIFY(title->sizeHint().width() > title->fontMetrics().horizontalAdvance(QStringLiteral("x")) * 4);
    }
};
KAVLO_TEST(EmptyStateText)

#include "page_groundwork_test.moc"
