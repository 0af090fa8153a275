/*
 * Holds the contract's fixed wording in Albanian and English and looks it up by key or by word.
 * One list of rows feeds two tables, each built on first use and kept for the life of the process;
 * ContractTexts::of() picks between them by language code. Separately, contractWord() translates
 * words that are stored in Albanian in the rental data, using its own word list. Anything other
 * than the code "en" means Albanian in both lookups.
 */
#include "features/contract/contract_texts.h"

#include <QHash>

namespace kavlo {

namespace {

// One label in both languages, kept side by side so that a new key cannot be added to one table
// and forgotten in the other.
struct TextRow {
    // Points at a string literal, so it needs no owner. Keys are plain ASCII, which the Latin-1
    // conversions in makeTable() and operator[] rely on.
    const char *key;
    QString sq;
    QString en;
};

// The single source for both tables. The order of the rows is the order in which the constructor
// records the keys.
const QList<TextRow> &textRows()
{
    // Translations of a text with placeholders must keep the same ones: the page row needs {a} and
    // {b} in both languages, because the footer replaces exactly those. A key used by the contract
    // code must have a row here.
    static const QList<TextRow> rows{
    {"doc", QStringLiteral("Kontratë qiraje automjeti"), QStringLiteral("Vehicle rental agreement")},
    {"sub", QStringLiteral("Lidhur ndërmjet palëve të mëposhtme për përdorimin e përkohshëm të automjetit."), QStringLiteral("Made between the parties below for the temporary use of the vehicle.")},
    {"bizName", QStringLiteral("Emri i biznesit"), QStringLiteral("Business name")},
    {"bizHint", QStringLiteral("Plotëso të dhënat e biznesit te Cilësimet"), QStringLiteral("Fill in the business details in Settings")},
    {"no", QStringLiteral("Nr."), QStringLiteral("No.")},
    {"issued", QStringLiteral("Lëshuar më"), QStringLiteral("Issued on")},
    {"lessor", QStringLiteral("Qiradhënësi"), QStringLiteral("Lessor")},
    {"lessee", QStringLiteral("Qiramarrësi"), QStringLiteral("Lessee")},
    {"name", QStringLiteral("Emri"), QStringLiteral("Name")},
    {"nipt", QStringLiteral("NIPT"), QStringLiteral("Tax ID (NIPT)")},
    {"address", QStringLiteral("Adresa"), QStringLiteral("Address")},
    {"phone", QStringLiteral("Telefoni"), QStringLiteral("Phone")},
    {"email", QStringLiteral("Email"), QStringLiteral("Email")},
    {"idNo", QStringLiteral("Nr. i ID-së"), QStringLiteral("ID no.")},
    {"passport", QStringLiteral("Pasaporta"), QStringLiteral("Passport")},
    {"licenseId", QStringLiteral("Patenta (dokumenti)"), QStringLiteral("Driving licence (ID)")},
    {"license", QStringLiteral("Patenta"), QStringLiteral("Driving licence")},
    {"until", QStringLiteral("deri"), QStringLiteral("valid until")},
    {"nat", QStringLiteral("Kombësia"), QStringLiteral("Nationality")},
    {"vehicle", QStringLiteral("Automjeti"), QStringLiteral("Vehicle")},
    {"plate", QStringLiteral("Targa"), QStringLiteral("Registration")},
    {"year", QStringLiteral("Viti"), QStringLiteral("Year")},
    {"color", QStringLiteral("Ngjyra"), QStringLiteral("Colour")},
    {"fuelGear", QStringLiteral("Karburanti"), QStringLiteral("Fuel")},
    {"period", QStringLiteral("Periudha e qirasë"), QStringLiteral("Rental period")},
    {"pickup", QStringLiteral("Marrja"), QStringLiteral("Pick-up")},
    {"ret", QStringLiteral("Kthimi"), QStringLiteral("Return")},
    {"place", QStringLiteral("Vendi"), QStringLiteral("Location")},
    {"duration", QStringLiteral("Kohëzgjatja"), QStringLiteral("Duration")},
    {"days", QStringLiteral("ditë"), QStringLiteral("days")},
    {"price", QStringLiteral("Çmimi dhe pagesa"), QStringLiteral("Price and payment")},
    {"extraP", QStringLiteral("Shtesa"), QStringLiteral("Surcharge")},
    {"extraM", QStringLiteral("Zbritja"), QStringLiteral("Discount")},
    {"total", QStringLiteral("Gjithsej"), QStringLiteral("Total")},
    {"paid", QStringLiteral("Paguar"), QStringLiteral("Paid")},
    {"remaining", QStringLiteral("Mbetet për t'u paguar"), QStringLiteral("Balance due")},
    {"deposit", QStringLiteral("Depozita"), QStringLiteral("Deposit")},
    {"kaskoLine", QStringLiteral("Sigurimi KASKO"), QStringLiteral("KASKO insurance")},
    {"otherLine", QStringLiteral("Të tjera"), QStringLiteral("Other")},
    {"ins", QStringLiteral("Sigurimi"), QStringLiteral("Insurance")},
    {"withK", QStringLiteral("Me KASKO (sigurim i plotë)"), QStringLiteral("With comprehensive insurance (KASKO)")},
    {"withoutK", QStringLiteral("Pa KASKO (vetëm TPL)"), QStringLiteral("Without KASKO (third-party only)")},
    {"condOut", QStringLiteral("Gjendja në dorëzim"), QStringLiteral("Condition at delivery")},
    {"condIn", QStringLiteral("Gjendja në kthim"), QStringLiteral("Condition at return")},
    {"at", QStringLiteral("Data dhe ora"), QStringLiteral("Date and time")},
    {"km", QStringLiteral("Kilometrazhi"), QStringLiteral("Mileage")},
    {"fuel", QStringLiteral("Karburanti"), QStringLiteral("Fuel level")},
    {"dmg", QStringLiteral("Dëmtimet"), QStringLiteral("Damage")},
    {"none", QStringLiteral("Pa dëmtime të shënuara."), QStringLiteral("No damage recorded.")},
    {"newMark", QStringLiteral("(e re)"), QStringLiteral("(new)")},
    {"front", QStringLiteral("Para"), QStringLiteral("Front")},
    {"rear", QStringLiteral("Prapa"), QStringLiteral("Rear")},
    {"notes", QStringLiteral("Shënime"), QStringLiteral("Notes")},
    {"terms", QStringLiteral("Kushtet e qirasë"), QStringLiteral("Rental terms and conditions")},
    {"page", QStringLiteral("faqja {a} nga {b}"), QStringLiteral("page {a} of {b}")},
    {"contract", QStringLiteral("Kontrata"), QStringLiteral("Agreement")},
    };
    return rows;
}

// Picks one language column from the shared rows, so both tables end up with the same keys in the
// same order.
ContractTexts makeTable(bool english)
{
    QList<std::pair<QString, QString>> entries;
    for (const TextRow &row : textRows())
        entries.append({QString::fromLatin1(row.key), english ? row.en : row.sq});
    return ContractTexts(entries);
}

} // namespace

// Fills two members from one list: m_keys keeps the given order, m_texts serves the lookup. Keys
// should be unique, since a repeated one would be listed twice in m_keys.
ContractTexts::ContractTexts(const QList<std::pair<QString, QString>> &entries)
{
    for (const auto &[key, text] : entries) {
        m_keys << key;
        m_texts.insert(key, text);
    }
}

// Returns the text by value, so the result does not depend on the table and can be changed freely,
// as the footer does with its page text.
QString ContractTexts::operator[](const char *key) const
{
    const auto it = m_texts.constFind(QLatin1String(key));
    // An unknown key is a programming mistake: a debug build stops here and names the key, while a
    // build without assertions goes on and gets an empty string.
    Q_ASSERT_X(it != m_texts.constEnd(), "ContractTexts", key);
    return it == m_texts.constEnd() ? QString() : *it;
}

// Built on the first call and never changed afterwards, so callers may keep the reference.
const ContractTexts &ContractTexts::albanian()
{
    static const ContractTexts table = makeTable(false);
    return table;
}

// The counterpart of albanian(), built separately, so a program that prints only Albanian
// contracts never creates it.
const ContractTexts &ContractTexts::english()
{
    static const ContractTexts table = makeTable(true);
    return table;
}

// Albanian is the default: an empty or unknown code selects it too. The comparison is exact, so
// "EN" also gives Albanian.
const ContractTexts &ContractTexts::of(const QString &lang)
{
    return lang == QLatin1String("en") ? english() : albanian();
}

// Pairs of an Albanian word as stored in the data and its English form, covering fuels, gearboxes,
// damage types and the full-tank label.
const QList<std::pair<QString, QString>> &contractWords()
{
    // The Albanian side must match the stored value character for character, accents and bracketed
    // parts included, or the word is printed untranslated.
    static const QList<std::pair<QString, QString>> words{
    {QStringLiteral("Benzinë"), QStringLiteral("Petrol")},
    {QStringLiteral("Naftë"), QStringLiteral("Diesel")},
    {QStringLiteral("Hibrid"), QStringLiteral("Hybrid")},
    {QStringLiteral("Elektrik"), QStringLiteral("Electric")},
    {QStringLiteral("Gaz/Benzinë"), QStringLiteral("LPG / petrol")},
    {QStringLiteral("Manual"), QStringLiteral("Manual")},
    {QStringLiteral("Automatik"), QStringLiteral("Automatic")},
    {QStringLiteral("Gërvishtje"), QStringLiteral("Scratch")},
    {QStringLiteral("Gropë (dent)"), QStringLiteral("Dent")},
    {QStringLiteral("Thyerje"), QStringLiteral("Crack / break")},
    {QStringLiteral("Njollë / pisllëk"), QStringLiteral("Stain / dirt")},
    {QStringLiteral("Mungon pjesë"), QStringLiteral("Missing part")},
    {QStringLiteral("Tjetër"), QStringLiteral("Other")},
    {QStringLiteral("Plot"), QStringLiteral("Full")},
    };
    return words;
}

// Translates one stored word for the contract. For Albanian the word is already right and is
// returned at once, without touching the table.
QString contractWord(const QString &word, const QString &lang)
{
    if (lang != QLatin1String("en"))
        return word;
    // The list is turned into a hash once, on the first English lookup, and reused from then on.
    static const QHash<QString, QString> english = [] {
        QHash<QString, QString> h;
        for (const auto &[sq, en] : contractWords())
            h.insert(sq, en);
        return h;
    }();
    // The word is its own fallback, so a value missing from the list, such as free text, is
    // printed unchanged instead of vanishing. Naftë becomes Diesel, while an empty string stays
    // empty.
    return english.value(word, word);
}

} // namespace kavlo
