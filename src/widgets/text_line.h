#pragma once

#include "theme/tokens.h"

#include <QStaticText>
#include <QWidget>

namespace kavlo {

// One line of text in a text style: cut with an ellipsis, or scaled down to fit, when the
// room runs out. Its height is the style's line height.
class TextLine : public QWidget {
    Q_OBJECT
public:
    enum class Overflow { Ellipsis, ScaleDown };

    explicit TextLine(const QString &text, const TextStyle &style, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    TextStyle style() const { return m_style; }
    void setStyle(const TextStyle &style);
    void setColor(const QColor &color);
    void setOverflow(Overflow o);
    void setAlignment(Qt::Alignment a);
    // The text as drawn in a given width (with its ellipsis).
    QString shownText(int width) const;
    // The font the text is drawn in at that width: the style's, or smaller to fit for ScaleDown.
    QFont fittedFont(int width) const;
    // `base`, or smaller, so that `text` fits in `width` (ScaleDown), for texts painted without a widget.
    static QFont scaledToFit(const QFont &base, const QString &text, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // What paint draws at a width, kept until the text, style, overflow or text scale change:
    // measuring and eliding shape the text, and a page of cards paints hundreds of lines.
    struct Fitted {
        int width = -1;
        double scale = 0;
        QFont font;
        QString text;
        QStaticText laidOut; // `text` in `font`
        double advance = 0;
        double lineHeight = 0; // ascent and descent
    };
    const Fitted &fitted(int width) const;

    mutable Fitted m_fitted;
    mutable double m_hintAdvance = -1; // the whole text's width, at m_hintScale
    mutable double m_hintScale = 0;
    QString m_text;
    TextStyle m_style;
    Overflow m_overflow = Overflow::Ellipsis;
    Qt::Alignment m_align = Qt::AlignLeft;
};

} // namespace kavlo
