#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;

namespace kavlo {

class FloatingLabel;

// One entry of a drop-down: the value code works with and the text the user reads.
struct DropdownItem {
    QString value;
    QString text;
    bool operator==(const DropdownItem &) const = default;
};

// A labelled drop-down on the theme's input look: the fields' floating label, the field's height and
// radius, hover and focus states, a long entry elided; usable from the keyboard.
class DropdownField : public QWidget {
    Q_OBJECT
public:
    explicit DropdownField(const QString &label, QList<DropdownItem> items = {}, QWidget *parent = nullptr);

    QString label() const;
    void setItems(QList<DropdownItem> items); // keeps the value when it is still listed
    QList<DropdownItem> items() const { return m_items; }
    // A value that is not listed shows an empty field; value() then answers "".
    void setValue(const QString &value);
    QString value() const;
    int currentIndex() const; // -1 when empty
    // The dense look of filters and table rows: less inner space, 13 px text.
    void setDense(bool dense);
    bool isDense() const { return m_dense; }
    QComboBox *comboBox() const { return m_combo; }
    // What the closed field shows: the current entry's text, cut with an ellipsis to fit.
    QString shownText() const;

signals:
    // The user (or setValue) chose another entry.
    void valueChanged(const QString &value);

private:
    FloatingLabel *m_label;
    QComboBox *m_combo;
    QList<DropdownItem> m_items;
    bool m_dense = false;
};

} // namespace kavlo
