/*
 * Paints a car rental timeline in one viewport, with a row per car and a bar per rental, and turns
 * mouse input on it into signals. Setting the content stores it, derives weekends, month runs and
 * today's position from it, and resets the scroll ranges; painting and hit-testing then read that
 * stored state together with the two scroll bar values. Nothing is moved on scrolling: each paint
 * works out the visible rows and days afresh and draws the timeline first, then the names column.
 * Row backgrounds, plates, bar bodies and bar shadows are kept as images between paints, each
 * found again by a key of what went into it. Bar geometry is computed alike for painting and for
 * hit-testing, so the two must change together.
 */
#include "features/calendar/gantt_view.h"
#include "features/rentals/rental_status.h"

#include "core/format.h"
#include "theme/shadow.h"
#include "theme/tokens.h"
#include "widgets/plate_chip.h"
#include "widgets/status_pill.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

constexpr QRgb kLine = 0xFFE3E8F4;
constexpr QRgb kWeekend = 0xFFF6F8FD;
constexpr QRgb kHeaderText = 0xFF7A85A6;
constexpr QRgb kRed = 0xFFEC5555;

// A rectangle whose left and right corners have their own radii.
QPainterPath barPath(const QRectF &r, double left, double right)
{
    // Each radius is held to half the height and half the width, so the arcs of opposite corners
    // cannot cross. A bar 10 wide and 30 high asked for radius 8 gets 5.
    left = std::min({left, r.height() / 2, r.width() / 2});
    right = std::min({right, r.height() / 2, r.width() / 2});
    QPainterPath path;
    path.moveTo(r.left() + left, r.top());
    path.lineTo(r.right() - right, r.top());
    // Qt counts arc angles counter-clockwise from three o'clock, so 90 with a sweep of -90 goes
    // clockwise from the top of the corner to its right side. The other three arcs carry on in the
    // same direction. With a radius of zero the straight lines meet in a square corner.
    path.arcTo(QRectF(r.right() - 2 * right, r.top(), 2 * right, 2 * right), 90, -90);
    path.lineTo(r.right(), r.bottom() - right);
    path.arcTo(QRectF(r.right() - 2 * right, r.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
    path.lineTo(r.left() + left, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
    path.lineTo(r.left(), r.top() + left);
    path.arcTo(QRectF(r.left(), r.top(), 2 * left, 2 * left), 180, -90);
    path.closeSubpath();
    return path;
}

QString clientName(const Rental &r)
{
    // The client itself must be set, since only an empty name is replaced by the fallback word.
    return r.client->name.isEmpty() ? QStringLiteral("Klient") : r.client->name;
}

QString carLabelText(const Car &car)
{
    // The maintenance note goes last, so when paintLabel shortens the text on the right, the note
    // is cut before the car's own label.
    return car.inMaintenance() ? car.label() + QStringLiteral(" · mirëmbajtje") : car.label();
}

} // namespace

GanttView::GanttView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("ganttView"));
    setFrameShape(QFrame::NoFrame);
    // The bar stays on even when the whole timeline fits, so its strip and the spacer beside it do
    // not come and go and change the viewport's height.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events would arrive only while a button is held, and the cursor would
    // not follow plain hovering.
    viewport()->setMouseTracking(true);
    // The white fill covers what paintEvent leaves bare, such as the space below the last car.
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    // The sideways bar runs under the timeline only; the names keep their place.
    m_hSpacer = new QWidget;
    // The scroll area places the spacer to the left of the horizontal bar and takes it as a child;
    // setContent gives it the width of the names column.
    addScrollBarWidget(m_hSpacer, Qt::AlignLeft);
    horizontalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setSingleStep(22);
}

void GanttView::setContent(Content content)
{
    m_content = std::move(content);
    // From here on the stored content is read, because the parameter has been moved from.
    const Content &c = m_content;
    m_weekends = ganttWeekends(c.rangeStart, c.days);
    m_todayIndex = ganttTodayIndex(c.rangeStart, c.now, c.days);
    m_todayX = ganttTodayX(c.rangeStart, c.now, c.dayWidth, c.days);
    m_months = ganttMonthRuns(c.rangeStart, c.days, c.dayWidth);
    m_rowOf.clear();
    m_rowOf.reserve(c.cars.size());
    for (int i = 0; i < c.cars.size(); ++i)
        m_rowOf.insert(c.cars.at(i)->id, i);
    m_hSpacer->setFixedWidth(int(c.labelWidth));
    // The ranges depend on the days, the widths and the number of cars, so they are set after the
    // content is stored. A scroll position that still lies within the new range is kept.
    updateRanges();
    // Asked for explicitly, because new content of the same size changes no scroll bar and would
    // bring no repaint of its own.
    viewport()->update();
}

