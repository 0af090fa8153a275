#pragma once

#include "widgets/kavlo_card.h"
#include "widgets/kavlo_tone.h"

namespace kavlo {

class IconTile;
class TextLine;

// A key figure: optional icon tile, label, then the figure in Sora with proportional digits.
// Highlighted, it is the blue gradient card with a glow and white text.
class KpiTile : public KavloCard {
    Q_OBJECT
public:
    struct Options {
        QString icon; // empty: none
        KavloTone tone = KavloTone::blue;
        bool highlight = false;
        bool dense = false;
        std::function<void()> onTap;
    };
    KpiTile(const QString &label, const QString &value, const Options &options, QWidget *parent = nullptr);
    KpiTile(const QString &label, const QString &value, QWidget *parent = nullptr);

    void setValue(const QString &value);
    // The icon's tone, as a tile made with it shows it.
    void setTone(KavloTone tone);
    IconTile *iconTile() const { return m_iconTile; }
    TextLine *labelLine() const { return m_label; }
    TextLine *valueLine() const { return m_value; }
    bool isHighlighted() const { return m_options.highlight; }

protected:
    void paintBackdrop(QPainter &p, const QPainterPath &shape) override;

private:
    Options m_options;
    IconTile *m_iconTile = nullptr;
    TextLine *m_label = nullptr;
    TextLine *m_value = nullptr;
};

} // namespace kavlo
