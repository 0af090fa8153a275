/*
 * Puts a single-line or a multi-line editor behind one interface, with a floating label above and
 * an error line below. The constructor creates one of the two editors, and the other methods pick
 * it by testing m_line. validate and checkOnFocusOut both report through showError, so they share
 * one error line and the later call wins. An event filter on the editor drives the focus check,
 * the tap callback and the suffix's position.
 */
#include "widgets/f_field.h"

#include "theme/kavlo_theme.h"
#include "widgets/floating_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace kavlo {

FField::FField(const QString &label, FFieldOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_error(new QLabel)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, FloatingLabel::reservedTop(), 0, 0);
    v->setSpacing(6);

    QWidget *editor = nullptr;
    if (m_options.maxLines > 1) {
        m_text = new QPlainTextEdit(m_options.initialValue);
        m_text->setReadOnly(m_options.readOnly);
        const int line = m_text->fontMetrics().lineSpacing();
        // The height is fixed by the line count: 3 lines at a spacing of 17 px give 69 px.
        m_text->setFixedHeight(line * m_options.maxLines + 18);
        // This signal also fires when code changes the text, so setText reaches onChanged in a
        // multi-line field.
        connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            if (m_options.onChanged)
                m_options.onChanged(text());
        });
        editor = m_text;
    } else {
        m_line = new QLineEdit(m_options.initialValue);
        m_line->setReadOnly(m_options.readOnly);
        // textEdited fires for the user's edits only, so setText does not call onChanged here.
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString &t) {
            if (m_options.onChanged)
                m_options.onChanged(t);
        });
        editor = m_line;
    }
    editor->installEventFilter(this);
    if (m_options.onTap && m_options.readOnly)
        editor->setCursor(Qt::PointingHandCursor);
    if (m_options.suffix) {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        h->addWidget(editor, 1);
        // The suffix sits inside the field's frame, at its end.
        m_options.suffix->setParent(editor);
        if (m_line)
            m_line->setTextMargins(0, 0, 28, 0);
        v->addLayout(h);
    } else {
        v->addWidget(editor);
    }
    m_label = new FloatingLabel(label, editor, [this] { return !text().isEmpty(); }, this);
    m_label->setHint(m_options.hint);
    // textChanged, unlike textEdited, also covers setText, so the label floats for text set by
    // code.
    if (m_line)
        connect(m_line, &QLineEdit::textChanged, m_label, &FloatingLabel::refresh);
    else
        connect(m_text, &QPlainTextEdit::textChanged, m_label, &FloatingLabel::refresh);
    m_error->setProperty(roleProperty, "error");
    m_error->setWordWrap(true);
    m_error->hide();
    v->addWidget(m_error);
}

QString FField::label() const
{
    return m_label->text();
}
QString FField::text() const
{
    return m_line ? m_line->text() : m_text->toPlainText();
}
QWidget *FField::editor() const
{
    return m_line ? static_cast<QWidget *>(m_line) : m_text;
}

void FField::setText(const QString &text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_text->setPlainText(text);
}

bool FField::validate()
{
    // Without a validator the error is empty, so the call clears any error shown and returns true.
    const QString error = m_options.validator ? m_options.validator(text()) : QString();
    showError(error);
    return error.isEmpty();
}

bool FField::checkOnFocusOut()
{
    // Returning early leaves an error that validate showed in place.
    if (!m_options.focusOutCheck)
        return true;
    const QString error = m_options.focusOutCheck(text());
    showError(error);
    return error.isEmpty();
}

void FField::showError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    QWidget *e = editor();
    e->setProperty(errorProperty, !error.isEmpty());
    m_label->setError(!error.isEmpty());
    // The sheet's rule for errorProperty is applied on polishing, so this must follow the property
    // change.
    e->style()->unpolish(e);
    e->style()->polish(e);
}

QString FField::errorText() const
{
    return m_error->text();
}

bool FField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor()) {
        if (event->type() == QEvent::FocusOut)
            checkOnFocusOut();
        if (event->type() == QEvent::MouseButtonRelease && m_options.onTap) {
            m_options.onTap();
            // The release still goes on to the editor after the callback.
            return false;
        }
        if (event->type() == QEvent::Resize && m_options.suffix) {
            const QSize s = m_options.suffix->sizeHint();
            QWidget *e = editor();
            // Sits 10 px from the right edge, centred vertically: an 18 by 18 suffix in a 200 by
            // 40 editor lands at 172, 11.
            m_options.suffix->setGeometry(e->width() - s.width() - 10, (e->height() - s.height()) / 2,
                                          s.width(), s.height());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at each show event, so a field that is hidden and shown again takes the focus again.
    if (m_options.autofocus)
        editor()->setFocus(Qt::OtherFocusReason);
}

} // namespace kavlo
