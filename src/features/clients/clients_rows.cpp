/*
 * Draws the client table as a caption row and a scrolling list that has widgets only for the rows
 * in or near view. Setting the clients gives the canvas the height of the whole list, so the
 * scroll bar acts as if each row existed; placement then runs after a new list, a resize or a
 * scroll and moves row widgets to where they are needed. A row turns its client into texts,
 * measures them for its layout and paints them itself. The entry list is borrowed, not copied, so
 * it must stay alive and match the shown positions while rows are placed.
 */
#include "features/clients/clients_rows.h"

#include "core/format.h"
#include "theme/tokens.h"
#include "widgets/kavlo_tone.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <QVBoxLayout>

namespace kavlo {

namespace {

// A weight of zero or less keeps the weight of the role.
TextStyle styled(TextRole role, QRgb color = KavloColors::ink, int weight = -1)
{
    TextStyle s = textStyle(role);
    s.color = QColor(color);
    if (weight > 0)
        s.weight = weight;
    return s;
}

TextLine *line(const QString &text, const TextStyle &style, const char *name = nullptr,
               Qt::Alignment align = Qt::AlignLeft)
{
    auto *t = new TextLine(text, style);
    t->setAlignment(align | Qt::AlignVCenter);
    if (name)
        t->setObjectName(QString::fromLatin1(name));
    return t;
}

// Pixel sizes shared by the captions and the painted rows; days tells whether that column exists.
struct Cells {
    int gap, padding, revenue, last;
    bool days;
};

// Any layout but the full one gets the narrower numbers. The stacked layout is included, since a
// header can be built for it too.
Cells cellsFor(ClientsLayout layout)
{
    if (layout == ClientsLayout::full)
        return {16, 22, 100, 100, true};
    return {12, 18, 88, 92, false};
}

// Client, phone, count, days, revenue, last: the days cell is left out in the compact layout.
void layCells(QHBoxLayout *h, ClientsLayout layout, QWidget *client, QWidget *phone, QWidget *count, QWidget *days,
              QWidget *revenue, QWidget *last)
{
    const Cells c = cellsFor(layout);
    h->setContentsMargins(c.padding, 0, c.padding, 0);
    h->setSpacing(c.gap);
    // 150 and 105 are stretch factors, not pixels: the two cells share what the fixed columns
    // leave. placeCells repeats the same ratio as 150 of 255, so a change here must be made there
    // too.
    h->addWidget(client, 150);
    h->addWidget(phone, 105);
    count->setFixedWidth(52);
    h->addWidget(count, 0);
    if (c.days) {
        days->setFixedWidth(52);
        h->addWidget(days, 0);
    } else {
        // The widget was made by the caller but enters no layout, so nothing else would free it.
        delete days;
    }
    revenue->setFixedWidth(c.revenue);
    h->addWidget(revenue, 0);
    last->setFixedWidth(c.last);
    h->addWidget(last, 0);
}

// A font, colour and line height of the rows' texts.
struct Look {
    QFont font;
    QColor color;
    int height = 0;
    // The line height is rounded up, so a line of 19.2 pixels gets 20 and its letters are not cut.
    explicit Look(const TextStyle &style)
        : font(style.font()), color(style.color), height(int(std::ceil(style.linePixels())))
    {
    }
};

// Every row shares one set of looks (fonts resolved once), made anew when the text scale changes.
struct RowLooks {
    Look name, sub, muted, money, figure;
    // Keeps the latest set and replaces it when the text scale differs. Rows built earlier go on
    // using the old set through their own shared pointer until they are rebuilt.
    static std::shared_ptr<const RowLooks> current()
    {
        static std::shared_ptr<const RowLooks> looks;
        static double scale = 0;
        if (!looks || scale != textScale()) {
            TextStyle moneyStyle = styled(TextRole::BodyMedium, KavloColors::ink, 700);
            moneyStyle.family = QString::fromLatin1(family::figure);
            looks = std::make_shared<const RowLooks>(RowLooks{
                Look(styled(TextRole::BodyMedium, KavloColors::ink, 600)),
                Look(styled(TextRole::BodySmall, KavloColors::muted)),
                Look(styled(TextRole::BodyMedium, KavloColors::muted)), Look(moneyStyle),
                Look(styled(TextRole::BodyMedium, KavloColors::ink))});
            scale = textScale();
        }
        return looks;
    }
};

// One line of a row, painted as a TextLine paints itself.
struct Text {
    QString text;
    // Borrowed from the row's RowLooks, which must live as long as this text. Null means the text
    // was never set, and paint then skips it.
    const Look *look = nullptr;
    Qt::Alignment align = Qt::AlignLeft;
    int flags = 0; // added to the alignment: the stacked row's figures wrap
    QRect rect;
    QString shown;

