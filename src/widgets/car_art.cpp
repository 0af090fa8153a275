/*
 * Picks a paint colour from free text by looking for word stems in a fixed order. The text is
 * first lower-cased, stripped of accents and trimmed, because the stems are written that way. The
 * first group with a stem anywhere in the text wins, so the order of the groups is part of the
 * result.
 */
#include "widgets/car_art.h"

#include <QRegularExpression>

#include <array>

namespace kavlo {

namespace {

constexpr QRgb kUnknownPaint = 0xFF97A8CC;

// Lower case with the accents of Albanian and of the neighbouring languages folded.
QString norm(const QString &text)
{
    static const std::array<std::pair<QChar, QChar>, 11> folds{{{u'ë', u'e'},
                                                                {u'ç', u'c'},
                                                                {u'š', u's'},
                                                                {u'č', u'c'},
                                                                {u'ć', u'c'},
                                                                {u'ž', u'z'},
                                                                {u'é', u'e'},
                                                                {u'è', u'e'},
                                                                {u'ö', u'o'},
                                                                {u'ü', u'u'},
                                                                {u'ä', u'a'}}};
    // Lower case comes first, as the fold table holds only small letters.
    QString t = text.toLower();
    for (const auto &[from, to] : folds)
        t.replace(from, to);
    return t;
}

// Up to three stems that share one colour; unused places are nullptr and are skipped by the
// search.
struct PaintGroup {
    std::array<const char *, 3> words;
    QRgb colour;
};

} // namespace

QColor paintFor(const QString &colour)
{
    const QString t = norm(colour).trimmed();
    if (t.isEmpty())
        return QColor::fromRgba(kUnknownPaint);
    // Tried in this order: "Blue-black" is black.
    static const std::array<PaintGroup, 12> groups{{
        {{"bardh", "white", nullptr}, 0xFFEEF1F8},
        {{"zez", "black", nullptr}, 0xFF46506F},
        {{"argjend", "silver", nullptr}, 0xFFC9D1E3},
        {{"gri", "grey", "gray"}, 0xFF9AA2B5},
        {{"blu", "kalt", "blue"}, 0xFF4670F5},
        {{"kuq", "red", nullptr}, 0xFFE2574C},
        {{"jeshil", "gjelber", "green"}, 0xFF5E9B6E},
        {{"verdh", "yellow", nullptr}, 0xFFF2C94C},
        {{"portokall", "orange", nullptr}, 0xFFEBA449},
        {{"kafe", "brown", nullptr}, 0xFF8A6246},
        {{"bezh", "beige", nullptr}, 0xFFD8C7A6},
        {{"vjollc", "violet", "purple"}, 0xFF8B6BD6},
    }};
    // This is an index into groups, so it must move when a group is added or removed before
    // violet. It must also stay below the number of groups, or the loop never reaches the gold
    // test.
    constexpr std::size_t goldBefore = 11; // gold comes after beige, before violet
    static const QRegularExpression nonLetters(QStringLiteral("[^a-z]+"));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i == goldBefore) {
            // "ari" and "gold" only as whole words: "Arianna" and "Golden" are not gold.
            const QStringList pieces = t.split(nonLetters, Qt::SkipEmptyParts);
            // The pieces are already folded, so "Gold-metalik" splits into "gold" and "metalik"
            // and matches. A colour from an earlier group still wins: "White gold" is white.
            if (pieces.contains(QStringLiteral("ari")) || pieces.contains(QStringLiteral("gold")))
                return QColor::fromRgba(0xFFD9B35B);
        }
        for (const char *word : groups[i].words) {
            // A stem matches inside a word, which covers the endings: "E bardhë" becomes "e
            // bardhe" and contains "bardh".
            if (word && t.contains(QLatin1String(word)))
                return QColor::fromRgba(groups[i].colour);
        }
    }
    return QColor::fromRgba(kUnknownPaint);
}

} // namespace kavlo
