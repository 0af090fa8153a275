/*
 * Keeps one table of status words and answers label and tone lookups by a linear search through
 * it. The pill resolves both at construction and passes them to its base.
 */
#include "widgets/status_pill.h"

namespace kavlo {

const QList<StatusLabel> &statusLabels()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid between
    // calls.
    static const QList<StatusLabel> table{
        {QStringLiteral("rezervuar"), QStringLiteral("Rezervuar"), KavloTone::ring},
        {QStringLiteral("aktiv"), QStringLiteral("Me qira"), KavloTone::blue},
        {QStringLiteral("vonese"), QStringLiteral("Në vonesë"), KavloTone::red},
        {QStringLiteral("perfunduar"), QStringLiteral("Përfunduar"), KavloTone::grey},
        {QStringLiteral("anuluar"), QStringLiteral("Anuluar"), KavloTone::grey},
    };
    return table;
}

QString statusLabel(const QString &word)
{
    for (const StatusLabel &s : statusLabels()) {
        if (s.word == word)
            return s.label;
    }
    return word;
}

KavloTone statusTone(const QString &word)
{
    for (const StatusLabel &s : statusLabels()) {
        if (s.word == word)
            return s.tone;
    }
    return KavloTone::grey;
}

StatusPill::StatusPill(const QString &status, QWidget *parent)
    : TonePill(statusLabel(status), statusTone(status), parent), m_status(status)
{
}

} // namespace kavlo