    Text() = default;
    Text(QString t, const Look &l, Qt::Alignment a = Qt::AlignLeft) : text(std::move(t)), look(&l), align(a) {}
    int height() const { return look ? look->height : 0; }
    // As wide as the text wants, as TextLine::sizeHint.
    int hintWidth() const { return int(std::ceil(QFontMetricsF(look->font).horizontalAdvance(text))) + 1; }
    // Shortens a single line with an ellipsis to fit the width. Texts with flags keep their full
    // content, because wrapping needs all the words.
    void setRect(const QRect &r)
    {
        rect = r;
        if (look && !flags && r.width() > 0)
            shown = QFontMetricsF(look->font).elidedText(text, Qt::ElideRight, r.width());
        else
            shown = text;
    }
    // At x in a band from top to top + band, in the middle of it.
    void place(int x, int top, int band, int width) { setRect(QRect(x, top + (band - height()) / 2, width, height())); }
    void paint(QPainter &p) const
    {
        if (!look || rect.width() <= 0 || text.isEmpty())
            return;
        p.setFont(look->font);
        p.setPen(look->color);
        p.drawText(QRectF(rect), int(align | Qt::AlignVCenter) | flags, shown);
    }
};

// A row draws its texts itself, so that a list change builds one widget per row in view
// (and the state pill where there is one) instead of a tree of lines and layouts. A row that
// leaves the view is shown again for another client of the same list (setClient).
class ClientRow : public QWidget {
public:
    // The looks and the layout are fixed for the row's lifetime, so a new layout needs new row
    // widgets.
    ClientRow(ClientsLayout layout, QWidget *parent) : QWidget(parent), m_looks(RowLooks::current()), m_layout(layout)
    {
        setObjectName(QStringLiteral("clientRow"));
        // Makes Qt send the hover events on which event() repaints the row.
        setAttribute(Qt::WA_Hover);
    }

    // Replaces everything the row shows, since the widget may have served another client before.
    // That includes the cursor, which goes back to normal when there is nothing to open.
    void setClient(const ClientSummary &c, bool last, const QString &currency, const QDateTime &now,
                   std::function<void()> onTap)
    {
        m_last = last;
        m_onTap = std::move(onTap);
        setProperty("clientKey", c.key());
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();

        const RowLooks &looks = *m_looks;
        m_name = Text(clientName(c), looks.name);
        setAccessibleName(m_name.text);
        m_sub = Text(clientSubline(c), looks.sub);
        m_phone = Text(c.phone().isEmpty() ? QStringLiteral("—") : c.phone(), looks.muted);
        m_revenue = Text(money(c.revenue(), currency), looks.money, Qt::AlignRight);
        setPill(c, now);
        // The layout decides which texts are filled; the others stay without a look or text and
        // are not painted.
        if (m_layout == ClientsLayout::stacked) {
            m_stats = Text(clientStackedLine(c), looks.sub);
            m_stats.flags = Qt::TextWordWrap;
        } else {
            m_count = Text(QString::number(c.count()), looks.figure);
            m_days = Text(QString::number(c.days()), looks.figure);
            m_lastStart = Text(fmtD(c.lastStart()), looks.muted, Qt::AlignRight);
        }
        // Needed even at an unchanged size: a reused row then gets no resize event, yet its new
        // texts must be measured.
        place();
        update();
    }

