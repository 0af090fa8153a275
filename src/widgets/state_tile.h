#pragma once

#include <QColor>
#include <QWidget>

class QSpacerItem;

namespace kavlo {

class TextLine;

struct StateTileColors {
    QColor box, dot, label, value;
};
// "soon" amber, "expired" red, "none" quiet; any other word reads as "ok".
StateTileColors stateTileColors(const QString &state);

// A small status tile: a dot and the label in capitals, the value below it.
class StateTile : public QWidget {
    Q_OBJECT
public:
    StateTile(const QString &label, const QString &value, const QString &state, const QString &tooltip,
              QWidget *parent = nullptr);

    StateTileColors colors() const { return m_colors; }
    TextLine *labelLine() const { return m_label; }
    TextLine *valueLine() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    static constexpr int dotSize = 7;
    StateTileColors m_colors;
    QSpacerItem *m_dot;
    TextLine *m_label;
    TextLine *m_value;
};

} // namespace kavlo
