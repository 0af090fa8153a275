#include "features/clients/clients_rows.h"

#include "core/format.h"
#include "theme/tokens.h"
#include "widgets/kavlo_tone.h"
#include "widgets/text_line.h"
#include "widgets/tone_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kavlo {

namespace {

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

struct Cells {
    int gap, padding, revenue, last;
    bool days;
};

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
    h->addWidget(client, 150);
    h->addWidget(phone, 105);
    count->setFixedWidth(52);
    h->addWidget(count, 0);
    if (c.days) {
        days->setFixedWidth(52);
        h->addWidget(days, 0);
    } else {
        delete days;
    }
    revenue->setFixedWidth(c.revenue);
    h->addWidget(revenue, 0);
    last->setFixedWidth(c.last);
    h->addWidget(last, 0);
}

QWidget *pillFor(const ClientSummary &c, const QDateTime &now)
{
    if (c.isLate(now))
        return new TonePill(QStringLiteral("Në vonesë"), KavloTone::red);
    if (c.isRenting())
        return new TonePill(QStringLiteral("Me qira"), KavloTone::blue);
    return nullptr;
}

class ClientRow : public QWidget {
public:
    ClientRow(const ClientSummary &c, ClientsLayout layout, bool last, const QString &currency, const QDateTime &now,
              std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_last(last), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("clientRow"));
        setProperty("clientKey", c.key());
        setAttribute(Qt::WA_Hover);
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);

        auto *nameBlock = new QWidget;
        auto *nb = new QVBoxLayout(nameBlock);
        nb->setContentsMargins(0, 0, 0, 0);
        nb->setSpacing(2);
        nb->addWidget(line(clientName(c), styled(TextRole::BodyMedium, KavloColors::ink, 600), "rowName"));
        const QString sub = clientSubline(c);
        if (!sub.isEmpty())
            nb->addWidget(line(sub, styled(TextRole::BodySmall, KavloColors::muted), "rowSub"));

        const QString phone = c.phone().isEmpty() ? QStringLiteral("—") : c.phone();
        TextStyle moneyStyle = styled(TextRole::BodyMedium, KavloColors::ink, 700);
        moneyStyle.family = QString::fromLatin1(family::figure);
        QWidget *revenue = line(money(c.revenue(), currency), moneyStyle, "rowRevenue", Qt::AlignRight);
        QWidget *pill = layout == ClientsLayout::compact ? nullptr : pillFor(c, now);
        if (pill)
            pill->setObjectName(QStringLiteral("rowPill"));

        if (layout == ClientsLayout::stacked) {
            auto *v = new QVBoxLayout(this);
            v->setContentsMargins(18, 12, 18, 12);
            v->setSpacing(4);
            auto *top = new QHBoxLayout;
            top->setSpacing(8);
            top->addWidget(nameBlock, 1);
            if (pill)
                top->addWidget(pill, 0, Qt::AlignVCenter);
            v->addLayout(top);
            auto *mid = new QHBoxLayout;
            mid->addWidget(line(phone, styled(TextRole::BodyMedium, KavloColors::muted), "rowPhone"), 1);
            mid->addWidget(revenue, 0);
            v->addLayout(mid);
            auto *third = new QLabel(clientStackedLine(c));
            third->setObjectName(QStringLiteral("rowStats"));
            third->setWordWrap(true);
            const TextStyle s = styled(TextRole::BodySmall, KavloColors::muted);
            third->setFont(s.font());
            third->setStyleSheet(QStringLiteral("color: %1;").arg(s.color.name()));
            third->setMaximumHeight(QFontMetrics(s.font()).lineSpacing() * 2 + 2);
            v->addWidget(third);
            v->addStretch(1);
            return;
        }

        auto *clientCell = new QWidget;
        auto *cc = new QHBoxLayout(clientCell);
        cc->setContentsMargins(0, 0, 0, 0);
        cc->setSpacing(8);
        // The name and its subline stay together in the middle of a taller row; the pill
        // follows the name, which gives way (ellipsis) when the cell is short.
        cc->addWidget(nameBlock, 0, Qt::AlignVCenter);
        if (pill)
            cc->addWidget(pill, 0, Qt::AlignVCenter);
        cc->addStretch(1);
        const TextStyle figure = styled(TextRole::BodyMedium, KavloColors::ink);
        auto *h = new QHBoxLayout(this);
        layCells(h, layout, clientCell, line(phone, styled(TextRole::BodyMedium, KavloColors::muted), "rowPhone"),
                 line(QString::number(c.count()), figure, "rowCount"), line(QString::number(c.days()), figure, "rowDays"),
                 revenue, line(fmtD(c.lastStart()), styled(TextRole::BodyMedium, KavloColors::muted), "rowLast", Qt::AlignRight));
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
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (underMouse())
            p.fillRect(rect(), QColor(KavloColors::softFill));
        if (!m_last)
            p.fillRect(QRect(0, height() - 1, width(), 1), QColor(KavloColors::divider));
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (m_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_onTap();
    }

