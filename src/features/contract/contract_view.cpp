/*
 * Shows a rental contract as painted page images in a full-window dialog, saves it as a PDF and
 * prints it. A change of language or kasko starts a new build, which lays the document out in a
 * coroutine and ends on the page column or the error label. Preview, save and print take their
 * document from pdf(), so they follow the choices held when they start. The coroutines can outlast
 * the view, so they test a QPointer before touching it again after a wait.
 */
#include "features/contract/contract_view.h"

#include "core/kavlo_scope.h"
#include "core/store.h"
#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dialog_host.h"
#include "widgets/dialogs.h"
#include "widgets/hosted_dialog.h"
#include "widgets/kavlo_chip.h"
#include "widgets/page_services.h"
#include "widgets/run_action.h"
#include "widgets/segmented_button.h"
#include "widgets/spinner.h"
#include "widgets/system_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace kavlo {

namespace {

const QString saveLabel = QStringLiteral("Ruaj PDF");

class ContractDialog : public HostedDialog {
public:
    explicit ContractDialog(ContractView *view)
    {
        setObjectName(QStringLiteral("contractDialog"));
        setPlacement(Placement::fullWindow);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        // The layout reparents the view to the dialog, which owns and destroys it from here on.
        v->addWidget(view);
    }
};

} // namespace

// `rental` is taken by value, so the coroutine frame has its own copy, which then moves into the
// view. `context` is used only before the wait: the opener may be gone when the dialog closes.
QCoro::Task<> showContract(QWidget *context, Rental rental)
{
    KavloStore *store = KavloStore::of(context);
    auto *view = new ContractView(store, std::move(rental));
    auto *dialog = new ContractDialog(view);
    // The dialog lives outside the opener's tree: give it the opener's store.
    if (QObject *s = KavloScope::storeOf(context))
        new KavloScope(s, dialog);
    DialogHost::of(context)->open(dialog);
    auto closing = dialog->closed();
    co_await closing;
}

// m_kasko reads m_rental and not the parameter, which has been moved from by then. This holds
// because m_rental is declared before m_kasko, and members are initialised in declaration order.
ContractView::ContractView(KavloStore *store, Rental rental, QWidget *parent)
    : QWidget(parent), m_store(store), m_rental(std::move(rental)), m_kasko(m_rental.kasko)
{
    setObjectName(QStringLiteral("contractView"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#contractView { background: #F2F5FC; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(makeAppBar());

    m_hint = new QLabel(QStringLiteral(
        "2 faqe: kontrata + kushtet e përgjithshme. Printohet në një fletë, dy anë, nëse printeri e lejon "
        "(zgjidhni «dyanësh» në dialogun e printimit)."));
    m_hint->setObjectName(QStringLiteral("contractHint"));
    m_hint->setWordWrap(true);
    QFont hintFont = m_hint->font();
    hintFont.setPixelSize(12);
    m_hint->setFont(hintFont);
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(KavloColors::muted).name()));
    m_hint->setContentsMargins(16, 8, 16, 0);
    v->addWidget(m_hint);
    v->addWidget(makePreview(), 1);

    // The hint and the save buttons must have parents by now, since setVisible(true) on a
    // parentless widget opens it as a window. The width is provisional until the dialog sizes the
    // view; resizeEvent then decides again.
    updateWidth();
    rebuild();
}

ContractView::~ContractView() = default;

