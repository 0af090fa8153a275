/*
 * Shows the expenses page: filters, totals, category chips, the matching expenses and the cars'
 * next services. Changes of filters or store queue one refresh, which compares versions, currency,
 * day and filters with what is shown and renews the parts that differ. It keeps an ExpenseIndex up
 * to date, asks it for positions and hands these to the totals, the chips and the ExpenseList.
 * Both row lists are lazy columns that ask for heights and widgets by row number, so heights are
 * learnt from probe rows laid out outside the view. The list holds a pointer to the page's index
 * and must be given new positions and the version whenever the index is rebuilt.
 */
#include "features/expenses/expenses_page.h"

#include "core/format.h"
#include "core/store.h"
#include "features/expenses/expense_form.h"
#include "features/fleet/car_form.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/dropdown_field.h"
#include "widgets/empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/height_kept_label.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_chip.h"
#include "widgets/kpi_grid.h"
#include "widgets/kpi_tile.h"
#include "widgets/page_scroll.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace kavlo {

namespace {

// Serves both as the body's side margins and in fitFilters, which takes it twice from the
// viewport's width, so the two agree.
constexpr int kSideMargin = 16;
// Compared with the content's width, margins taken off; kOneLineFrom is compared with the width of
// a row.
constexpr int kStackBelow = 700;
constexpr int kOneLineFrom = 640;

// A weight of 0 or less keeps the weight of the role.
TextStyle styled(TextRole role, QRgb color = KavloColors::ink, int weight = -1)
{
    TextStyle s = textStyle(role);
    s.color = QColor(color);
    if (weight > 0)
        s.weight = weight;
    return s;
}

QLabel *mutedLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    const TextStyle s = styled(TextRole::BodySmall, KavloColors::muted);
    l->setFont(s.font());
    l->setStyleSheet(QStringLiteral("color: %1;").arg(s.color.name()));
    return l;
}