    bool isLast() const { return m_last; }
    void setLast(bool last)
    {
        if (last != m_last) {
            m_last = last;
            update();
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The hover fill comes first, as it covers the whole row and would hide the divider and
        // texts.
        if (underMouse())
            p.fillRect(rect(), QColor(KavloColors::softFill));
        if (!m_last)
            p.fillRect(QRect(0, height() - 1, width(), 1), QColor(KavloColors::divider));
        p.setRenderHint(QPainter::TextAntialiasing);
        for (const Text *t : {&m_name, &m_sub, &m_phone, &m_count, &m_days, &m_revenue, &m_lastStart})
            t->paint(p);
        if (!m_stats.text.isEmpty()) {
            p.save();
            // The figures can wrap to more lines than their rectangle holds. The clip keeps the
            // rest out of the bottom margin.
            p.setClipRect(m_stats.rect);
            m_stats.paint(p);
            p.restore();
        }
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Acts on release and only inside the row, so a press can be called off by moving the
        // pointer away.
        if (m_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onTap();
    }

private:
    // "Në vonesë" when late, else "Me qira" while renting; the compact layout shows none.
    void setPill(const ClientSummary &c, const QDateTime &now)
    {
        // Lateness is asked first and so wins for a client who is both late and renting. A pill no
        // longer needed is hidden and kept for the next client of this row.
        std::optional<std::pair<QString, KavloTone>> pill;
        if (m_layout != ClientsLayout::compact) {
            if (c.isLate(now))
                pill = {QStringLiteral("Në vonesë"), KavloTone::red};
            else if (c.isRenting())
                pill = {QStringLiteral("Me qira"), KavloTone::blue};
        }
        if (!pill) {
            if (m_pill)
                m_pill->hide();
            return;
        }
        if (!m_pill) {
            m_pill = new TonePill(pill->first, pill->second, this);
            m_pill->setObjectName(QStringLiteral("rowPill"));
        } else {
            m_pill->setLabel(pill->first);
            m_pill->setTone(pill->second);
        }
        m_pill->show();
    }
    // Asks isHidden() and not isVisible(): texts are placed before the row itself is shown, when
    // isVisible() would still be false for a pill that is due to appear.
    TonePill *shownPill() const { return m_pill && !m_pill->isHidden() ? m_pill : nullptr; }

    void place()
    {
        // A resize can arrive before the first setClient, when there is nothing to measure yet.
        if (m_name.look == nullptr)
            return;
        if (m_layout == ClientsLayout::stacked)
            placeStacked();
        else
            placeCells();
    }

    // The 2 pixels between the lines count only when there is a subline: 20 and 16 give 38, a name
    // alone gives 20.
    int nameBlockHeight() const { return m_name.height() + (m_sub.text.isEmpty() ? 0 : 2 + m_sub.height()); }
    // The name and its subline, one above the other from top.
    void placeNameBlock(int x, int top, int width)
    {
        m_name.setRect(QRect(x, top, width, m_name.height()));
        // An empty subline gets no width, so paint leaves it out.
        m_sub.setRect(QRect(x, top + m_name.height() + 2, m_sub.text.isEmpty() ? 0 : width, m_sub.height()));
    }

    // The cells as the caption row lays them out (layCells), in the middle of the row's height.
    void placeCells()
    {
        const Cells c = cellsFor(m_layout);
        const int h = height();
        // In the full layout at 900 pixels, the fixed columns take 304, the gaps 80 and the
        // padding 44, which leaves 472. The client cell gets 278 of that and the phone 194, and
        // the last column ends at 878, just before the right padding.
        const int fixed = 52 + (c.days ? 52 : 0) + c.revenue + c.last;
        const int gaps = c.gap * (c.days ? 5 : 4);
        const int rest = std::max(0, width() - 2 * c.padding - gaps - fixed);
        const int clientWidth = int(std::lround(rest * 150.0 / 255.0));
        int x = c.padding;

        // The pill follows the name, which gives way (ellipsis) when the cell is short.
        TonePill *pill = shownPill();
        const QSize pillSize = pill ? pill->sizeHint() : QSize();
        const int pillWidth = pillSize.width();
        // Room for the pill and its gap of 8 is taken off first. In a client cell of 278 with a
        // pill of 70, the name block may use 200; if it wants just 120, the pill starts 128 pixels
        // into the cell.
        const int nameRoom = pill ? std::max(0, clientWidth - pillWidth - 8) : clientWidth;
        const int nameWidth = std::min(std::max(m_name.hintWidth(), m_sub.text.isEmpty() ? 0 : m_sub.hintWidth()),
                                       nameRoom);
        placeNameBlock(x, (h - nameBlockHeight()) / 2, nameWidth);
        if (pill)
            pill->setGeometry(x + nameWidth + 8, (h - pillSize.height()) / 2,
                                std::max(0, std::min(pillWidth, clientWidth - nameWidth - 8)), pillSize.height());
        x += clientWidth + c.gap;
        // Takes the remainder instead of rounding its own share, so the two cells add up to
        // exactly rest.
        const int phoneWidth = rest - clientWidth;
        m_phone.place(x, 0, h, phoneWidth);
        x += phoneWidth + c.gap;
        m_count.place(x, 0, h, 52);
        x += 52 + c.gap;
        if (c.days) {
            m_days.place(x, 0, h, 52);
            x += 52 + c.gap;
        } else {
            // The days text is still set in the compact layout; an empty rectangle keeps it from
            // being painted.
            m_days.setRect({});
        }
        m_revenue.place(x, 0, h, c.revenue);
        x += c.revenue + c.gap;
        m_lastStart.place(x, 0, h, c.last);
    }

    // Three lines: name block and pill, phone and revenue, then the figures on at most two lines.
    void placeStacked()
    {
        const int left = 18, top = 12, bottom = 12, spacing = 4;
        const int inner = std::max(0, width() - 2 * left);
        TonePill *pill = shownPill();
        const QSize pillSize = pill ? pill->sizeHint() : QSize(0, 0);
        const int pillWidth = pillSize.width(), pillHeight = pillSize.height();
        // The taller of the name block and the pill sets the height of the first line, and both
        // are centred in it.
        const int band = std::max(nameBlockHeight(), pillHeight);
        const int nameWidth = pill ? std::max(0, inner - pillWidth - 8) : inner;
        placeNameBlock(left, top + (band - nameBlockHeight()) / 2, nameWidth);
        if (pill)
            pill->setGeometry(left + inner - pillWidth, top + (band - pillHeight) / 2, pillWidth, pillHeight);
        int y = top + band + spacing;
        // The revenue gets its width first and the phone number what is left, so in a narrow row
        // the phone is shortened before the amount.
        const int revenueWidth = std::min(m_revenue.hintWidth(), inner);
        m_phone.place(left, y, m_phone.height(), std::max(0, inner - revenueWidth - spacing));
        m_revenue.place(left + inner - revenueWidth, y, m_revenue.height(), revenueWidth);
        y += m_phone.height() + spacing;
        const QFontMetrics fm(m_stats.look->font);
        // The height of 1000 is just room to wrap in, so the result is the height the text really
        // needs at this width.
        const int wrapped = fm.boundingRect(QRect(0, 0, inner, 1000), Qt::TextWordWrap, m_stats.text).height();
        // Takes the smallest of the wrapped height, two lines and the space left in the row. If
        // the figures start at 78 in a row of 116, 26 pixels remain above the bottom margin, and
        // that wins over a two-line limit of 34.
        const int stats = std::min({wrapped, fm.lineSpacing() * 2 + 2, std::max(0, height() - bottom - y)});
        m_stats.setRect(QRect(left, y, inner, stats));
    }

    // Keeps alive the looks that the texts below point to.
    std::shared_ptr<const RowLooks> m_looks;
    ClientsLayout m_layout;
    bool m_last = false;
    std::function<void()> m_onTap;
    Text m_name, m_sub, m_phone, m_count, m_days, m_revenue, m_lastStart, m_stats;
    TonePill *m_pill = nullptr;
};

} // namespace

// Returns a widget without a parent for the caller to put in a layout. The height of 47 is the 46
// of the captions plus the divider's single pixel.
QWidget *clientsHeader(ClientsLayout layout)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("clientsHeader"));
    w->setFixedHeight(47);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("clientsCaptions"));
    row->setFixedHeight(46);
    auto *h = new QHBoxLayout(row);
    TextStyle s = styled(TextRole::LabelSmall, KavloColors::muted, 700);
    auto cap = [&s](const char *text, Qt::Alignment a = Qt::AlignLeft) {
        // Decoded before it is turned to upper case, so letters such as ë are converted as well.
        return line(QString::fromUtf8(text).toUpper(), s, "caption", a);
    };
    layCells(h, layout, cap("Klienti"), cap("Telefoni"), cap("Qira"), cap("Ditë"), cap("Të ardhura", Qt::AlignRight),
             cap("E fundit", Qt::AlignRight));
    v->addWidget(row);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    // Without this a plain widget would not paint the palette colour set below.
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(KavloColors::divider));
    divider->setPalette(pal);
    v->addWidget(divider);
    return w;
}

