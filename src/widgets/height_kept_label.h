#pragma once

#include <QEvent>
#include <QLabel>
#include <QList>

#include <optional>
#include <utility>

namespace kavlo {

// A wrapping label that keeps its heights for the last widths it was asked about: layouts ask
// again on every pass as they settle, and QLabel lays the whole text out for each answer.
class HeightKeptLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        const Key key{text(), font(), contentsMargins(), minimumWidth()};
        if (!(m_key == key)) {
            m_key = key;
            m_heights.clear();
        }
        for (const auto &[w, h] : m_heights)
            if (w == width)
                return h;
        const int h = QLabel::heightForWidth(width);
        if (m_heights.size() >= 4)
            m_heights.removeFirst();
        m_heights.append({width, h});
        return h;
    }

protected:
    // A style sheet's padding or border changes the answer too.
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange)
            m_key.reset();
        QLabel::changeEvent(e);
    }

private:
    // What else QLabel's answer depends on here.
    struct Key {
        QString text;
        QFont font;
        QMargins margins;
        int minimumWidth = 0;
        bool operator==(const Key &) const = default;
    };
    mutable std::optional<Key> m_key;
    mutable QList<std::pair<int, int>> m_heights;
};

} // namespace kavlo
