// The console's companies tab: the cards, the company dialog, the delete and the staff dialog.
#include "features/admin/admin_page.h"

#include "core/admin_api.h"
#include "core/clock.h"
#include "features/admin/admin_widgets.h"
#include "features/admin/console_rows.h"
#include "features/settings/staff_manager.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialog_host.h"
#include "widgets/dialogs.h"
#include "widgets/empty_state.h"
#include "widgets/f_field.h"
#include "widgets/flow_layout.h"
#include "widgets/kavlo_switch.h"
#include "widgets/lazy_column.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"

#include <supa/client.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kavlo {

namespace {

constexpr QRgb kDanger = 0xFFB42323;

// A missing key, a null and a value that is not a string all come back as an empty string, which
// the cards take as no line to show.
QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

QCoro::Task<> removeCompany(supa::Client *client, QString companyId)
{
    // Gives the deletion the Task<> form that run() takes. A failure passes through unchanged, so
    // run() can still show an AdminApiException by its own message.
    auto deleting = AdminApi(client).deleteCompany(companyId);
    co_await std::move(deleting);
}

// Runs a prepared write; its rows are not needed.
QCoro::Task<> execute(supa::QueryBuilder write)
{
    // The builder is a parameter by value and so stays alive in this coroutine's frame until the
    // reply is in.
    auto sending = write.execute();
    co_await std::move(sending);
}

// Places the dialogs again whenever the watched content's layout changed.
class RefitDialogs : public QObject {
public:
    // Owned by the watched content and deleted with it, so openStaff() can create one without
    // keeping the pointer.
    RefitDialogs(QWidget *content, DialogHost *host) : QObject(content), m_host(host)
    {
        content->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest && m_host) {
            // After the layouts above the content have taken the change in.
            QPointer<DialogHost> host = m_host;
            // With this object as the context, a call still queued when the content is deleted is
            // dropped.
            QTimer::singleShot(0, this, [host] {
                if (host)
                    host->relayout();
            });
        }
        // The event is only observed; returning true would withhold the layout request from the
        // content itself.
        return false;
    }

private:
    QPointer<DialogHost> m_host;
};

} // namespace

QWidget *AdminPage::companiesPage()
{
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("adminCompanies"));
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *search = new SearchField(QStringLiteral("Kërko kompani ose kontakt"), {}, 100000);
    search->setObjectName(QStringLiteral("companySearch"));
    // Puts the search back after a rebuild. This comes before the connect, so that it does not run
    // setSearch() while the page is half built.
    search->setText(m_search);
    // The field passes itself along, so that setSearch() copies the text to the other tab's field
    // and leaves this one alone.
    connect(search, &QLineEdit::textChanged, this, [this, search](const QString &t) { setSearch(t, search); });
    m_companySearch = search;
    row->addWidget(search, 1);
    auto *add = new QPushButton(QStringLiteral("Kompani e re"));
    add->setObjectName(QStringLiteral("newCompany"));
    add->setIcon(kavloIcon(QStringLiteral("add_business"), Qt::white, 18));
    add->setIconSize(QSize(18, 18));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this,
            [this] { runAction(this, editCompany(QPointer<AdminPage>(this), std::nullopt)); });
    row->addWidget(add);
    v->addLayout(row);
    auto *list = new QVBoxLayout;
    list->setSpacing(0);
    m_companyList = list;
    v->addLayout(list);
    // The stretch takes the spare height, so a short list stays at the top.
    v->addStretch(1);
    QScrollArea *scroll = admin::scrolling(inner);
    m_companyScroll = scroll;
    // Needs the list layout and the scroll area set above: without the first it returns at once,
    // and the second is what the lazy column is given to work with.
    fillCompanies();
    return scroll;
}

