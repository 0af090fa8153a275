/*
 * Checks form layout, status displays and field widgets by their public results: geometry, shown
 * text, tone, focus and painted pixels. A slot named like a test plus _data fills the table that
 * Qt Test feeds to that test, one run for each row. The current time comes in as a fixed value or
 * through a fake clock, so day counts do not depend on the day of the run. The text scale is
 * shared by the whole process: a test that changes it saves the old value and puts it back before
 * its first check, because a failing check leaves the slot at once.
 */
#include "support/fake_clock.h"
#include "support/kavlo_test.h"

#include "models/doc_type.h"
#include "widgets/common.h"
#include "widgets/floating_label.h"
#include "widgets/form_checks.h"
#include "widgets/state_tile.h"
#include "widgets/text_line.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace kavlo;

// Lets a tone travel through QVariant, which the columns of a test table are made of. The macro
// specialises a Qt template, so it has to stand outside any namespace and ahead of the tables that
// use the type.
Q_DECLARE_METATYPE(kavlo::KavloTone)

namespace {
// Fixes the height and leaves the width open, so a cell's final width is the grid's own choice.
// The widget is returned without a parent.
QWidget *cell(int height = 40)
{
    auto *w = new QWidget;
    w->setFixedHeight(height);
    return w;
}
} // namespace

// The form grid's columns, cell widths and whole-row children.
class FormGridLayout : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on both sides of each step: 479 gives one column and 480 two, 719 still two and
    // 720 three. The number of columns asked for is an upper limit, so a width of 600, enough for
    // two, stays at one when one is asked.
    void columns_followWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("expected");
        QTest::newRow("479: one") << 479 << 3 << 1;
        QTest::newRow("480: two") << 480 << 3 << 2;
        QTest::newRow("719: still two") << 719 << 3 << 2;
        QTest::newRow("720: three") << 720 << 3 << 3;
        QTest::newRow("600 with one column asked") << 600 << 1 << 1;
        QTest::newRow("1200 with four") << 1200 << 4 << 4;
    }
    void columns_followWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, expected);
        QCOMPARE(FormGrid::columnsFor(width, columns), expected);
        // The placed cells agree: the first row holds `expected` cells.
        QList<QWidget *> cells;
        // Six cells are more than the widest row in the table holds, which is four, so the first
        // row is full and its length shows the column count. With fewer cells a short row could
        // hide a wrong count.
        for (int i = 0; i < 6; ++i)
            cells.append(cell());
        FormGrid grid(cells, columns);
        // The height follows from the width, since fewer columns mean more rows, so it is asked
        // for the same width the grid is then given.
        grid.resize(width, grid.heightForWidth(width));
        // A hidden widget receives its resize event when it is first shown, so positions are read
        // after this call.
        grid.show();
        int inFirstRow = 0;
        for (QWidget *c : cells)
            inFirstRow += c->y() == 0 ? 1 : 0;
        QCOMPARE(inFirstRow, qMin(expected, 6));
    }

    void cells_shareTheWidth()
    {
        // The third cell is taller than the others and falls alone into the second row, so the
        // expected height shows that a row is as high as its own content.
        QList<QWidget *> cells{cell(), cell(), cell(50)};
        FormGrid grid(cells, 2);
        grid.resize(500, grid.heightForWidth(500));
        grid.show();
        // Two columns share 500 less one gap of 12, which makes (500 - 12) / 2 = 244 each. The
        // second column then starts at 244 + 12 = 256.
        QCOMPARE(cells[0]->geometry(), QRect(0, 0, 244, 40));
        QCOMPARE(cells[1]->geometry(), QRect(256, 0, 244, 40));
        // The second row starts below the first row's 40 and a gap of 12, at 52. A cell alone in
        // its row keeps the column width of 244 and does not stretch.
        QCOMPARE(cells[2]->geometry(), QRect(0, 52, 244, 50));
        // 40 for the first row, 12 for the gap and 50 for the second give 102; no gap is added
        // after the last row.
        QCOMPARE(grid.heightForWidth(500), 102);
    }

    void fullWidth_takesAWholeRow()
    {
        auto *a = cell();
        auto *wide = new FullWidth(cell(30));
        auto *b = cell();
        auto *c = cell();
        // The wide child comes second, while two places of the first row are still free. It starts
        // a new row all the same, and those two places stay empty.
        FormGrid grid({a, wide, b, c}, 3);
        grid.resize(900, grid.heightForWidth(900));
        grid.show();
        // Three columns share 900 less two gaps of 12: 876 / 3 = 292. The first cell keeps that
        // width although nothing stands beside it.
        QCOMPARE(a->geometry(), QRect(0, 0, 292, 40));
        // The wide child has all 900 for itself but keeps its own height of 30, so the next row
        // begins at 52 + 30 + 12 = 94.
        QCOMPARE(wide->geometry(), QRect(0, 52, 900, 30));
        // After the wide child the cells start again in the first column and do not go on from the
        // column where the first row broke off: b is at 0 and c at 292 + 12 = 304.
        QCOMPARE(b->geometry().topLeft(), QPoint(0, 94));
        QCOMPARE(c->geometry().topLeft(), QPoint(304, 94));
    }
};
KAVLO_TEST(FormGridLayout)

