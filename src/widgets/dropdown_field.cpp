/*
 * Wraps a combo box under a floating label and translates between its row index and the string
 * values callers use. m_items runs parallel to the combo's rows, and setItems replaces both
 * together with signals blocked. A user's choice and setValue both go through the combo's index
 * change, which refreshes the label and then emits valueChanged.
 */
#include "widgets/dropdown_field.h"

#include "widgets/floating_label.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace kavlo {

namespace {

// Draws its current entry cut with an ellipsis: Qt's combo box clips a long text instead.
class ElidingCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;

    QString shownText() const
    {
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        return elided(opt);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        // Only the style option's copy is shortened; the combo keeps the full text of its entry.
        opt.currentText = elided(opt);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }

private:
    QString elided(const QStyleOptionComboBox &opt) const
    {
        // The style tells how much room is left beside the arrow. A 100 px edit area gives the
        // text 98 px; the lower bound of 0 covers a combo narrower than its frame.
        const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        return fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, text.width() - 2));
    }
};

} // namespace

DropdownField::DropdownField(const QString &label, QList<DropdownItem> items, QWidget *parent)
    : QWidget(parent), m_combo(new ElidingCombo(this))
{
    m_label = new FloatingLabel(label, m_combo, [this] { return m_combo->currentIndex() >= 0; }, this);
    // The width hint follows the minimum contents length set below, so a long entry does not widen
    // the form.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(4);
    m_combo->setFocusPolicy(Qt::StrongFocus);
    m_combo->setProperty("kavloRole", QStringLiteral("dropdown"));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->view()->setTextElideMode(Qt::ElideRight);
    // The styled delegate draws the list's items as the theme's sheet says (height, padding);
    // a short list shows whole, with no scroll arrows.
    m_combo->setItemDelegate(new QStyledItemDelegate(m_combo));
    m_combo->setMaxVisibleItems(8);
    auto *l = new QVBoxLayout(this);
    // Rows of a table go without a label, and without its room.
    l->setContentsMargins(0, label.isEmpty() ? 0 : FloatingLabel::reservedTop(), 0, 0);
    m_label->setVisible(!label.isEmpty());
    l->addWidget(m_combo);
    connect(m_combo, &QComboBox::currentIndexChanged, m_label, &FloatingLabel::refresh);
    setItems(std::move(items));
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
        emit valueChanged(i >= 0 && i < m_items.size() ? m_items[i].value : QString());
    });
}

QString DropdownField::label() const { return m_label->text(); }

void DropdownField::setItems(QList<DropdownItem> items)
{
    // Must be read before m_items is replaced, because value() looks the index up in the old list.
    // An empty field keeps "", so an entry whose value is "" becomes selected.
    const QString keep = value();
    // Clearing and refilling move the index, and listeners would see those passing values. It also
    // means no valueChanged when the old value is no longer listed: the field just turns empty.
    const QSignalBlocker block(m_combo);
    m_items = std::move(items);
    m_combo->clear();
    for (const DropdownItem &item : m_items)
        m_combo->addItem(item.text, item.value);
    int at = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].value == keep)
            at = i;
    // Needed even for -1, since adding to an empty combo selects its first row. With "b" chosen in
    // a, b, a new list b, c moves the index from 1 to 0.
    m_combo->setCurrentIndex(at);
    m_label->refresh(); // the blocked signal would have done it
}

void DropdownField::setValue(const QString &value)
{
    int at = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].value == value) {
            at = i;
            break;
        }
    // Setting the index it already has emits nothing, so repeating the current value is silent.
    m_combo->setCurrentIndex(at);
}

QString DropdownField::value() const
{
    const int i = m_combo->currentIndex();
    return i >= 0 && i < m_items.size() ? m_items[i].value : QString();
}

int DropdownField::currentIndex() const { return m_combo->currentIndex(); }

void DropdownField::setDense(bool dense)
{
    m_dense = dense;
    m_combo->setProperty("kavloDense", dense);
    // A style sheet matches on properties when it polishes a widget, so the new value shows only
    // after this, and the size hint may change with it.
    m_combo->style()->unpolish(m_combo);
    m_combo->style()->polish(m_combo);
    m_combo->updateGeometry();
}

// The cast holds because the constructor creates m_combo as an ElidingCombo.
QString DropdownField::shownText() const { return static_cast<const ElidingCombo *>(m_combo)->shownText(); }

} // namespace kavlo
