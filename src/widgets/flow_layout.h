#pragma once

#include <QLayout>
#include <QList>

namespace kavlo {

// Items left to right, wrapping into lines; each line's items centred vertically.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;
    // The gap between lines, when it differs from the gap between items.
    void setLineSpacing(int gap) { m_lineGap = gap; }
    // Items at the top of their line instead of centred in it.
    void setAlignTop(bool top) { m_alignTop = top; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect &rect, bool apply) const;
    QList<QLayoutItem *> m_items;
    int m_gap;
    int m_lineGap = -1; // the gap across when negative
    bool m_alignTop = false;
};

} // namespace kavlo
