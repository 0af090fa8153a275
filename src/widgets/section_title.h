#pragma once

#include <QWidget>

namespace kavlo {

// A form heading in the small title style, 18 above and 8 below.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace kavlo
