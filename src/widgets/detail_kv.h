#pragma once

#include <QWidget>

class QLabel;

namespace kavlo {

// One key/value row of a detail block; a total row stands apart under a rule, its value in Sora.
class DetailKv : public QWidget {
    Q_OBJECT
public:
    DetailKv(const QString &label, const QString &value, bool total = false, QWidget *parent = nullptr);

    QLabel *labelLabel() const { return m_label; }
    QLabel *valueLabel() const { return m_value; }
    bool isTotal() const { return m_total; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_label;
    QLabel *m_value;
    bool m_total;
};

} // namespace kavlo