private:
    bool m_last;
    std::function<void()> m_onTap;
};

} // namespace

QWidget *clientsHeader(ClientsLayout layout)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("clientsHeader"));
    w->setFixedHeight(47);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *row = new QWidget;
    row->setFixedHeight(46);
    auto *h = new QHBoxLayout(row);
    TextStyle s = styled(TextRole::LabelSmall, KavloColors::muted, 700);
    auto cap = [&s](const char *text, Qt::Alignment a = Qt::AlignLeft) {
        return line(QString::fromUtf8(text).toUpper(), s, "caption", a);
    };
    layCells(h, layout, cap("Klienti"), cap("Telefoni"), cap("Qira"), cap("Ditë"), cap("Të ardhura", Qt::AlignRight),
             cap("E fundit", Qt::AlignRight));
    v->addWidget(row);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(KavloColors::divider));
    divider->setPalette(pal);
    v->addWidget(divider);
    return w;
}

ClientRows::ClientRows(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("clientRows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("clientRowsCanvas"));
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
}

int ClientRows::rowHeight(ClientsLayout layout)
{
    return layout == ClientsLayout::stacked ? 116 : 66;
}

void ClientRows::setClients(const QList<ClientEntry> *all, const QList<int> &shown, ClientsLayout layout)
{
    // A row keeps its widget while its client stays listed in the same layout (a keystroke,
    // a chip or an order); invalidate() or a new layout builds the rows anew.
    if (m_stale || all != m_all || layout != m_layout) {
        for (QWidget *w : std::as_const(m_built))
            w->deleteLater();
        m_built.clear();
        m_stale = false;
    }
    m_all = all;
    m_shown = shown;
    m_layout = layout;
    const int value = verticalScrollBar()->value();
    m_canvas->resize(viewport()->width(), int(m_shown.size()) * rowHeight(layout));
    verticalScrollBar()->setValue(value);
    place();
}

void ClientRows::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    m_canvas->resize(viewport()->width(), int(m_shown.size()) * rowHeight(m_layout));
    for (QWidget *w : std::as_const(m_built))
        w->resize(viewport()->width(), rowHeight(m_layout));
    place();
}

void ClientRows::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    place();
}

void ClientRows::place()
{
    if (!m_all)
        return;
    const int h = rowHeight(m_layout);
    const int top = verticalScrollBar()->value();
    const int first = qMax(0, top / h - 2);
    const int last = qMin(int(m_shown.size()) - 1, (top + viewport()->height()) / h + 2);
    QHash<QString, QWidget *> keep;
    for (int i = first; i <= last; ++i) {
        const ClientSummary &c = (*m_all)[m_shown[i]].summary;
        QWidget *row = m_built.take(c.key());
        if (!row) {
            const QString key = c.key();
            OpenClient open = m_open;
            std::function<void()> tap;
            if (open)
                tap = [open, key] { open(key); };
            row = new ClientRow(c, m_layout, i == m_shown.size() - 1, m_currency, m_now, std::move(tap), m_canvas);
            row->show();
        }
        static_cast<ClientRow *>(row)->setLast(i == m_shown.size() - 1);
        row->setGeometry(0, i * h, viewport()->width(), h);
        keep.insert(c.key(), row);
    }
    for (QWidget *w : std::as_const(m_built))
        w->deleteLater();
    m_built = keep;
}

} // namespace kavlo
