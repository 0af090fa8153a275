/*
 * Covers a window with a scrim and shows a list of view buttons at its bottom edge. `open` creates
 * the widget as a child of the window; the constructor fills the list, places it and shows it, and
 * an event filter on the window then keeps the geometry in step. A row click, a press on the scrim
 * and Esc all end in `dismiss`, which takes the filter off, hides the widget and defers its
 * deletion.
 */
#include "features/shell/more_sheet.h"

#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/bottom_sheet.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavlo {

namespace {
// One list row: outlined icon and label, the current view's on a light-blue fill.
class SheetRow : public QAbstractButton {
public:
    SheetRow(const MoreSheet::Row &row, QWidget *parent) : QAbstractButton(parent), m_row(row)
    {
        setText(row.label);
        setAccessibleName(row.label);
        setCheckable(true);
        setChecked(row.selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {240, 56}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The list has no spacing, so 2 px off the top and bottom leave 4 px between neighbouring
        // fills; a 56 px row gets a 52 px fill.
        const QRectF r = QRectF(rect()).adjusted(0, 2, 0, -2);
        QColor fill = Qt::transparent;
        if (isChecked())
            fill = QColor(KavloColors::lightBlue);
        else if (underMouse() || hasFocus())
            fill = QColor(KavloColors::softFill);
        if (fill.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 14, 14);
        }
        const QColor ink(isChecked() ? KavloColors::primary : KavloColors::ink);
        paintIcon(p, QRectF(r.left() + 16, r.center().y() - 12, 24, 24), m_row.icon, ink, 22,
                  IconStyle::Outlined);
        p.setFont(kavloFont(family::text, 15, isChecked() ? 700 : 500));
        p.setPen(ink);
        // 56 is the 16 px margin, the 24 px icon box and a 16 px gap; a row 240 px wide leaves 168
        // px before the label is cut.
        const QRectF textBox = r.adjusted(56, 0, -16, 0);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(m_row.label, Qt::ElideRight, int(textBox.width())));
    }

private:
    MoreSheet::Row m_row;
};
} // namespace

MoreSheet *MoreSheet::open(QWidget *context, const QList<Row> &rows)
{
    auto *sheet = new MoreSheet(context->window(), rows);
    // The window is the parent, so without this connection the sheet would outlive a `context`
    // destroyed on its own.
    QObject::connect(context, &QObject::destroyed, sheet, &QObject::deleteLater);
    return sheet;
}

MoreSheet::MoreSheet(QWidget *window, const QList<Row> &rows) : QWidget(window)
{
    setObjectName(QStringLiteral("moreSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    auto *list = new QWidget;
    auto *v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (const Row &row : rows) {
        auto *button = new SheetRow(row, list);
        const int view = row.view;
        connect(button, &QAbstractButton::clicked, this, [this, view] {
            emit chosen(view);
            dismiss();
        });
        v->addWidget(button);
        m_buttons.append(button);
    }
    m_sheet = new BottomSheet(list, true, this);
    // Without this, a press left unhandled inside the sheet would travel up to mousePressEvent and
    // dismiss it.
    m_sheet->setAttribute(Qt::WA_NoMousePropagation);
    if (auto *l = m_sheet->layout())
        l->setContentsMargins(12, l->contentsMargins().top(), 12, 16);
    window->installEventFilter(this);
    place();
    show();
    raise();
    // Esc arrives at keyPressEvent only while the focus is in here.
    setFocus();
}

void MoreSheet::place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    // Keeps 48 px of scrim above a tall sheet: in a window 600 px high, one that wants 700 px gets
    // 552 and starts at y 48.
    const int h = std::min(m_sheet->sizeHint().height(), height() - 48);
    m_sheet->setGeometry(0, height() - h, width(), h);
}

void MoreSheet::dismiss()
{
    parentWidget()->removeEventFilter(this);
    hide();
    // Deferred because a row's click handler may still be running, and `dismissed` is emitted from
    // this object on the next line.
    deleteLater();
    emit dismissed();
}

void MoreSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The dialogs' scrim, so a sheet and a dialog darken the window alike.
    QColor scrim(KavloColors::scrim);
    scrim.setAlphaF(0.54);
    p.fillRect(rect(), scrim);
}

void MoreSheet::mousePressEvent(QMouseEvent *event)
{
    // Only the scrim reaches here: the sheet takes its own clicks.
    event->accept();
    dismiss();
}

void MoreSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MoreSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The window's rect already has its new size when this event arrives, so `place` can read it
    // directly.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace kavlo
