#pragma once

#include <QLabel>

#include <functional>

namespace kavlo {

// The label of an outlined field: inside the field like a placeholder while the field
// is empty and unfocused, raised onto the field's top border (smaller, in the primary
// colour, or the error colour) once it is focused or filled. A child of the field's
// host, which keeps `reservedTop()` free above the editor for the raised label.
class FloatingLabel : public QLabel {
    Q_OBJECT
public:
    FloatingLabel(const QString &text, QWidget *editor, std::function<bool()> filled, QWidget *host);

    static int reservedTop();
    bool isFloating() const { return m_floating; }
    void setError(bool error);
    // The hint shows only while the label is raised, as it would overlap the label otherwise.
    void setHint(const QString &hint);
    // Places the label again: after a text change the host cannot see from events.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyHint();
    void restyle();
    void place();

    QWidget *m_editor;
    std::function<bool()> m_filled;
    QString m_hint;
    bool m_floating = false;
    bool m_error = false;
    bool m_styled = false;
};

} // namespace kavlo
