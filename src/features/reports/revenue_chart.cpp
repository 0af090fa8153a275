#include "features/reports/revenue_chart.h"

#include "theme/shadow.h"
#include "theme/tokens.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>

#include <algorithm>
#include <cmath>

namespace kavlo {

double niceStep(double x)
{
    if (!(x > 0))
        return 1;
    double base = std::pow(10.0, std::floor(std::log(x / 5) / std::log(10.0)));
    for (int round = 0; round < 2; ++round) {
        for (double m : {1.0, 2.0, 2.5, 5.0})
            if (x / (m * base) <= 5.0001)
                return m * base;
        base *= 10;
    }
    return base;
}

ChartScale chartScale(const QList<ChartBar> &bars)
{
    double m = 0;
    for (const ChartBar &b : bars)
        m = std::max(m, b.value);
    ChartScale s;
    s.step = niceStep(m);
    s.max = m > 0 ? std::ceil(m / s.step) * s.step : s.step;
    return s;
}

QString chartAxisLabel(double v)
{
    if (v < 1000)
        return QString::number(static_cast<qint64>(std::floor(v + 0.5)));
    const double k = v / 1000;
    if (k == std::floor(k))
        return QString::number(static_cast<qint64>(k)) + QLatin1Char('k');
    const double one = std::floor(k * 10 + 0.5) / 10;
    return QString::number(one, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char('k');
}

std::optional<int> chartIndexAt(double x, double width, int bars)
{
    if (bars <= 0 || x < ChartInsets::left || x > width - ChartInsets::right)
        return std::nullopt;
    const double slot = (width - 50) / bars;
    const int i = static_cast<int>(std::floor((x - ChartInsets::left) / slot));
    return std::clamp(i, 0, bars - 1);
}

double chartBarX(int index, int bars, double width)
{
    const double slot = (width - 50) / std::max(bars, 1);
    return ChartInsets::left + index * slot + slot / 2;
}

QRectF chartTooltipRect(int index, const QList<ChartBar> &bars, double width, double height, QSizeF size)
{
    const ChartScale s = chartScale(bars);
    const double x = chartBarX(index, bars.size(), width);
    const double value = index >= 0 && index < bars.size() ? bars[index].value : 0;
    const double anchorY = std::max(0.0, height - ChartInsets::bottom - value / s.max * (height - 58) - 10);
    double left;
    if (x < 0.2 * width)
        left = x - 12;
    else if (x > 0.8 * width)
        left = x + 12 - size.width();
    else
        left = x - size.width() / 2;
    return QRectF(QPointF(left, anchorY - size.height()), size);
}

QRgb chartBarColor(bool highlighted, bool pointed)
{
    if (highlighted)
        return 0xFF1E3FA8;
    return pointed ? 0xFF3F6BF2 : 0xFFA9BCF2;
}

namespace {

QFont chartFont(const QString &family, double size, int weight)
{
    TextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    return s.font();
}

// The text placed so that `at` is the middle of its left edge, its centre or the middle
// of its right edge.
void drawText(QPainter &p, const QString &text, QPointF at, Qt::Alignment align, QRgb color = 0xFF7A85A6,
              const QString &family = QStringLiteral("DMSans"), double size = 11, int weight = 500)
{
    const QFont f = chartFont(family, size, weight);
    p.setFont(f);
    p.setPen(QColor::fromRgba(color));
    const QFontMetricsF fm(f);
    const double w = fm.horizontalAdvance(text);
    const double h = fm.height();
    double left = at.x();
    if (align & Qt::AlignHCenter)
        left -= w / 2;
    else if (align & Qt::AlignRight)
        left -= w;
    p.drawText(QRectF(left, at.y() - h / 2, w + 1, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// The dark box with the bar's value and subtitle; lives in the window, above everything.
class ChartTooltip : public QWidget {
public:
    ChartTooltip(QWidget *window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("chartTooltip"));
    }
    void setTexts(const QString &value, const QString &subtitle)
    {
        m_value = value;
        m_subtitle = subtitle;
        const QFontMetricsF a(chartFont(QStringLiteral("Sora"), 14, 700));
        const QFontMetricsF b(chartFont(QStringLiteral("DMSans"), 11.5, 400));
        const double w = std::max(a.horizontalAdvance(m_value), b.horizontalAdvance(m_subtitle));
        m_box = QSizeF(w + 24, a.height() + b.height() + 2 + 18);
        resize(QSize(int(std::ceil(m_box.width())) + 2 * kPad, int(std::ceil(m_box.height())) + 2 * kPad));
        update();
    }
    QSizeF boxSize() const { return m_box; }
    static constexpr int kPad = 16; // room for the shadows

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(kPad, kPad, m_box.width(), m_box.height());
        paintBoxShadow(p, box, 10, BoxShadow{QColor(14, 24, 56, 56), QPointF(0, 6), 16});
        paintBoxShadow(p, box, 10, BoxShadow{QColor(14, 24, 56, 30), QPointF(0, 2), 4});
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        p.fillPath(path, QColor::fromRgba(0xFF0E1838));
        const QFont a = chartFont(QStringLiteral("Sora"), 14, 700);
        const QFont b = chartFont(QStringLiteral("DMSans"), 11.5, 400);
        const double ah = QFontMetricsF(a).height();
        p.setFont(a);
        p.setPen(Qt::white);
        p.drawText(QRectF(box.left() + 12, box.top() + 9, box.width() - 24, ah), Qt::AlignLeft | Qt::AlignVCenter,
                   m_value);
        p.setFont(b);
        p.setPen(QColor::fromRgba(0xCCFFFFFF));
        p.drawText(QRectF(box.left() + 12, box.top() + 9 + ah + 2, box.width() - 24, QFontMetricsF(b).height()),
                   Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
    }

private:
    QString m_value;
    QString m_subtitle;
    QSizeF m_box;
};

} // namespace

RevenueChart::RevenueChart(QList<ChartBar> bars, std::optional<int> highlight, int height,
                           const QString &semanticsLabel, QWidget *parent)
    : QWidget(parent), m_bars(std::move(bars)), m_highlight(highlight), m_height(height)
{
    setObjectName(QStringLiteral("revenueChart"));
    setMouseTracking(true);
    setAccessibleName(semanticsLabel);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

RevenueChart::~RevenueChart() { delete m_tip.data(); }

void RevenueChart::setBars(QList<ChartBar> bars, std::optional<int> highlight, const QString &semanticsLabel)
{
    m_bars = std::move(bars);
    m_highlight = highlight;
    setAccessibleName(semanticsLabel);
    placeTooltip();
    update();
}

QWidget *RevenueChart::tooltip() const { return m_tip && m_tip->isVisible() ? m_tip.data() : nullptr; }

QSize RevenueChart::sizeHint() const { return QSize(600, m_height); }
QSize RevenueChart::minimumSizeHint() const { return QSize(120, m_height); }

void RevenueChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    const ChartScale s = chartScale(m_bars);
    auto yOf = [&](double v) { return H - ChartInsets::bottom - v / s.max * (H - 58); };

    for (double v = 0; v <= s.max + s.step / 1000; v += s.step) {
        const double y = yOf(v);
        p.setPen(QPen(QColor::fromRgba(0xFFE3E8F4), 1));
        p.drawLine(QPointF(ChartInsets::left, y), QPointF(W - ChartInsets::right, y));
        drawText(p, chartAxisLabel(v), QPointF(36, y), Qt::AlignRight);
    }

    const int n = m_bars.size();
    const double slot = (W - 50) / std::max(n, 1);
    const double bw = std::min(0.55 * slot, 26.0);
    for (int i = 0; i < n; ++i) {
        const ChartBar &b = m_bars[i];
        const double x = chartBarX(i, n, W);
        const bool hi = m_highlight && *m_highlight == i;
        const bool pointed = m_pointed && *m_pointed == i;
        drawText(p, b.label, QPointF(x, H - 13), Qt::AlignHCenter, hi ? 0xFF0E1838 : 0xFF7A85A6,
                 QStringLiteral("DMSans"), 11, hi ? 700 : 500);
        if (b.value > 0) {
            const QRectF r(QPointF(x - bw / 2, yOf(b.value)), QPointF(x + bw / 2, H - ChartInsets::bottom));
            const double rad = std::min(4.0, std::min(r.width() / 2, r.height()));
            QPainterPath path;
            path.moveTo(r.bottomLeft());
            path.lineTo(r.left(), r.top() + rad);
            path.quadTo(r.topLeft(), QPointF(r.left() + rad, r.top()));
            path.lineTo(r.right() - rad, r.top());
            path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rad));
            path.lineTo(r.bottomRight());
            path.closeSubpath();
            p.fillPath(path, QColor::fromRgba(chartBarColor(hi, pointed)));
            if (hi)
                drawText(p, b.valueText, QPointF(x, yOf(b.value) - 12), Qt::AlignHCenter, 0xFF0E1838,
                         QStringLiteral("Sora"), 11.5, 700);
        }
    }
}

void RevenueChart::setPointed(std::optional<int> index)
{
    if (index == m_pointed)
        return;
    m_pointed = index;
    placeTooltip();
    update();
}

void RevenueChart::placeTooltip()
{
    const bool show = m_pointed && *m_pointed < m_bars.size() && isVisible();
    if (!show) {
        if (m_tip)
            m_tip->hide();
        return;
    }
    if (!m_tip)
        m_tip = new ChartTooltip(window());
    auto *tip = static_cast<ChartTooltip *>(m_tip.data());
    const ChartBar &b = m_bars[*m_pointed];
    tip->setTexts(b.valueText, b.subtitle);
    const QRectF box = chartTooltipRect(*m_pointed, m_bars, width(), height(), tip->boxSize());
    const QPoint at = mapTo(window(), box.topLeft().toPoint()) - QPoint(ChartTooltip::kPad, ChartTooltip::kPad);
    tip->move(at);
    tip->show();
    tip->raise();
}

void RevenueChart::mouseMoveEvent(QMouseEvent *e) { setPointed(chartIndexAt(e->position().x(), width(), m_bars.size())); }

void RevenueChart::mousePressEvent(QMouseEvent *e)
{
    const std::optional<int> taken = chartIndexAt(e->position().x(), width(), m_bars.size());
    const bool touch = e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
    if (touch && taken == m_pointed)
        setPointed(std::nullopt); // a second touch on the same bar closes it
    else
        setPointed(taken);
}

void RevenueChart::leaveEvent(QEvent *) { setPointed(std::nullopt); }
void RevenueChart::resizeEvent(QResizeEvent *) { placeTooltip(); }
void RevenueChart::moveEvent(QMoveEvent *)
{
    followPointer();
}

void RevenueChart::showEvent(QShowEvent *)
{
    // A scrolling page moves an ancestor, not the chart: watch them all (a second install
    // of the same filter replaces the first).
    for (QWidget *w = parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        w->installEventFilter(this);
}

bool RevenueChart::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move && watched != m_tip)
        followPointer();
    return QWidget::eventFilter(watched, event);
}

void RevenueChart::followPointer()
{
    if (!m_pointed)
        return;
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (rect().contains(at))
        setPointed(chartIndexAt(at.x(), width(), m_bars.size()));
    else
        setPointed(std::nullopt);
    placeTooltip();
}
void RevenueChart::hideEvent(QHideEvent *)
{
    if (m_tip)
        m_tip->hide();
}

} // namespace kavlo
