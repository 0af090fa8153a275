#pragma once

#include <QWidget>

class QFontMetricsF;

namespace kavlo {

// lead + join + rest within width: the lead is cut with an ellipsis first; only when less
// than a letter of it would be left is the whole line cut at its end.
QString elideLeadFirst(const QFontMetricsF &fm, const QString &lead, const QString &join, const QString &rest,
                       double width);

// The app bar's title "<lead> · <rest>" on one line. When it does not fit, the lead is
// cut with an ellipsis first, so the rest (the view's name) stays readable; only when
// even the rest does not fit is that cut too.
class AppBarTitle : public QWidget {
    Q_OBJECT
public:
    explicit AppBarTitle(QWidget *parent = nullptr);

    void setParts(const QString &lead, const QString &rest);
    QString text() const;
    // What is drawn at the given width.
    QString shownText(int width) const;
    QString shownText() const { return shownText(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_lead;
    QString m_rest;
};

} // namespace kavlo
