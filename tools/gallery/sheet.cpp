/*
 * Builds a gallery page as one vertical layout under a parentless root widget, and puts its
 * samples into the states they are meant to show. The constructor lays down the title and note;
 * sections, rows and whole-width widgets are then appended in call order. The current row is the
 * shared state: row() replaces it, section() and addWide() clear it, and sample() opens one when
 * there is none. Focus, hover and callbacks are only recorded while building, and applyStates()
 * carries them out once the root is shown.
 */
#include "sheet.h"

#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/text_line.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

using namespace kavlo;

namespace gallery {

QWidget *caption(const QString &text)
{
    TextStyle s = textStyle(TextRole::LabelSmall);
    s.color = QColor(KavloColors::faint);
    return new TextLine(text.toUpper(), s);
}

// A null role leaves the property unset, so the label gets no role styling.
QWidget *textLabel(const QString &text, const char *role)
{
    auto *l = new QLabel(text);
    if (role)
        l->setProperty(roleProperty, role);
    return l;
}

QWidget *column(const QList<QWidget *> &items, int spacing)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    for (QWidget *i : items)
        v->addWidget(i);
    return w;
}

QWidget *rowOf(const QList<QWidget *> &items, int spacing)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget *i : items)
        h->addWidget(i, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and keeps the items together at the left.
    h->addStretch(1);
    return w;
}

Sheet::Sheet(const QString &title, const QString &note, int width) : m_root(new QWidget)
{
    m_root->setAttribute(Qt::WA_StyledBackground);
    m_root->setObjectName("sheet");
    // The object name in the selector keeps this background off the child widgets.
    m_root->setStyleSheet(QStringLiteral("QWidget#sheet { background: #F2F5FC; }"));
    m_root->setFixedWidth(width);
    m_body = new QVBoxLayout(m_root);
    m_body->setContentsMargins(40, 36, 40, 40);
    m_body->setSpacing(0);
    auto *t = new TextLine(title, textStyle(TextRole::HeadlineSmall));
    m_body->addWidget(t);
    if (!note.isEmpty()) {
        m_body->addSpacing(6);
        TextStyle ns = textStyle(TextRole::BodyMedium);
        auto *n = new QLabel(note);
        n->setWordWrap(true);
        n->setFont(ns.font());
        n->setStyleSheet(QStringLiteral("color: #4A5679;"));
        m_body->addWidget(n);
    }
    m_body->addSpacing(14);
}

void Sheet::section(const QString &title)
{
    m_row = nullptr;
    m_body->addSpacing(18);
    TextStyle s = textStyle(TextRole::TitleMedium);
    m_body->addWidget(new TextLine(title, s));
    m_body->addSpacing(12);
}

void Sheet::row(int spacing)
{
    m_row = new QHBoxLayout;
    m_row->setSpacing(spacing);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_body->addLayout(m_row);
    m_body->addSpacing(18);
}

// Call it after the last sample of a row, so that the spare width gathers at the right; without a
// current row it does nothing.
void Sheet::stretchRow()
{
    if (m_row)
        m_row->addStretch(1);
}

QWidget *Sheet::sample(const QString &cap, QWidget *w, Qt::Alignment align)
{
    if (!m_row)
        row();
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (!cap.isEmpty())
        v->addWidget(caption(cap));
    v->addWidget(w, 0, align);
    // Boxes in a row may differ in height; the stretch holds caption and widget at the top.
    v->addStretch(1);
    m_row->addWidget(box, 0, Qt::AlignTop);
    return w;
}

void Sheet::addWide(QWidget *w)
{
    m_row = nullptr;
    m_body->addWidget(w);
    m_body->addSpacing(18);
}

void Sheet::applyStates()
{
    QApplication::setActiveWindow(m_root);
    if (m_focus)
        m_focus->setFocus(Qt::OtherFocusReason);
    else if (QWidget *f = QApplication::focusWidget())
        f->clearFocus(); // only the sample that shows the focused state has it
    for (auto &[w, at] : m_hovers) {
        w->setAttribute(Qt::WA_UnderMouse, true);
        // A negative x, as in the default of hover(), stands for the centre of the widget.
        const QPoint p = at.x() < 0 ? w->rect().center() : at;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        w->update();
    }
    // Callbacks run last, so they can build on the focus and hover set above.
    for (const auto &fn : m_after)
        fn();
}

} // namespace gallery
