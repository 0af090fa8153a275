/*
 * Shows the rentals as a searchable list with status chips and a count on each. Store changes,
 * typing and chip taps end in one queued refresh(), which reads the store again only when its
 * revision has moved, then joins filter, clock and search into a list of row positions for the
 * model. The search index and the per-rental caches all use positions in m_sorted, so they are
 * renewed together. A delegate paints the rows and a header the captions, both from the same
 * column cells. The card's width picks the layout, and a hidden page only marks itself stale until
 * it is shown.
 */
#include "features/rentals/rentals_page.h"

#include "core/format.h"
#include "core/store.h"
#include "features/rentals/rental_detail.h"
#include "features/rentals/rental_form.h"
#include "features/rentals/rental_status.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/tokens.h"
#include "widgets/empty_state.h"
#include "widgets/kavlo_card.h"
#include "widgets/kavlo_chip.h"
#include "widgets/plate_chip.h"
#include "widgets/run_action.h"
#include "widgets/search_field.h"
#include "widgets/status_pill.h"

#include <QByteArrayMatcher>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringBuilder>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kavlo {

namespace rentalslist {

// Counts and cached statuses refer to chips by their place in this list. readStore() and refresh()
// use the places of "open", "all", "aktiv" and "vonese" unchecked, so these four keys must stay.
const QList<Chip> &chips()
{
    static const QList<Chip> list{{QStringLiteral("open"), QStringLiteral("Të hapura")},
                                  {QStringLiteral("rezervuar"), QStringLiteral("Rezervuar")},
                                  {QStringLiteral("aktiv"), QStringLiteral("Me qira")},
                                  {QStringLiteral("vonese"), QStringLiteral("Në vonesë")},
                                  {QStringLiteral("perfunduar"), QStringLiteral("Përfunduar")},
                                  {QStringLiteral("anuluar"), QStringLiteral("Anuluar")},
                                  {QStringLiteral("all"), QStringLiteral("Të gjitha")}};
    return list;
}

namespace {
// `eff` is the rental's status as of now, worked out once per rental by the callers.
bool matchesStatus(const Rental &rental, const QString &eff, const QString &key)
{
    // "open" is a group decided by isBlocking(), not by `eff`, so one rental can count here, under
    // its own status and under "all".
    if (key == QLatin1String("open"))
        return rental.isBlocking();
    if (key == QLatin1String("all"))
        return true;
    return eff == key;
}
} // namespace

// For a single rental and key. Where several keys are tried on one rental, as in counts(),
// matchesStatus() is called directly so that the status is worked out once.
bool matches(const Rental &rental, const QString &key, const QDateTime &now)
{
    return matchesStatus(rental, rental.effStatus(now), key);
}

// The client must be set, but `car` may be null: plate and label are then empty while the spaces
// between the parts stay. SearchIndex::addText() builds the same sequence, and both must change
// together or the two searches differ.
QString searchText(const Rental &rental, const Car *car)
{
    const QLatin1Char space(' ');
    // One allocation for the whole text, lowered in place.
    return (rental.contractNo % space % rental.client->name % space % rental.client->phone % space %
            (car ? car->plate : QString()) % space % (car ? car->label() : QString()))
        .toLower();
}

// Filters without an index, keeping the order of `sorted`. The status is tested first, so the
// search text is built only for rentals that pass it. A query may span parts: "ana 044" finds the
// name "Ana" followed by a phone beginning with 044.
QList<Shared<Rental>> shown(const QList<Shared<Rental>> &sorted, const IdMap<Car> &cars, const QString &key,
                            const QString &query, const QDateTime &now)
{
    // A query of blanks alone becomes empty and then filters nothing.
    const QString q = query.trimmed().toLower();
    QList<Shared<Rental>> out;
    for (const Shared<Rental> &r : sorted) {
        if (!matches(*r, key, now))
            continue;
        if (!q.isEmpty() && !searchText(*r, cars.find(r->carId)).contains(q))
            continue;
        out << r;
    }
    return out;
}

// The result runs parallel to chips(). Its sum can exceed the number of rentals, because a
// blocking rental adds to "open" and "all" as well as to its status.
QList<int> counts(const QList<Shared<Rental>> &sorted, const QDateTime &now)
{
    QList<int> n(chips().size(), 0);
    for (const Shared<Rental> &r : sorted) {
        const QString eff = r->effStatus(now);
        for (qsizetype i = 0; i < chips().size(); ++i)
            if (matchesStatus(*r, eff, chips()[i].key))
                ++n[i];
    }
    return n;
}

void SearchIndex::clear()
{
    // Without a version the next update() cannot match the cars' one and rebuilds everything.
    m_carsVersion.reset();
    m_text.clear();
    // Text t runs from m_start[t] to m_start[t + 1], so m_start has one entry more than m_owner,
    // even when there are no texts.
    m_start.assign(1, 0);
    m_owner.clear();
    m_unused = 0;
    m_records.clear();
    m_textOf.clear();
    // The keys are addresses of cars, which mean nothing once the cars have changed.
    m_carTexts.clear();
}

namespace {
// Appends `part` as QString::toLower gives it, in UTF-8; plain ASCII, as most of it is,
// without a copy.
void appendLower(QByteArray &text, QStringView part)
{
    const qsizetype at = text.size();
    text.resize(at + part.size());
    // Taken after the resize, which may move the buffer.
    char *out = text.data() + at;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = part[i].unicode();
        // One unit at or above 0x80 sends the whole part through QString, since its bytes no
        // longer match its units one to one. "Gëzim" has written its g when ë is met; that is cut
        // off again and the six bytes of "gëzim" are appended.
        if (u >= 0x80) {
            text.truncate(at);
            text += part.toString().toLower().toUtf8();
            return;
        }
        out[i] = char(u >= 'A' && u <= 'Z' ? u + 32 : u);
    }
}
} // namespace