// Builds both save controls; updateWidth shows one and hides the other. Runs before makePreview,
// so nothing in here may start a build: m_states is still null.
QWidget *ContractView::makeAppBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("contractAppBar"));
    bar->setProperty(roleProperty, "appBar");
    bar->setFixedHeight(56);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 0, 8, 0);
    h->setSpacing(8);

    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("contractClose"));
    close->setToolTip(systemTexts().close);
    close->setIcon(kavloIcon(QStringLiteral("close"), QColor(KavloColors::ink), 24));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    close->setFixedSize(48, 48);
    close->setCursor(Qt::PointingHandCursor);
    // The dialog is looked up at the click, because the view is not inside one while its bar is
    // built.
    connect(close, &QToolButton::clicked, this, [this] {
        if (HostedDialog *d = HostedDialog::of(this))
            d->requestClose(CloseReason::closeButton);
    });
    h->addWidget(close);

    auto *title = new QLabel(this->title());
    title->setObjectName(QStringLiteral("contractTitle"));
    title->setProperty(roleProperty, "appBarTitle");
    title->setMinimumWidth(40);
    h->addWidget(title, 1);

    m_langs = new SegmentedButton({{QStringLiteral("sq"), QStringLiteral("Shqip")},
                                   {QStringLiteral("en"), QStringLiteral("English")}},
                                  m_lang);
    m_langs->setObjectName(QStringLiteral("contractLanguage"));
    m_langs->setShowsCheck(false);
    connect(m_langs, &SegmentedButton::selectionChanged, this,
            [this](const QVariant &value) { setLang(value.toString()); });
    h->addWidget(m_langs);

    m_chipSlot = new QWidget;
    auto *slot = new QHBoxLayout(m_chipSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    h->addWidget(m_chipSlot);
    // Makes the first chip. The value equals m_kasko, so setKasko sees no change and does not
    // rebuild, which would fail before makePreview has run.
    setKasko(m_kasko);

    m_saveText = new QPushButton(kavloIcon(QStringLiteral("save"), QColor(KavloColors::primary), 18), saveLabel);
    m_saveText->setObjectName(QStringLiteral("contractSave"));
    m_saveText->setProperty(roleProperty, "text");
    m_saveText->setCursor(Qt::PointingHandCursor);
    m_saveIcon = new QToolButton;
    m_saveIcon->setObjectName(QStringLiteral("contractSaveIcon"));
    m_saveIcon->setIcon(kavloIcon(QStringLiteral("save"), QColor(KavloColors::ink), 24));
    m_saveIcon->setIconSize(QSize(24, 24));
    m_saveIcon->setAutoRaise(true);
    m_saveIcon->setFixedSize(48, 48);
    m_saveIcon->setToolTip(saveLabel);
    m_saveIcon->setCursor(Qt::PointingHandCursor);
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(m_saveText), static_cast<QAbstractButton *>(m_saveIcon)}) {
        connect(b, &QAbstractButton::clicked, this, [this] { runAction(this, save()); });
        h->addWidget(b);
    }
    return bar;
}

