/*
 * Declares the filter chip and the colour set it is painted with. The colours come from a free
 * function that needs no widget, and KavloChip::colors() feeds it the chip's own state and
 * options. Measuring and painting share one lazily filled text cache.
 */
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QStaticText>

#include <functional>
#include <optional>

namespace kavlo {

struct KavloChipColors {
    QColor fill, border, label, countFill, countText;
};
KavloChipColors kavloChipColors(bool selected, const QColor &selectedColor = QColor(0xFF0E1838),
                                const QColor &selectedTextColor = Qt::white);

// A filter chip: a pill with an optional colour dot, the label and an optional count.
// The caller keeps the selection: it rebuilds the chip or sets the new selection and count.
class KavloChip : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        std::optional<int> count;
        std::optional<QColor> dot;
        // Left empty, the selected fill falls back to the ink colour and the selected text to
        // white.
        std::optional<QColor> selectedColor;
        std::optional<QColor> selectedTextColor;
    };
    KavloChip(const QString &label, bool selected, std::function<void()> onTap, const Options &options = {},
              QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setCount(std::optional<int> count);
    KavloChipColors colors() const;
    bool hasCount() const { return m_options.count.has_value(); }
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // Holds three groups with separate keys: scale and label for the fonts and the full width,
    // countFor for the count, and shownFor for the elided label.
    struct Texts {
        double scale = 0;
        QString label;
        QFont labelFont, countFont;
        double labelWidth = 0;
        std::optional<int> countFor;
        double countWidth = 0, countHeight = 0;
        QStaticText count;
        double shownFor = -1;
        QString shownLabel;
        double shownWidth = 0, shownHeight = 0;
        QStaticText shown;
    };
    const Texts &texts() const;
    double fixedPart() const;

    // Mutable because const methods such as sizeHint() and shownLabel() fill it on demand.
    mutable Texts m_texts;

    bool m_selected;
    Options m_options;
};

} // namespace kavlo