// Appends one text to the end of m_text and returns its number. The caller has to enter that
// number in its text list and set the owner; until then the text belongs to no rental.
qint32 SearchIndex::addText(const Rental &r, const IdMap<Car> &cars)
{
    // The parts of a text lowered one by one give its lowered whole: spaces part them, so no
    // pair of surrogates spans two. The separator keeps rentals apart the same way.
    const char space = ' ';
    appendLower(m_text, r.contractNo);
    m_text += space;
    appendLower(m_text, r.client->name);
    m_text += space;
    appendLower(m_text, r.client->phone);
    m_text += space;
    if (const Car *car = cars.find(r.carId)) {
        // A car's plate and label, once per car.
        auto it = m_carTexts.find(car);
        // The cache is keyed by address, which holds only while the cars keep their version:
        // update() starts over through clear() when it moves.
        if (it == m_carTexts.end())
            it = m_carTexts.insert(car, QString(car->plate % QLatin1Char(space) % car->label()).toLower().toUtf8());
        m_text += *it;
    } else {
        // Stands for the space between plate and label, so that a rental without a car reads as in
        // searchText().
        m_text += space;
    }
    m_text += '\n';
    // Pushed after the separator, so a text's span includes its line break; find() relies on this.
    m_start.push_back(m_text.size());
    m_owner.push_back(-1);
    return qint32(m_owner.size() - 1);
}

// Makes all texts anew in list order, so text i belongs to rental i. This also drops the bytes of
// texts that have lost their rental.
void SearchIndex::rebuild(const QList<Shared<Rental>> &sorted, const IdMap<Car> &cars)
{
    clear();
    m_carsVersion = cars.version();
    // 80 bytes a rental is room set aside, not a limit: longer texts only make the buffer grow.
    m_text.reserve(sorted.size() * 80);
    m_start.reserve(size_t(sorted.size()) + 1);
    m_owner.reserve(size_t(sorted.size()));
    m_textOf.reserve(size_t(sorted.size()));
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        m_textOf.push_back(addText(*sorted[i], cars));
        m_owner.back() = qint32(i);
    }
    m_records = sorted;
}

// Brings the index to a new list while making as few texts as it can. If one rental is put in
// front of three others, the three are found again by address, one text is appended, and only the
// owners are renumbered.
void SearchIndex::update(const QList<Shared<Rental>> &sorted, const IdMap<Car> &cars)
{
    // A car's change reaches the texts of all its rentals: then all are made again.
    if (m_carsVersion != cars.version() || m_unused > m_text.size() / 2) {
        rebuild(sorted, cars);
        return;
    }
    // Records are never changed in place: one seen before has its text. Most keep their place.
    QHash<const Rental *, qint32> known;
    std::vector<qint32> textOf(size_t(sorted.size()), -1);
    std::vector<char> used(m_owner.size(), 0);
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        qint32 t = -1;
        if (i < m_records.size() && m_records[i].sameAs(sorted[i])) {
            t = m_textOf[size_t(i)];
        } else if (i < m_records.size() && m_records[i]->id == sorted[i]->id) {
            // The same rental changed in its place: a new text.
        } else {
            // The map is filled only once a rental is met that is not in its old place, so an
            // update where all keep their places costs no hashing.
            if (known.isEmpty())
                for (qsizetype j = 0; j < m_records.size(); ++j)
                    known.insert(&*m_records[j], m_textOf[size_t(j)]);
            t = known.value(&*sorted[i], -1);
        }
        // A text has a single owner. If the same record stands twice in the list, the second one
        // gets a text of its own.
        if (t < 0 || used[size_t(t)]) {
            t = addText(*sorted[i], cars);
            // addText() has just added an owner, and `used` must stay as long as m_owner.
            used.push_back(0);
        }
        used[size_t(t)] = 1;
        textOf[size_t(i)] = t;
    }
    // All owners are cleared before the new positions are entered. Texts that nobody claims keep
    // -1, and find() passes over them.
    m_owner.assign(m_owner.size(), -1);
    m_unused = 0;
    // Counted afresh instead of added to, separators included, so it compares directly with the
    // size of m_text.
    for (size_t t = 0; t < m_owner.size(); ++t)
        if (!used[t])
            m_unused += m_start[t + 1] - m_start[t];
    for (qsizetype i = 0; i < sorted.size(); ++i)
        m_owner[size_t(textOf[size_t(i)])] = qint32(i);
    m_textOf = std::move(textOf);
    m_records = sorted;
}

