#pragma once

#include "widgets/kavlo_tone.h"

#include <QFont>
#include <QStaticText>
#include <QWidget>

namespace kavlo {

// A round-ended label with a dot, in a tone's colours; one line, cut with an ellipsis.
class TonePill : public QWidget {
    Q_OBJECT
public:
    TonePill(const QString &label, KavloTone tone, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    KavloTone tone() const { return m_tone; }
    void setLabel(const QString &label);
    void setTone(KavloTone tone);
    // The label as drawn at the current width.
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    struct Texts {
        double scale = 0;
        QString label;
        QFont font;
        double width = 0;
        double shownFor = -1;
        QString shownLabel;
        QStaticText shown;
        double shownHeight = 0;
    };
    const Texts &texts() const;
    const Texts &shownTexts() const;

    QString m_label;
    KavloTone m_tone;
    mutable Texts m_texts;
};

} // namespace kavlo
