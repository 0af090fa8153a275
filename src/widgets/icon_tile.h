#pragma once

#include "widgets/kavlo_tone.h"

#include <QWidget>

#include <optional>

namespace kavlo {

// A rounded square holding an icon at half its edge, in a tone's colours unless told otherwise.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString &icon, KavloTone tone, double size = 40, double radius = 13,
             std::optional<QColor> iconColor = {}, std::optional<QColor> background = {},
             QWidget *parent = nullptr);

    void setTone(KavloTone tone);
    QColor fill() const;
    QColor iconColor() const;
    QString icon() const { return m_icon; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_icon;
    KavloTone m_tone;
    double m_size;
    double m_radius;
    std::optional<QColor> m_iconColor;
    std::optional<QColor> m_background;
};

} // namespace kavlo
