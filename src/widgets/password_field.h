#pragma once
#include "widgets/f_field.h"

class QToolButton;

namespace kavlo {

// A labelled password field: obscured until the eye at its end shows the text.
class PasswordField : public FField {
    Q_OBJECT
public:
    explicit PasswordField(const QString &label, bool autofocus = false, QWidget *parent = nullptr);
    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    QToolButton *revealButton() const { return m_reveal; }

private:
    PasswordField(const QString &label, bool autofocus, QToolButton *reveal, QWidget *parent);

    QToolButton *m_reveal;
    bool m_revealed = false;
};

} // namespace kavlo
