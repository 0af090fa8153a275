#include "widgets/detail_kv.h"

#include "theme/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kavlo {

namespace {
QLabel *line(const QString &text, const QFont &font, QRgb color)
{
    auto *l = new QLabel(text);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(color));
    l->setPalette(pal);
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

DetailKv::DetailKv(const QString &label, const QString &value, bool total, QWidget *parent)
    : QWidget(parent), m_total(total)
{
    auto *h = new QHBoxLayout(this);
    // A total row: 6 apart from the row before it, then the rule, then 10 above its text.
    h->setContentsMargins(0, total ? 6 + 1 + 10 : 3, 0, 3);
    h->setSpacing(8);
    m_label = total ? line(label, kavloFont(family::text, 12.5, 700), KavloColors::ink)
                    : line(label, kavloFont(family::text, 12.5, 400), KavloColors::muted);
    m_label->setFixedWidth(84);
    m_label->setWordWrap(true);
    m_value = total ? line(value, kavloFont(family::heading, 17, 700, -0.3), KavloColors::ink)
                    : line(value, kavloFont(family::text, 13, 600), KavloColors::ink);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_value->setWordWrap(true);
    h->addWidget(m_label, 0, Qt::AlignTop);
    h->addWidget(m_value, 1, Qt::AlignTop);
}

void DetailKv::paintEvent(QPaintEvent *)
{
    if (!m_total)
        return;
    QPainter p(this);
    p.fillRect(QRectF(0, 6, width(), 1), QColor(KavloColors::outline));
}

} // namespace kavlo