double GanttView::contentHeight() const
{
    return kGanttHeaderHeight + double(m_content.cars.size()) * kGanttRowHeight;
}

void GanttView::updateRanges()
{
    // The horizontal range is the part of the timeline that does not fit beside the names. With 30
    // days of 36 the timeline is 1080; a viewport of 800 with names of 228 shows 572 of it, so the
    // maximum is 508. Rounding up keeps a last fraction of a pixel within reach, and a timeline
    // that fits gives 0.
    const int w = viewport()->width();
    const int h = viewport()->height();
    const double timeline = m_content.days * m_content.dayWidth;
    QScrollBar *hb = horizontalScrollBar();
    hb->setRange(0, std::max(0, int(std::ceil(timeline - (w - m_content.labelWidth)))));
    // At least 1, since a viewport narrower than the names column would otherwise give a negative
    // page.
    hb->setPageStep(std::max(1, int(w - m_content.labelWidth)));
    QScrollBar *vb = verticalScrollBar();
    vb->setRange(0, std::max(0, int(std::ceil(contentHeight() - h))));
    vb->setPageStep(std::max(1, h));
}

void GanttView::resizeEvent(QResizeEvent *e)
{
    // A jump that was waiting for a width gets another chance here, after the ranges match the new
    // size.
    QAbstractScrollArea::resizeEvent(e);
    updateRanges();
    applyPendingScroll();
}

void GanttView::scrollContentsBy(int, int)
{
    // The names stay put while the timeline moves sideways, so the existing pixels cannot be
    // shifted as one block. The deltas are not needed, because painting reads the scroll bar
    // values directly.
    viewport()->update();
}

void GanttView::scrollTimelineTo(double x)
{
    QScrollBar *hb = horizontalScrollBar();
    // The target is clamped against the current maximum, so the ranges must be up to date before
    // this is called. updateRanges keeps that maximum at 0 or more, which the clamp relies on.
    hb->setValue(std::clamp(int(std::lround(x)), 0, hb->maximum()));
}

void GanttView::scrollTimelineToSoon(double x)
{
    // A later request replaces an earlier one that has not been carried out. Extra timers do no
    // harm, as the first to succeed empties the value and the rest find nothing to do.
    m_pendingScroll = x;
    // The zero timer runs once control is back in the event loop; naming this as its context drops
    // the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this] { applyPendingScroll(); });
}

void GanttView::applyPendingScroll()
{
    // The request is left in place when the view is hidden or has no width, so that a later
    // resizeEvent can carry it out.
    if (!m_pendingScroll || !isVisible() || viewport()->width() <= 0)
        return;
    // Refreshed first, as a stale maximum would cut the target short.
    updateRanges();
    scrollTimelineTo(*m_pendingScroll);
    m_pendingScroll.reset();
}

QRectF GanttView::timelineClip() const
{
    const QRect v = viewport()->rect();
    // The full height is included because the header belongs to the timeline too. The width stops
    // at zero when the names take up the whole viewport.
    return QRectF(m_content.labelWidth, 0, std::max(0.0, v.width() - m_content.labelWidth), v.height());
}

QRectF GanttView::labelRect(int row) const
{
    // Only the vertical scroll counts here, as the names do not move sideways. The row is not
    // checked against the number of cars.
    const double y = kGanttHeaderHeight + row * kGanttRowHeight - verticalScrollBar()->value();
    return QRectF(0, y, m_content.labelWidth, kGanttRowHeight);
}

QRectF GanttView::barRectIn(const GanttBarItem &bar, int row) const
{
    // paintRow builds the same rectangle from the same two helpers. Change both alike, or taps and
    // tooltips will no longer match the bars as drawn.
    const BarPlace place = ganttBarPlace(bar.s, bar.e, m_content.dayWidth, m_content.days);
    const double x0 = m_content.labelWidth - horizontalScrollBar()->value();
    const double y = kGanttHeaderHeight + row * kGanttRowHeight - verticalScrollBar()->value();
    const BarBand band = ganttBarBand(bar.lane, bar.lanes);
    return QRectF(x0 + place.left, y + band.top, place.width, band.height);
}

std::optional<QRectF> GanttView::barRect(const QString &rentalId) const
{
    // Only the cars shown are searched, in row order. The result may lie outside the viewport,
    // since it is not clipped to the visible part.
    for (int row = 0; row < m_content.cars.size(); ++row)
        for (const GanttBarItem &b : m_content.bars.value(m_content.cars.at(row)->id))
            if (b.rental->id == rentalId)
                return barRectIn(b, row);
    return std::nullopt;
}

