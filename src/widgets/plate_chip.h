#pragma once

#include <QWidget>

namespace kavlo {

// An Albanian number plate: the blue "AL" band and the plate text, "—" when empty.
class PlateChip : public QWidget {
    Q_OBJECT
public:
    explicit PlateChip(const QString &plate, bool large = false, QWidget *parent = nullptr);

    QString plate() const { return m_plate; }
    QString shownText() const;
    bool isLarge() const { return m_large; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont textFont() const;
    QFont bandFont() const;
    QString m_plate;
    bool m_large;
};

} // namespace kavlo
