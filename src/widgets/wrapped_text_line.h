#pragma once

#include "widgets/text_line.h"

#include <QStringList>

namespace kavlo {

// A TextLine that wraps at word boundaries up to `maxLines` lines, left-aligned, and cuts the
// last one with an ellipsis; its height follows its width.
class WrappedTextLine : public TextLine {
    Q_OBJECT
public:
    WrappedTextLine(const QString &text, const TextStyle &style, int maxLines, QWidget *parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines drawn at a width.
    QStringList wrappedLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_maxLines;
};

} // namespace kavlo