void AdminPage::fillCompanies()
{
    // The list layout belongs to the body, so there is none under the spinner or the error view.
    if (!m_companyList)
        return;
    admin::clearLayout(m_companyList);
    // One list shared by both callbacks below, because row i must mean the same company for the
    // height and for the card. A new search does not alter it but builds another list with another
    // column.
    auto shown = std::make_shared<QList<QJsonObject>>();
    for (const QJsonValue &v : std::as_const(m_companies)) {
        const QJsonObject company = v.toObject();
        if (console::companyMatches(company, m_search))
            shown->append(company);
    }
    if (shown->isEmpty()) {
        auto *empty = new EmptyState(QStringLiteral("Asnjë kompani"),
                                     QStringLiteral("Krijoni kompaninë e parë dhe llogarinë e pronarit."));
        empty->setObjectName(QStringLiteral("noCompanies"));
        m_companyList->addWidget(empty);
        return;
    }
    // The cards near the view only: the backend may hold many companies.
    auto *column = new LazyColumn(m_companyScroll, {.top = 0, .bottom = 0, .gap = 10, .rule = {}});
    column->setObjectName(QStringLiteral("companyCards"));
    // In the area first: the rows in view are made at once.
    m_companyList->addWidget(column);
    QPointer<AdminPage> self(this);
    // The probe's host is the page and not the column: clearLayout() deletes the column at each
    // search, while the probe and the heights, kept by company id, go on serving. Typing a search
    // and clearing it again at the same width measures no known card a second time.
    column->setRows({.count = shown->size(),
                     .height = [self, shown](qsizetype i, int width) {
                         const QJsonObject &c = shown->at(i);
                         return self ? self->m_companyHeights.height(self, text(c, "id"), c, width) : 0;
                     },
                     .make = [self, shown](qsizetype i) -> QWidget * {
                         return self ? self->companyCard(shown->at(i)) : new QWidget;
                     }});
}

void AdminPage::fillCompanyProbe(QWidget *card, const QJsonObject &company) const
{
    // The probe must get the same texts, from the same helpers, as companyCard() gives a real
    // card. A line added to one and not to the other would leave the cards with too little or too
    // much room. The labels are used without a null check, so the object names here and there have
    // to agree.
    card->findChild<QLabel *>(QStringLiteral("companyName"))->setText(text(company, "name"));
    card->findChild<QLabel *>(QStringLiteral("companySuspended"))->setVisible(console::isSuspended(company));
    const QString id = text(company, "id");
    const std::optional<QJsonObject> stats =
        m_stats.contains(id) ? std::optional<QJsonObject>(m_stats.value(id)) : std::nullopt;
    card->findChild<QLabel *>(QStringLiteral("companyCounts"))->setText(console::countsLine(stats, m_clock.now()));
    // companyCard() leaves these two lines out when they are empty. The probe is reused, so it
    // hides the label instead, which takes it out of the layout, and shows it again for the next
    // row that has the text.
    const std::pair<const char *, QString> lines[] = {{"companyOwners", console::ownersLine(company, m_users)},
                                                      {"companyNotes", text(company, "notes")}};
    for (const auto &[name, line] : lines) {
        auto *label = card->findChild<QLabel *>(QString::fromLatin1(name));
        label->setText(line);
        label->setVisible(!line.isEmpty());
    }
}

QWidget *AdminPage::companyCard(const QJsonObject &company)
{
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 12, 8, 14);
    v->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *name = new QLabel(text(company, "name"));
    name->setObjectName(QStringLiteral("companyName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setFont(kavloFont(QString::fromLatin1(family::text), 15, 700));
    name->setStyleSheet(QStringLiteral("color: #0E1838;"));
    head->addWidget(name, 0);
    if (console::isSuspended(company)) {
        QLabel *suspended = pill(QStringLiteral("pezulluar"), kDanger);
        // Replaces the name that pill() set, because fillCompanyProbe() finds the label by this
        // one.
        suspended->setObjectName(QStringLiteral("companySuspended"));
        head->addWidget(suspended, 0, Qt::AlignVCenter);
    }
    head->addStretch(1);
    QPointer<AdminPage> self(this);
    head->addWidget(admin::menuButton("companyMenuButton", [self, company]() -> QMenu * {
        return self ? self->companyMenu(company) : nullptr;
    }));
    v->addLayout(head);

    const QString id = text(company, "id");
    // A company without a statistics row is passed on as nullopt, which countsLine() can tell from
    // a row that is there but empty.
    const std::optional<QJsonObject> stats =
        m_stats.contains(id) ? std::optional<QJsonObject>(m_stats.value(id)) : std::nullopt;
    QLabel *counts = admin::mutedLine(console::countsLine(stats, m_clock.now()));
    counts->setObjectName(QStringLiteral("companyCounts"));
    v->addWidget(counts);
    const QString owners = console::ownersLine(company, m_users);
    if (!owners.isEmpty()) {
        QLabel *l = admin::mutedLine(owners);
        l->setObjectName(QStringLiteral("companyOwners"));
        v->addWidget(l);
    }
    const QString notes = text(company, "notes");
    if (!notes.isEmpty()) {
        QLabel *l = admin::mutedLine(notes);
        l->setObjectName(QStringLiteral("companyNotes"));
        v->addWidget(l);
    }

    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 6, 0, 0);
    auto *open = new QPushButton(QStringLiteral("Hap si kjo kompani"));
    open->setObjectName(QStringLiteral("openCompany"));
    open->setIcon(kavloIcon(QStringLiteral("login"), QColor(KavloColors::primaryDark), 18));
    open->setIconSize(QSize(18, 18));
    KavloButtons::tonal(open);
    auto *staff = new QPushButton(QStringLiteral("Stafi"));
    staff->setObjectName(QStringLiteral("companyStaff"));
    staff->setProperty(roleProperty, "outlined");
    staff->setIcon(kavloIcon(QStringLiteral("people"), QColor(KavloColors::ink), 18));
    staff->setIconSize(QSize(18, 18));
    auto *edit = new QPushButton(QStringLiteral("Ndrysho"));
    edit->setObjectName(QStringLiteral("editCompany"));
    edit->setProperty(roleProperty, "outlined");
    for (QPushButton *b : {open, staff, edit}) {
        b->setCursor(Qt::PointingHandCursor);
        flow->addWidget(b);
    }
    // The buttons hold their own copy of the row and act on the company as it was read; the cards
    // are made anew after each load, which brings the copies up to date.
    connect(open, &QPushButton::clicked, this, [this, company] { m_onOpenCompany(company); });
    connect(staff, &QPushButton::clicked, this,
            [this, company] { runAction(this, openStaff(QPointer<AdminPage>(this), company)); });
    connect(edit, &QPushButton::clicked, this,
            [this, company] { runAction(this, editCompany(QPointer<AdminPage>(this), company)); });
    v->addWidget(buttons);

    QWidget *card = admin::flatCard(content, "companyCard");
    // The cards share one object name, and this property tells them apart.
    card->setProperty("companyId", id);
    return card;
}

