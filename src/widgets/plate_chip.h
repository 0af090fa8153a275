#pragma once

#include <QWidget>

class QPainter;

namespace kavlo {

// An Albanian number plate: the blue "AL" band and the plate text, "—" when empty.
class PlateChip : public QWidget {
    Q_OBJECT
public:
    explicit PlateChip(const QString &plate, bool large = false, QWidget *parent = nullptr);

    QString plate() const { return m_plate; }
    void setPlate(const QString &plate);
    QString shownText() const;
    bool isLarge() const { return m_large; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The chip drawn into `box` without a widget, for lists that paint hundreds of them.
    static void paint(QPainter &p, const QRectF &box, const QString &plate, bool large = false);
    static QSize sizeFor(const QString &plate, bool large = false);
    static int minimumWidth(bool large = false);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_plate;
    bool m_large;
};

} // namespace kavlo
