#include "widgets/dropdown_field.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kavlo {

DropdownField::DropdownField(const QString &label, QList<DropdownItem> items, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(label, this)), m_combo(new QComboBox(this))
{
    m_label->setProperty("kavloRole", QStringLiteral("fieldLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setBuddy(m_combo);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(4);
    m_combo->setFocusPolicy(Qt::StrongFocus);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(m_label);
    l->addWidget(m_combo);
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