QMenu *AdminPage::companyMenu(const QJsonObject &company)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("companyMenu"));
    // A new menu is made for each click. As children of the page they would pile up for as long as
    // it lives, so closing one deletes it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AdminPage> self(this);
    // The callbacks keep a copy of the row and only a guarded pointer to the page, since they run
    // after the menu has been closed.
    admin::addMenuItem(menu, QStringLiteral("login"), QStringLiteral("Hap si kjo kompani"), "menuOpen",
                       KavloColors::ink, [self, company] {
                           if (self)
                               self->m_onOpenCompany(company);
                       });
    admin::addMenuItem(menu, QStringLiteral("people"), QStringLiteral("Stafi dhe fjalëkalimet"), "menuStaff",
                       KavloColors::ink, [self, company] {
                           if (self)
                               runAction(self, openStaff(self, company));
                       });
    admin::addMenuItem(menu, QStringLiteral("edit"), QStringLiteral("Ndrysho kompaninë"), "menuEdit",
                       KavloColors::ink, [self, company] {
                           if (self)
                               runAction(self, editCompany(self, company));
                       });
    admin::addMenuDivider(menu);
    admin::addMenuItem(menu, QStringLiteral("delete"), QStringLiteral("Fshi kompaninë"), "menuDelete", kDanger,
                       [self, company] {
                           if (self)
                               runAction(self, deleteCompany(self, company));
                       });
    return menu;
}

