#pragma once

#include "widgets/tone_pill.h"

#include <QList>

namespace kavlo {

struct StatusLabel {
    QString word;
    QString label;
    KavloTone tone;
};

// Rental status words with their labels and tones, in display order. The rental form,
// the calendar's tooltips and the cancel message read the same table.
const QList<StatusLabel> &statusLabels();
// The label of a status word; the word itself when the table lacks it.
QString statusLabel(const QString &word);
// The tone of a status word; grey when the table lacks it.
KavloTone statusTone(const QString &word);

// A rental's (effective) status as a pill.
class StatusPill : public TonePill {
    Q_OBJECT
public:
    explicit StatusPill(const QString &status, QWidget *parent = nullptr);
    QString status() const { return m_status; }

private:
    QString m_status;
};

} // namespace kavlo
