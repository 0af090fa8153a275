#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kavlo {

class FloatingLabel;

struct FFieldOptions {
    QString initialValue{};
    // Gives the error text for a value, or an empty text when it is fine.
    std::function<QString(const QString &)> validator{};
    std::function<void(const QString &)> onChanged{};
    // Asked when the field loses focus: a non-empty text shows as its error line then.
    std::function<QString(const QString &)> focusOutCheck{};
    int maxLines = 1;
    QString hint{};
    QWidget *suffix = nullptr; // at the field's end
    bool readOnly = false;
    // With readOnly and a calendar suffix the field serves as a date field.
    std::function<void()> onTap{};
    bool autofocus = false;
};

// A text field on the theme's input look: its label floats onto the border when the
// field is focused or filled; an error line under it.
class FField : public QWidget {
    Q_OBJECT
public:
    FField(const QString &label, FFieldOptions options = {}, QWidget *parent = nullptr);

    QString label() const;
    QString text() const;
    void setText(const QString &text);
    // Runs the validator and shows its text; true when there is no error.
    bool validate();
    QString errorText() const;
    // Runs focusOutCheck, as losing focus does; true when it found nothing.
    bool checkOnFocusOut();
    bool isReadOnly() const { return m_options.readOnly; }
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textEdit() const { return m_text; }
    QWidget *editor() const;
    FloatingLabel *floatingLabel() const { return m_label; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showError(const QString &error);

    FFieldOptions m_options;
    FloatingLabel *m_label = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_error;
};

} // namespace kavlo