// Returns one flag for each position of the list last given to update(). `q` must come trimmed and
// lowered, because bytes are compared as they are. An empty query flags nothing, so callers treat
// it as no search.
std::vector<char> SearchIndex::find(const QString &q) const
{
    std::vector<char> out(size_t(m_records.size()), 0);
    if (q.isEmpty() || m_owner.empty())
        return out;
    // UTF-8 finds a text's characters only where they begin and end in it, as UTF-16 does.
    const QByteArray needle = q.toUtf8();
    const QByteArrayMatcher matcher(needle);
    const bool single = needle.size() == 1;
    const char c = needle.at(0);
    size_t t = 0;
    qsizetype pos = 0;
    while (pos < m_text.size()) {
        pos = single ? m_text.indexOf(c, pos) : matcher.indexIn(m_text, pos);
        if (pos < 0)
            break;
        // `pos` only grows, so `t` never has to go back and the whole scan walks the starts once.
        // The last start equals the size of m_text, which stops this loop in range.
        while (m_start[t + 1] <= pos)
            ++t;
        // Within the text, its separator left out: found; go on with the next text.
        if (pos + needle.size() < m_start[t + 1]) {
            if (m_owner[t] >= 0)
                out[size_t(m_owner[t])] = 1;
            // One hit is enough for a rental, so the rest of its text is skipped.
            pos = m_start[t + 1];
        } else {
            // Only a query with a line break inside can cover a separator. One byte further, the
            // search can still find a match in the next text.
            ++pos;
        }
    }
    return out;
}

// 719 is still stacked, 720 to 999 compact, and 1000 full.
Layout layoutFor(int width)
{
    return width < 720 ? Layout::stacked : width < 1000 ? Layout::compact : Layout::full;
}

// Splits `room` between chip and label with 8 pixels between them. Room 200 leaves 192: a chip of
// 100 and a label of 150 get 96 each, while a chip of 180 beside a label of 40 shrinks to 152 and
// the label stays whole.
QPair<int, int> sharedWidths(int room, int chip, int label, int chipMinimum)
{
    const int free = std::max(0, room - 8);
    if (chip + label <= free)
        return {chip, label};
    const int half = free / 2;
    int chipW = chip <= half ? chip : label <= free - half ? free - label : half;
    // The minimum outweighs the even split but never widens the chip beyond its own width. The
    // label takes what is left, down to 0.
    chipW = std::min(chip, std::max(chipW, chipMinimum));
    return {chipW, std::max(0, free - chipW)};
}

// Returns seven rectangles, counted from the row's left edge. Full at 1200 wide: the fixed columns
// take 378, the padding 44 and six gaps 96, which leaves 682. The flexible columns get 224, 224
// and 234, and the last column ends at 1178, the width less its padding of 22.
QList<QRect> cells(Layout layout, int width, int top, int height)
{
    const bool full = layout == Layout::full;
    const int pad = full ? 22 : 18;
    const int gap = full ? 16 : 12;
    // Fixed widths; 0 marks a flexible column by its factor below.
    const QList<int> fixed = full ? QList<int>{104, 0, 0, 0, 64, 92, 118} : QList<int>{88, 0, 0, 0, -1, 84, 108};
    const QList<int> factor{0, 125, 125, 130, 0, 0, 0};
    int used = 2 * pad;
    int columns = 0;
    for (int w : fixed)
        if (w >= 0) {
            used += std::max(w, 0);
            ++columns;
        }
    used += gap * (columns - 1);
    const int free = std::max(0, width - used);
    QList<QRect> rects;
    int x = pad;
    for (int i = 0; i < 7; ++i) {
        // A column marked -1 keeps its place as a null rectangle and takes neither width nor gap,
        // so a column has the same index in both layouts.
        if (fixed[i] < 0) {
            rects << QRect();
            continue;
        }
        // 380 is the sum of the factors 125, 125 and 130.
        int w = fixed[i] > 0 ? fixed[i] : free * factor[i] / 380;
        // The last flexible column takes what the rounding left, so the status ends at the padding.
        if (i == 3)
            w = free - 2 * (free * 125 / 380);
        rects << QRect(x, top, w, height);
        x += w + gap;
    }
    return rects;
}

} // namespace rentalslist

using rentalslist::Layout;