// Status words, document tiles and availability, each as its label and tone.
class StatusDisplays : public QObject {
    Q_OBJECT
private slots:
    // The first five rows are words the table knows. The last two are not in it: such a word
    // becomes its own label in grey, so a status added on the server still shows as text, and an
    // empty word gives an empty label.
    void statusPill_readsTheTable_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("label");
        QTest::addColumn<KavloTone>("tone");
        QTest::newRow("rezervuar") << "rezervuar"
                                   << "Rezervuar" << KavloTone::ring;
        QTest::newRow("aktiv") << "aktiv"
                               << "Me qira" << KavloTone::blue;
        QTest::newRow("vonese") << "vonese"
                                << "Në vonesë" << KavloTone::red;
        QTest::newRow("perfunduar") << "perfunduar"
                                    << "Përfunduar" << KavloTone::grey;
        QTest::newRow("anuluar") << "anuluar"
                                 << "Anuluar" << KavloTone::grey;
        QTest::newRow("unknown word shown as it is") << "pezulluar"
                                                     << "pezulluar" << KavloTone::grey;
        QTest::newRow("empty word") << ""
                                    << "" << KavloTone::grey;
    }
    void statusPill_readsTheTable()
    {
        QFETCH(QString, word);
        QFETCH(QString, label);
        QFETCH(KavloTone, tone);
        StatusPill pill(word);
        QCOMPARE(pill.label(), label);
        QCOMPARE(pill.tone(), tone);
    }

    // The order is part of what callers get, so the words are compared as a list and not as a set.
    // A new status or a changed order has to be entered here too.
    void statusLabels_keepTheirOrder()
    {
        QStringList words;
        for (const StatusLabel &s : statusLabels())
            words.append(s.word);
        QCOMPARE(words, (QStringList{"rezervuar", "aktiv", "vonese", "perfunduar", "anuluar"}));
    }

    void docTile_stateAndTexts_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("date"); // "-" : no date for the kind
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tooltip");
        // Late in the evening on purpose. From 22:30 on 15 June to the start of 15 July fewer than
        // 30 full days pass, yet the tile has to say 30, because it counts dates and not hours.
        const QDateTime now(QDate(2024, 6, 15), QTime(22, 30));
        // 15 days remain in June and 15 follow in July, which makes 30, the limit the test passes
        // to the tile. The limit itself still counts as soon; one day more shows the plain date.
        QTest::newRow("30 days ahead: soon") << now << "2024-07-15"
                                             << "soon"
                                             << "edhe 30 d."
                                             << "Siguracioni: 15.07.2024";
        QTest::newRow("31 days ahead: ok") << now << "2024-07-16"
                                           << "ok"
                                           << "16.07.2024"
                                           << "Siguracioni: 16.07.2024";
        // A document is good through its last day: with 0 days left it is soon, and the count of
        // expired days begins with 1 on the day after.
        QTest::newRow("today: soon, 0 days") << now << "2024-06-15"
                                             << "soon"
                                             << "edhe 0 d."
                                             << "Siguracioni: 15.06.2024";
        QTest::newRow("yesterday: expired 1 day") << now << "2024-06-14"
                                                  << "expired"
                                                  << "skaduar 1 d."
                                                  << "Siguracioni: 14.06.2024";
        // A missing date and an unreadable one share the state and the value line. Their tooltips
        // differ: a missing date is named as such, an unreadable one becomes a dash.
        QTest::newRow("missing") << now << "-"
                                 << "none"
                                 << "pa datë"
                                 << "Siguracioni: pa datë";
        QTest::newRow("unreadable") << now << "së shpejti"
                                    << "none"
                                    << "pa datë"
                                    << "Siguracioni: —";
        // Whole calendar days across the spring change of the clocks.
        QTest::newRow("across daylight saving")
            << QDateTime(QDate(2024, 3, 30), QTime(23, 50)) << "2024-04-29"
            << "soon"
            << "edhe 30 d."
            << "Siguracioni: 29.04.2024";
    }
    void docTile_stateAndTexts()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, date);
        QFETCH(QString, state);
        QFETCH(QString, value);
        QFETCH(QString, tooltip);
        const DocType type{QStringLiteral("insurance"), QStringLiteral("Siguracioni"),
                           QStringLiteral("Sig.")};
        Car car;
        car.id = QStringLiteral("c1");
        // The key is left out altogether for "-", so the missing case differs from a stored text
        // that cannot be read as a date.
        if (date != "-")
            car.docs.insert(type.key, date);
        const test::FakeClock clock(now);
        DocTile tile(car, type, 30, clock);
        QCOMPARE(tile.view().state, state);
        QCOMPARE(tile.view().value, value);
        QCOMPARE(tile.toolTip(), tooltip);
        QCOMPARE(tile.valueLine()->text(), value);
        // The tile's box colour must be the one that the shared function gives for the expected
        // state, so state and colour cannot drift apart.
        QCOMPARE(tile.colors().box, stateTileColors(state).box);
    }

    void availability_byRentals_data()
    {
        QTest::addColumn<QString>("carStatus");
        QTest::addColumn<QString>("rentalStatus"); // "" : no rental
        QTest::addColumn<int>("startHours");       // relative to now
        QTest::addColumn<int>("endHours");
        QTest::addColumn<QString>("label");
        QTest::addColumn<KavloTone>("tone");
        // With no rental the hours are not used; the two zeros just fill their columns.
        QTest::newRow("free") << "aktiv"
                              << "" << 0 << 0 << "E lirë" << KavloTone::green;
        // A booking that starts in 48 hours leaves the car free until its start, 17.06.2024. The
        // label is made from the start of that rental, while the rented and booked rows below take
        // their time from its end.
        QTest::newRow("free until the next booking")
            << "aktiv"
            << "rezervuar" << 48 << 96 << "E lirë deri 17.06.2024" << KavloTone::green;
        QTest::newRow("rented") << "aktiv"
                                << "aktiv" << -24 << 30 << "Me qira deri 16.06.2024 16:00" << KavloTone::blue;
        // The stored status is still "aktiv" here. The rental counts as late because its end, two
        // hours before 10:00, has passed, so lateness is worked out from the time given.
        QTest::newRow("late") << "aktiv"
                              << "aktiv" << -72 << -2 << "Në vonesë që nga 15.06.2024 08:00"
                              << KavloTone::red;
        QTest::newRow("booked now") << "aktiv"
                                    << "rezervuar" << -1 << 5 << "Rezervuar deri 15.06.2024 15:00"
                                    << KavloTone::ring;
        QTest::newRow("maintenance wins over a rental")
            << "mirembajtje"
            << "aktiv" << -24 << 30 << "Në mirëmbajtje" << KavloTone::amber;
    }
    void availability_byRentals()
    {
        QFETCH(QString, carStatus);
        QFETCH(QString, rentalStatus);
        QFETCH(int, startHours);
        QFETCH(int, endHours);
        QFETCH(QString, label);
        QFETCH(KavloTone, tone);
        // The hours in the table count from this moment: an end at +30 is 16:00 on the next day,
        // and one at -2 is 08:00 on the same day.
        const QDateTime now(QDate(2024, 6, 15), QTime(10, 0));
        StoreData data;
        Car car;
        car.id = QStringLiteral("car-1");
        car.status = carStatus;
        data.cars.put(car);
        // An empty status means that no rental is put into the data at all, which is not the same
        // as a rental with an empty status.
        if (!rentalStatus.isEmpty()) {
            Rental r;
            r.id = QStringLiteral("r1");
            r.carId = car.id;
            r.status = rentalStatus;
            r.start = now.addSecs(startHours * 3600);
            r.end = now.addSecs(endHours * 3600);
            data.rentals.put(r);
        }
        AvailabilityPill pill(data, car, now);
        QCOMPARE(pill.label(), label);
        QCOMPARE(pill.tone(), tone);
    }
};
KAVLO_TEST(StatusDisplays)