// Sets the margin of the caption widget and not of its layout, so the cell padding from layCells
// stays and this space is added to it. Passing 0 takes the space back.
void reserveCaptionsRight(QWidget *header, int right)
{
    if (auto *row = header->findChild<QWidget *>(QStringLiteral("clientsCaptions")))
        row->setContentsMargins(0, 0, right, 0);
}

ClientRows::ClientRows(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("clientRows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas is sized by hand from the number of rows; the scroll area must not fit it to the
    // view.
    setWidgetResizable(false);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("clientRowsCanvas"));
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the background filling of its widget on.
    m_canvas->setAutoFillBackground(false);
}

int ClientRows::scrollBarReserve() const
{
    const QScrollBar *bar = verticalScrollBar();
    // isVisibleTo() tells whether the bar would show along with the list, so the answer also holds
    // before the page is on screen.
    return bar->isVisibleTo(this) ? bar->sizeHint().width() : 0;
}

// One height for all rows of a layout lets place() find the rows in view by division, without
// measuring them.
int ClientRows::rowHeight(ClientsLayout layout)
{
    return layout == ClientsLayout::stacked ? 116 : 66;
}

void ClientRows::setClients(const QList<ClientEntry> *all, const QList<int> &shown, ClientsLayout layout)
{
    // A row keeps its widget while its client stays listed in the same layout (a keystroke,
    // a chip or an order); invalidate() or a new layout builds the rows anew.
    if (m_stale || all != m_all || layout != m_layout) {
        // Deleted later and not at once, because this call may come from an event that one of
        // these rows is still handling.
        for (QWidget *w : std::as_const(m_built))
            w->deleteLater();
        for (QWidget *w : std::as_const(m_spare))
            w->deleteLater();
        m_built.clear();
        m_spare.clear();
        m_stale = false;
    }
    m_all = all;
    m_shown = shown;
    m_layout = layout;
    // The position is put back after the canvas changes size, so a refresh does not make the list
    // jump. If the new list is shorter, setValue() limits it to the new range.
    const int value = verticalScrollBar()->value();
    m_canvas->resize(viewport()->width(), int(m_shown.size()) * rowHeight(layout));
    verticalScrollBar()->setValue(value);
    // Called outright, because an unchanged scroll position triggers no scrollContentsBy().
    place();
}

