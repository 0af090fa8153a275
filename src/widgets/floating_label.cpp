/*
 * Follows an editor through an event filter and moves its label between a resting place inside the
 * field and a raised place on the top border. Focus, move, resize and show events lead to
 * refresh(), which works out the state from the focus and the filled callback. A changed state
 * goes through restyle(), which ends in place(); an unchanged one goes straight to place().
 */
#include "widgets/floating_label.h"

#include "theme/kavlo_theme.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

namespace kavlo {

namespace {
// The inner spacing of the theme's fields (border included) and the gap the raised
// label cuts into the top border on each side of its text.
const int kInset = 14;
const int kGap = 4;
} // namespace

FloatingLabel::FloatingLabel(const QString &text, QWidget *editor, std::function<bool()> filled, QWidget *host)
    : QLabel(text, host), m_editor(editor), m_filled(std::move(filled))
{
    setTextFormat(Qt::PlainText);
    setBuddy(editor);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(kGap, 0, kGap, 0);
    editor->installEventFilter(this);
    refresh();
}

int FloatingLabel::reservedTop()
{
    return 8;
}

void FloatingLabel::setError(bool error)
{
    if (m_error == error)
        return;
    m_error = error;
    if (m_styled)
        restyle();
}

void FloatingLabel::setHint(const QString &hint)
{
    m_hint = hint;
    applyHint();
}

void FloatingLabel::applyHint()
{
    // While the label rests inside the field, the placeholder is cleared rather than left alone,
    // so an earlier hint cannot show through.
    const QString shown = m_floating ? m_hint : QString();
    if (auto *line = qobject_cast<QLineEdit *>(m_editor))
        line->setPlaceholderText(shown);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(m_editor))
        text->setPlaceholderText(shown);
}

void FloatingLabel::restyle()
{
    const char *role = !m_floating ? "fieldLabel" : m_error ? "raisedLabelError" : "raisedLabel";
    setProperty(roleProperty, QString::fromLatin1(role));
    // The raised label sits on the white field and hides the border line under it.
    setAutoFillBackground(m_floating);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // A style sheet does not look at a changed property by itself; polishing again applies the new
    // role. It comes before place(), which measures the label in its new font.
    style()->unpolish(this);
    style()->polish(this);
    applyHint();
    place();
}

void FloatingLabel::place()
{
    const QRect e = m_editor->geometry();
    const QSize s = sizeHint();
    const int width = std::min(s.width(), std::max(0, e.width() - 2 * (kInset - kGap)));
    if (m_floating) {
        // The label's own margin of 4 counts here: for a field at x 0 the raised label starts at 6
        // and its text at 10, while the resting text starts at 14.
        setGeometry(e.x() + kInset - 2 * kGap, e.y() - s.height() / 2, width, s.height());
    } else {
        const bool multiLine = qobject_cast<QPlainTextEdit *>(m_editor) != nullptr;
        const int y = multiLine ? e.y() + 10 : e.y() + (e.height() - s.height()) / 2;
        setGeometry(e.x() + kInset - kGap, y, width, s.height());
    }
    raise();
}

void FloatingLabel::refresh()
{
    const bool floating = m_editor->hasFocus() || (m_filled && m_filled());
    // The first call must style the label even when it rests, since m_floating already starts as
    // false.
    if (floating != m_floating || !m_styled) {
        m_floating = floating;
        m_styled = true;
        restyle();
    } else {
        place();
    }
}

bool FloatingLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            refresh();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace kavlo
