#pragma once

#include <QColor>
#include <QWidget>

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
    StateTileColors m_colors;
    TextLine *m_label;
    TextLine *m_value;
};

} // namespace kavlo
