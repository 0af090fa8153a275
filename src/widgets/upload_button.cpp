/*
 * Draws a small chip with an icon and a label that opens a menu of upload sources when it is
 * clicked. Each menu action carries its source as integer data, and one handler turns the chosen
 * action's data back into the enum and passes it to the callback given at construction. The size
 * hint and the painting use the same font and the same horizontal distances, so these must change
 * together.
 */
#include "widgets/upload_button.h"

#include "theme/icons.h"
#include "theme/tokens.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavlo {

namespace {
const QString chipText = QStringLiteral("Ngarko");
QFont chipFont()
{
    return kavloFont(family::text, 12, 600);
}
} // namespace

UploadButton::UploadButton(std::function<void(UploadSource)> onSelected, const QString &tooltip,
                           const QString &, QWidget *parent)
    : QWidget(parent), m_onSelected(std::move(onSelected)), m_menu(new QMenu(this))
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu->setObjectName(QStringLiteral("uploadMenu"));
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 30px; padding: 9px 16px 9px 8px; }"));
    QAction *photo = m_menu->addAction(kavloIcon(QStringLiteral("image"), QColor(KavloColors::ink), 18),
                                       QStringLiteral("Foto"));
    QAction *pdf = m_menu->addAction(
        kavloIcon(QStringLiteral("picture_as_pdf"), QColor(KavloColors::ink), 18), QStringLiteral("PDF"));
    photo->setData(int(UploadSource::gallery));
    pdf->setData(int(UploadSource::pdf));
    connect(m_menu, &QMenu::triggered, this, [this](QAction *a) {
        // Calling an empty std::function throws, so without a callback the choice is ignored.
        if (m_onSelected)
            m_onSelected(UploadSource(a->data().toInt()));
    });
}

QSize UploadButton::sizeHint() const
{
    const QFontMetricsF fm(chipFont());
    // Left margin, icon, gap, text and right margin. The text starts at 8 + 16 + 4 = 28, the same
    // offset that paintEvent() uses; a different sum here would clip the label or leave a gap on
    // the right.
    const double w = 8 + 16 + 4 + fm.horizontalAdvance(chipText) + 8;
    const double h = 5 + qMax(16.0, fm.height()) + 5;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void UploadButton::openMenu()
{
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void UploadButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill(KavloColors::lightBlue);
    fill.setAlphaF(m_hover ? 0.8 : 0.5);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(shape, fill);
    const QColor ink(KavloColors::primary);
    paintIcon(p, QRectF(8, (height() - 16) / 2.0, 16, 16), QStringLiteral("attach_file"), ink, 16);
    p.setFont(chipFont());
    p.setPen(ink);
    p.drawText(QRectF(8 + 16 + 4, 0, width() - 28 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, chipText);
}

void UploadButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that got the press even when the pointer has left it, so
    // the position check lets the user cancel by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openMenu();
}

void UploadButton::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void UploadButton::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

} // namespace kavlo