namespace {

const QColor faint(0xFF7A85A6);
const QColor muted(0xFF4A5679);
const QColor rule(0xFFE3E8F4);
const QColor hover(0xFFF6F8FD);

// Plates and pills are painted from pictures of the widgets, made once per text.
const QPixmap &picture(QHash<QString, QPixmap> &cache, const QString &key, const std::function<QWidget *()> &make)
{
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The widget serves only for this picture and is deleted here, so `make` has to return one
        // that nothing else owns.
        std::unique_ptr<QWidget> w(make());
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->resize(w->sizeHint());
        // Rendered onto transparency: grab() would put the page's colour into the round corners.
        const qreal dpr = w->devicePixelRatioF();
        // The pixmap is sized in device pixels: at a ratio of 2, a widget of 50 by 26 gives 100 by
        // 52. With the ratio set on it, it is still drawn as 50 by 26.
        QPixmap pm(w->size() * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        w->render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
        it = cache.insert(key, pm);
    }
    return *it;
}

// The car label and the period: plain body text.
QFont bodyFont(double px)
{
    return kavloFont(family::text, px);
}

// The stacked card's period line and the days beside it.
const QFont &stackedPeriodFont()
{
    static QFont f;
    static double scale = 0;
    // The font is made again only when the text scale has changed, as it is asked for on every
    // stacked row painted.
    if (scale != textScale()) {
        scale = textScale();
        // Tabular digits, so that the periods of the rows line up: DM Sans has none.
        f = kavloFont(family::heading, 12.5);
    }
    return f;
}

QString stackedDays(const Rental &r)
{
    return QString::number(r.days) + QStringLiteral(" ditë");
}

// Paints a row straight from the model, with no widgets per row. The page sets `layout` and
// `width`, and sizeHint() depends on both, so a change that alters the row height must be followed
// by a reset of the list.
class RentalRowDelegate : public QStyledItemDelegate {
public:
    RentalRowDelegate(const RentalListModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}
    Layout layout = Layout::full;
    // The row's width, for the stacked card's period: one line, or two when it does not fit.
    int width = 0;

    // All rows share one height: the period's widest form decides for every card.
    bool periodWraps() const
    {
        const QFontMetrics fm(stackedPeriodFont());
        const int days =
            QFontMetrics(kavloFont(family::text, 12)).horizontalAdvance(QStringLiteral("000 ditë")) + 2;
        // 36 is the padding of 18 on both sides and 8 the gap before the days. At a width of 360,
        // with 50 for the days, the period has 266.
        const int room = width - 36 - days - 8;
        return fm.horizontalAdvance(QStringLiteral("00.00.0000 00:00 → 00.00.0000 00:00")) > room;
    }
    int periodHeight() const
    {
        const int line = QFontMetrics(stackedPeriodFont()).lineSpacing();
        return std::max(18, periodWraps() ? 2 * line : line);
    }

