// Sheets of the dialogs, messages, form and status widgets and the file widgets.
#include "sheet.h"

#include "core/photo_storage.h"
#include "models/doc_type.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/common.h"
#include "widgets/date_picker.h"
#include "widgets/dialog_host.h"
#include "widgets/doc_files_field.h"
#include "widgets/host_window.h"
#include "widgets/lightbox.h"
#include "widgets/messenger.h"
#include "widgets/photo_thumb.h"
#include "widgets/snack_bar.h"
#include "widgets/time_picker.h"
#include "widgets/toast.h"
#include "widgets/upload_button.h"

#include <QBuffer>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

using namespace kavlo;

namespace gallery {

namespace {

// Pictures drawn on the spot; a path with "broken" has no link, one with "slow" never answers.
class SampleStorage final : public PhotoStorage {
public:
    // Stores nothing and only makes up a path: folder "cars" with extension "jpg" gives
    // "cars/new.jpg".
    QCoro::Task<QString> upload(QByteArray, QString folder, QString ext, QString) override
    {
        co_return folder + QStringLiteral("/new.") + ext;
    }
    // The path decides the outcome, so a sample chooses its state by the name it passes. The
    // parameter is taken by value, which keeps it alive in the coroutine frame across the
    // suspension.
    QCoro::Task<QUrl> signedUrl(QString path) override
    {
        // Thrown inside a coroutine, so the failure reaches the caller when it awaits the task,
        // not at the call.
        if (path.contains(QLatin1String("broken")))
            throw std::runtime_error("no link");
        if (path.contains(QLatin1String("slow"))) {
            // The coroutine stops here for good, and such a path does not get to the return below.
            co_await m_never;
        }
        // The address is only a label: download draws a picture for it and does not contact a
        // host.
        co_return QUrl(QStringLiteral("https://sample/") + path);
    }
    QCoro::Task<void> remove(QStringList) override { co_return; }
    QCoro::Task<QByteArray> download(QUrl url) override
    {
        QImage img(320, 220, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 320, 220);
        const bool alt = url.toString().contains(QLatin1String("b"));
        g.setColorAt(0, alt ? QColor(0xFF375DE1) : QColor(0xFF1F7236));
        g.setColorAt(1, alt ? QColor(0xFF0A1440) : QColor(0xFFDDF3E2));
        p.fillRect(img.rect(), g);
        p.setPen(QPen(Qt::white, 6));
        p.drawRoundedRect(QRect(40, 50, 240, 120), 14, 14);
        // Ends the painting before the image is encoded.
        p.end();
        QByteArray bytes;
        // The buffer writes straight into bytes, so the data is complete as soon as save returns.
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        co_return bytes;
    }

private:
    // Awaiting a task that never completes keeps the link pending for the picture.
    struct Never {
        // Returning false forces the suspension. await_suspend then drops the handle it is given,
        // so nothing is left that could resume the coroutine.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    } m_never;
};

// The widgets receive this object by reference or pointer. As a function static it is built on
// first use and lasts until the program ends, after the builder functions have long returned.
SampleStorage &storage()
{
    static SampleStorage s;
    return s;
}

// A frame that plays a window of its own for dialogs and messages.
QWidget *windowFrame(int w, int h)
{
    auto *f = new QWidget;
    // Marks the frame as a host, so overlays opened from it are placed inside it and not over the
    // whole gallery window.
    f->setProperty(hostWindowProperty, true);
    // The size is fixed because dialogs and toasts choose their form by the width of their window,
    // and each caption names the width it shows.
    f->setFixedSize(w, h);
    // A plain child widget does not paint its palette's background unless this is on.
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, QColor(KavloColors::page));
    f->setPalette(pal);
    auto *title = new QLabel(QStringLiteral("Faqja nën dialog"), f);
    title->setProperty("kavloRole", "subtitle");
    // The frame has no layout, so its children are placed by hand.
    title->move(16, 12);
    return f;
}

// Gives back the same widget, so the call can be nested inside another one.
QWidget *fixedWidth(QWidget *w, int width)
{
    w->setFixedWidth(width);
    return w;
}

// Builds new widgets on each call, as a widget can have only one parent and more than one dialog
// uses this content.
QWidget *formContent()
{
    FFieldOptions plate;
    plate.hint = QStringLiteral("AA 123 BB");
    return new FormGrid(
        {new FField(QStringLiteral("Emri"), {QStringLiteral("Arben")}),
         new FField(QStringLiteral("Mbiemri"), {QStringLiteral("Hoxha")}),
         new FullWidth(new FField(QStringLiteral("Targa"), plate)),
         new FullWidth(new WarnBox(QStringLiteral("Makina ka një qira tjetër në këtë periudhë.")))},
        2);
}

// The first three samples are bare message widgets, which show the look alone. The last two go
// through a Messenger on a frame, which shows placement and stacking.
void messages(Sheet &s)
{
    s.row();
    s.sample("toast, success", fixedWidth(new Toast(QStringLiteral("Qiraja u ruajt."), false), 480));
    s.row();
    s.sample("toast, error, wrapping",
             fixedWidth(
                 new Toast(QStringLiteral("Ruajtja dështoi: lidhja me serverin u ndërpre. Provoni përsëri."),
                           true),
                 480));
    s.row();
    s.sample("plain snack bar",
             fixedWidth(new SnackBar(QStringLiteral("Kontrollo email-in për lidhjen.")), 420));
    s.row();
    auto *win = windowFrame(860, 260);
    s.sample("in a window: banner slot, snack bar with a toast above it", win);
    // The frame pointer is captured by value, because the callback can run after this function has
    // returned and its locals are gone.
    s.afterShow([win] {
        Messenger *m = Messenger::install(win);
        auto *banner = new QLabel(
            QStringLiteral("  Doli Kavlo 1.4.0 — Shkarkoni instaluesin dhe hapeni; të dhënat mbeten."));
        banner->setStyleSheet(
            QStringLiteral("background: #DDE5FB; color: #1E3FA8; padding: 14px; font-weight: 600;"));
        // One message of each kind is open at the same time: the banner has its own slot, and the
        // toast comes last and sits above the snack bar.
        m->showBanner(banner);
        m->showSnackBar(QStringLiteral("Fjalëkalimi u ndryshua."));
        m->showToast(QStringLiteral("Shpenzimi u fshi."));
    });
    s.row();
    auto *narrow = windowFrame(600, 160);
    s.sample("window 600 wide: the toast takes the snack bar's width", narrow);
    // 600 is below the 700 from which a toast is 480 wide, so here it takes the snack bar's width.
    s.afterShow([narrow] {
        Messenger::install(narrow)->showToast(QStringLiteral("PDF-ja është shumë e madhe (max 15 MB)."),
                                              true);
    });
}

// Each dialog gets a frame of its own; in a shared one the overlays and their scrims would lie on
// top of each other.
void dialogs(Sheet &s)
{
    s.row();
    auto *confirm = windowFrame(460, 300);
    s.sample("confirmDialog, destructive", confirm);
    s.afterShow([confirm] {
        // The result is not used, since the picture only needs the dialog to be open.
        confirmDialog(confirm, QStringLiteral("Fshi qiranë?"),
                      QStringLiteral("Qiraja dhe kontrollet e saj fshihen përgjithmonë."), true,
                      QStringLiteral("Fshi"));
    });
    auto *plain = windowFrame(420, 300);
    s.sample("confirmDialog, plain", plain);
    s.afterShow([plain] {
        confirmDialog(plain, QStringLiteral("Përfundo qiranë?"), QStringLiteral("Makina kthehet në flotë."),
                      false, QStringLiteral("Përfundo"));
    });
    s.row();
    // 1000 lies above the limit of 700, so this dialog is centred; the frame of 560 further down
    // lies below it and gets the full-window form of the same content.
    auto *wide = windowFrame(1000, 560);
    s.sample("form dialog, window 1000 wide: centred, rounded close button", wide);
    s.afterShow([wide] { openFormDialog(wide, formContent(), QStringLiteral("Klient i ri"), 640); });
    s.row();
    auto *narrow = windowFrame(560, 640);
    s.sample("form dialog, window 560 wide: full window with app bar", narrow);
    s.afterShow([narrow] { openFormDialog(narrow, formContent(), QStringLiteral("Klient i ri")); });
    s.row();
    auto *tall = windowFrame(760, 640);
    s.sample("tall content: 92 % of the height, scrolling", tall);
    // Fourteen fields in a single column are meant to outgrow the dialog: 92 % of the frame's 640
    // is about 589, and the rest has to scroll.
    s.afterShow([tall] {
        QList<QWidget *> fields;
        for (int i = 1; i <= 14; ++i)
            fields.append(new FField(QStringLiteral("Fusha %1").arg(i)));
        openFormDialog(tall, new FormGrid(fields, 1), QStringLiteral("Shumë fusha"), 520);
    });
}

void pickers(Sheet &s)
{
    s.row();
    // These pickers stand on the sheet without a dialog around them, so the white surface behind
    // them is added here.
    auto card = [](QWidget *w) {
        w->setAutoFillBackground(true);
        w->setStyleSheet(QStringLiteral("background: white;"));
        return w;
    };
    // The two date pickers differ in the last argument, which chooses whether the days of the
    // month or the list of years comes first.
    s.sample("date picker, month's days",
             card(new DatePicker(QDate(2026, 12, 16), QDate(1900, 1, 1), QDate(2100, 1, 1), false)));
    s.sample("date picker, yearFirst",
             card(new DatePicker(QDate(1988, 4, 9), QDate(1900, 1, 1), QDate(2100, 1, 1), true)));
    s.row();
    s.sample("time picker", card(new TimePicker(QTime(9, 45))));
    s.row();
    auto *win = windowFrame(700, 520);
    s.sample("pickDate in a window", win);
    // The same kind of picker opened through pickDate, so this frame also shows the dialog around
    // it.
    s.afterShow([win] { pickDate(win, QDateTime(QDate(2026, 3, 29), QTime(0, 0))); });
}

void formWidgets(Sheet &s)
{
    s.section("FField, SectionTitle, FormGrid");
    s.row();
    FFieldOptions date;
    // Read-only with a tap handler is how a field works when its value comes from a picker. The
    // handler is empty, so a tap changes nothing on this sheet.
    date.readOnly = true;
    date.initialValue = QStringLiteral("16.12.2026");
    auto *cal = new QLabel;
    cal->setPixmap(
        kavloIcon(QStringLiteral("calendar_today"), QColor(KavloColors::muted), 18).pixmap(18, 18));
    // The options carry a pointer to this one label, so they can serve a single field; a second
    // field would need a label of its own.
    date.suffix = cal;
    date.onTap = [] {};
    FFieldOptions err;
    // Returns an error for whatever the text is, so the field cannot pass.
    err.validator = [](const QString &) { return QStringLiteral("Shkruaj një numër"); };
    auto *bad = new FField(QStringLiteral("Km"), err);
    // Run by hand, because nobody types or submits here and the error text would otherwise not
    // appear.
    bad->validate();
    FFieldOptions notes;
    notes.maxLines = 3;
    notes.hint = QStringLiteral("Shënime për qiranë");
    s.sample("plain", fixedWidth(new FField(QStringLiteral("Emri"), {QStringLiteral("Arben")}), 220));
    s.sample("read-only date field", fixedWidth(new FField(QStringLiteral("Data"), date), 220));
    s.sample("with error", fixedWidth(bad, 220));
    s.sample("three lines, hint", fixedWidth(new FField(QStringLiteral("Shënime"), notes), 240));
    s.row();
    // Asks for three columns every time and leaves it to the width to reduce them: 760 keeps
    // three, 560 gives two and 360 one. The cells are built inside, so each sample has its own
    // fields.
    auto grid = [](int w) {
        QList<QWidget *> cells;
        for (const char *l : {"Emri", "Mbiemri", "Telefoni"})
            cells.append(new FField(QString::fromUtf8(l)));
        cells.append(new FullWidth(new FField(QStringLiteral("Adresa (FullWidth)"))));
        // Comes after the full-width cell, which shows how the grid carries on with an ordinary
        // cell on the next row.
        cells.append(new FField(QStringLiteral("Qyteti")));
        auto *g = new FormGrid(cells, 3);
        // The height depends on how many columns fit, so it is asked for at exactly the width that
        // is then fixed.
        g->setFixedSize(w, g->heightForWidth(w));
        return g;
    };
    s.sample("FormGrid 3 columns at 760",
             column({new SectionTitle(QStringLiteral("Klienti")), grid(760)}, 0));
    s.row();
    s.sample("at 560: two", grid(560));
    s.sample("at 360: one", grid(360));

    s.section("WarnBox, InfoBox, EmptyState");
    s.row();
    s.sample("WarnBox",
             fixedWidth(new WarnBox(QStringLiteral("Makina ka një qira tjetër nga 12.12 deri 15.12.")), 420));
    auto *btn = new QPushButton(QStringLiteral("Lexo"));
    btn->setProperty("kavloRole", "text");
    s.sample("InfoBox with action",
             fixedWidth(new InfoBox(QStringLiteral("Mund ta lexoni dokumentin me AI."), btn), 420));
    s.row();
    auto *act = new QPushButton(QStringLiteral("Shto makinë"));
    s.sample("EmptyState, all parts",
             fixedWidth(new EmptyState(QStringLiteral("Asnjë makinë"),
                                       QStringLiteral("Shtoni makinën e parë të flotës."), act,
                                       QStringLiteral("directions_car")),
                        520));
    s.sample("title only", fixedWidth(new EmptyState(QStringLiteral("Asnjë rezultat")), 300));

    s.section("PlateChip, StatusPill, DocTile, AvailabilityPill");
    s.row();
    s.sample("plate", new PlateChip(QStringLiteral("AA 123 BB")));
    s.sample("large", new PlateChip(QStringLiteral("AB 987 CD"), true));
    s.sample("empty", new PlateChip({}));
    // 110 is too narrow for this text, which forces the plate to cut it.
    s.sample("cut", fixedWidth(new PlateChip(QStringLiteral("SHUMË E GJATË 12345")), 110));
    s.row();
    QList<QWidget *> pills;
    // Taken from the list itself, so a status added there turns up on the sheet without a change
    // here.
    for (const StatusLabel &l : statusLabels())
        pills.append(new StatusPill(l.word));
    // A word outside the list, which shows how the pill treats a status it does not know.
    pills.append(new StatusPill(QStringLiteral("pezulluar")));
    s.sample("every status word, and an unknown one", rowOf(pills));
    s.row();
    // A fixed moment, not the real time, so the tiles and pills come out the same on every run.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
    struct Fixed final : Clock {
        QDateTime at;
        QDateTime now() const override { return at; }
    };
    // Static, because the tiles are given the clock object and not a copied time, and they outlast
    // this function. It is built only once, so the time is assigned separately on each call.
    static Fixed clock;
    clock.at = now;
    const DocType type{QStringLiteral("insurance"), QStringLiteral("Siguracioni"),
                       QStringLiteral("Siguracioni")};
    QList<QWidget *> tiles;
    // Measured from 16 December 2026 with a warning span of 30 days: the first date is 75 days
    // ahead, the second 14 days ahead and inside the span, the third 6 days past. The order
    // matches the caption below.
    for (const char *d : {"2027-03-01", "2026-12-30", "2026-12-10", "", "xx"}) {
        Car car;
        // An empty text adds no entry at all, which is the "none" case. "xx" is stored and then
        // fails to read as a date.
        if (*d)
            car.docs.insert(type.key, QString::fromLatin1(d));
        tiles.append(fixedWidth(new DocTile(car, type, 30, clock), 130));
    }
    s.sample("DocTile: ok, soon, expired, none, unreadable", rowOf(tiles));
    s.row();
    StoreData data;
    Car free;
    free.id = QStringLiteral("a");
    Car next;
    next.id = QStringLiteral("b");
    Car rented;
    rented.id = QStringLiteral("c");
    Car late;
    late.id = QStringLiteral("d");
    Car repair;
    repair.id = QStringLiteral("e");
    repair.status = QStringLiteral("mirembajtje");
    // Rentals are linked to cars by carId, so the second argument has to match one of the ids
    // above. Each call uses a different rental id.
    auto rental = [&data](const QString &id, const QString &car, const QString &status, QDateTime a,
                          QDateTime b) {
        Rental r;
        r.id = id;
        r.carId = car;
        r.status = status;
        r.start = a;
        r.end = b;
        data.rentals.put(r);
    };
    // Car b is booked from 19 to 22 December, so it is free until then. Car c is out from 14 to 18
    // December. Car d is still active although its end, 7200 seconds back, was at 08:00. Cars a
    // and e have no rental, and e is told apart by its status.
    rental("1", "b", "rezervuar", now.addDays(3), now.addDays(6));
    rental("2", "c", "aktiv", now.addDays(-2), now.addDays(2));
    rental("3", "d", "aktiv", now.addDays(-5), now.addSecs(-7200));
    QList<QWidget *> av;
    // The order has to follow the words of the caption, which names the five states from left to
    // right.
    for (const Car &c : {free, next, rented, late, repair})
        av.append(new AvailabilityPill(data, c, now));
    s.sample("AvailabilityPill: free, free until, rented, late, maintenance", rowOf(av));
}

void files(Sheet &s)
{
    s.row();
    s.sample("UploadButton", new UploadButton([](UploadSource) {}, QStringLiteral("Ngarko foto ose PDF")));
    auto *menuHost = windowFrame(220, 150);
    auto *b = new UploadButton([](UploadSource) {}, QStringLiteral("Ngarko foto ose PDF"));
    // Given its parent before the frame appears, so the button becomes visible together with it.
    b->setParent(menuHost);
    b->move(16, 40);
    s.sample("its menu", menuHost);
    s.afterShow([b, menuHost] {
        // A pop-up is a window of its own: draw it into the frame for the sheet.
        QMenu *m = b->menu();
        // The menu has not been opened, so its style is applied and its size worked out by hand
        // before it is grabbed.
        m->ensurePolished();
        m->adjustSize();
        auto *shot = new QLabel(menuHost);
        shot->setPixmap(m->grab());
        // The same left edge as the button and 2 below its lower edge, where an opened menu would
        // hang.
        shot->move(16, 40 + b->sizeHint().height() + 2);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        shot->show();
    });
    s.row();
    // In this row the file name picks the state through SampleStorage: "slow" waits for its link
    // and "broken" fails to get one. The fourth argument, where given, brings the remove badge.
    s.sample("PhotoThumb 48, loaded", new PhotoThumb(storage(), QStringLiteral("a.jpg"), 48));
    s.sample("56 with remove badge", new PhotoThumb(storage(), QStringLiteral("b.jpg"), 56, [] {}));
    s.sample("72, link pending", new PhotoThumb(storage(), QStringLiteral("slow.jpg"), 72));
    s.sample("92, broken", new PhotoThumb(storage(), QStringLiteral("broken.jpg"), 92, [] {}));
    s.row();
    auto entry = [](const char *path, const char *type) {
        return QJsonObject{{QStringLiteral("path"), QString::fromLatin1(path)},
                           {QStringLiteral("type"), QString::fromLatin1(type)}};
    };
    DocFilesOptions ro;
    ro.readOnly = true;
    ro.thumbSize = 56;
    s.sample("DocFilesField read-only, empty", fixedWidth(new DocFilesField({&storage()}, ro), 300));
    // A copy, so the samples with and without entries share the read-only setting and the
    // thumbnail size of 56.
    DocFilesOptions ro2 = ro;
    ro2.files = {entry("a.jpg", "image"), entry("d.pdf", "pdf")};
    s.sample("read-only with entries", fixedWidth(new DocFilesField({&storage()}, ro2), 300));
    s.row();
    DocFilesOptions edit;
    // Mixes two pictures, a PDF and a picture whose link fails, so one field shows every kind of
    // entry side by side.
    edit.files = {entry("a.jpg", "image"), entry("b.jpg", "image"), entry("d.pdf", "pdf"),
                  entry("broken.jpg", "image")};
    s.sample("editable", fixedWidth(new DocFilesField({&storage()}, edit), 420));
    s.row();
    auto *win = windowFrame(640, 420);
    s.sample("showLightbox", win);
    // Takes a finished address, so signedUrl and its special names are skipped; the "b" in the
    // address gives the blue picture.
    s.afterShow([win] { openLightbox(win, storage(), QUrl(QStringLiteral("https://sample/b.jpg"))); });
}

} // namespace

// The builder functions are only stored here, not called, so listing the sheets creates no
// widgets.
QList<SheetDef> dialogSheets()
{
    return {
        {"dialogs-messages", messages, "Messages",
         "Toasts (a new one hides the one showing, 4 s, 480 wide from 700), plain snack bars that queue, the "
         "banner slot."},
        {"dialogs-dialogs", dialogs, "Dialogs",
         "confirmDialog and showFormDialog: overlays with a scrim; centred from 700 wide, full window below; "
         "at most 92 % high."},
        {"dialogs-pickers", pickers, "Pickers",
         "Date picker (days or years 1900–2099, Albanian names) and time picker.", 1200},
        {"dialogs-form-widgets", formWidgets, "Form and status widgets",
         "FField, FormGrid, SectionTitle, WarnBox, InfoBox, EmptyState, PlateChip, StatusPill, DocTile, "
         "AvailabilityPill.",
         1100},
        {"dialogs-files", files, "Photos and document files",
         "UploadButton and its menu, PhotoThumb states, DocFilesField, the lightbox."},
    };
}

} // namespace gallery
