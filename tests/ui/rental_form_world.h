/*
 * Builds a live rental-form fixture and the helpers that drive it. Constructing FormWorld signs an
 * owner into a store, installs the fakes and shows a window. A test then usually seeds rows with
 * reset(), opens the form and works its fields, buttons and pickers through the free functions.
 * Results can be read back from the store with rentalOf(), or from the database with sql() and
 * rowOf(). The store and the database are separate views, so a change made straight through sql()
 * needs a store reload to show up there.
 */
#pragma once
// The rental form's test world: company A on a private backend with a store on a clock the
// test sets, a window with a page in the store's scope, fakes for every platform seam.

#include "support/await.h"
#include "support/company_world.h"
#include "support/fake_clock.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_preferences.h"
#include "support/fake_page_services.h"
#include "support/fake_seams.h"
#include "support/supa_world.h"
#include "support/fake_url_launcher.h"
#include "support/test_backend.h"

#include "core/app_config.h"
#include "core/format.h"
#include "core/kavlo_scope.h"
#include "core/photo_service.h"
#include "core/session.h"
#include "core/store.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_form_p.h"
#include "theme/kavlo_theme.h"
#include "widgets/date_picker.h"
#include "widgets/dialog_host.h"
#include "widgets/doc_files_field.h"
#include "widgets/dropdown_field.h"
#include "widgets/f_field.h"
#include "widgets/messenger.h"
#include "widgets/page_services.h"
#include "widgets/time_picker.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <QCoro/QCoroSignal>

#include <memory>

#include <signal.h>

