#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace kavlo {

class KavloCard;

// The alerts bell of the page header: a small card with a red count badge over its corner.
class Bell : public QWidget {
    Q_OBJECT
public:
    explicit Bell(QWidget *parent = nullptr);
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    KavloCard *card() const { return m_card; }
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    KavloCard *m_card;
    qint64 m_count = 0;
};

// Title and subtitle of the current view, the bell and "Qira e re".
class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);
    void setAlertCount(qint64 count);
    QString title() const;
    QString subtitle() const;
    Bell *bell() const { return m_bell; }
    QPushButton *newRentalButton() const { return m_newRental; }

signals:
    void bellRequested();
    void newRentalRequested();

private:
    class Line;
    Line *m_title;
    Line *m_subtitle;
    Bell *m_bell;
    QPushButton *m_newRental;
};

} // namespace kavlo
