/*
 * Declares a count badge in two forms: a widget that holds its own text, and free functions that
 * measure and paint the badge with another widget's painter, placed by its top right point.
 */
#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace kavlo {

// The red count badge; without text a small dot.
QRectF badgeRect(const QPointF &topRight, const QString &text);
void paintBadge(QPainter &p, const QPointF &topRight, const QString &text);

class KavloBadge : public QWidget {
    Q_OBJECT
public:
    explicit KavloBadge(const QString &text = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

} // namespace kavlo