QCoro::Task<> AdminPage::editCompany(QPointer<AdminPage> self, std::optional<QJsonObject> company)
{
    // One form serves both cases. Without a company the row is empty, which leaves the text fields
    // blank, and the title, the button, the write and the toast follow isNew.
    const bool isNew = !company;
    const QJsonObject row = company.value_or(QJsonObject());
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("companyForm"));
    content->setFixedWidth(420);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto *name = new FField(QStringLiteral("Emri i kompanisë"),
                            {.initialValue = text(row, "name"), .autofocus = isNew});
    name->setObjectName(QStringLiteral("nameField"));
    auto *contact = new FField(QStringLiteral("Kontakti (telefon / email)"), {.initialValue = text(row, "contact")});
    contact->setObjectName(QStringLiteral("contactField"));
    auto *notes = new FField(QStringLiteral("Shënime"), {.initialValue = text(row, "notes"), .maxLines = 2});
    notes->setObjectName(QStringLiteral("notesField"));
    v->addWidget(name);
    v->addWidget(contact);
    v->addWidget(notes);
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Aktive"));
    title->setFont(kavloFont(QString::fromLatin1(family::text), 14, 600));
    texts->addWidget(title);
    texts->addWidget(admin::mutedLine(QStringLiteral("Stafi i një kompanie të pezulluar nuk hyn dot.")));
    switchRow->addLayout(texts, 1);
    auto *active = new KavloSwitch;
    active->setObjectName(QStringLiteral("activeSwitch"));
    active->setChecked(!console::isSuspended(row));
    switchRow->addWidget(active, 0, Qt::AlignVCenter);
    v->addLayout(switchRow);

    // Read as typed: the fields go with the dialog.
    struct Typed {
        QString name, contact, notes;
        bool active = true;
    };
    // Shared by the closure and this coroutine: the closure goes with the content, while the
    // coroutine still reads the values after the dialog has closed.
    auto typed = std::make_shared<Typed>();
    auto keep = [typed, name, contact, notes, active] {
        typed->name = name->text();
        typed->contact = contact->text();
        typed->notes = notes->text();
        typed->active = active->isChecked();
    };
    QObject::connect(name->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(contact->lineEdit(), &QLineEdit::textChanged, content, keep);
    QObject::connect(notes->textEdit(), &QPlainTextEdit::textChanged, content, keep);
    QObject::connect(active, &KavloSwitch::toggled, content, keep);
    // Stores the starting values once. Otherwise, saving with nothing touched would find an empty
    // name and the default active = true.
    keep();
    auto asking = alertDialog(self, isNew ? QStringLiteral("Kompani e re") : QStringLiteral("Ndrysho kompaninë"),
                              content,
                              {{QStringLiteral("Anulo"), QVariant()},
                               {isNew ? QStringLiteral("Krijo") : QStringLiteral("Ruaj"), true,
                                AlertButton::Look::filled}},
                              468);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // The cancel button carries an invalid QVariant, whose toBool() is false, so it ends here just
    // like a dialog closed without an answer.
    if (!self || !answer || !answer->toBool())
        co_return;
    // Trimmed for the test only: a name of three spaces counts as empty and nothing is written,
    // while other names go to companyRow() as typed.
    if (typed->name.trimmed().isEmpty()) {
        showToast(self, QStringLiteral("Shkruani emrin e kompanisë."), true);
        co_return;
    }
    const QJsonObject values = console::companyRow(typed->name, typed->active, typed->contact, typed->notes);
    supa::QueryBuilder q = self->m_client->from(QStringLiteral("companies"));
    // The eq() filter limits the update to this company; without it the update would address the
    // whole table. The id comes from the row the dialog was opened with, as the form has no field
    // for it.
    if (isNew)
        q.insert(values);
    else
        q.update(values).eq(QStringLiteral("id"), text(row, "id"));
    // The write starts with this call and not with the co_await in run(). An exception stays in
    // the task until run() awaits it inside its try block.
    auto writing = execute(q);
    auto running = run(self, std::move(writing),
                       isNew ? QStringLiteral("Kompania u krijua. Tani shtoni llogarinë e pronarit (Stafi).")
                             : QStringLiteral("Kompania u përditësua."));
    co_await std::move(running);
}

QCoro::Task<> AdminPage::deleteCompany(QPointer<AdminPage> self, QJsonObject company)
{
    auto asking = confirmDialog(self, QStringLiteral("Të fshihet kompania?"),
                                QStringLiteral("«") + text(company, "name") +
                                    QStringLiteral("» fshihet bashkë me makinat, qiratë dhe shpenzimet e saj. "
                                                   "Llogaritë e stafit mbeten pa kompani."),
                                true, QStringLiteral("Fshi"));
    const bool confirmed = co_await std::move(asking);
    // A refusal ends here, before anything was sent. The page is tested as well, since it may have
    // gone while the question was open.
    if (!self || !confirmed)
        co_return;
    // Through the function: the company's files go through the storage service before its rows.
    auto deleting = removeCompany(self->m_client, text(company, "id"));
    // Nothing is taken out of the lists by hand: the card goes with the read that follows a
    // success, and a failed deletion leaves the page as it was.
    auto running = run(self, std::move(deleting), QStringLiteral("Kompania u fshi."));
    co_await std::move(running);
}

QCoro::Task<> AdminPage::openStaff(QPointer<AdminPage> self, QJsonObject company)
{
    auto *manager = new StaffManager(self->m_client, text(company, "id"), true, self->myId());
    // The task is awaited only further down, because the watcher has to be attached while the
    // dialog is open; after the wait there would be nothing left to watch.
    auto showing = showFormDialog<QVariant>(self, manager, QStringLiteral("Stafi — ") + text(company, "name"), 640);
    // The dialog is sized as it opens, before the accounts are read.
    new RefitDialogs(manager, DialogHost::of(self));
    co_await std::move(showing);
    // However it closed: the accounts may have changed inside.
    if (self)
        self->reload();
}

} // namespace kavlo