void ClientRows::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    m_canvas->resize(viewport()->width(), int(m_shown.size()) * rowHeight(m_layout));
    for (QWidget *w : std::as_const(m_built))
        w->resize(viewport()->width(), rowHeight(m_layout));
    // A taller view may uncover rows that have no widget yet.
    place();
}

void ClientRows::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    // The base class has moved the canvas by now; this gives widgets to the rows that come into
    // view.
    place();
}

void ClientRows::place()
{
    if (!m_all)
        return;
    const int h = rowHeight(m_layout);
    const int top = verticalScrollBar()->value();
    // Two extra rows are kept on either side of the view. With rows of 66, a scroll position of
    // 660 and a view of 600, rows 8 to 21 get widgets if the list is that long. For an empty list
    // last is -1, both loops are skipped and all built rows end up hidden.
    const int first = qMax(0, top / h - 2);
    const int last = qMin(int(m_shown.size()) - 1, (top + viewport()->height()) / h + 2);
    // Rows of clients still in view stay theirs; the others serve the clients coming in.
    QHash<QString, QWidget *> keep;
    for (int i = first; i <= last; ++i) {
        const QString &key = (*m_all)[m_shown[i]].summary.key();
        // take() removes the row from m_built, so what remains there afterwards belongs to clients
        // out of view.
        if (QWidget *row = m_built.take(key))
            keep.insert(key, row);
    }
    for (QWidget *w : std::as_const(m_built))
        m_spare.append(w);
    for (int i = first; i <= last; ++i) {
        const ClientSummary &c = (*m_all)[m_shown[i]].summary;
        // Rows are found by client key, so keys must be unique in the list: two clients with one
        // key would share a widget, and just the later position would show it.
        auto *row = static_cast<ClientRow *>(keep.value(c.key()));
        if (!row) {
            row = m_spare.isEmpty() ? new ClientRow(m_layout, m_canvas) : static_cast<ClientRow *>(m_spare.takeLast());
            // Sized before setClient, so the texts are measured for the right width.
            row->setGeometry(0, i * h, viewport()->width(), h);
            std::function<void()> tap;
            // The tap keeps copies of the callback and the key, so it does not depend on the entry
            // list. With no callback it stays empty and the row ignores clicks.
            if (m_open)
                tap = [open = m_open, key = c.key()] { open(key); };
            row->setClient(c, i == m_shown.size() - 1, m_currency, m_now, std::move(tap));
            keep.insert(c.key(), row);
        }
        // A kept row may have become the last or stopped being it, and a new order may have moved
        // it, so both are set again even for rows that were not refilled.
        row->setLast(i == m_shown.size() - 1);
        row->setGeometry(0, i * h, viewport()->width(), h);
        row->show();
    }
    // Spare rows are hidden, not deleted, so further scrolling can reuse them without building
    // widgets.
    for (QWidget *w : std::as_const(m_spare))
        w->hide();
    m_built = keep;
}

} // namespace kavlo