GanttView::Hit GanttView::hitAt(const QPointF &pos) const
{
    Hit hit;
    // The header scrolls vertically with the rows, so the offset is added before telling the
    // header from the rows.
    const double y = pos.y() + verticalScrollBar()->value();
    const bool inLabels = pos.x() < m_content.labelWidth;
    if (y < kGanttHeaderHeight) {
        hit.kind = inLabels ? Hit::Caption : Hit::Header;
        return hit;
    }
    const int row = int(std::floor((y - kGanttHeaderHeight) / kGanttRowHeight));
    if (row < 0 || row >= m_content.cars.size() || pos.x() < 0)
        return hit;
    // The row and car are filled in before the kind is known, as both labels and tracks need them.
    hit.row = row;
    hit.carId = m_content.cars.at(row)->id;
    if (inLabels) {
        hit.kind = Hit::Label;
        return hit;
    }
    const double tx = pos.x() - m_content.labelWidth + horizontalScrollBar()->value();
    // A fresh Hit is returned rather than the current one, which already names a row and a car
    // although the point lies beyond the last day.
    if (tx >= m_content.days * m_content.dayWidth)
        return Hit{};
    // Later bars are drawn over earlier ones, so the last one under the point wins.
    const QList<GanttBarItem> bars = m_content.bars.value(hit.carId);
    for (auto it = bars.crbegin(); it != bars.crend(); ++it) {
        // The bar's rectangle is in viewport coordinates, so it is tested against pos and not
        // against tx. The test ignores the rounding, so a point just outside a rounded corner
        // still counts as the bar.
        if (barRectIn(*it, row).contains(pos)) {
            hit.kind = Hit::Bar;
            hit.rentalId = it->rental->id;
            return hit;
        }
    }
    hit.kind = Hit::Track;
    // The day comes from tx, which is measured from the start of the timeline with the scroll
    // included. At a day width of 36, a tx of 100 lies in the third column.
    hit.day = ganttDayIndex(tx, m_content.dayWidth, m_content.days);
    return hit;
}

const Shared<Rental> *GanttView::rentalOf(const QString &carId, const QString &rentalId) const
{
    // The returned pointer refers into the stored content and holds only until setContent replaces
    // it.
    auto it = m_content.bars.constFind(carId);
    if (it == m_content.bars.cend())
        return nullptr;
    for (const GanttBarItem &b : *it)
        if (b.rental->id == rentalId)
            return &b.rental;
    return nullptr;
}

QString GanttView::barToolTip(const QString &rentalId) const
{
    // Goes through the bars of every car in the content, whether or not that car is in the shown
    // list. The text is plain, with the client, the period and the status on lines of their own,
    // and empty for an unknown id; viewportEvent escapes it for display.
    for (auto it = m_content.bars.cbegin(); it != m_content.bars.cend(); ++it) {
        for (const GanttBarItem &b : *it) {
            if (b.rental->id != rentalId)
                continue;
            const Rental &r = *b.rental;
            return clientName(r) + QLatin1Char('\n') + fmtDT(r.start) + QStringLiteral(" – ") + fmtDT(r.end) +
                   QLatin1Char('\n') + shownStatus(r, m_content.now).label;
        }
    }
    return {};
}

QString GanttView::captionText() const
{
    // With 3 of 12 cars found by a search this reads "3 nga 12"; with no search and 12 cars it
    // reads "12 makina".
    const QString shown = QString::number(m_content.cars.size());
    return m_content.searching ? shown + QStringLiteral(" nga ") + QString::number(m_content.allCars)
                               : shown + QStringLiteral(" makina");
}

void GanttView::mousePressEvent(QMouseEvent *e)
{
    // A press of another button clears the remembered hit, so a left press followed by a right one
    // does not end in a tap.
    m_pressed = e->button() == Qt::LeftButton ? hitAt(e->position()) : Hit{};
    // Repaints so that paintBar can lighten the pressed bar.
    if (m_pressed.kind == Hit::Bar)
        viewport()->update();
}

void GanttView::mouseReleaseEvent(QMouseEvent *e)
{
    // The press is cleared before any signal goes out, so a slot that repaints or replaces the
    // content does not find a bar still held down.
    const Hit pressed = std::exchange(m_pressed, Hit{});
    if (pressed.kind == Hit::Bar)
        viewport()->update();
    if (e->button() != Qt::LeftButton)
        return;
    const Hit hit = hitAt(e->position());
    // A tap needs the same kind, car and rental at press and release. Ids are compared instead of
    // rows, so it still counts if new content has moved the car in between. The day is not
    // compared: the one under the release is reported.
    if (hit.kind != pressed.kind || hit.carId != pressed.carId || hit.rentalId != pressed.rentalId)
        return;
    // Each signal is the last thing done with the content, since a slot may call setContent. The
    // ids passed along belong to the local hit and outlive such a change.
    switch (hit.kind) {
    case Hit::Bar:
        emit barTapped(hit.rentalId);
        break;
    case Hit::Label:
        emit labelTapped(hit.carId);
        break;
    case Hit::Track:
        // Indexing by row is valid here because hitAt reports a track only for a row within the
        // list.
        if (!m_content.cars.at(hit.row)->inMaintenance())
            emit freeDayTapped(hit.carId, hit.day);
        break;
    default:
        break;
    }
}

