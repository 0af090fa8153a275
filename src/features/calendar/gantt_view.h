#pragma once

#include "features/calendar/calendar_figures.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPixmap>

#include <optional>

namespace kavlo {

// The cars by day: a fixed column of names beside a timeline that scrolls sideways, both
// scrolling up and down together. One painted view for the visible rows, hit-tested for taps,
// cursor and tooltips.
class GanttView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Content {
        QList<Shared<Car>> cars; // shown, in order
        qsizetype allCars = 0;
        bool searching = false;  // a non-empty trimmed search
        QHash<QString, QList<GanttBarItem>> bars;
        QDateTime rangeStart;
        int days = 30;
        QDateTime now;
        QString currency;
        double labelWidth = 228;
        double dayWidth = 36;
    };

    struct Hit {
        enum Kind { None, Caption, Header, Label, Track, Bar };
        Kind kind = None;
        int row = -1;
        QString carId;
        int day = -1;      // Track
        QString rentalId;  // Bar
    };

    explicit GanttView(QWidget *parent = nullptr);

    void setContent(Content content);
    const Content &content() const { return m_content; }

    // In viewport coordinates.
    Hit hitAt(const QPointF &pos) const;
    std::optional<QRectF> barRect(const QString &rentalId) const;
    QRectF labelRect(int row) const;
    QString barToolTip(const QString &rentalId) const;
    QString captionText() const;
    QList<MonthRun> monthRuns() const { return m_months; }
    std::optional<double> todayX() const { return m_todayX; }
    std::optional<int> todayIndex() const { return m_todayIndex; }
    // Track backgrounds drawn since the view was made.
    int trackPaints() const { return m_trackPaints; }

    double contentHeight() const;
    // Jumps the timeline to x, clamped to its extent.
    void scrollTimelineTo(double x);
    // As scrollTimelineTo, once the viewport has its width.
    void scrollTimelineToSoon(double x);

signals:
    void freeDayTapped(const QString &carId, int day);
    void barTapped(const QString &rentalId);
    void labelTapped(const QString &carId);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    bool viewportEvent(QEvent *) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateRanges();
    void applyPendingScroll();
    const Shared<Rental> *rentalOf(const QString &carId, const QString &rentalId) const;
    const QPixmap &trackBackground();
    void paintHeader(QPainter &p, double x0, double y0, const QRectF &clip);
    void paintRow(QPainter &p, int row, double x0, double y);
    void paintBar(QPainter &p, const GanttBarItem &bar, const QRectF &rect, const BarPlace &place);
    void paintBarShadow(QPainter &p, const QRectF &rect, double radius);
    void paintBarBody(QPainter &p, const BarStyle &style, const QRectF &rect, const BarPlace &place, bool shared);
    void paintLabel(QPainter &p, int row, double y);
    const QPixmap &plateImage(const QString &plate);
    QRectF barRectIn(const GanttBarItem &bar, int row) const;
    QRectF timelineClip() const;

    Content m_content;
    QList<bool> m_weekends;
    std::optional<int> m_todayIndex;
    std::optional<double> m_todayX;
    QList<MonthRun> m_months;
    QHash<QString, int> m_rowOf;

    struct TrackKey {
        double dayWidth = 0;
        std::optional<int> todayIndex;
        QList<bool> weekends;
        qreal dpr = 1;
        bool operator==(const TrackKey &) const = default;
    };
    std::optional<TrackKey> m_trackKey;
    QPixmap m_track;
    int m_trackPaints = 0;
    QHash<QString, QPixmap> m_plates;
    QHash<int, QImage> m_barShadows; // by box width (or the stretched one) and radius
    QHash<QString, QImage> m_barBodies; // by look, size, radii and place within a pixel

    QWidget *m_hSpacer;
    std::optional<double> m_pendingScroll;
    Hit m_pressed;
};

} // namespace kavlo