namespace kavlo::test::rentalform {

using namespace kavlo;
using test::CompanyWorld;

// A column of the current data row, where QFETCH's declaration does not fit.
template<class T>
inline T fetch(const char *name)
{
    // The pointer is cast with no conversion, so T must be exactly the type the column was added
    // with.
    return *static_cast<T *>(QTest::qData(name, qMetaTypeId<T>()));
}
const int kWait = 20000;

inline QDateTime at(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Pictures the user "chooses" from disk.
class HeldPictures final : public PictureSource {
public:
    QStringList files;
    // Completes without suspending and hands back a copy of whatever the test last put in files.
    QCoro::Task<QStringList> choosePictures(QObject *) override { co_return files; }
};

// Company A of the company world on a private backend, its store on a clock the test sets,
// a window with a page in the store's scope, and fakes for every platform seam.
struct FormWorld {
    explicit FormWorld(QStringList backendArgs = {}, supa::ClientOptions options = {})
        : world(std::move(backendArgs)), clientOptions(std::move(options))
    {
        setUp();
    }
    // Members initialise in declaration order: backend, error and signedIn all read world, and
    // signedIn also needs clock and clientOptions, so they must stay below those.
    test::SupaWorld world;
    supa::ClientOptions clientOptions;
    test::TestBackend &backend = world.backend;
    QString error = world.error;
    test::FakeClock clock{at(2025, 5, 10, 14, 35)};
    // Our own writes echo back; the tests reload when they mean to.
    test::SignedInStore signedIn =
        world.ok() ? world.signedInStore(test::kOwnerA, true, std::chrono::minutes(10), clock, clientOptions)
                   : test::SignedInStore{};
    // Borrowed: signedIn keeps ownership.
    KavloStore *store = signedIn.store.get();
    test::ScopedFakePageServices fakes;
    HeldPictures *pictures = nullptr;
    std::unique_ptr<test::StoreWindow> window;
    QWidget *page = nullptr;
    QTemporaryDir dir;

    void setUp()
    {
        // With a failed world there is no store to show, so window, page and pictures stay null.
        // Check ok() before touching them.
        if (!world.ok())
            return;
        // The raw pointer is taken before the move, because owned is empty afterwards and the
        // fakes hold the object from then on.
        auto owned = std::make_unique<HeldPictures>();
        pictures = owned.get();
        fakes.setPictureSource(std::move(owned));
        window = std::make_unique<test::StoreWindow>(store, QSize(1280, 900));
        page = window->add(new QWidget);
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
    }
    // The destructor body runs before any member is destroyed, so the widgets go while dir, the
    // fakes and the store still exist. Left to member order, dir would go before the window.
    ~FormWorld() { window.reset(); }
    bool ok() const { return error.isEmpty(); }

    QString sql(const QString &text, const QStringList &params = {})
    {
        // Placeholders such as {companyA} are expanded in the text only; params are passed on as
        // given.
        return backend.db().scalar(CompanyWorld::expand(text), params);
    }

    // The company's fleet and bookings are exactly these.
    void reset(const QList<Car> &cars, const QList<Rental> &rentals = {})
    {
        sql("delete from public.expenses where company_id = '{companyA}'");
        sql("delete from public.rentals where company_id = '{companyA}'");
        sql("delete from public.cars where company_id = '{companyA}'");
        // The deletes bypass the store, so it has to reload before new rows are saved and looked
        // up by index.
        test::await(store->reload());
        for (Car c : cars) {
            c.companyId = store->companyId();
            test::await(store->saveCar(c, true));
        }
        // An empty carId means the first car, "#2" the third, and anything else is taken as a real
        // id. The index follows the store's sorted order, not the order of the cars argument.
        for (Rental r : rentals) {
            r.companyId = store->companyId();
            if (r.carId.isEmpty())
                r.carId = carId(0);
            else if (r.carId.startsWith(QLatin1Char('#')))
                r.carId = carId(r.carId.mid(1).toInt());
            if (r.contractNo.isEmpty())
                r.contractNo = store->nextContractNo();
            test::await(store->saveRental(r, true));
        }
    }
    // An index past the end gives an empty id.
    QString carId(int index) const { const QList<Shared<Car>> cars = store->carsSorted();
        return index < cars.size() ? cars[index]->id : QString(); }
    Rental rentalOf(const QString &clientName) const
    {
        // The first match wins when clients share a name; no match gives a default Rental.
        for (const Rental &r : store->rentals())
            if (r.client->name == clientName)
                return r;
        return {};
    }

    RentalForm *open(RentalFormArgs args = {})
    {
        // The task runs as far as its first suspension and the empty callback lets it finish
        // later, so open() returns while the form is still up. The result is null if the top
        // dialog holds no RentalForm.
        QCoro::connect(showRentalForm(page, std::move(args)), page, [] {});
        HostedDialog *top = DialogHost::of(page)->topDialog();
        return top ? top->findChild<RentalForm *>() : nullptr;
    }
    HostedDialog *top() const { return DialogHost::of(page)->topDialog(); }
    QString toast() const
    {
        Toast *t = Messenger::of(window.get())->currentToast();
        return t ? t->message() : QString();
    }
    QString objects(const QString &like)
    {
        // The caller supplies the wildcards, and the count comes back as text, such as "2".
        return sql(QStringLiteral("select count(*) from storage.objects where name like '%1'").arg(like));
    }
    // Two small pictures on disk for the gallery.
    QStringList twoPictures()
    {
        QStringList out;
        for (int i = 0; i < 2; ++i) {
            QImage img(60, 40, QImage::Format_RGB32);
            img.fill(i ? Qt::darkRed : Qt::darkGreen);
            const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
            img.save(path);
            out << path;
        }
        return out;
    }
};

// QVERIFY2 returns from the enclosing function, so this belongs directly in a test body; unbraced,
// it leaves the variable in scope.
#define FORM_WORLD(name)                                                                                   \
    FormWorld name;                                                                                        \
    QVERIFY2(name.ok(), qPrintable(name.error))

inline Car car(const QString &plate, double rate = 35, const QString &status = QStringLiteral("aktiv"))
{
    return Car{.plate = plate, .make = QStringLiteral("Toyota"), .model = QStringLiteral("Yaris"), .status = status,
               .rate = rate};
}

// Company and contract number are left for reset() to fill in, and carRef takes the forms reset()
// understands.
inline Rental booking(const QString &clientName, QDateTime start, QDateTime end, const QString &status = "rezervuar",
               const QString &carRef = QString())
{
    Rental r{.carId = carRef, .status = status, .start = start, .end = end};
    r.client->name = clientName;
    return r;
}

// Typed into the focused field (ASCII only: QTest::keyClicks).
inline void type(FField *f, const QString &text)
{
    f->lineEdit()->setFocus();
    // Selecting everything makes the keystrokes replace the old text instead of adding to it.
    f->lineEdit()->selectAll();
    QTest::keyClicks(f->lineEdit(), text);
}

inline bool hasLabel(const QWidget *in, const QString &text)
{
    // Needs the whole text to match, and counts hidden labels too.
    for (const QLabel *l : in->findChildren<QLabel *>())
        if (l->text() == text)
            return true;
    return false;
}

// Sets the text as an edit of the user would, accents and all.
inline void edit(FField *f, const QString &text)
{
    f->lineEdit()->setFocus();
    f->lineEdit()->setText(text);
    // setText() emits only textChanged, so the signal that marks a user's edit is sent by hand.
    emit f->lineEdit()->textEdited(text);
}

inline void click(QAbstractButton *b)
{
    // Clicking a disabled button does nothing, so that is made a failure here. It returns from
    // this helper only; the caller carries on.
    QVERIFY(b->isEnabled());
    b->click();
}

// Confirms the open date picker on `day`, then the time picker on `time`.
inline void pickDateTimeIn(FormWorld &w, QDate day, QTime time)
{
    QTRY_VERIFY(w.top() && w.top()->findChild<DatePicker *>());
    auto *dp = w.top()->findChild<DatePicker *>();
    dp->setSelectedDate(day);
    dp->okButton()->click();
    // The time picker replaces the date picker as top dialog only after the date is confirmed,
    // hence a second wait.
    QTRY_VERIFY(w.top() && w.top()->findChild<TimePicker *>());
    auto *tp = w.top()->findChild<TimePicker *>();
    tp->setSelectedTime(time);
    tp->okButton()->click();
}

inline QJsonObject rowOf(FormWorld &w, const QString &contractNo)
{
    // Keys are the column names. If no row matches, the text does not parse and the object is
    // empty.
    const QString text = w.sql("select row_to_json(r)::text from public.rentals r where contract_no = $1 and "
                               "company_id = '{companyA}'",
                               {contractNo});
    return QJsonDocument::fromJson(text.toUtf8()).object();
}


} // namespace kavlo::test::rentalform