void GanttView::mouseMoveEvent(QMouseEvent *e)
{
    const Hit hit = hitAt(e->position());
    // The hand appears where a release would emit a signal, so this condition must follow the
    // switch in mouseReleaseEvent.
    const bool hand = hit.kind == Hit::Bar || hit.kind == Hit::Label ||
                      (hit.kind == Hit::Track && !m_content.cars.at(hit.row)->inMaintenance());
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool GanttView::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const Hit hit = hitAt(help->pos());
        if (hit.kind == Hit::Bar) {
            // Names typed by staff are shown as typed, never read as markup.
            QStringList lines = barToolTip(hit.rentalId).split(QLatin1Char('\n'));
            for (QString &l : lines)
                l = l.toHtmlEscaped();
            // The paragraph style stops the lines from wrapping. The bar's rectangle tells Qt to
            // hide the tip once the pointer leaves that bar.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
                                   QStringLiteral("</p>"),
                               viewport(), barRect(hit.rentalId).value_or(QRectF()).toAlignedRect());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

const QPixmap &GanttView::trackBackground()
{
    const qreal dpr = viewport()->devicePixelRatioF();
    // One picture serves as the background of all rows and is redrawn only when the key differs.
    // Anything new that the drawing depends on must join the key, or rows will go on showing the
    // old picture.
    TrackKey key{m_content.dayWidth, m_todayIndex, m_weekends, dpr};
    if (m_trackKey && *m_trackKey == key)
        return m_track;
    const double D = m_content.dayWidth;
    const int days = m_content.days;
    // The extra pixel holds the line that closes the last day. For 30 days of 36 that line is
    // centred on 1080.5, so a width of 1080 would cut it off.
    const double w = days * D + 1;
    // The pixmap is sized in device pixels: a width of 1081 at a ratio of 1.5 takes 1622 of them.
    // Setting the ratio afterwards lets the drawing below use logical units.
    m_track = QPixmap(QSize(int(std::ceil(w * dpr)), int(std::ceil(kGanttRowHeight * dpr))));
    m_track.setDevicePixelRatio(dpr);
    m_track.fill(Qt::white);
    QPainter p(&m_track);
    for (int i = 0; i < days; ++i)
        if (m_weekends.value(i))
            p.fillRect(QRectF(i * D, 0, D, kGanttRowHeight), QColor(kWeekend));
    // Today's tint goes over a weekend's and under the grid lines, so the lines stay even across
    // the row.
    if (m_todayIndex) {
        QColor c(KavloColors::lightBlue);
        c.setAlphaF(0.35);
        p.fillRect(QRectF(*m_todayIndex * D, 0, D, kGanttRowHeight), c);
    }
    p.setPen(QPen(QColor(kLine), 1));
    // One line more than there are days, to close the right edge. The half-pixel offset centres
    // the one-pixel pen on a pixel.
    for (int i = 0; i <= days; ++i)
        p.drawLine(QPointF(i * D + 0.5, 0), QPointF(i * D + 0.5, kGanttRowHeight));
    p.drawLine(QPointF(0, kGanttRowHeight - 0.5), QPointF(days * D, kGanttRowHeight - 0.5));
    p.end();
    // Stored only after the picture is finished, so the key describes what m_track holds.
    m_trackKey = key;
    ++m_trackPaints;
    return m_track;
}

const QPixmap &GanttView::plateImage(const QString &plate)
{
    // The returned reference points into the hash and holds only until the next call that inserts
    // or clears. paintLabel is done with it before moving on to another car.
    auto it = m_plates.find(plate);
    if (it != m_plates.end())
        return *it;
    // Keeps the store from growing without end as plates come and go: past 2000 entries it is
    // emptied and fills again as rows are painted.
    if (m_plates.size() > 2000)
        m_plates.clear();
    PlateChip chip(plate);
    chip.resize(chip.sizeHint());
    const qreal dpr = viewport()->devicePixelRatioF();
    QPixmap pm(chip.size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    // Drawing the children without the window background keeps the area around the chip
    // transparent, so the tint of a car in maintenance shows through.
    chip.render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    return *m_plates.insert(plate, pm);
}

void GanttView::paintHeader(QPainter &p, double x0, double y0, const QRectF &clip)
{
    const double D = m_content.dayWidth;
    const double timeline = m_content.days * D;
    // The clip, pens, fonts and brush set below end with the matching restore, so the rows painted
    // next start from a clean state.
    p.save();
    p.setClipRect(clip);
    p.fillRect(QRectF(x0, y0, timeline, kGanttHeaderHeight), Qt::white);
    // Month runs.
    QFont month = kavloFont(QString::fromLatin1(family::text), 11, 700, 0.8);
    p.setFont(month);
    const QFontMetricsF mm(month);
    for (const MonthRun &run : m_months) {
        const QRectF cell(x0 + run.x, y0, run.width, kGanttMonthRow);
        if (cell.right() < clip.left() || cell.left() > clip.right())
            continue;
        p.setPen(QColor(kLine));
        p.drawLine(QPointF(cell.left() + 0.5, cell.top()), QPointF(cell.left() + 0.5, cell.bottom()));
        p.setPen(QColor(kHeaderText));
        const QRectF text = cell.adjusted(8, 9, -4, 0);
        p.drawText(QPointF(text.left(), text.top() + mm.ascent()), mm.elidedText(run.text, Qt::ElideRight, text.width()));
    }
    // Day cells.
    const QFont weekday = kavloFont(QString::fromLatin1(family::text), 11, 600);
    const QFont number = kavloFont(QString::fromLatin1(family::figure), 14, 700);
    const QFontMetricsF wm(weekday);
    const double top = y0 + kGanttMonthRow;
    const double dayRow = kGanttHeaderHeight - kGanttMonthRow;
    // The weekday line, a gap of 2 and the circle of 28 are centred as one block in the day row.
    const double block = wm.height() + 2 + 28;
    // Only the days that touch the clip are drawn. With days of 36, a scroll of 100 and 572
    // visible, the first is floor(100 / 36) = 2 and the last floor(672 / 36) = 18.
    const int first = std::max(0, int(std::floor((clip.left() - x0) / D)));
    const int last = std::min(m_content.days - 1, int(std::floor((clip.right() - x0) / D)));
    const QDate start = m_content.rangeStart.date();
    for (int i = first; i <= last; ++i) {
        const QDate date = start.addDays(i);
        const QRectF cell(x0 + i * D, top, D, dayRow);
        if (m_weekends.value(i))
            p.fillRect(cell, QColor(kWeekend));
        p.setPen(QColor(kLine));
        p.drawLine(QPointF(cell.left() + 0.5, cell.top()), QPointF(cell.left() + 0.5, cell.bottom()));
        p.drawLine(QPointF(cell.left(), cell.bottom() - 0.5), QPointF(cell.right(), cell.bottom() - 0.5));
        const double by = cell.top() + (dayRow - block) / 2;
        p.setFont(weekday);
        p.setPen(QColor(kHeaderText));
        p.drawText(QRectF(cell.left(), by, D, wm.height()), Qt::AlignCenter, weekdayShort(date));
        const QRectF circle(cell.center().x() - 14, by + wm.height() + 2, 28, 28);
        const bool today = m_todayIndex && *m_todayIndex == i;
        if (today) {
            paintBoxShadow(p, circle, 14, BoxShadow{QColor::fromRgba(0x662447C4), QPointF(0, 4), 10});
            QLinearGradient g(circle.topLeft(), circle.bottomRight());
            g.setColorAt(0, QColor(KavloColors::ctaLight));
            g.setColorAt(1, QColor(KavloColors::ctaDark));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            // Smoothing is on for the circle alone; the hairlines of the following cells are drawn
            // without it and stay sharp.
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawEllipse(circle);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setFont(number);
        p.setPen(today ? QColor(Qt::white) : QColor(KavloColors::ink));
        p.drawText(circle, Qt::AlignCenter, QString::number(date.day()));
    }
    // The mark is 2 wide, centred on today's position and starts 70 below the header's top. It is
    // drawn after the cells so that they do not cover it; paintEvent carries the line on over the
    // tracks.
    if (m_todayX)
        p.fillRect(QRectF(x0 + *m_todayX - 1, y0 + 70, 2, kGanttHeaderHeight - 70), QColor(kRed));
    p.restore();
}

// Bars come in every width; the shared shadow cache would blur each anew and push out the
// cards' shadows. Narrow bars keep their own image here; wider ones stretch the middle of one.
void GanttView::paintBarShadow(QPainter &p, const QRectF &rect, double radius)
{
    const BoxShadow s{QColor::fromRgba(0x290F1838), QPointF(0, 4), 12};
    const QMarginsF reach = shadowReach(s);
    // From this width on, the two rounded ends with their blur do not meet, so the middle can be
    // stretched. With a radius of 10 and a reach of 20 on either side it would be 2 * 10 + 2 * 40
    // = 100.
    const int stretchFrom = int(std::ceil(2 * radius + 2 * (reach.left() + reach.right())));
    const int w = std::max(1, int(std::lround(rect.width())));
    // Width and radius share one number: width 40 with radius 8 gives 4008. This tells them apart
    // as long as the radius is below 100. All widths from stretchFrom up share one entry per
    // radius.
    const int key = (w < stretchFrom ? w : stretchFrom) * 100 + int(radius);
    auto it = m_barShadows.find(key);
    if (it == m_barShadows.end()) {
        const int boxW = w < stretchFrom ? w : stretchFrom;
        // The image has the height of a full bar whatever the rectangle's height. That suits
        // paintBar, which asks for a shadow only when the bar has its track to itself.
        QImage img(int(std::ceil(boxW + reach.left() + reach.right())),
                   int(std::ceil(kGanttBarHeight + reach.top() + reach.bottom())), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        paintBoxShadow(ip, QRectF(reach.left(), reach.top(), boxW, kGanttBarHeight), radius, s);
        ip.end();
        it = m_barShadows.insert(key, img);
    }
    const QImage &img = *it;
    const QPointF origin(rect.left() - reach.left(), rect.top() - reach.top());
    if (w < stretchFrom) {
        p.drawImage(origin, img);
        return;
    }
    // The image is laid down in three parts: its left half, a one-pixel column from the centre
    // pulled wide, and its right half. With stretchFrom at 100, a bar of 260 gets 50 at either end
    // and 160 of stretched middle.
    const double half = stretchFrom / 2.0;
    const double leftW = reach.left() + half;
    const double rightW = img.width() - leftW;
    const double h = img.height();
    p.drawImage(QRectF(origin.x(), origin.y(), leftW, h), img, QRectF(0, 0, leftW, h));
    p.drawImage(QRectF(origin.x() + leftW, origin.y(), rect.width() - stretchFrom, h), img,
                QRectF(leftW - 0.5, 0, 1, h));
    p.drawImage(QRectF(rect.right() - half, origin.y(), rightW, h), img, QRectF(leftW, 0, rightW, h));
}

// A bar's fill and outlines, drawn once per look, width and place within a pixel (to a quarter):
// filling and stroking the rounded paths anew for every bar of every paint cost most of a paint.
void GanttView::paintBarBody(QPainter &p, const BarStyle &style, const QRectF &rect, const BarPlace &place,
                             bool shared)
{
    // Where the bar starts within a pixel decides how its edges are smoothed, so that fraction is
    // part of the key. Scrolling by whole pixels leaves the fraction alone, and the same image
    // serves again.
    const QPointF at = p.transform().map(rect.topLeft());
    const auto quarter = [](double v) { return std::lround(v * 4); };
    const double fx = at.x() - std::floor(at.x()), fy = at.y() - std::floor(at.y());
    // A missing gradient end or border is written as 0. Whatever else comes to affect the drawing
    // below has to be added here, or bars that differ would share an image.
    const QString key = QString::asprintf("%08x %08x %08x %d %ld %ld %ld %ld %ld %ld", style.fill.rgba(),
                                          style.fillEnd.isValid() ? style.fillEnd.rgba() : 0u,
                                          style.border.isValid() ? style.border.rgba() : 0u, int(shared),
                                          quarter(rect.width()), quarter(rect.height()), quarter(fx), quarter(fy),
                                          quarter(place.leftRadius), quarter(place.rightRadius));
    auto it = m_barBodies.find(key);
    if (it == m_barBodies.end()) {
        if (m_barBodies.size() > 600)
            m_barBodies.clear();
        const qreal dpr = viewport()->devicePixelRatioF();
        // The bar is drawn at its rounded fraction inside the image, so that the image itself can
        // be placed on a whole pixel. A start at 10.3 gives a fraction of 0.3, which rounds to
        // 0.25.
        const QRectF local(quarter(fx) / 4.0, quarter(fy) / 4.0, rect.width(), rect.height());
        QImage img(int(std::ceil((local.right() + 1) * dpr)), int(std::ceil((local.bottom() + 1) * dpr)),
                   QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing, true);
        const QPainterPath path = barPath(local, place.leftRadius, place.rightRadius);
        if (style.fillEnd.isValid()) {
            QLinearGradient g(local.topLeft(), local.bottomRight());
            g.setColorAt(0, style.fill);
            g.setColorAt(1, style.fillEnd);
            ip.fillPath(path, g);
        } else {
            ip.fillPath(path, style.fill);
        }
        if (style.border.isValid()) {
            // Inset by half the pen's width, so the whole stroke falls inside the bar. The radii
            // shrink by the same amount to keep the outline parallel to the edge.
            const QRectF inner = local.adjusted(0.75, 0.75, -0.75, -0.75);
            ip.strokePath(
                barPath(inner, std::max(0.0, place.leftRadius - 0.75), std::max(0.0, place.rightRadius - 0.75)),
                QPen(style.border, 1.5));
        }
        // Drawn last, so the mark of a double booking covers the status border.
        if (shared) {
            const QRectF inner = local.adjusted(1, 1, -1, -1);
            ip.strokePath(barPath(inner, std::max(0.0, place.leftRadius - 1), std::max(0.0, place.rightRadius - 1)),
                          QPen(QColor(KavloColors::error), 2));
        }
        ip.end();
        it = m_barBodies.insert(key, img);
    }
    // Drawn where its whole pixel starts, in the painter's own coordinates.
    p.drawImage(QPointF(rect.left() - fx, rect.top() - fy), *it);
}

void GanttView::paintBar(QPainter &p, const GanttBarItem &bar, const QRectF &rect, const BarPlace &place)
{
    const Rental &r = *bar.rental;
    const ShownStatus shown = shownStatus(r, m_content.now);
    const BarStyle style = ganttBarStyle(shown.key);
    const QPainterPath path = barPath(rect, place.leftRadius, place.rightRadius);
    // A double booking: a lane of the track per bar, each outlined. A shadow would fall on the next.
    const bool shared = bar.lanes > 1;
    // The shadow takes a single radius, so a bar with differing ends uses the smaller one.
    if (style.shadow && !shared)
        paintBarShadow(p, rect, std::min(place.leftRadius, place.rightRadius));
    paintBarBody(p, style, rect, place, shared);
    // Laid over the finished body as a veil of white at 61 of 255, about a quarter, so the stored
    // image needs no pressed variant.
    if (m_pressed.kind == Hit::Bar && m_pressed.rentalId == r.id)
        p.fillPath(path, QColor(255, 255, 255, 61));
    const QRectF text = rect.adjusted(12, 0, -12, 0);
    if (text.width() <= 0)
        return;
    p.save();
    // Intersecting keeps the timeline clip set by paintEvent; replacing it would let text run
    // outside the timeline.
    p.setClipPath(path, Qt::IntersectClip);
    const QFont nameFont = kavloFont(QString::fromLatin1(family::text), 13, 700);
    const QFontMetricsF nm(nameFont);
    const bool second = place.width >= 110 && !shared;
    // At a text scale of 1 the name line is 15.6 high and the details 13.2. The limit below is
    // then 14.04: a lane lower than that gets no text.
    const double nameH = 13 * 1.2 * textScale();
    const double infoH = 11 * 1.2 * textScale();
    // A lane too low for a line of text shows the bar alone; its detail opens on a tap.
    if (rect.height() < nameH * 0.9) {
        // Undoes the text clip on this way out too, or it would still apply to the bars drawn
        // next.
        p.restore();
        return;
    }
    double y = rect.top() + (rect.height() - (second ? nameH + infoH : nameH)) / 2;
    p.setFont(nameFont);
    p.setPen(style.text);
    p.drawText(QRectF(text.left(), y, text.width(), nameH), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(clientName(r), Qt::ElideRight, text.width()));
    if (second) {
        const QFont infoFont = kavloFont(QString::fromLatin1(family::text), 11, 500);
        QColor c = style.text;
        c.setAlphaF(0.85 * c.alphaF());
        p.setFont(infoFont);
        p.setPen(c);
        QString info =
            QString::number(r.days) + QStringLiteral(" ditë · ") + money(r.total, m_content.currency);
        // The notice goes in front, so when the line is shortened on the right the price is lost
        // first.
        if (awaitsHandOver(r, m_content.now))
            info = QStringLiteral("Pa dorëzuar · ") + info;
        p.drawText(QRectF(text.left(), y + nameH, text.width(), infoH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(infoFont).elidedText(info, Qt::ElideRight, text.width()));
    }
    p.restore();
}

void GanttView::paintRow(QPainter &p, int row, double x0, double y)
{
    p.drawPixmap(QPointF(x0, y), trackBackground());
    const Car &car = *m_content.cars.at(row);
    auto it = m_content.bars.constFind(car.id);
    if (it == m_content.bars.cend())
        return;
    const QRectF clip = timelineClip();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const GanttBarItem &bar : *it) {
        const BarPlace place = ganttBarPlace(bar.s, bar.e, m_content.dayWidth, m_content.days);
        const BarBand band = ganttBarBand(bar.lane, bar.lanes);
        const QRectF rect(x0 + place.left, y + band.top, place.width, band.height);
        // The margin of 16 allows for the shadow: a bar that ends 10 before the visible part is
        // still drawn, as its shadow may reach in.
        if (rect.right() + 16 < clip.left() || rect.left() - 16 > clip.right())
            continue;
        paintBar(p, bar, rect, place);
    }
    // Switched off again so that the grid lines of the names column stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
}

void GanttView::paintLabel(QPainter &p, int row, double y)
{
    const Car &car = *m_content.cars.at(row);
    const double L = m_content.labelWidth;
    const QRectF cell(0, y, L, kGanttRowHeight);
    p.fillRect(cell, Qt::white);
    // Half-transparent over the white just filled in, which gives a paler tone than the full
    // colour.
    if (car.inMaintenance()) {
        QColor c(KavloColors::warningFill);
        c.setAlphaF(0.5);
        p.fillRect(cell, c);
    }
    p.setPen(QColor(kLine));
    p.drawLine(QPointF(L - 0.5, y), QPointF(L - 0.5, y + kGanttRowHeight));
    p.drawLine(QPointF(0, y + kGanttRowHeight - 0.5), QPointF(L, y + kGanttRowHeight - 0.5));
    const QFont font = kavloFont(QString::fromLatin1(family::text), 13, 600);
    const QFontMetricsF fm(font);
    const double lineH = 13 * 1.3 * textScale();
    const QPixmap &plate = plateImage(car.plate);
    // The pixmap's size is in device pixels, so it is divided by the ratio to lay it out in
    // logical units.
    const double plateH = plate.height() / plate.devicePixelRatio();
    const double plateW = plate.width() / plate.devicePixelRatio();
    const double block = lineH + 5 + plateH;
    const double top = y + (kGanttRowHeight - block) / 2;
    const double textW = L - 20 - 10;
    p.setFont(font);
    p.setPen(QColor(KavloColors::ink));
    p.drawText(QRectF(20, top, textW, lineH), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(carLabelText(car), Qt::ElideRight, textW));
    // A column too narrow for the plate cuts off its right side instead of squeezing it. For a
    // plate of 90 with room for 60 at a ratio of 2, the source is the first 120 of 180 device
    // pixels.
    p.drawPixmap(QRectF(20, top + lineH + 5, std::min(plateW, textW), plateH), plate,
                 QRectF(0, 0, std::min(plateW, textW) * plate.devicePixelRatio(), plate.height()));
}

void GanttView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QRect v = viewport()->rect();
    const double L = m_content.labelWidth;
    const double vOff = verticalScrollBar()->value();
    const double x0 = L - horizontalScrollBar()->value();
    const double D = m_content.dayWidth;
    const QRectF clip = timelineClip();

    // Timeline: header, then the visible tracks with their bars, then today's line over them.
    paintHeader(p, x0, -vOff, clip);
    const int rows = int(m_content.cars.size());
    // While the header is still in view this comes out negative and is raised to 0. With no cars
    // lastRow is -1, so neither loop over the rows runs.
    const int firstRow = std::max(0, int(std::floor((vOff - kGanttHeaderHeight) / kGanttRowHeight)));
    const int lastRow = std::min(rows - 1, int(std::floor((vOff + v.height() - kGanttHeaderHeight) / kGanttRowHeight)));
    p.save();
    p.setClipRect(clip);
    for (int row = firstRow; row <= lastRow; ++row)
        paintRow(p, row, x0, kGanttHeaderHeight + row * kGanttRowHeight - vOff);
    const double tracksTop = kGanttHeaderHeight - vOff;
    if (m_todayX && rows > 0) {
        QColor red(kRed);
        red.setAlphaF(0.75);
        // The line stays within the viewport and ends with the last car, so it does not run on
        // through the empty space below a short list.
        const double top = std::max(tracksTop, 0.0);
        const double bottom = std::min(tracksTop + rows * kGanttRowHeight, double(v.height()));
        if (bottom > top)
            p.fillRect(QRectF(x0 + *m_todayX - 1, top, 2, bottom - top), red);
    }
    p.restore();
    (void)D;

    // Names: the caption, then one cell per visible car.
    p.save();
    // The names have a clip of their own, matching the left edge of the timeline's, so neither
    // side can paint over the other.
    p.setClipRect(QRectF(0, 0, L, v.height()));
    const QRectF caption(0, -vOff, L, kGanttHeaderHeight);
    p.fillRect(caption, Qt::white);
    p.setPen(QColor(kLine));
    p.drawLine(QPointF(L - 0.5, caption.top()), QPointF(L - 0.5, caption.bottom()));
    p.drawLine(QPointF(0, caption.bottom() - 0.5), QPointF(L, caption.bottom() - 0.5));
    const QFont capFont = kavloFont(QString::fromLatin1(family::text), 13, 600);
    const QFontMetricsF cm(capFont);
    p.setFont(capFont);
    p.setPen(QColor(KavloColors::muted));
    p.drawText(QPointF(20, caption.bottom() - 14 - cm.descent()),
               cm.elidedText(captionText(), Qt::ElideRight, L - 32));
    // Uses the same rows and the same vertical formula as the tracks, which keeps each name level
    // with its bars.
    for (int row = firstRow; row <= lastRow; ++row)
        paintLabel(p, row, kGanttHeaderHeight + row * kGanttRowHeight - vOff);
    p.restore();
}

} // namespace kavlo
