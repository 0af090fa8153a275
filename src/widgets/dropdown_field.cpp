#include "widgets/dropdown_field.h"

#include "widgets/floating_label.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kavlo {

DropdownField::DropdownField(const QString &label, QList<DropdownItem> items, QWidget *parent)
    : QWidget(parent), m_combo(new QComboBox(this))
{
    m_label = new FloatingLabel(label, m_combo, [this] { return m_combo->currentIndex() >= 0; }, this);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(4);
    m_combo->setFocusPolicy(Qt::StrongFocus);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, FloatingLabel::reservedTop(), 0, 0);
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
    const QString keep = value();
    const QSignalBlocker block(m_combo);
    m_items = std::move(items);
    m_combo->clear();
    for (const DropdownItem &item : m_items)
        m_combo->addItem(item.text, item.value);
    int at = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].value == keep)
            at = i;
    m_combo->setCurrentIndex(at);
}

void DropdownField::setValue(const QString &value)
{
    int at = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].value == value) {
            at = i;
            break;
        }
    m_combo->setCurrentIndex(at);
}

QString DropdownField::value() const
{
    const int i = m_combo->currentIndex();
    return i >= 0 && i < m_items.size() ? m_items[i].value : QString();
}

int DropdownField::currentIndex() const { return m_combo->currentIndex(); }

} // namespace kavlo