// A row of a list card that runs its handler when tapped.
class TapRow : public QWidget {
public:
    // The handler may be empty: the row then keeps the ordinary cursor and ignores taps until
    // setOnTap gives it one, as serviceRow does.
    explicit TapRow(std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    void setOnTap(std::function<void()> onTap)
    {
        m_onTap = std::move(onTap);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release must still lie on the row, so a press dragged off it and let go elsewhere
        // runs nothing.
        if (m_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// One expense: one line from 640 wide, three lines below. Each of the two is made when the
// row first has its width.
class ExpenseRow : public TapRow {
public:
    // Makes no text widgets yet: fitWidth builds the fitting layout once a width is known, from
    // the texts read here.
    ExpenseRow(const Expense &e, const Car *car, const QString &currency, std::function<void()> onTap)
        : TapRow(std::move(onTap))
    {
        setObjectName(QStringLiteral("expenseRow"));
        readTexts(e, car, currency);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(16, 12, 16, 12);
        m_layout->setSpacing(0);
    }

    // Shows another expense in the widgets made for the one before.
    void setExpense(const Expense &e, const Car *car, const QString &currency, std::function<void()> onTap)
    {
        readTexts(e, car, currency);
        // These lists hold the widgets of whichever layouts exist, the hidden one included.
        // fitWidth can therefore switch between them later without filling them again.
        for (TextLine *t : std::as_const(m_dateLines))
            t->setText(m_date);
        for (PlateChip *p : std::as_const(m_plates))
            p->setPlate(m_plate);
        for (TextLine *t : std::as_const(m_carLines))
            t->setText(m_carText);
        // Either label is null until its layout has been built.
        for (QLabel *l : {m_wideText, m_narrowText})
            if (l)
                l->setText(m_text);
        for (TextLine *t : std::as_const(m_amountLines))
            t->setText(m_amount);
        setOnTap(std::move(onTap));
    }

    // isHidden tells whether the layout itself was hidden, so the answer also holds while the row
    // or the page is not on screen.
    bool isOneLine() const { return m_wide && !m_wide->isHidden(); }

    // Category, description and km as the row's text block shows them.
    static QString rowText(const Expense &e)
    {
        // Category "Goma" with description "para" and 120000 km gives "Goma — para · 120.000 km".
        // CharAdvances::bound adds up the same parts without making the text, so the two must
        // change together.
        QString text = e.category;
        if (!e.description.isEmpty())
            text += QStringLiteral(" — ") + e.description;
        if (e.km)
            text += QStringLiteral(" · ") + fmtNum(double(*e.km)) + QStringLiteral(" km");
        return text;
    }
    // Shared by the label and by the measuring in ExpenseList, which has to count lines in the
    // font that is drawn.
    static QFont textFont() { return textStyle(TextRole::BodyMedium).font(); }
    // The width the text block gets in a row `width` wide.
    int textWidth()
    {
        // Makes sure the label asked below exists. Its width is meaningful after the row has been
        // laid out, which is why probe calls layOutNow first.
        fitWidth();
        return (isOneLine() ? m_wideText : m_narrowText)->width();
    }

    // Makes and shows the one of the two the row's width wants: on a resize, or at once for
    // a row whose resize waits for its column to show.
    void fitWidth()
    {
        const bool wide = width() >= kOneLineFrom;
        // Until both layouts exist the steps below run on each call; they change nothing visible
        // when the wanted one is already shown.
        if (m_wide && m_narrow && wide == isOneLine())
            return;
        // A reference to the member, so that the assignment below stores the new widget in m_wide
        // or m_narrow.
        QWidget *&shown = wide ? m_wide : m_narrow;
        if (!shown) {
            shown = wide ? buildWide() : buildNarrow();
            shown->setObjectName(wide ? QStringLiteral("rowWide") : QStringLiteral("rowNarrow"));
            m_layout->addWidget(shown);
        }
        // The other is hidden before this one shows, so the row does not take the height of both.
        if (QWidget *other = wide ? m_narrow : m_wide)
            other->setVisible(false);
        shown->setVisible(true);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TapRow::resizeEvent(event);
        fitWidth();
    }

private:
    void readTexts(const Expense &e, const Car *car, const QString &currency)
    {
        // A date that cannot be parsed shows as a dash, and the expense keeps its row.
        const std::optional<QDateTime> d = parseYmd(e.date);
        m_date = d ? fmtD(*d) : QStringLiteral("—");
        m_plate = car ? car->plate : QString();
        m_carText = car ? car->label() : QStringLiteral("makinë e fshirë");
        m_text = rowText(e);
        // The amount goes in as stored, while the totals and chips round to a whole number first.
        m_amount = money(e.amount, currency);
    }
    QWidget *dateLine()
    {
        auto *t = new TextLine(m_date, styled(TextRole::BodyMedium, KavloColors::muted, 600));
        t->setObjectName(QStringLiteral("rowDate"));
        // Registered so that setExpense can refill it; carLine and amountLine do the same. A line
        // left out here would go on showing the previous expense when the row is reused.
        m_dateLines.append(t);
        return t;
    }
    QWidget *carLine()
    {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto *plate = new PlateChip(m_plate);
        m_plates.append(plate);
        h->addWidget(plate, 0, Qt::AlignVCenter);
        auto *label = new TextLine(m_carText, styled(TextRole::BodyMedium, KavloColors::ink, 600));
        label->setObjectName(QStringLiteral("rowCar"));
        m_carLines.append(label);
        h->addWidget(label, 1);
        return w;
    }
    QLabel *textBlock()
    {
        auto *l = new HeightKeptLabel(m_text);
        l->setObjectName(QStringLiteral("rowText"));
        l->setWordWrap(true);
        const TextStyle s = styled(TextRole::BodyMedium, KavloColors::muted);
        l->setFont(textFont());
        l->setStyleSheet(QStringLiteral("color: %1;").arg(s.color.name()));
        // At most two lines.
        l->setMaximumHeight(QFontMetrics(s.font()).lineSpacing() * 2 + 2);
        return l;
    }
    QWidget *amountLine()
    {
        TextStyle s = textStyle(TextRole::TitleSmall);
        s.family = QString::fromLatin1(family::figure);
        s.weight = 700;
        auto *t = new TextLine(m_amount, s);
        t->setObjectName(QStringLiteral("rowAmount"));
        m_amountLines.append(t);
        t->setAlignment(Qt::AlignRight);
        return t;
    }
    // Date and amount have fixed widths so that their columns line up from row to row; the car and
    // the text share the rest 4 to 5. A row 718 wide has 686 inside its margins and 450 after the
    // fixed parts, about 200 for the car and 250 for the text.
    QWidget *buildWide()
    {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        QWidget *date = dateLine();
        date->setFixedWidth(104);
        h->addWidget(date, 0, Qt::AlignVCenter);
        h->addWidget(carLine(), 4, Qt::AlignVCenter);
        h->addSpacing(16);
        m_wideText = textBlock();
        h->addWidget(m_wideText, 5, Qt::AlignVCenter);
        h->addSpacing(16);
        QWidget *amount = amountLine();
        amount->setFixedWidth(100);
        h->addWidget(amount, 0, Qt::AlignVCenter);
        return w;
    }
    // Date and amount share the first line, with the date taking the spare width, then come the
    // car and the text. The text gets the full inner width here, so its line count differs from
    // that of the wide layout.
    QWidget *buildNarrow()
    {
        auto *w = new QWidget;
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->addWidget(dateLine(), 1);
        top->addWidget(amountLine(), 0);
        v->addLayout(top);
        v->addWidget(carLine());
        m_narrowText = textBlock();
        v->addWidget(m_narrowText);
        return w;
    }

    // Kept as members because the second layout may be built long after the expense was set, and
    // it must start with the current texts.
    QString m_date, m_plate, m_carText, m_text, m_amount;
    // What shows them, in the one or two of wide and narrow made.
    QList<TextLine *> m_dateLines, m_carLines, m_amountLines;
    QList<PlateChip *> m_plates;
    QVBoxLayout *m_layout;
    QLabel *m_wideText = nullptr;
    QLabel *m_narrowText = nullptr;
    QWidget *m_wide = nullptr;
    QWidget *m_narrow = nullptr;
};

// Any state other than the two named counts as green.
KavloTone serviceTone(const QString &state)
{
    if (state == QLatin1String("expired"))
        return KavloTone::red;
    if (state == QLatin1String("soon"))
        return KavloTone::amber;
    return KavloTone::green;
}

QWidget *serviceRow(const ServiceInfo &s)
{
    // Made without a handler first, because the handler needs the pointer to the finished row.
    auto *row = new TapRow({});
    // A copy, so that the handler does not refer to `s` after this function has returned.
    const Car car = s.car;
    row->setOnTap([row, car] { runAction(row, showCarForm(row, car)); });
    row->setObjectName(QStringLiteral("serviceRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new PlateChip(s.car.plate), 0, Qt::AlignVCenter);
    top->addWidget(new TextLine(s.car.label(), styled(TextRole::BodyMedium, KavloColors::ink, 600)), 1);
    left->addLayout(top);
    auto *detail = new TextLine(QStringLiteral("Tani ") + fmtNum(double(s.car.km)) + QStringLiteral(" km · servisi në ") +
                                    fmtNum(double(s.nextKm)) + QStringLiteral(" km"),
                                styled(TextRole::BodySmall, KavloColors::muted));
    detail->setObjectName(QStringLiteral("serviceDetail"));
    left->addWidget(detail);
    h->addLayout(left, 1);
    // 1200 km left shows "1.200 km" and -250 shows "kaluar 250 km". Exactly 0 falls in the second
    // form, as the test asks for more than 0.
    const QString pill = s.remaining > 0 ? fmtNum(double(s.remaining)) + QStringLiteral(" km")
                                         : QStringLiteral("kaluar ") + fmtNum(double(-s.remaining)) + QStringLiteral(" km");
    auto *p = new TonePill(pill, serviceTone(s.state));
    p->setObjectName(QStringLiteral("servicePill"));
    h->addWidget(p, 0, Qt::AlignVCenter);
    return row;
}

// Every car's next service, one row each, with a rule between them; row widgets only near the view.
class ServiceList : public LazyColumn {
public:
    ServiceList(QAbstractScrollArea *scroll, QList<ServiceInfo> services)
        : LazyColumn(scroll, {.top = 4, .bottom = 4, .gap = 1, .rule = QColor(0xFFE3E8F4)}),
          m_services(std::move(services))
    {
        setObjectName(QStringLiteral("serviceRows"));
        // Its rows lie past the expenses, built as a scroll reaches them: few past the view,
        // so that a jump to the end makes few.
        setReach(120);
        // The rows read m_services by index, and the list is not changed after construction;
        // fillServices makes a new ServiceList when the data changes.
        setRows({.count = m_services.size(),
                 .height = [this](qsizetype, int width) { return rowHeight(width); },
                 .make = [this](qsizetype i) { return serviceRow(m_services[i]); },
                 .key = {},
                 .measureWhenShown = true});
    }

private:
    // Every row is one line of car over one of detail: a row laid out at the width tells them all.
    int rowHeight(int width)
    {
        // Measured once per width and then answered from m_height. first() needs at least one
        // service, which holds because fillServices makes no list without any.
        if (m_probeWidth != width) {
            const std::unique_ptr<QWidget> row(serviceRow(m_services.first()));
            row->setParent(this);
            // Outside the column, where nothing of it paints.
            row->setGeometry(-width - 10, 0, width, 200);
            row->show();
            layOutNow(row.get());
            m_probeWidth = width;
            m_height = row->heightForWidth(width);
            // A negative answer means the layout's height does not depend on its width, so the
            // size hint tells it.
            if (m_height < 0)
                m_height = row->sizeHint().height();
        }
        return m_height;
    }

    QList<ServiceInfo> m_services;
    int m_probeWidth = -1;
    int m_height = 0;
};

} // namespace

ExpenseList::ExpenseList(QScrollArea *scroll, Open open, QWidget *parent)
    : LazyColumn(scroll, {.top = 4, .bottom = 4, .gap = 1, .rule = QColor(0xFFE3E8F4)}, parent), m_open(std::move(open))
{
    setObjectName(QStringLiteral("expenseRows"));
    // Its rows are widgets refilled, quick to fill when a scroll nears them: few past the view
    // are kept filled, as a filter fills them all again.
    setReach(120);
}

// `index` and `cars` are kept as pointers and read later, when rows are measured, made or
// refilled, so both must outlive this list or be replaced by another call. The positions must come
// from this same index.
void ExpenseList::setExpenses(const ExpenseIndex *index, quint64 version, std::vector<int> positions,
                              const IdMap<Car> *cars, quint64 carsVersion, const QString &currency)
{
    // Measurements are stored per position in the index, not per row shown. A change of filter
    // therefore keeps them, and a new version of the expenses drops them.
    if (m_indexVersion != version) {
        m_rowTexts.assign(size_t(index->sorted().size()), RowText{});
        m_indexVersion = version;
        // The slots are those of the index before.
        m_categoryAdvances.clear();
        m_boundsRead = false;
    }
    m_index = index;
    m_positions = std::move(positions);
    // The list that expenses() made belongs to the earlier positions.
    m_shown.reset();
    m_cars = cars;
    m_currency = currency;
    const std::pair looks(carsVersion, currency);
    // A renamed car or another currency changes what a row shows while the record keeps its
    // address. Raising the generation changes the keys, so rows filled before no longer pass for
    // current ones.
    if (m_looks != looks) {
        m_looks = looks;
        ++m_generation;
    }
    setRows({.count = qsizetype(m_positions.size()),
             .height = [this](qsizetype i, int width) { return rowHeight(i, width); },
             .make = [this](qsizetype i) -> QWidget * {
                 const Shared<Expense> &expense = record(i);
                 return new ExpenseRow(*expense, m_cars->find(expense->carId), m_currency, opener(expense));
             },
             // The record's address while it is held here, and what else the row shows.
             .key = [this](qsizetype i) {
                 return quintptr(record(i).operator->()) ^ (m_generation << 48);
             },
             // Measured at the width the page shows at, not at the one it has while being made.
             .measureWhenShown = true,
             .reuse = [this](qsizetype i, QWidget *row) {
                 const Shared<Expense> &expense = record(i);
                 // The cast holds because `make` above creates nothing but ExpenseRow.
                 static_cast<ExpenseRow *>(row)->setExpense(*expense, m_cars->find(expense->carId), m_currency,
                                                            opener(expense));
                 return true;
             }});
}

// Built on the first call after setExpenses and kept until the next one, so the returned reference
// must not be held beyond that. Before any setExpenses there are no positions, so the null index
// is not read.
const QList<Shared<Expense>> &ExpenseList::expenses() const
{
    if (!m_shown) {
        QList<Shared<Expense>> shown;
        shown.reserve(qsizetype(m_positions.size()));
        for (const int i : m_positions)
            shown.append(m_index->sorted()[i]);
        m_shown = std::move(shown);
    }
    return *m_shown;
}

std::function<void()> ExpenseList::opener(const Shared<Expense> &expense)
{
    // The handler holds the shared record, which keeps the expense alive even when the index has
    // been replaced. The list itself may be gone by then, hence the guarded pointer.
    QPointer<ExpenseList> self(this);
    return [self, expense] {
        if (self && self->m_open)
            self->m_open(*expense);
    };
}

// Advances of single characters in the rows' font, for a quick bound on a text's width.
struct ExpenseList::CharAdvances {
    QFontMetricsF metrics{ExpenseRow::textFont()};
    // Characters with codes below the array's size are read by index; the others are measured when
    // first met and kept in `other`.
    std::array<qreal, 0x250> latin{};
    QHash<char16_t, qreal> other; // dashes, dots and the like, as met
    CharAdvances()
    {
        for (char16_t c = 0; c < latin.size(); ++c)
            latin[c] = metrics.horizontalAdvance(QChar(c));
    }
    // The sum of the characters' advances; negative for a text with surrogates.
    qreal sum(QStringView text)
    {
        qreal sum = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < latin.size()) {
                sum += latin[u];
                continue;
            }
            // A surrogate is half of a character and has no width of its own, so such a text is
            // left to the exact measurement in lines.
            if (c.isSurrogate())
                return -1;
            auto it = other.constFind(u);
            if (it == other.cend())
                it = other.insert(u, metrics.horizontalAdvance(c));
            sum += *it;
        }
        return sum;
    }
    // At least sum(ExpenseRow::rowText(e)), without making the text; negative as sum is.
    // `category`, when known, is sum(e.category).
    qreal bound(const Expense &e, std::optional<qreal> category = {})
    {
        // Filled on the first call; a widestFigure below 0 marks the values as not yet measured.
        if (widestFigure < 0) {
            for (const QChar c : QStringView(u"0123456789"))
                widestFigure = std::max(widestFigure, latin[c.unicode()]);
            dash = sum(u" — ");
            kmParts = sum(u" · ") + sum(u" km");
        }
        qreal total = category ? *category : sum(e.category);
        if (total < 0)
            return -1;
        if (!e.description.isEmpty()) {
            const qreal d = sum(e.description);
            if (d < 0)
                return -1;
            total += dash + d;
        }
        if (e.km) {
            // Whole numbers as fmtNum writes them: a sign, the digits, a point every three.
            const qint64 km = *e.km;
            // rowText passes the km to fmtNum as a double, which from 2^53 on does not hold every
            // whole number. The digits could then differ from those counted here, so no bound is
            // given.
            if (km <= -(qint64(1) << 53) || km >= (qint64(1) << 53))
                return -1;
            int digits = 1;
            for (quint64 n = quint64(km < 0 ? -km : km); n >= 10; n /= 10)
                ++digits;
            // Each digit counts as the widest figure, so the sum does not fall below the real one.
            // 120000 has 6 digits and (6 - 1) / 3 = 1 point; 1234567 has 7 digits and 2 points.
            total += kmParts + digits * widestFigure + (digits - 1) / 3 * latin['.'] + (km < 0 ? latin['-'] : 0);
        }
        return total;
    }
    qreal widestFigure = -1, dash = 0, kmParts = 0;
};

// Finds the line count in steps of rising cost: the stored answer, the sum of the characters'
// advances, the shaped width and last a word-wrapped layout. In `row`, lines of 0 means not known
// and a negative advance means not shaped. The result is 1 to 3, or 0 when `quick` is set and the
// sum alone does not settle it.
int ExpenseList::lines(RowText &row, const Expense *expense, int category, bool quick)
{
    if (row.lines > 0)
        return row.lines;
    if (row.advance < 0) {
        // Most texts fit with room to spare, which the sum of their characters' advances tells
        // without shaping them; it can miss the shaped width by a little (kerning), so only a
        // text well within the width is taken as one line that way.
        if (!m_chars)
            m_chars = std::make_shared<CharAdvances>();
        std::optional<qreal> categorySum;
        if (expense && !row.made && category >= 0) {
            // The expenses share a few categories: each one's sum is kept.
            if (size_t(category) >= m_categoryAdvances.size())
                m_categoryAdvances.resize(size_t(category) + 1);
            std::optional<qreal> &kept = m_categoryAdvances[size_t(category)];
            if (!kept)
                kept = m_chars->sum(expense->category);
            categorySum = kept;
        }
        // Without an expense, as when probe calls, or once the text has been made, row.text is
        // measured itself.
        const qreal sum = expense && !row.made ? m_chars->bound(*expense, categorySum) : m_chars->sum(row.text);
        // The reserve is 8 plus 5 percent. For a text width of 300, a sum of 278 needs 299.9 and
        // passes; 279 needs 300.95 and is measured further.
        if (sum >= 0 && sum + 8 + sum * 0.05 <= m_probe.textWidth)
            return row.lines = 1;
        // row.lines stays 0, so a later call without `quick` finishes the work.
        if (quick)
            return 0;
        // The text is made just for those in doubt, and kept with the shaped advance, so that
        // another width repeats only the comparison or the wrapping.
        if (expense && !row.made) {
            row.text = ExpenseRow::rowText(*expense);
            row.made = true;
        }
        row.advance = m_chars->metrics.horizontalAdvance(row.text);
    }
    const QString &text = row.text;
    if (row.advance <= m_probe.textWidth)
        return row.lines = 1;
    // As the row's label wraps it.
    const QFontMetrics fm(ExpenseRow::textFont());
    // The rectangle is far taller than a text needs, so its height does not limit the result.
    const int h = fm.boundingRect(0, 0, m_probe.textWidth, 1 << 20, Qt::AlignLeft | Qt::TextWordWrap, text).height();
    // Rounds the height to the nearest count of lines: with a spacing of 20, a height of 41 gives
    // (41 + 10) / 20 = 2. The limit of 3 matches the three heights probe measures, so longer texts
    // take the height of three lines.
    return row.lines = qint8(std::clamp((h + fm.lineSpacing() / 2) / std::max(1, fm.lineSpacing()), 1, 3));
}

void ExpenseList::probe(int width)
{
    // Rows laid out at this width, one for each count of text lines, give the heights.
    const int textWidth = m_probe.textWidth;
    m_probe = Probe{};
    m_probe.width = width;
    // In the font the rows have now.
    m_chars = std::make_shared<CharAdvances>();
    // These sums were taken with the earlier font object and would not fit the new one.
    m_categoryAdvances.clear();
    m_boundsRead = false;
    Expense sample;
    sample.category = QStringLiteral("x");
    RowText text{.text = sample.category};
    // One line has to come first: that row yields m_probe.textWidth, against which lines measures
    // the longer samples of the next two rounds.
    for (int want = 1; want <= 3; ++want) {
        const auto lineCount = [&] {
            // The text has grown since the last count, so the stored advance and line count are
            // cleared to force a new measurement.
            text.advance = -1;
            text.lines = 0;
            return lines(text);
        };
        // Adds short words until the text wraps into the wanted number of lines. The limit of 4000
        // characters ends the loop if that count is not reached.
        while (want > 1 && lineCount() < want && text.text.size() < 4000)
            text.text += QStringLiteral(" xx");
        sample.category = text.text;
        const std::unique_ptr<ExpenseRow> row(new ExpenseRow(sample, nullptr, m_currency, {}));
        // Another name than that of real rows, so that a lookup of "expenseRow" does not find the
        // probe.
        row->setObjectName(QStringLiteral("expenseRowProbe"));
        row->setParent(this);
        // Outside the column, where nothing of it paints.
        row->setGeometry(-width - 10, 0, width, 200);
        row->show();
        row->fitWidth();
        layOutNow(row.get());
        // Read after layOutNow, since the label gets its width from the layout.
        if (want == 1)
            m_probe.textWidth = row->textWidth();
        const int height = row->heightForWidth(width);
        m_probe.heights[want - 1] = height >= 0 ? height : row->sizeHint().height();
    }
    // The lines known are those at the text width before.
    if (m_probe.textWidth != textWidth)
        for (RowText &row : m_rowTexts)
            row.lines = 0;
}

int ExpenseList::rowHeight(qsizetype i, int width)
{
    // Must come before the bounds below: they compare with the text width that probe finds, and
    // probe clears m_boundsRead so that a new width reads them again.
    if (m_probe.width != width)
        probe(width);
    if (!m_boundsRead) {
        // Every expense's bound at once, when the list first measures: reading the records
        // is most of a measure, so that a filter then reads what it keeps. Texts the bound
        // leaves in doubt are laid out when a filter shows them.
        const QList<Shared<Expense>> &sorted = m_index->sorted();
        for (qsizetype p = 0; p < sorted.size(); ++p)
            lines(m_rowTexts[size_t(p)], sorted[p].operator->(), m_index->categoryOf(int(p)), true);
        m_boundsRead = true;
    }
    // `i` counts the rows shown, while measurements and records go by position in the index. With
    // positions 4 and 9, row 1 reads entry 9.
    const int position = m_positions[size_t(i)];
    // Called without `quick`, lines gives 1 to 3, which makes the subscript 0 to 2.
    return m_probe.heights[lines(m_rowTexts[size_t(position)], m_index->sorted()[position].operator->(),
                                 m_index->categoryOf(position)) -
                           1];
}

ExpensesPage::ExpensesPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(this))
{
    setObjectName(QStringLiteral("expensesPage"));
    // The page opens on the current year. ExpenseIndex::years includes that year even without
    // expenses, so the drop-down can show it.
    m_filters.year = QString::number(m_store->clock().now().date().year());

    const PageScroll scroll = addPageScroll(this, QStringLiteral("expensesBody"));
    m_scroll = scroll.area;
    // Resizes of the viewport reach eventFilter, which fits the filter widths to them.
    m_scroll->viewport()->installEventFilter(this);
    QWidget *body = scroll.body;
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(kSideMargin, 16, kSideMargin, 24);
    m_bodyLayout->setSpacing(16);

    auto *addCar = new QPushButton(QStringLiteral("Shto makinë"));
    addCar->setObjectName(QStringLiteral("addCarButton"));
    addCar->setIcon(kavloIcon(QStringLiteral("add"), Qt::white, 18));
    connect(addCar, &QPushButton::clicked, this, [this] { runAction(this, showCarForm(this)); });
    m_emptyFleet = new EmptyState(QStringLiteral("Kavlo është bosh"),
                                  QStringLiteral("Shtoni së pari një makinë; pastaj regjistroni shpenzimet e saj."),
                                  addCar, QStringLiteral("directions_car"));
    m_emptyFleet->setObjectName(QStringLiteral("emptyFleet"));
    m_bodyLayout->addWidget(m_emptyFleet);

    m_filterBar = new QWidget;
    m_filterBar->setObjectName(QStringLiteral("filterBar"));
    auto *flow = new FlowLayout(m_filterBar, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    m_search = new SearchField(QStringLiteral("Kërko shërbim, shënim, targë"), [this](const QString &text) {
        m_filters.search = text;
        scheduleRefresh();
    });
    m_carFilter = new DropdownField(QStringLiteral("Automjeti"));
    m_yearFilter = new DropdownField(QStringLiteral("Viti"));
    QList<DropdownItem> categories{{kAll, QStringLiteral("Të gjitha shërbimet")}};
    // The categories are fixed and filled in once, unlike the cars and years, which refresh fills
    // from the data.
    for (const QString &c : expenseCategories())
        categories.append({c, c});
    m_categoryFilter = new DropdownField(QStringLiteral("Shërbimi"), categories);
    m_categoryFilter->setValue(kAll);
    for (DropdownField *d : {m_carFilter, m_yearFilter, m_categoryFilter})
        d->setDense(true);
    m_add = new QPushButton(QStringLiteral("Shto shpenzim"));
    m_add->setObjectName(QStringLiteral("addExpenseButton"));
    m_add->setIcon(kavloIcon(QStringLiteral("add"), Qt::white, 18, IconStyle::Filled));
    m_add->setIconSize(QSize(18, 18));
    KavloButtons::cta(m_add, {.height = 48, .padding = QMarginsF(16, 0, 16, 0), .radius = 13});
    for (QWidget *w : {static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_carFilter),
                       static_cast<QWidget *>(m_yearFilter), static_cast<QWidget *>(m_categoryFilter),
                       static_cast<QWidget *>(m_add)})
        flow->addWidget(w);
    m_bodyLayout->addWidget(m_filterBar);
    // The stretch stays last: refresh inserts the content right after the filter bar and so above
    // it.
    m_bodyLayout->addStretch(1);

    connect(m_carFilter, &DropdownField::valueChanged, this, [this](const QString &v) {
        // An empty value from the drop-down means no choice and is stored as kAll, the value the
        // filters test for.
        m_filters.car = v.isEmpty() ? kAll : v;
        scheduleRefresh();
    });
    connect(m_yearFilter, &DropdownField::valueChanged, this, [this](const QString &v) {
        m_filters.year = v.isEmpty() ? kAll : v;
        scheduleRefresh();
    });
    connect(m_categoryFilter, &DropdownField::valueChanged, this, [this](const QString &v) {
        m_filters.category = v.isEmpty() ? kAll : v;
        scheduleRefresh();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        ExpenseFormArgs args;
        // The filter may still name a car that has been removed, so it is checked against the
        // store before the form gets it.
        if (m_filters.car != kAll && m_store->cars().contains(m_filters.car))
            args.carId = m_filters.car;
        runAction(this, showExpenseForm(this, args));
    });
    QPointer<ExpensesPage> self(this);
    m_list = new ExpenseList(m_scroll, [self](const Expense &expense) {
        if (self)
            runAction(self, showExpenseForm(self, {.expense = expense}));
    });
    m_listCard = new KavloCard(m_list);
    m_listCard->setObjectName(QStringLiteral("expenseList"));
    // The card belongs to the page until buildContent places it. It is made once and moved between
    // the two, so the list keeps its rows and measurements when the content is deleted.
    m_listCard->setParent(this);
    m_listCard->hide();

    connect(m_store, &KavloStore::changed, this, &ExpensesPage::scheduleRefresh);
    refresh();
}

void ExpensesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Changes that arrived while the page was hidden were marked in m_stale and are caught up in
    // one go.
    if (m_stale)
        refresh();
}

// Changes arriving in a row, such as several keystrokes before the event loop runs again, end in
// one refresh. Queuing also keeps the refresh out of the signal handler that asked for it, which
// matters to fillChips, since it may delete the chip that was tapped.
void ExpensesPage::scheduleRefresh()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ExpensesPage::refresh, Qt::QueuedConnection);
}

void ExpensesPage::setCategory(const QString &category)
{
    // Tapping the chosen category again lifts the filter.
    m_filters.category = m_filters.category == category ? kAll : category;
    // Without the block, the new value would come back through valueChanged as if the user had
    // picked it.
    const QSignalBlocker block(m_categoryFilter);
    m_categoryFilter->setValue(m_filters.category);
    scheduleRefresh();
}

void ExpensesPage::refresh()
{
    // Cleared before the early returns, or no later change could schedule a refresh again.
    m_pending = false;
    // Nobody sees a hidden page: it catches up when shown. A new page fills itself at once.
    if (m_shown && !isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    const StoreData &data = m_store->data();
    const QDate today = m_store->clock().now().date();
    // Everything the page's contents depend on. The day is part of it because the list of years
    // includes the current one.
    Shown shown{.expenses = data.expenses.version(), .cars = data.cars.version(), .currency = m_store->currency(),
                .today = today, .filters = m_filters};
    // A change of the rentals or the settings but the currency shows nothing new here.
    if (m_shown == shown)
        return;
    m_shown = std::move(shown);
    ++m_refreshes;
    const bool empty = data.cars.isEmpty();
    m_emptyFleet->setVisible(empty);
    m_filterBar->setVisible(!empty);
    if (empty) {
        if (m_content) {
            // The kept blocks leave the content first.
            for (QWidget *kept : {static_cast<QWidget *>(m_listCard), m_services})
                if (kept && kept->parentWidget() != this) {
                    kept->hide();
                    kept->setParent(this);
                }
            // deleteLater leaves the widget alive until the event loop runs, so it is hidden at
            // once. The tiles and chips go with it, and buildContent sets their pointers anew.
            m_content->hide();
            m_content->deleteLater();
            m_content = nullptr;
        }
        // The index and the drop-downs stay as they were. Their keys hold the versions they were
        // made from, so the next refresh with cars sees what is out of date.
        return;
    }
    // Put back at the end, because new contents can change the scroll range and move the view.
    const int scroll = m_scroll->verticalScrollBar()->value();

    if (m_indexKey != data.expenses.version()) {
        // The index is replaced in place, so the list's pointer stays good, but its positions
        // belong to the earlier expenses until fillContent hands over new ones.
        m_index = ExpenseIndex(m_store->expensesSorted());
        m_indexKey = data.expenses.version();
    }
    if (m_yearsKey != std::pair(data.expenses.version(), today)) {
        m_years = m_index.years(today);
        m_yearsKey = std::pair(data.expenses.version(), today);
    }
    const QStringList &years = m_years;
    {
        // Setting items or values below must not come back as a choice of the user, which would
        // overwrite m_filters and schedule another refresh.
        const QSignalBlocker b1(m_carFilter), b2(m_yearFilter);
        if (m_carItemsKey != data.cars.version()) {
            QList<DropdownItem> cars{{kAll, QStringLiteral("Të gjitha automjetet")}};
            for (const Car &c : m_store->carsSorted())
                cars.append({c.id, c.label() + QStringLiteral(" · ") + c.plate});
            m_carFilter->setItems(cars);
            m_carItemsKey = data.cars.version();
        }
        if (m_yearItemsKey != years) {
            QList<DropdownItem> yearItems{{kAll, QStringLiteral("Të gjitha vitet")}};
            for (const QString &y : years)
                yearItems.append({y, y});
            m_yearFilter->setItems(yearItems);
            m_yearItemsKey = years;
        }
        // The drop-down falls back to "all" while m_filters keeps the missing car;
        // ExpenseIndex::filter reads such a car as "all" too, so what is shown and what is listed
        // agree. The year below works the same way.
        const QString car = data.cars.contains(m_filters.car) ? m_filters.car : kAll;
        if (m_carFilter->value() != car)
            m_carFilter->setValue(car);
        const QString year = years.contains(m_filters.year) ? m_filters.year : kAll;
        if (m_yearFilter->value() != year)
            m_yearFilter->setValue(year);
    }
    if (!m_content) {
        buildContent();
        m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_filterBar) + 1, m_content);
    }
    fillContent(years);
    fitFilters();
    m_scroll->verticalScrollBar()->setValue(scroll);
}

// Makes the blocks that live until the fleet becomes empty, and takes in the two that outlast
// them, the list card and the services. The values are left blank here; fillContent must follow.
void ExpensesPage::buildContent()
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("expensesContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(16);

    KpiTile::Options dense;
    dense.dense = true;
    m_total = new KpiTile(QStringLiteral("Totali i shpenzimeve"), QString(), dense);
    m_total->setObjectName(QStringLiteral("kpiTotal"));
    m_count = new KpiTile(QStringLiteral("Regjistrime"), QString(), dense);
    m_count->setObjectName(QStringLiteral("kpiCount"));
    m_average = new KpiTile(QStringLiteral("Mesatarja për regjistrim"), QString(), dense);
    m_average->setObjectName(QStringLiteral("kpiAverage"));
    KpiGridOptions grid;
    grid.minTileWidth = 150;
    grid.gap = 12;
    grid.maxColumns = 3;
    m_contentLayout->addWidget(new KpiGrid({m_total, m_count, m_average}, grid));

    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("categoryChips"));
    auto *flow = new FlowLayout(m_chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The new chip area is empty. Without this, fillChips could find the wanted chips equal to the
    // remembered ones and add none.
    m_chipsShown.clear();
    m_contentLayout->addWidget(m_chips);

    auto *none = new EmptyState(
        QStringLiteral("Asnjë shpenzim"),
        QStringLiteral("Zgjidhni makinën, shërbimin dhe shumën: vaj e filtra, goma, frena, servis ose çdo "
                       "shpenzim tjetër."),
        nullptr, QStringLiteral("receipt_long"));
    m_noExpense = new KavloCard(none, QMargins(16, 24, 16, 24));
    m_noExpense->setObjectName(QStringLiteral("expenseList"));
    m_contentLayout->addWidget(m_noExpense);
    m_contentLayout->addWidget(m_listCard);
    // A service block kept from earlier content was hidden when it was taken out. fillServices
    // leaves it alone while its key fits, so it has to be shown again here.
    if (m_services) {
        m_contentLayout->addWidget(m_services);
        m_services->show();
    }
}

void ExpensesPage::fillContent(const QStringList &years)
{
    const StoreData &data = m_store->data();
    const QString currency = m_store->currency();
    std::vector<int> positions = m_index.filter(data, m_filters, years);
    // Taken now, because the positions are moved into the list further down.
    const bool none = positions.empty();

    const ExpenseTotals totals = m_index.totals(positions, currency);
    m_total->setValue(totals.total);
    m_count->setValue(totals.count);
    m_average->setValue(totals.average);
    // The breakdown covers the filtered expenses. With a category chosen just its chip remains,
    // and tapping it brings the others back.
    fillChips(m_index.breakdown(positions), currency);
    m_chips->setVisible(!none);

    // One of the two cards named expenseList shows.
    m_noExpense->setVisible(none);
    m_listCard->setVisible(!none);
    // Gives the positions away, so whatever reads them must stand above this line. m_indexKey has
    // been set by refresh, which makes it valid to read.
    m_list->setExpenses(&m_index, *m_indexKey, std::move(positions), &data.cars, data.cars.version(), currency);
    fillServices();
}

void ExpensesPage::fillChips(const QList<CategorySum> &sums, const QString &currency)
{
    QList<std::pair<QString, bool>> wanted;
    for (const CategorySum &c : sums)
        wanted.append({c.category + QStringLiteral("  ") + money(double(roundWhole(c.sum)), currency),
                       m_filters.category == c.category});
    // Labels and selection are all a chip shows, so equal lists leave nothing to do. A new total
    // in any category changes its label and passes this test.
    if (wanted == m_chipsShown)
        return;
    m_chipsShown = wanted;
    // The chips there are show the new sums, in order; a chip's tap reads its category then.
    // A tap only schedules the refresh that lands here: none of them is being handled.
    QList<KavloChip *> chips = m_chips->findChildren<KavloChip *>(Qt::FindDirectChildrenOnly);
    // Surplus chips go from the end; those left are given new contents by their place, not by the
    // category they had.
    while (chips.size() > sums.size())
        delete chips.takeLast();
    for (qsizetype i = 0; i < sums.size(); ++i) {
        const QString &label = wanted[i].first;
        KavloChip *chip = i < chips.size() ? chips[i] : nullptr;
        if (!chip) {
            chip = new KavloChip(label, wanted[i].second, {});
            connect(chip, &QAbstractButton::clicked, this,
                    [this, chip] { setCategory(chip->property("category").toString()); });
            chip->setObjectName(QStringLiteral("categoryChip"));
            m_chips->layout()->addWidget(chip);
        } else {
            chip->setText(label);
            chip->setAccessibleName(label);
            chip->setSelected(wanted[i].second);
        }
        // Set for reused chips as well as new ones: the click handler is connected once and reads
        // this property, so an old value would choose the wrong category.
        chip->setProperty("category", sums[i].category);
    }
}

void ExpensesPage::fillServices()
{
    // Every car's next service, whatever the filters: made again only when cars or expenses changed.
    const StoreData &data = m_store->data();
    const std::pair servicesKey(data.cars.version(), data.expenses.version());
    if (m_servicesKey == servicesKey)
        return;
    // Deleting the widget also takes it out of the content's layout; the pointer is cleared
    // because the block is not always made again.
    delete m_services;
    m_services = nullptr;
    // Stored before the return below, so that data without any service is not worked out again on
    // each refresh.
    m_servicesKey = servicesKey;
    const QList<ServiceInfo> services = nextServices(data);
    if (services.isEmpty())
        return;
    m_services = new QWidget;
    m_services->setObjectName(QStringLiteral("serviceBlock"));
    auto *sv = new QVBoxLayout(m_services);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(16);
    auto *title = new TextLine(QStringLiteral("Servisi i radhës sipas kilometrave"), textStyle(TextRole::TitleMedium));
    sv->addWidget(title);
    auto *card = new KavloCard(new ServiceList(m_scroll, services));
    card->setObjectName(QStringLiteral("serviceList"));
    sv->addWidget(card);
    sv->addWidget(mutedLabel(QStringLiteral("Përditësoni kilometrat e makinës te «Kavlo» ose me "
                                            "dorëzim/kthim qiraje, që llogaria të jetë e saktë.")));
    // Appended after the list card, which buildContent has already placed, so the services come
    // last in the content.
    m_contentLayout->addWidget(m_services);
}