    // Does not look at the index, which the list's uniform item sizes require. The stacked sum
    // follows the steps of `y` in paint(), so a change there belongs here too: 142 plus the
    // period, or 160 when that is 18 high.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        if (layout == Layout::stacked)
            return QSize(100, 16 + 20 + 8 + 38 + 10 + 26 + 8 + periodHeight() + 16);
        return QSize(100, 12 + 46 + 12);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Rental &r = m_model->rentalAt(index.row());
        const Car *car = m_model->carOf(r);
        const QRect box = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(box, hover);
        // The last row has no line under it. bottom() lies inside the row, so the next row does
        // not paint over the line.
        if (index.row() + 1 < m_model->rowCount())
            p->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), rule);
        const QString name = r.client->name.isEmpty() ? QStringLiteral("Klient") : r.client->name;
        QStringList sub;
        // Empty parts are left out, so the dot never stands without text on both sides.
        for (const QString &s : {r.client->nationality, r.client->phone})
            if (!s.isEmpty())
                sub << s;
        const QString plate = car ? car->plate : QStringLiteral("—");
        const QString label = car ? car->label() : QStringLiteral("—");
        // The time is the one of the last refresh, not the clock's, so a pill agrees with the
        // filter that let its row through.
        const ShownStatus shown = shownStatus(r, m_model->now());
        const QString total = money(r.total, m_model->currency());
        // Plates and pills have separate caches, so adding a pill cannot invalidate the reference
        // to the plate.
        const QPixmap &plateChip = picture(m_plates, plate, [&] { return new PlateChip(plate); });
        const QPixmap &pill =
            picture(m_pills, shown.key, [&] { return rentalStatusPill(r, m_model->now()); });
        const QSize plateSize = plateChip.deviceIndependentSize().toSize();
        const QSize pillSize = pill.deviceIndependentSize().toSize();
        const QFont numberFont = kavloFont(family::text, 13, 600);
        const QFont nameFont = kavloFont(family::text, 14, 600);
        const QFont smallFont = kavloFont(family::text, 12);
        const QFont textFont = bodyFont(13);
        const QFont totalFont = kavloFont(family::figure, 15, 700, -0.3);
        const auto text = [p](const QRect &rect, const QFont &font, const QColor &color, const QString &s,
                              int flags = Qt::AlignLeft | Qt::AlignVCenter) {
            p->setFont(font);
            p->setPen(color);
            p->drawText(rect, flags | Qt::TextSingleLine, QFontMetrics(font).elidedText(s, Qt::ElideRight, rect.width()));
        };

        if (layout == Layout::stacked) {
            const int left = box.left() + 18, right = box.right() - 18, w = right - left;
            int y = box.top() + 16;
            p->drawPixmap(right - pillSize.width(), y, pill);
            text(QRect(left, y, w - pillSize.width() - 8, pillSize.height()), numberFont, faint, r.contractNo);
            y += std::max(20, pillSize.height()) + 8;
            text(QRect(left, y, w, 20), nameFont, QColor(KavloColors::ink), name);
            // The 38 pixels for name and second line are used up even when this line is missing,
            // since all rows have the same height.
            if (!sub.isEmpty())
                text(QRect(left, y + 20, w, 18), smallFont, faint, sub.join(QStringLiteral(" · ")));
            y += 38 + 10;
            // text() shortens whatever does not fit its rectangle; the two spare pixels keep the
            // total whole.
            const int totalW = QFontMetrics(totalFont).horizontalAdvance(total) + 2;
            // Chip and label shrink when the room is short; the total keeps its width.
            const auto [chipW, labelW] = rentalslist::sharedWidths(
                std::max(0, w - totalW - 8), plateSize.width(),
                QFontMetrics(textFont).horizontalAdvance(label) + 1, PlateChip::minimumWidth());
            // The cached picture has only the full width, so a narrower chip is painted directly.
            if (chipW >= plateSize.width())
                p->drawPixmap(left, y, plateChip);
            else
                PlateChip::paint(*p, QRectF(left, y, chipW, plateSize.height()), plate);
            text(QRect(left + chipW + 8, y, labelW, plateSize.height()), textFont, muted, label);
            text(QRect(right - totalW, y, totalW, plateSize.height()), totalFont, QColor(KavloColors::ink), total,
                 Qt::AlignRight | Qt::AlignVCenter);
            y += 26 + 8;
            const QString days = stackedDays(r);
            const int daysW = QFontMetrics(smallFont).horizontalAdvance(days) + 2;
            // Up to two lines, the second cut with an ellipsis.
            const QFont &periodFont = stackedPeriodFont();
            const QFontMetrics pm(periodFont);
            const QString period = fmtDT(r.start) + QStringLiteral(" → ") + fmtDT(r.end);
            const QRect periodBox(left, y, w - daysW - 8, periodHeight());
            p->setFont(periodFont);
            p->setPen(muted);
            // Decided by this row's own text: a short period may take one line although
            // periodWraps() has reserved two for every row.
            if (pm.horizontalAdvance(period) <= periodBox.width()) {
                p->drawText(QRect(periodBox.left(), y, periodBox.width(), std::max(18, pm.lineSpacing())),
                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, period);
            } else {
                const QStringList halves{fmtDT(r.start) + QStringLiteral(" →"), fmtDT(r.end)};
                for (int i = 0; i < 2; ++i)
                    p->drawText(QRect(periodBox.left(), y + i * pm.lineSpacing(), periodBox.width(),
                                      pm.lineSpacing()),
                                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                pm.elidedText(halves[i], Qt::ElideRight, periodBox.width()));
            }
            text(QRect(right - daysW, y, daysW, std::max(18, pm.lineSpacing())), smallFont, faint, days,
                 Qt::AlignRight | Qt::AlignVCenter);
        } else {
            // 24 is the 12 above and below from sizeHint(), which leaves cells 46 high.
            const QList<QRect> c = rentalslist::cells(layout, box.width(), box.top() + 12, box.height() - 24);
            const auto at = [&](int i) { return c[i].translated(box.left(), 0); };
            text(at(0), numberFont, faint, r.contractNo);
            if (sub.isEmpty()) {
                text(at(1), nameFont, QColor(KavloColors::ink), name);
            } else {
                const QRect cell = at(1);
                text(QRect(cell.left(), cell.center().y() - 20, cell.width(), 20), nameFont, QColor(KavloColors::ink),
                     name);
                text(QRect(cell.left(), cell.center().y() + 1, cell.width(), 18), smallFont, faint,
                     sub.join(QStringLiteral(" · ")));
            }
            const QRect carCell = at(2);
            // Plate, a gap of 5 and a label of 18 are centred as one block: a plate 26 high gives
            // 49, so the block starts 24 above the middle.
            const int plateTop = carCell.center().y() - (plateSize.height() + 5 + 18) / 2;
            p->drawPixmap(carCell.left(), plateTop, plateChip);
            text(QRect(carCell.left(), plateTop + plateSize.height() + 5, carCell.width(), 18), textFont, muted, label);
            const QRect period = at(3);
            const QFont periodFont = kavloFont(family::heading, 13);
            text(QRect(period.left(), period.center().y() - 19, period.width(), 18), periodFont, muted,
                 fmtDT(r.start));
            text(QRect(period.left(), period.center().y() + 1, period.width(), 18), periodFont, muted,
                 QStringLiteral("→ ") + fmtDT(r.end));
            // In the compact layout this cell is null and the days are not shown.
            if (layout == Layout::full)
                text(at(4), kavloFont(family::text, 14), muted, QString::number(r.days) + QStringLiteral(" ditë"));
            text(at(5), totalFont, QColor(KavloColors::ink), total, Qt::AlignRight | Qt::AlignVCenter);
            const QRect status = at(6);
            p->drawPixmap(status.right() - pillSize.width(), status.center().y() - pillSize.height() / 2, pill);
        }
        p->restore();
    }