QWidget *ContractView::makePreview()
{
    auto *preview = new QWidget;
    auto *v = new QVBoxLayout(preview);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(0);

    // The preview's own bar: printing only.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 0, 16, 0);
    bar->addStretch(1);
    m_print = new QToolButton;
    m_print->setObjectName(QStringLiteral("contractPrint"));
    m_print->setIcon(kavloIcon(QStringLiteral("print"), QColor(KavloColors::ink), 24));
    m_print->setIconSize(QSize(24, 24));
    m_print->setAutoRaise(true);
    m_print->setFixedSize(44, 44);
    m_print->setToolTip(QStringLiteral("Printo"));
    m_print->setCursor(Qt::PointingHandCursor);
    connect(m_print, &QToolButton::clicked, this, [this] { runAction(this, print()); });
    bar->addWidget(m_print);
    v->addLayout(bar);

    m_states = new QStackedWidget;
    auto *spinnerPage = new QWidget;
    auto *sl = new QVBoxLayout(spinnerPage);
    sl->addStretch(1);
    auto *spinner = new Spinner(36, 3);
    spinner->setObjectName(QStringLiteral("contractSpinner"));
    sl->addWidget(spinner, 0, Qt::AlignCenter);
    sl->addStretch(1);
    // Must stay the first page: buildPreview selects the spinner by index 0, while the other two
    // are selected by pointer.
    m_states->addWidget(spinnerPage);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("contractError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setContentsMargins(24, 24, 24, 24);
    m_states->addWidget(m_error);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("contractPages"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->installEventFilter(this);
    auto *pages = new QWidget;
    pages->setObjectName(QStringLiteral("contractPageColumn"));
    pages->setStyleSheet(QStringLiteral("QWidget#contractPageColumn { background: #F2F5FC; }"));
    m_pagesLayout = new QVBoxLayout(pages);
    m_pagesLayout->setContentsMargins(16, 8, 16, 24);
    m_pagesLayout->setSpacing(16);
    // Stays last: renderPages inserts the pages in front of it, and it takes the spare height, so
    // a short document sits at the top.
    m_pagesLayout->addStretch(1);
    m_scroll->setWidget(pages);
    m_states->addWidget(m_scroll);

    v->addWidget(m_states, 1);
    return preview;
}

QString ContractView::title() const { return QStringLiteral("Kontrata ") + m_rental.contractNo; }

QString ContractView::previewKey() const
{
    return m_lang + QLatin1Char('-') + (m_kasko ? QStringLiteral("true") : QStringLiteral("false"));
}

// A car that is not found gives an empty optional; with no store the settings are defaults and the
// system clock is used. The rental is the copy handed in at construction, so later changes in the
// store do not appear.
ContractPdf ContractView::pdf() const
{
    std::optional<Car> car;
    CompanySettings settings;
    if (m_store) {
        if (const Car *c = m_store->cars().find(m_rental.carId))
            car = *c;
        settings = m_store->settings();
    }
    return ContractPdf(m_rental, car, settings, m_lang, m_kasko, m_store ? m_store->clock() : systemClock());
}

// m_lang is set before the control, so if setSelected reports the change back, the comparison ends
// that second call at once.
void ContractView::setLang(const QString &lang)
{
    if (lang == m_lang)
        return;
    m_lang = lang;
    m_langs->setSelected(lang);
    rebuild();
}

// On a click this runs inside the callback of the chip it replaces. That chip goes through
// deleteLater, because deleting it at once would destroy it while its code is still on the stack.
void ContractView::setKasko(bool kasko)
{
    const bool changed = kasko != m_kasko;
    m_kasko = kasko;
    // The chip keeps no state of its own: a new one shows the new choice.
    if (m_chip)
        m_chip->deleteLater();
    m_chip = new KavloChip(QStringLiteral("Me kasko"), m_kasko, [this] { setKasko(!m_kasko); });
    m_chip->setObjectName(QStringLiteral("contractKasko"));
    m_chipSlot->layout()->addWidget(m_chip);
    if (changed)
        rebuild();
}

void ContractView::rebuild() { runAction(this, buildPreview(++m_generation)); }

// The document is taken before the first wait, which fixes language and kasko for this build. If
// kasko is toggled while build 1 is laying out, build 2 starts; when build 1 resumes, 1 differs
// from m_generation 2 and it leaves the pages, m_building and the signal alone. Its failure is
// dropped the same way.
QCoro::Task<> ContractView::buildPreview(int generation)
{
    const QPointer<ContractView> self(this);
    m_building = true;
    m_states->setCurrentIndex(0);
    const ContractPdf document = pdf();
    contract::DocumentLayout pages;
    QString failure;
    try {
        // The pages that are saved and printed, painted here rather than read back from a PDF.
        auto laying = document.layout();
        pages = co_await laying;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Only the latest build is shown.
    if (!self || generation != m_generation)
        co_return;
    m_building = false;
    if (failure.isEmpty())
        showPages(std::move(pages));
    else
        showFailure(failure);
    emit previewShown();
}

void ContractView::showFailure(const QString &error)
{
    m_error->setText(QStringLiteral("Kontrata nuk u gjenerua: ") + error);
    m_states->setCurrentWidget(m_error);
}

// Zeroing the width forces a repaint: with the same width and page count renderPages would keep
// the old images. Zero never matches, as the computed width is at least 200. If the area gets its
// real size only when shown, the resize event renders again.
void ContractView::showPages(contract::DocumentLayout layout)
{
    m_layout = std::move(layout);
    m_renderedWidth = 0;
    renderPages();
    m_states->setCurrentWidget(m_scroll);
}

// The 32 is the column's left and right margin of 16 each. With a scroll bar 15 wide, an area of
// 1000 leaves 953 and is capped at maxPageWidth 800; an area of 600 gives 553. At a pixel ratio of
// 1.5 that becomes an image 830 pixels wide, shown at 553 again.
void ContractView::renderPages()
{
    if (!m_layout)
        return;
    // Leave room for the scroll bar that a long document brings.
    const int available = std::max(200, m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width() - 32);
    const int width = std::min(maxPageWidth, available);
    const qsizetype count = m_layout->pages.size();
    if (width == m_renderedWidth && m_pageLabels.size() == count)
        return;
    m_renderedWidth = width;
    const qreal dpr = devicePixelRatioF();
    m_images.clear();
    // Deleting a label also takes it out of the layout, so the indexes below start again at 0,
    // ahead of the stretch.
    for (QLabel *l : std::as_const(m_pageLabels))
        delete l;
    m_pageLabels.clear();
    for (qsizetype i = 0; i < count; ++i) {
        QImage page = contract::pageImage(*m_layout, i, int(std::round(width * dpr)));
        page.setDevicePixelRatio(dpr);
        const QSize size = (QSizeF(page.size()) / dpr).toSize();
        m_images << page;
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("contractPage"));
        label->setPixmap(QPixmap::fromImage(page));
        label->setFixedSize(size);
        label->setStyleSheet(QStringLiteral("border: 1px solid #E3E8F4;"));
        m_pagesLayout->insertWidget(int(i), label, 0, Qt::AlignHCenter);
        m_pageLabels << label;
    }
}

// The label keeps the text of an earlier failure, so the visible state decides whether there is an
// error now.
QString ContractView::errorText() const
{
    return m_states->currentWidget() == m_error ? m_error->text() : QString();
}

void ContractView::updateWidth()
{
    m_narrow = width() < narrowBelow;
    m_hint->setVisible(!m_narrow);
    m_saveText->setVisible(!m_narrow);
    m_saveIcon->setVisible(m_narrow);
}

void ContractView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateWidth();
}

// Only watches: the event goes on as usual. The timer is tied to this view, so a pending call is
// dropped when the view is destroyed.
bool ContractView::eventFilter(QObject *watched, QEvent *event)
{
    // Pages follow the preview's width once the layout has settled.
    if (watched == m_scroll && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { renderPages(); });
    return QWidget::eventFilter(watched, event);
}

// Builds the bytes before asking for a path, so a failed build never leads to a file dialog. The
// document is fixed at the start: switching the language meanwhile changes neither the bytes nor
// the suggested name.
QCoro::Task<> ContractView::save()
{
    const QPointer<ContractView> self(this);
    const ContractPdf document = pdf();
    try {
        auto building = document.build();
        const QByteArray bytes = co_await building;
        if (!self)
            co_return;
        auto asking = PageServices::of(this).fileDialogs().savePath(this, document.fileName(),
                                                                     FileTypeGroup{QStringLiteral("PDF"), {"pdf"}, {}});
        const std::optional<QString> path = co_await asking;
        if (!path)
            co_return;
        // From here the write uses only locals, so it finishes even if the view closed while the
        // path was asked for. A throw before commit destroys the QSaveFile, which discards its
        // temporary file and leaves the target untouched.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // write returns -1 on an error and may take fewer bytes than asked for; the comparison
        // catches both.
        if (file.write(bytes) != bytes.size())
            throw std::runtime_error(file.errorString().toStdString());
        // Written whole or not at all: the old file stays until the new one is complete.
        if (!file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        if (self)
            showToast(self, QStringLiteral("PDF u ruajt: ") + *path);
    } catch (const std::exception &e) {
        if (self)
            showToast(self, QStringLiteral("Ruajtja dështoi: ") + QString::fromUtf8(e.what()), true);
    }
}

// Asks for the printer before laying out, so a cancelled choice costs no layout work.
QCoro::Task<> ContractView::print()
{
    const QPointer<ContractView> self(this);
    const ContractPdf document = pdf();
    // A failed print shows nothing on the page.
    try {
        auto choosing = PageServices::of(this).printing().choosePrinter(this, document.fileName());
        std::unique_ptr<QPrinter> printer = co_await choosing;
        if (!printer || !self)
            co_return;
        auto laying = document.layout();
        const contract::DocumentLayout pages = co_await laying;
        if (!self)
            co_return;
        // The page setup must be complete before painting starts. Full page comes before the
        // margins: in the standard mode Qt refuses margins below the printer's own minimum.
        printer->setDocName(document.fileName());
        printer->setFullPage(true);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        contract::paintPages(pages, *printer);
    } catch (const std::exception &) {
    }
}

} // namespace kavlo
