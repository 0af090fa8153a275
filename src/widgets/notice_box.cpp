/*
 * Lays out an icon, a wrapping text and an optional action over a painted rounded background. The
 * constructor and later changes share setNotice(), which updates the labels and the colours that
 * paintEvent() and the accessors read.
 */
#include "widgets/notice_box.h"

#include "theme/icons.h"
#include "theme/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace kavlo {

namespace {
constexpr int topSpace = 10;
}

NoticeBox::NoticeBox(const QString &icon, const QString &text, QColor fg, QColor fill, QWidget *action,
                     QWidget *parent)
    : QWidget(parent), m_fg(fg), m_fill(fill), m_icon(new QLabel), m_text(new QLabel(text))
{
    auto *h = new QHBoxLayout(this);
    // The painted box begins topSpace below the widget's top, so adding it here leaves 12 px of
    // padding inside the box.
    h->setContentsMargins(14, topSpace + 12, 14, 12);
    h->setSpacing(10);
    m_icon->setFixedSize(20, 20);
    h->addWidget(m_icon, 0, Qt::AlignTop);
    m_text->setWordWrap(true);
    // Text that looks like markup is shown literally.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(kavloFont(family::text, 13, 600));
    h->addWidget(m_text, 1);
    setNotice(icon, text, fg, fill);
    if (action) {
        // 8 - 10 gives a spacer of -2, offsetting part of the layout's own spacing.
        h->addSpacing(8 - h->spacing());
        h->addWidget(action, 0, Qt::AlignVCenter);
    }
}

void NoticeBox::setNotice(const QString &icon, const QString &text, QColor fg, QColor fill)
{
    m_fg = fg;
    m_fill = fill;
    m_icon->setPixmap(kavloIcon(icon, fg, 20, IconStyle::Filled).pixmap(20, 20));
    m_text->setText(text);
    // name() yields #rrggbb, so an alpha value in fg does not reach the text.
    m_text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(fg.name()));
    update();
}

QString NoticeBox::text() const
{
    return m_text->text();
}

void NoticeBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0, topSpace, 0, 0), 14, 14);
    p.fillPath(box, m_fill);
}

} // namespace kavlo