private:
    const RentalListModel *m_model;
    // Mutable because paint() is const and fills both caches as rows come into view.
    mutable QHash<QString, QPixmap> m_plates;
    mutable QHash<QString, QPixmap> m_pills;
};

// Draws the captions over the same cells() as the rows. The page has to keep its `layout` equal to
// the delegate's, or captions and columns drift apart.
class RentalHeader : public QWidget {
public:
    Layout layout = Layout::full;
    RentalHeader() { setFixedHeight(46); }
    // The captions are laid out over the rows' width, which a scroll bar narrows.
    void followRows(QWidget *viewport)
    {
        m_rows = viewport;
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            update();
        // The resize is only observed; the viewport must still receive it.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), rule);
        static const QStringList captions{"Kontrata", "Klienti", "Makina", "Periudha",
                                          "Ditë",     "Totali",  "Statusi"};
        // Without a viewport, before followRows() or after its deletion, the header falls back to
        // its own width.
        const int rowsWidth = m_rows ? std::min(m_rows->width(), width()) : width();
        const QList<QRect> c = rentalslist::cells(layout, rowsWidth, 0, height() - 1);
        const QFont font = kavloFont(family::text, 11, 700, 0.9);
        p.setFont(font);
        p.setPen(faint);
        for (int i = 0; i < 7; ++i) {
            if (c[i].isNull())
                continue;
            // The last two columns, total and status, end at the right edge as they do in the
            // rows.
            const int align = (i >= 5 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            p.drawText(c[i], align, QFontMetrics(font).elidedText(captions[i].toUpper(), Qt::ElideRight, c[i].width()));
        }
    }

private:
    QPointer<QWidget> m_rows;
};

} // namespace

int RentalListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

// UserRole carries the rental's id, which a click passes to the detail view. The delegate does not
// come through here but reads the rental itself.
QVariant RentalListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::UserRole)
        return rentalAt(index.row()).id;
    if (role == Qt::DisplayRole)
        return rentalAt(index.row()).contractNo;
    return {};
}

// `rows` holds positions in `rentals`, so both are exchanged inside one model reset and the view
// never sees one without the other. `cars` is only pointed to and has to stay alive until the next
// reset.
void RentalListModel::reset(QList<Shared<Rental>> rentals, std::vector<qsizetype> rows, const IdMap<Car> *cars,
                            QString currency, QDateTime now)
{
    beginResetModel();
    m_rentals = std::move(rentals);
    m_rows = std::move(rows);
    m_cars = cars;
    m_currency = std::move(currency);
    m_now = std::move(now);
    endResetModel();
}

// Null before the first reset, so callers must cope with a rental without a car.
const Car *RentalListModel::carOf(const Rental &rental) const { return m_cars ? m_cars->find(rental.carId) : nullptr; }

// Builds the widgets but reads no rentals. The store is looked up from the parent and may be null:
// the page then stays unconnected and refresh() gives up early.
RentalsPage::RentalsPage(QWidget *parent) : QWidget(parent), m_store(KavloStore::of(parent))
{
    setObjectName(QStringLiteral("rentalsPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(12);
    m_search = new SearchField(QStringLiteral("Kërko klient, kontratë ose targë"), [this](const QString &text) {
        m_query = text;
        scheduleRefresh();
    });
    top->addWidget(m_search, 1);
    top->addStretch(0);
    m_new = new QPushButton(kavloIcon(QStringLiteral("add"), Qt::white, 18), QStringLiteral("Qira e re"));
    m_new->setObjectName(QStringLiteral("newRental"));
    KavloButtons::cta(m_new, CtaOptions{.height = 48, .padding = QMarginsF(16, 0, 16, 0), .radius = 13});
    connect(m_new, &QPushButton::clicked, this, [this] { runAction(this, showRentalForm(this)); });
    top->addWidget(m_new);
    v->addLayout(top);
    v->addSpacing(14);

    auto *chipScroll = m_chipScroll = new QScrollArea;
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    // No bar over the chips: the wheel scrolls the row sideways (eventFilter).
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->installEventFilter(this);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(16, 0, 16, 0);
    m_chipLayout->setSpacing(8);
    chipScroll->setWidget(m_chipRow);
    chipScroll->setFixedHeight(44);
    v->addWidget(chipScroll);
    v->addSpacing(16);

    auto *listBox = new QWidget;
    auto *lv = new QVBoxLayout(listBox);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    m_header = new RentalHeader;
    lv->addWidget(m_header);
    m_model = new RentalListModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("rentalsList"));
    m_list->setModel(m_model);
    // A view does not own its delegate, so the list is given as its parent to have it deleted.
    m_list->setItemDelegate(new RentalRowDelegate(m_model, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // Lets the list measure one row for all, which holds as long as sizeHint() ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        runAction(this, showRentalDetail(this, index.data(Qt::UserRole).toString()));
    });
    lv->addWidget(m_list, 1);
    static_cast<RentalHeader *>(m_header)->followRows(m_list->viewport());

    // The order matters: refresh() and state() know these pages as 0 for the list, 1 for nothing
    // under this filter and 2 for no rentals at all.
    m_states = new QStackedWidget;
    m_states->addWidget(listBox);
    m_states->addWidget(new EmptyState(QStringLiteral("Asnjë qira për këtë filtër"),
                                       QStringLiteral("Ndryshoni kërkimin ose zgjidhni një status tjetër."), nullptr,
                                       QStringLiteral("key")));
    m_states->addWidget(new EmptyState(
        QStringLiteral("Ende nuk ka qira"),
        QStringLiteral("Krijoni qiranë e parë nga kalendari (klikoni një ditë) ose me butonin «Qira e re»."), nullptr,
        QStringLiteral("key")));
    m_card = new KavloCard(m_states);
    m_card->setRadius(20);
    // Installed last, since a resize of the card runs updateLayout(), which needs the header, the
    // list and its delegate.
    m_card->installEventFilter(this);
    auto *cardBox = new QHBoxLayout;
    cardBox->setContentsMargins(16, 0, 16, 16);
    cardBox->addWidget(m_card);
    v->addLayout(cardBox, 1);

    if (m_store)
        connect(m_store, &KavloStore::changed, this, &RentalsPage::scheduleRefresh);
    // The first refresh comes with the first show.
    m_stale = true;
}

// A key without a chip is allowed: no chip is then selected, and refresh() tests the rentals one
// by one through matches().
void RentalsPage::setFilter(const QString &key)
{
    m_filter = key;
    // A chip's tap lands here: its chip goes only after the tap has returned.
    scheduleRefresh();
}

QString RentalsPage::state() const
{
    switch (m_states->currentIndex()) {
    case 0:
        return QStringLiteral("list");
    case 1:
        return QStringLiteral("emptyFilter");
    default:
        return QStringLiteral("emptyAll");
    }
}

void RentalsPage::scheduleRefresh()
{
    // Nobody sees a hidden page: it refreshes when it shows again.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // Several changes before the event loop runs again, such as quick typing and a store change,
    // share one refresh.
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &RentalsPage::refresh, Qt::QueuedConnection);
}

void RentalsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page already counts as visible here, so refresh() does not turn back.
    if (m_stale)
        refresh();
}

namespace {
int chipOf(const QString &key)
{
    const QList<rentalslist::Chip> &chips = rentalslist::chips();
    for (qsizetype c = 0; c < chips.size(); ++c)
        if (chips[c].key == key)
            return int(c);
    return -1;
}
} // namespace

// Reads everything that depends on the store alone, once per revision. Needs a store. The vectors
// filled here are indexed by position in m_sorted, so none may be renewed without the others.
void RentalsPage::readStore()
{
    m_revision = m_store->data().revision;
    m_sorted = m_store->rentalsSorted();
    m_index.update(m_sorted, m_store->cars());
    // The flags of the last search refer to old positions. A list of equal length would pass the
    // size check in refresh(), so they are dropped here.
    m_found.clear();
    m_foundFor.clear();
    // What the chips read of each rental that the clock does not change, once per change.
    const QList<rentalslist::Chip> &chips = rentalslist::chips();
    const int open = chipOf(QStringLiteral("open")), all = chipOf(QStringLiteral("all"));
    const int active = chipOf(QStringLiteral("aktiv"));
    const size_t n = size_t(m_sorted.size());
    m_statusChip.assign(n, -1);
    m_blocking.assign(n, 0);
    m_active.clear();
    m_storedCounts = QList<int>(chips.size(), 0);
    for (size_t i = 0; i < n; ++i) {
        const Rental &r = *m_sorted.at(qsizetype(i));
        // "open" and "all" name groups of rentals. A stored status spelled like one of them must
        // not pass for a chip of its own.
        const int c = r.status == QLatin1String("open") || r.status == QLatin1String("all") ? -1 : chipOf(r.status);
        m_statusChip[i] = qint8(c);
        m_blocking[i] = r.isBlocking();
        if (c == active)
            m_active.push_back(qsizetype(i));
        if (c >= 0)
            ++m_storedCounts[c];
        // A blocking "aktiv" rental thus adds one to "aktiv", one to "open" and one to "all".
        if (m_blocking[i])
            ++m_storedCounts[open];
        ++m_storedCounts[all];
    }
}