bool ExpensesPage::eventFilter(QObject *watched, QEvent *event)
{
    // The filters size by the width the content gets, known once the viewport has it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitFilters();
    // The event is only observed: the base class decides the result, and the viewport goes on to
    // handle its own resize.
    return QWidget::eventFilter(watched, event);
}

// Sets fixed widths that the flow layout then arranges. A viewport of 732 leaves 700 after the
// margins and gets the side-by-side widths; 731 leaves 699 and gives the drop-downs the full
// width. The search field stops at 420 there: content of 360 gives 360, content of 600 gives 420.
// A viewport narrower than the margins counts as 0, not as a negative width.
void ExpensesPage::fitFilters()
{
    const int contentWidth = qMax(0, m_scroll->viewport()->width() - 2 * kSideMargin);
    if (contentWidth < kStackBelow) {
        m_search->setFixedWidth(qMin(contentWidth, 420));
        m_carFilter->setFixedWidth(contentWidth);
        m_yearFilter->setFixedWidth(contentWidth);
        m_categoryFilter->setFixedWidth(contentWidth);
    } else {
        m_search->setFixedWidth(280);
        m_carFilter->setFixedWidth(240);
        m_yearFilter->setFixedWidth(170);
        m_categoryFilter->setFixedWidth(200);
    }
}

} // namespace kavlo
