#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace kavlo {

// The fixed words of the rental contract in one language, by key.
class ContractTexts {
public:
    explicit ContractTexts(const QList<std::pair<QString, QString>> &entries);

    static const ContractTexts &albanian();
    static const ContractTexts &english();
    // English only for exactly "en".
    static const ContractTexts &of(const QString &lang);

    QString operator[](const char *key) const;
    const QStringList &keys() const { return m_keys; }

private:
    QStringList m_keys;
    QHash<QString, QString> m_texts;
};

// The stored Albanian vocabulary (fuel, gearbox, damage types, "Plot") with its English words.
const QList<std::pair<QString, QString>> &contractWords();
// `word` in the contract's language: English for "en" when known, else as stored.
QString contractWord(const QString &word, const QString &lang);

} // namespace kavlo