// The small form pieces where a slip would show: the plate's dash, the field's error and tap.
class FormPieces : public QObject {
    Q_OBJECT
private slots:
    void plateChip_showsDashWithoutPlate_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plate") << "AA 123 BB"
                               << "AA 123 BB";
        QTest::newRow("empty") << ""
                               << "—";
    }
    void plateChip_showsDashWithoutPlate()
    {
        QFETCH(QString, plate);
        QFETCH(QString, shown);
        PlateChip small(plate);
        PlateChip large(plate, true);
        QCOMPARE(small.shownText(), shown);
        // The large form is compared with the small one for both rows, so it must be bigger even
        // when all it shows is the dash.
        QVERIFY(large.sizeHint().width() > small.sizeHint().width());
        QVERIFY(large.sizeHint().height() > small.sizeHint().height());
    }

    // A save refused by the form's own checks brings the first field in error into view and
    // gives it the focus, even when the form is scrolled far from it.
    void validateFields_revealsTheFirstFieldInError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("revealed"); // empty: the form passes
        QTest::newRow("name missing, far above") << ""
                                                 << "Yaris"
                                                 << "name";
        QTest::newRow("both missing: the first") << ""
                                                 << ""
                                                 << "name";
        QTest::newRow("model missing, far below") << "Arben"
                                                  << ""
                                                  << "model";
        QTest::newRow("all given") << "Arben"
                                   << "Yaris"
                                   << "";
    }
    void validateFields_revealsTheFirstFieldInError()
    {
        QFETCH(QString, name);
        QFETCH(QString, model);
        QFETCH(QString, revealed);
        // Blanks count as missing because the text is trimmed first. An empty result means that
        // the field passes; any other text is the error to show.
        const auto required = [](const QString &t) {
            return t.trimmed().isEmpty() ? QString("E detyrueshme") : QString();
        };
        QScrollArea window;
        window.setWidgetResizable(true);
        window.resize(400, 300);
        auto *form = new QWidget;
        auto *v = new QVBoxLayout(form);
        // Both fields use the same check, so the error text cannot tell them apart; focus and
        // position do that further down.
        auto *nameField = new FField("Emri i klientit", {.initialValue = name, .validator = required});
        auto *spacer = new QWidget;
        spacer->setFixedHeight(1200);
        auto *modelField = new FField("Modeli", {.initialValue = model, .validator = required});
        v->addWidget(nameField);
        v->addWidget(spacer);
        v->addWidget(modelField);
        auto *tail = new QWidget;
        tail->setFixedHeight(1200);
        v->addWidget(tail);
        window.setWidget(form);
        window.show();
        QApplication::setActiveWindow(&window);
        // The application has a focus widget only while one of its windows is active, so the focus
        // check below would be meaningless before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Scrolled to the middle: neither field shows.
        window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum() / 2 + 200);

        // The order of the list decides which field counts as first. When both are empty, the name
        // field is the one revealed.
        const bool passed = validateFields({nameField, modelField});
        QCOMPARE(passed, revealed.isEmpty());
        if (passed)
            return;
        FField *field = revealed == "name" ? nameField : modelField;
        // Polled, as the focus may arrive through the event loop after validateFields has
        // returned.
        QTRY_COMPARE(QApplication::focusWidget(), field->editor());
        // The field's rectangle is moved into the viewport's coordinates, where the visible part
        // starts at 0, 0. Asking for all of it inside means that a field cut off at an edge fails.
        const QRect inView(field->mapTo(window.viewport(), QPoint(0, 0)), field->size());
        QVERIFY(window.viewport()->rect().contains(inView));
        QCOMPARE(field->errorText(), QString("E detyrueshme"));
    }

    void fField_validatorShowsError()
    {
        FFieldOptions o;
        o.validator = [](const QString &t) {
            return t.trimmed().isEmpty() ? QStringLiteral("Shkruaj emrin") : QString();
        };
        FField f(QStringLiteral("Emri"), o);
        f.show();
        QVERIFY(!f.validate());
        QCOMPARE(f.errorText(), QStringLiteral("Shkruaj emrin"));
        // The error is also set as a property on the editor, apart from the text. The second half
        // of the test needs it to go back to false, or the field would keep its error state after
        // a good check.
        QVERIFY(f.editor()->property("kavloError").toBool());
        f.setText(QStringLiteral("Arben"));
        QVERIFY(f.validate());
        QVERIFY(!f.editor()->property("kavloError").toBool());
    }

    // The label rests inside an empty field and rises onto its top border once the field
    // is focused or filled, in the primary colour, or the error colour after a failed check.
    void fField_labelFloats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("hint");
        // Floating depends on focus or text and not on the error: an empty field that failed its
        // check keeps the resting label and its ordinary role. The hint appears just with a raised
        // label, since a resting one takes up the same place.
        QTest::newRow("empty") << "" << false << false << false << "fieldLabel" << "";
        QTest::newRow("focused") << "" << true << false << true << "raisedLabel" << "p.sh. Arben";
        QTest::newRow("filled") << "Arben" << false << false << true << "raisedLabel" << "p.sh. Arben";
        QTest::newRow("filled, error") << "x" << false << true << true << "raisedLabelError" << "p.sh. Arben";
        QTest::newRow("empty, error") << "" << false << true << false << "fieldLabel" << "";
    }
    void fField_labelFloats()
    {
        QFETCH(QString, text);
        QFETCH(bool, focused);
        QFETCH(bool, error);
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        FFieldOptions o;
        o.hint = QStringLiteral("p.sh. Arben");
        // The outcome is fixed by the row and the text is ignored, so a filled field can be in
        // error and an empty one can pass.
        o.validator = [error](const QString &) { return error ? QStringLiteral("Gabim") : QString(); };
        auto *f = new FField(QStringLiteral("Emri"), o);
        auto *other = new QLineEdit;
        v->addWidget(f);
        v->addWidget(other);
        window.resize(320, 160);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // An active window may give its first field the focus by itself. Moving it to the other
        // editor makes the unfocused rows start from a known state.
        other->setFocus();
        f->setText(text);
        f->validate();
        if (focused)
            f->lineEdit()->setFocus();
        // Lets pending focus and layout events run before the label's state and place are read.
        QApplication::processEvents();
        FloatingLabel *label = f->floatingLabel();
        QTEST(label->isFloating(), "floating");
        QTEST(label->property("kavloRole").toString(), "role");
        QTEST(f->lineEdit()->placeholderText(), "hint");
        // Label and editor are both measured in the field's own coordinates, so their rectangles
        // can be compared directly.
        const QRect box = f->lineEdit()->geometry();
        const QRect at = label->geometry();
        if (label->isFloating()) {
            // On the border line, and smaller than the resting label.
            QVERIFY2(at.top() < box.top() && at.bottom() > box.top(), "the raised label is not on the border");
            QVERIFY(label->fontInfo().pixelSize() < 14);
        } else {
            QVERIFY2(box.contains(at), "the resting label is not inside the field");
        }
        // Moved by the field's position, the label is checked against the field's rectangle in the
        // window. A raised label that stuck out at the top would be cut off there.
        QVERIFY(f->geometry().contains(at.translated(f->pos())));
    }

    // A line painted once and then changed paints as a line made in its new state would: what
    // it laid out for the first paint is not reused for another text, style, overflow or width.
    void textLine_changedAfterPaint_paintsTheNewState_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *c : {"text", "style", "overflow", "width", "scale"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void textLine_changedAfterPaint_paintsTheNewState()
    {
        QFETCH(QString, change);
        // The scale is read in advance for all rows, although one of them changes it, so that one
        // restore near the end serves them all.
        const double before = textScale();
        const TextStyle first{family::text, 13, 600, 0, 1.3, Qt::black};
        TextStyle second = first;
        second.size = 16;
        const QString longText = QStringLiteral("Volkswagen Golf Variant 1.6 TDI");
        TextLine line(longText, first);
        // The grab that follows paints the line in its first state, which gives it the chance to
        // keep a layout. Without that paint, the later comparison could not show a stale one.
        line.resize(160, 24);
        (void)line.grab();

        // Receives the same change as the painted line but has never been painted, so it has no
        // earlier layout to reuse.
        TextLine fresh(longText, first);
        QSize size(160, 24);
        if (change == "text") {
            line.setText("Fiat Panda");
            fresh.setText("Fiat Panda");
        } else if (change == "style") {
            line.setStyle(second);
            fresh.setStyle(second);
        } else if (change == "overflow") {
            line.setOverflow(TextLine::Overflow::ScaleDown);
            fresh.setOverflow(TextLine::Overflow::ScaleDown);
        } else if (change == "width") {
            size = QSize(90, 24);
        } else {
            // Here no setter of the line is called; the change comes from outside through the
            // shared scale, and the painted line has to notice it at its next paint.
            setTextScale(1.3);
        }
        line.resize(size);
        fresh.resize(size);
        // Both grabs come before the scale is restored, because each must be painted with the
        // scale still changed.
        const QImage shown = line.grab().toImage();
        const QImage expected = fresh.grab().toImage();
        setTextScale(before);
        QVERIFY(shown == expected);
    }

    // A value scaled down to its tile must then fit: glyphs do not shrink in proportion.
    void textLine_scaledDownValueFits_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        // Two scales and five widths make ten rows. Several widths are needed because glyph widths
        // move in uneven steps as the font shrinks: a size found by simple proportion may fit one
        // width and overflow another.
        for (const double scale : {1.0, 1.3})
            for (const int width : {48, 61, 77, 90, 113})
                QTest::addRow("scale %.1f, %d wide", scale, width) << scale << width;
    }
    void textLine_scaledDownValueFits()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        const double before = textScale();
        setTextScale(scale);
        const QString value = QStringLiteral("12.06.2026 (pas 3 ditësh)");
        TextLine line(value, TextStyle{family::text, 12.5, 600, 0.2, 1.3, Qt::black});
        line.setOverflow(TextLine::Overflow::ScaleDown);
        const QFont f = line.fittedFont(width);
        // Read while the row's scale still holds, so the full size and the fitted size belong to
        // the same scale.
        const double full = line.style().font().pointSizeF();
        setTextScale(before);
        // The value is too long for even the widest row at its full size, so a font that has not
        // shrunk means that fitting did not take place.
        QVERIFY(f.pointSizeF() < full);
        QVERIFY2(QFontMetricsF(f).horizontalAdvance(value) <= width, "the scaled value still overflows");
    }

    void fField_readOnlyDateFieldRunsTap()
    {
        int taps = 0;
        FFieldOptions o;
        o.readOnly = true;
        o.initialValue = QStringLiteral("12.06.2024");
        o.onTap = [&taps] { ++taps; };
        o.suffix = new QLabel(QStringLiteral("📅"));
        FField f(QStringLiteral("Data e lindjes"), o);
        f.resize(300, 80);
        f.show();
        // The click goes to the inner editor and not to the field around it, as a user's would. It
        // has to reach onTap exactly once and leave the date as it was.
        QTest::mouseClick(f.lineEdit(), Qt::LeftButton);
        QCOMPARE(taps, 1);
        QCOMPARE(f.text(), QStringLiteral("12.06.2024"));
        QVERIFY(f.lineEdit()->isReadOnly());
    }
};
KAVLO_TEST(FormPieces)

#include "form_widgets_test.moc"