// Brings list, counts and chips up to date with store, clock, filter and query. One `now` serves
// the whole pass, so the counts and the rows cannot disagree about which rentals are late.
void RentalsPage::refresh()
{
    // Cleared before any return, or later changes would wait for a refresh that never comes.
    m_pending = false;
    // The page can be hidden between the queued call and its run.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    ++m_refreshes;
    if (!m_store)
        return;
    const QDateTime now = m_store->clock().now();
    const int open = chipOf(QStringLiteral("open")), all = chipOf(QStringLiteral("all"));
    const int active = chipOf(QStringLiteral("aktiv")), late = chipOf(QStringLiteral("vonese"));
    if (m_revision != m_store->data().revision)
        readStore();
    // Only a stored "aktiv" rental's status moves with the clock.
    std::vector<qint8> eff = m_statusChip;
    QList<int> n = m_storedCounts;
    for (const qsizetype i : m_active) {
        if (m_sorted.at(i)->effStatus(now) != QLatin1String("vonese"))
            continue;
        eff[size_t(i)] = qint8(late);
        // With 5 "aktiv" and 1 "vonese" stored, two late rentals give 3 and 3. "open" and "all" do
        // not move, as neither depends on the effective status.
        --n[active];
        ++n[late];
    }
    const int filter = chipOf(m_filter);
    const QString q = m_query.trimmed().toLower();
    // One scan of the texts per query and change; the chips then reuse what it found.
    const std::vector<char> *found = nullptr;
    if (!q.isEmpty()) {
        // Changing the chip with the same query reuses the flags; a new query or a store change
        // scans again.
        if (m_foundFor != q || m_found.size() != size_t(m_sorted.size())) {
            m_found = m_index.find(q);
            m_foundFor = q;
        }
        found = &m_found;
    }
    std::vector<qsizetype> rows;
    for (qsizetype i = 0; i < m_sorted.size(); ++i) {
        const size_t k = size_t(i);
        // The cached values answer for each key that has a chip. Only an unknown key, where
        // `filter` is -1, works out the status per rental.
        const bool passes = filter == open  ? bool(m_blocking[k])
                            : filter == all ? true
                            : filter >= 0   ? eff[k] == filter
                                            : rentalslist::matches(*m_sorted.at(i), m_filter, now);
        if (passes && (!found || (*found)[k]))
            rows.push_back(i);
    }
    m_model->reset(m_sorted, std::move(rows), &m_store->cars(), m_store->settings().currency, now);
    // The first refresh also comes through here, so an empty store shows its own page instead of
    // blaming the filter.
    m_states->setCurrentIndex(m_model->rowCount() > 0 ? 0 : m_sorted.isEmpty() ? 2 : 1);
    // Typing changes neither the counts nor the selection: the chips stay.
    if (n != m_counts || m_filter != m_chipsFilter || m_chips.isEmpty()) {
        m_counts = std::move(n);
        m_chipsFilter = m_filter;
        rebuildChips();
    }
}

void RentalsPage::rebuildChips()
{
    // Made once; later only their selection and counts change.
    if (!m_chips.isEmpty()) {
        for (qsizetype i = 0; i < m_chips.size(); ++i) {
            // setFilter() can be running from one of these chips, so they are updated in place and
            // not replaced.
            m_chips[i]->setSelected(rentalslist::chips()[i].key == m_filter);
            m_chips[i]->setCount(m_counts.value(i));
        }
        return;
    }
    for (qsizetype i = 0; i < rentalslist::chips().size(); ++i) {
        const rentalslist::Chip &chip = rentalslist::chips()[i];
        auto *c = new KavloChip(chip.label, chip.key == m_filter, [this, key = chip.key] { setFilter(key); },
                                KavloChip::Options{.count = m_counts.value(i)});
        c->setObjectName(QStringLiteral("chip-") + chip.key);
        // Whole chips; the row scrolls instead of shortening their labels.
        c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_chipLayout->addWidget(c);
        m_chips << c;
    }
    // Added once, after the last chip, to keep the chips together on the left.
    m_chipLayout->addStretch(1);
}

// Runs on each resize of the card and hands the new layout to the header and the delegate, which
// have to agree on it.
void RentalsPage::updateLayout()
{
    m_layout = rentalslist::layoutFor(m_card->width());
    static_cast<RentalHeader *>(m_header)->layout = m_layout;
    m_header->setVisible(m_layout != Layout::stacked);
    m_header->update();
    auto *delegate = static_cast<RentalRowDelegate *>(m_list->itemDelegate());
    // Read before the new width is set, because periodWraps() works from the delegate's width.
    const bool wrapped = delegate->layout == Layout::stacked && delegate->periodWraps();
    // The rows' width, a scroll bar allowed for: the list's own geometry may not have followed yet.
    delegate->width = m_card->width() - m_list->verticalScrollBar()->sizeHint().width();
    // A reset makes the list measure its rows again. It is needed only when their height can
    // change; otherwise a repaint is enough.
    if (delegate->layout != m_layout || (m_layout == Layout::stacked && delegate->periodWraps() != wrapped)) {
        delegate->layout = m_layout;
        // Rows change height with the layout.
        m_list->reset();
    }
    m_list->viewport()->update();
}

void RentalsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = isWide(this);
    m_new->setVisible(!wide);
    // The wide page header leaves its own space; the narrow app bar does not.
    QWidget::layout()->setContentsMargins(0, wide ? 0 : 16, 0, 0);
}

bool RentalsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && event->type() == QEvent::Resize)
        updateLayout();
    if (watched == m_chipScroll->viewport() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        QScrollBar *bar = m_chipScroll->horizontalScrollBar();
        // A wheel notch of 120 moves the row by 60 pixels. Turning down gives a negative delta and
        // so scrolls to the right; a sideways delta is preferred when there is one.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
        // Handled here, so the scroll area does not act on the wheel a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavlo
