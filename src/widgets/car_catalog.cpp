/*
 * Finds the catalogue row that best stands for a car whose make and model were typed as free text.
 * Both texts are normalised, a brand is detected through the alias table, and the text left after
 * the brand is tried against that brand's row patterns, then its substitution rules, then a
 * closeness score. If none of these hits, the brand's first row is taken; without a brand, the
 * default row. The first match wins in the tables, so their order matters. They are built at first
 * use and never changed, so pointers to their rows stay valid while the program runs.
 */
#include "widgets/car_catalog.h"

#include "core/format.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace kavlo {

// The rows are grouped by brand, and their order has two effects: exact() takes the first row
// whose pattern fits, and the first row of a brand is its fallback picture when no model is
// recognised.
const QList<CatalogCar> &catalog()
{
    // The patterns meet normalised text with the brand cut off, so they are in lower case without
    // spaces or hyphens. Those without a closing $ accept any ending: ^x5 takes "x5m50i". The
    // one-letter ones need their $: "a180d" fits the first row, but an open ^c would also claim
    // "cls", which a brand rule sends to another row.
    static const QList<CatalogCar> rows{
        {"Mercedes-Benz", "A-Class", R"(^a(class|klasse|klasa)?(\d{3}[a-z]*)?$)",
         "assets/cars/01-mercedes-benz-a-class.webp"},
        {"Mercedes-Benz", "C-Class", R"(^c(class|klasse|klasa)?(\d{3}[a-z]*)?$)",
         "assets/cars/02-mercedes-benz-c-class.webp"},
        {"Mercedes-Benz", "E-Class", R"(^e(class|klasse|klasa)?(\d{3}[a-z]*)?$)",
         "assets/cars/03-mercedes-benz-e-class.webp"},
        {"Mercedes-Benz", "S-Class", R"(^s(class|klasse|klasa)?(\d{3}[a-z]*)?$)",
         "assets/cars/04-mercedes-benz-s-class.webp"},
        {"Mercedes-Benz", "GLC", R"(^glc)", "assets/cars/05-mercedes-benz-glc.webp"},
        {"BMW", "1 Series", R"(^(1(series|er)?|1\d{2}[a-z]*|(series|seria)1)$)",
         "assets/cars/06-bmw-1-series.webp"},
        {"BMW", "3 Series", R"(^(3(series|er)?|3\d{2}[a-z]*|(series|seria)3)$)",
         "assets/cars/07-bmw-3-series.webp"},
        {"BMW", "5 Series", R"(^(5(series|er)?|5\d{2}[a-z]*|(series|seria)5)$)",
         "assets/cars/08-bmw-5-series.webp"},
        {"BMW", "X3", R"(^x3)", "assets/cars/09-bmw-x3.webp"},
        {"BMW", "X5", R"(^x5)", "assets/cars/10-bmw-x5.webp"},
        {"Audi", "A3", R"(^a3)", "assets/cars/11-audi-a3.webp"},
        {"Audi", "A4", R"(^a4)", "assets/cars/12-audi-a4.webp"},
        {"Audi", "A6", R"(^a6)", "assets/cars/13-audi-a6.webp"},
        {"Audi", "Q5", R"(^q5)", "assets/cars/14-audi-q5.webp"},
        {"Audi", "Q7", R"(^q7)", "assets/cars/15-audi-q7.webp"},
        {"Volkswagen", "Polo", R"(^polo)", "assets/cars/16-volkswagen-polo.webp"},
        {"Volkswagen", "Golf", R"(^golf)", "assets/cars/17-volkswagen-golf.webp"},
        {"Volkswagen", "Passat", R"(^passat)", "assets/cars/18-volkswagen-passat.webp"},
        {"Volkswagen", "Tiguan", R"(^tiguan)", "assets/cars/19-volkswagen-tiguan.webp"},
        {"Volkswagen", "Touareg", R"(^touareg)", "assets/cars/20-volkswagen-touareg.webp"},
        {"Porsche", "911", R"(^911)", "assets/cars/21-porsche-911.webp"},
        {"Porsche", "718 Cayman", R"(^(718|cayman|boxster))", "assets/cars/22-porsche-718-cayman.webp"},
        {"Porsche", "Panamera", R"(^panamera)", "assets/cars/23-porsche-panamera.webp"},
        {"Porsche", "Macan", R"(^macan)", "assets/cars/24-porsche-macan.webp"},
        {"Porsche", "Cayenne", R"(^cayenne)", "assets/cars/25-porsche-cayenne.webp"},
        {"Opel", "Corsa", R"(^corsa)", "assets/cars/26-opel-corsa.webp"},
        {"Opel", "Astra", R"(^astra)", "assets/cars/27-opel-astra.webp"},
        {"Opel", "Insignia", R"(^insignia)", "assets/cars/28-opel-insignia.webp"},
        {"Opel", "Mokka", R"(^mokka)", "assets/cars/29-opel-mokka.webp"},
        {"Opel", "Grandland", R"(^grandland)", "assets/cars/30-opel-grandland.webp"},
        {"Toyota", "Yaris", R"(^yaris)", "assets/cars/31-toyota-yaris.webp"},
        {"Toyota", "Corolla", R"(^corolla)", "assets/cars/32-toyota-corolla.webp"},
        {"Toyota", "Camry", R"(^camry)", "assets/cars/33-toyota-camry.webp"},
        {"Toyota", "RAV4", R"(^rav4)", "assets/cars/34-toyota-rav4.webp"},
        {"Toyota", "Land Cruiser", R"(^landcruiser)", "assets/cars/35-toyota-land-cruiser.webp"},
        {"Lexus", "IS", R"(^is(\d{3}[a-z]*)?$)", "assets/cars/36-lexus-is.webp"},
        {"Lexus", "ES", R"(^es(\d{3}[a-z]*)?$)", "assets/cars/37-lexus-es.webp"},
        {"Lexus", "UX", R"(^ux)", "assets/cars/38-lexus-ux.webp"},
        {"Lexus", "NX", R"(^nx)", "assets/cars/39-lexus-nx.webp"},
        {"Lexus", "RX", R"(^rx)", "assets/cars/40-lexus-rx.webp"},
        {"Honda", "Jazz", R"(^(jazz|fit))", "assets/cars/41-honda-jazz.webp"},
        {"Honda", "Civic", R"(^civic)", "assets/cars/42-honda-civic.webp"},
        {"Honda", "Accord", R"(^accord)", "assets/cars/43-honda-accord.webp"},
        {"Honda", "HR-V", R"(^hrv)", "assets/cars/44-honda-hr-v.webp"},
        {"Honda", "CR-V", R"(^crv)", "assets/cars/45-honda-cr-v.webp"},
        {"Nissan", "Micra", R"(^micra)", "assets/cars/46-nissan-micra.webp"},
        {"Nissan", "Juke", R"(^juke)", "assets/cars/47-nissan-juke.webp"},
        {"Nissan", "Qashqai", R"(^qashqai)", "assets/cars/48-nissan-qashqai.webp"},
        {"Nissan", "X-Trail", R"(^xtrail)", "assets/cars/49-nissan-x-trail.webp"},
        {"Nissan", "Leaf", R"(^leaf)", "assets/cars/50-nissan-leaf.webp"},
        {"Mazda", "Mazda2", R"(^2$)", "assets/cars/51-mazda-mazda2.webp"},
        {"Mazda", "Mazda3", R"(^3)", "assets/cars/52-mazda-mazda3.webp"},
        {"Mazda", "Mazda6", R"(^6)", "assets/cars/53-mazda-mazda6.webp"},
        {"Mazda", "CX-5", R"(^cx5)", "assets/cars/54-mazda-cx-5.webp"},
        {"Mazda", "MX-5", R"(^mx5)", "assets/cars/55-mazda-mx-5.webp"},
        {"Mitsubishi", "Space Star", R"(^spacestar)", "assets/cars/56-mitsubishi-space-star.webp"},
        {"Mitsubishi", "Lancer", R"(^lancer)", "assets/cars/57-mitsubishi-lancer.webp"},
        {"Mitsubishi", "ASX", R"(^asx)", "assets/cars/58-mitsubishi-asx.webp"},
        {"Mitsubishi", "Eclipse Cross", R"(^eclipsecross)", "assets/cars/59-mitsubishi-eclipse-cross.webp"},
        {"Mitsubishi", "Outlander", R"(^outlander)", "assets/cars/60-mitsubishi-outlander.webp"},
        {"Suzuki", "Swift", R"(^swift)", "assets/cars/61-suzuki-swift.webp"},
        {"Suzuki", "Baleno", R"(^baleno)", "assets/cars/62-suzuki-baleno.webp"},
        {"Suzuki", "Ignis", R"(^ignis)", "assets/cars/63-suzuki-ignis.webp"},
        {"Suzuki", "Vitara", R"(^vitara)", "assets/cars/64-suzuki-vitara.webp"},
        {"Suzuki", "Jimny", R"(^jimny)", "assets/cars/65-suzuki-jimny.webp"},
        {"Hyundai", "i10", R"(^i10)", "assets/cars/66-hyundai-i10.webp"},
        {"Hyundai", "i20", R"(^i20)", "assets/cars/67-hyundai-i20.webp"},
        {"Hyundai", "i30", R"(^i30)", "assets/cars/68-hyundai-i30.webp"},
        {"Hyundai", "Tucson", R"(^tucson)", "assets/cars/69-hyundai-tucson.webp"},
        {"Hyundai", "Santa Fe", R"(^santafe)", "assets/cars/70-hyundai-santa-fe.webp"},
        {"Kia", "Picanto", R"(^picanto)", "assets/cars/71-kia-picanto.webp"},
        {"Kia", "Rio", R"(^rio)", "assets/cars/72-kia-rio.webp"},
        {"Kia", "Ceed", R"(^ceed)", "assets/cars/73-kia-ceed.webp"},
        {"Kia", "Sportage", R"(^sportage)", "assets/cars/74-kia-sportage.webp"},
        {"Kia", "Sorento", R"(^sorento)", "assets/cars/75-kia-sorento.webp"},
        {"Subaru", "Impreza", R"(^impreza)", "assets/cars/76-subaru-impreza.webp"},
        {"Subaru", "Legacy", R"(^legacy)", "assets/cars/77-subaru-legacy.webp"},
        {"Subaru", "Crosstrek", R"(^(crosstrek|xv))", "assets/cars/78-subaru-crosstrek.webp"},
        {"Subaru", "Forester", R"(^forester)", "assets/cars/79-subaru-forester.webp"},
        {"Subaru", "Outback", R"(^outback)", "assets/cars/80-subaru-outback.webp"},
    };
    return rows;
}

// This row is not part of catalog(), so no search by brand or pattern can return it;
// resolveCatalogCar() hands it out explicitly.
const CatalogCar &defaultCar()
{
    static const CatalogCar row{"", "Model i panjohur", "", "assets/cars/default-car.webp"};
    return row;
}

// Sends models that have no row of their own to a related row of the same brand. The target must
// equal the model text of a row of that brand letter for letter, otherwise byModel() finds nothing
// and the rule leads to the brand's first row.
const QList<BrandRule> &brandRules()
{
    // Within a brand the narrower rule must stand before the wider one. "ix1" fits both
    // (x[124]|ix1|ix2) and (x[67]|ix), and goes to X3 only because that rule comes first; "slk"
    // likewise also fits the sl\d*[a-z]?$ rule further down. Where a pattern has a top-level |,
    // each alternative needs its own ^, because the anchor covers only the alternative it stands
    // in.
    static const QList<BrandRule> rules{
        {"Mercedes-Benz", R"(^b(class|klasse|klasa)?(\d{3}[a-z]*)?$)", "A-Class"},
        {"Mercedes-Benz", R"(^(cla|clk|clc|slk|slc))", "C-Class"},
        {"Mercedes-Benz", R"(^cls)", "E-Class"},
        {"Mercedes-Benz", R"(^eqe)", "E-Class"},
        {"Mercedes-Benz", R"(^(eqs|maybach|sl\d*[a-z]?$|amggt))", "S-Class"},
        {"Mercedes-Benz", R"(^(gl[abeks]?|ml|eq[abcv]|g(class|klasse|klasa|\d{2,3}|$)|xclass))", "GLC"},
        {"BMW", R"(^(series|seria)?2|^i3|^m2)", "1 Series"},
        {"BMW", R"(^(series|seria)?4|^i4|^z4|^m3|^m4)", "3 Series"},
        {"BMW", R"(^(series|seria)?[678]|^i[57]|^m[568])", "5 Series"},
        {"BMW", R"(^(x[124]|ix1|ix2))", "X3"},
        {"BMW", R"(^(x[67]|ix))", "X5"},
        {"Audi", R"(^(a[12]|tt|rs3|s3))", "A3"},
        {"Audi", R"(^(a5|s4|s5|rs4|rs5))", "A4"},
        {"Audi", R"(^(a[78]|s[678]|rs[67]|etrongt))", "A6"},
        {"Audi", R"(^(q[2346]|sq5|etron))", "Q5"},
        {"Audi", R"(^(q8|sq7|sq8|rsq8))", "Q7"},
        {"Volkswagen", R"(^(e?up|fox|lupo))", "Polo"},
        {"Volkswagen", R"(^(arteon|cc$|jetta|phaeton|bora|vento|id7))", "Passat"},
        {"Volkswagen", R"(^(troc|tcross|taigo|id[45]|atlas|tayron))", "Tiguan"},
        {"Volkswagen", R"(^(id3|touran|sharan|caddy|beetle|scirocco|eos|gol$|kever))", "Golf"},
        {"Porsche", R"(^taycan)", "Panamera"},
        {"Porsche", R"(^(924|928|944|968|914|356|spyder))", "718 Cayman"},
        {"Porsche", R"(^(9\d\d|carrera|targa|gt[23]))", "911"},
        {"Opel", R"(^(adam|karl|agila|tigra))", "Corsa"},
        {"Opel", R"(^(zafira|meriva|vectra|cascada|kadett|signum|ampera))", "Astra"},
        {"Opel", R"(^(omega|monza|senator))", "Insignia"},
        {"Opel", R"(^crossland)", "Mokka"},
        {"Opel", R"(^(frontera|antara))", "Grandland"},
        {"Toyota", R"(^(aygo|vitz|starlet|etios))", "Yaris"},
        {"Toyota", R"(^(auris|prius|avensis|verso|tercel|corona))", "Corolla"},
        {"Toyota", R"(^(avalon|crown|mirai|supra))", "Camry"},
        {"Toyota", R"(^(chr|venza|highlander|kluger|urbancruiser|rush))", "RAV4"},
        {"Toyota", R"(^(hilux|prado|fortuner|sequoia|4runner|tundra|tacoma|fj))", "Land Cruiser"},
        {"Lexus", R"(^(ct|lbx))", "UX"},
        {"Lexus", R"(^(gs|ls))", "ES"},
        {"Lexus", R"(^(lc|rc))", "IS"},
        {"Lexus", R"(^(gx|lx|rz|tx|lm))", "RX"},
        {"Honda", R"(^(city|brio|amaze|eny1))", "Jazz"},
        {"Honda", R"(^(typer|ctr))", "Civic"},
        {"Honda", R"(^(insight|legend|inspire|prelude))", "Accord"},
        {"Honda", R"(^zrv)", "HR-V"},
        {"Honda", R"(^(pilot|passport|ridgeline|odyssey|elysion))", "CR-V"},
        {"Nissan", R"(^(note|pixo|sunny|march))", "Micra"},
        {"Nissan", R"(^kicks)", "Juke"},
        {"Nissan", R"(^(murano|rogue|patrol|pathfinder|terrano|navara))", "X-Trail"},
        {"Nissan", R"(^(pulsar|sentra|almera|primera|sylphy))", "Leaf"},
        {"Nissan", R"(^ariya)", "Qashqai"},
        {"Mazda", R"(^demio)", "Mazda2"},
        {"Mazda", R"(^(cx\d+|mx30))", "CX-5"},
        {"Mazda", R"(^(rx\d|miata|mx\d))", "MX-5"},
        {"Mitsubishi", R"(^(l200|pajero|montero|shogun|grandis|delica|triton))", "Outlander"},
        {"Mitsubishi", R"(^(colt|mirage|attrage))", "Space Star"},
        {"Mitsubishi", R"(^eclipse)", "Eclipse Cross"},
        {"Mitsubishi", R"(^(galant|carisma|evo))", "Lancer"},
        {"Suzuki", R"(^(sx4|scross|xl7|grandvitara|across))", "Vitara"},
        {"Suzuki", R"(^(alto|celerio|splash|wagonr|dzire|cappuccino))", "Swift"},
        {"Suzuki", R"(^(sj|samurai|santana))", "Jimny"},
        {"Hyundai", R"(^(accent|getz|solaris|verna))", "i20"},
        {"Hyundai", R"(^(atos|eon|santro))", "i10"},
        {"Hyundai", R"(^(ioniq5|kona|bayon|creta|venue|ix20|ix35|casper))", "Tucson"},
        {"Hyundai", R"(^(i40|ioniq|elantra|sonata|avante|veloster))", "i30"},
        {"Hyundai", R"(^(palisade|nexo|terracan|veracruz|ix55|staria))", "Santa Fe"},
        {"Kia", R"(^(stonic|soul|venga|pride))", "Rio"},
        {"Kia", R"(^(morning|ray))", "Picanto"},
        {"Kia", R"(^(niro|seltos|xceed|sonet|ev6|ev3))", "Sportage"},
        {"Kia", R"(^(carnival|telluride|mohave|ev9))", "Sorento"},
        {"Kia", R"(^(optima|k5|cerato|proceed|forte|stinger))", "Ceed"},
        {"Subaru", R"(^(brz|wrx|levorg|justy))", "Impreza"},
        {"Subaru", R"(^(tribeca|ascent))", "Outback"},
        {"Subaru", R"(^solterra)", "Forester"},
    };
    return rules;
}

// Pairs of a normalised spelling and the brand as catalog() and brandRules() write it. The
// spelling must be without spaces, since it is compared with text that has none, and the brand
// must match those tables exactly, as it is compared with ==. One brand may have several
// spellings.
const QList<QPair<QString, QString>> &brandAliases()
{
    static const QList<QPair<QString, QString>> aliases{{"mercedesbenz", "Mercedes-Benz"},
                                                        {"mercedes", "Mercedes-Benz"},
                                                        {"benz", "Mercedes-Benz"},
                                                        {"bmw", "BMW"},
                                                        {"audi", "Audi"},
                                                        {"volkswagen", "Volkswagen"},
                                                        {"vw", "Volkswagen"},
                                                        {"porsche", "Porsche"},
                                                        {"opel", "Opel"},
                                                        {"toyota", "Toyota"},
                                                        {"lexus", "Lexus"},
                                                        {"honda", "Honda"},
                                                        {"nissan", "Nissan"},
                                                        {"mazda", "Mazda"},
                                                        {"mitsubishi", "Mitsubishi"},
                                                        {"suzuki", "Suzuki"},
                                                        {"hyundai", "Hyundai"},
                                                        {"kia", "Kia"},
                                                        {"subaru", "Subaru"}};
    return aliases;
}

QString normalizeCarText(const QString &text)
{
    QString folded = foldText(text);
    // With the spaces gone, "3 series" and "3series" give the same text, so the patterns need only
    // one form.
    folded.remove(QLatin1Char(' '));
    return folded;
}

namespace {

// Longest first, so "mercedesbenz" wins over "mercedes" and "benz"; stable keeps map order.
const QList<QPair<QString, QString>> &aliasesByLength()
{
    // The lambda sorts a copy once, at first use; brandAliases() keeps its own order.
    static const QList<QPair<QString, QString>> sorted = [] {
        QList<QPair<QString, QString>> list = brandAliases();
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return list;
    }();
    return sorted;
}

// Every pattern is compiled once, at its first use, and kept for the life of the process.
const QRegularExpression &regex(const QString &pattern)
{
    static QHash<QString, QRegularExpression> patterns;
    auto it = patterns.find(pattern);
    if (it == patterns.end()) {
        QRegularExpression re(pattern);
        // Compiles the pattern before it is stored; the copy in the hash shares the compiled form.
        re.optimize();
        it = patterns.insert(pattern, re);
    }
    // The reference points into the hash, and a later insertion may move the entries. Use it
    // before the next call, as matches() does.
    return *it;
}

// A hit anywhere in the text counts, which is why each pattern in the tables starts with ^.
bool matches(const QString &pattern, const QString &text)
{
    return regex(pattern).match(text).hasMatch();
}

// The least number of single-character insertions, deletions and replacements that turn a into b:
// "abd" and "abcd" are 1 apart. Only two rows of the usual table are kept, since each row depends
// on the one before it alone.
int editDistance(const QString &a, const QString &b)
{
    if (a == b)
        return 0;
    if (a.isEmpty())
        return int(b.size());
    if (b.isEmpty())
        return int(a.size());
    QList<int> prev(b.size() + 1), cur(b.size() + 1);
    // Row zero: building the first j characters of b from nothing takes j insertions.
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of dropping a character of a, inserting one of b, or pairing the two,
            // which is free when they are equal.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
        }
        // The finished row becomes prev, so after the last round the result is in prev and not in
        // cur.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Counts the equal characters at the start of both texts: "x3m" and "x5" share 1. Empty text gives
// 0.
int commonPrefix(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return int(i);
}

// Keeps the spelling that was found beside the brand, because parseCar() has to cut exactly that
// text out.
struct DetectedBrand {
    QString brand;
    QString alias;
};

// Takes the normalised make and model and works in two passes, so a spelling that is present
// always beats one that is merely close. The make may hold the alias anywhere, the model only at
// its start. An empty make can therefore still yield a brand through the model field, but never
// through the second pass.
std::optional<DetectedBrand> detectBrand(const QString &m, const QString &d)
{
    for (const auto &[alias, brand] : aliasesByLength()) {
        if (m.contains(alias) || d.startsWith(alias))
            return DetectedBrand{brand, alias};
    }
    // A misspelt make: only long enough makes against long enough aliases, so that short
    // words do not land on a brand by chance.
    if (m.size() < 5)
        return std::nullopt;
    std::optional<DetectedBrand> best;
    int bestDistance = 0;
    for (const auto &[alias, brand] : aliasesByLength()) {
        if (alias.size() < 5)
            continue;
        // The whole make is compared, so extra words in it count as errors.
        const int dist = editDistance(m, alias);
        // Longer aliases tolerate more: two errors from 8 characters on, one for 5 to 7.
        const int limit = alias.size() >= 8 ? 2 : 1;
        // On equal distance the earlier alias stays, which is never the shorter one because of the
        // sort order.
        if (dist <= limit && (!best || dist < bestDistance)) {
            best = DetectedBrand{brand, alias};
            bestDistance = dist;
        }
    }
    return best;
}

// The brand as the tables write it, and the normalised model text without the brand. The rest may
// be empty, which means that only the brand is known.
struct ParsedCar {
    QString brand;
    QString rest;
};

// Splits the two fields into brand and model text, or gives nothing when no brand is found. With
// an empty model field, the make is searched for the model too: an alias followed by "x5" leaves
// "x5", and so does "x5" followed by the alias. The alias alone leaves an empty rest.
std::optional<ParsedCar> parseCar(const QString &make, const QString &model)
{
    const QString m = normalizeCarText(make);
    const QString d = normalizeCarText(model);
    const auto found = detectBrand(m, d);
    if (!found)
        return std::nullopt;
    const QString &alias = found->alias;
    QString rest = d.isEmpty() ? m : d;
    // Drops a brand repeated in front of the model. Rows whose model name starts with the brand
    // rely on this: their patterns, such as ^3, expect only the number. The size test keeps a
    // model that consists of the alias alone from becoming empty.
    if (rest.startsWith(alias) && rest.size() > alias.size())
        rest = rest.mid(alias.size());
    if (d.isEmpty()) {
        // Make and model typed together in the make field ("Toyota Yaris").
        const qsizetype at = rest.indexOf(alias);
        if (at >= 0)
            rest.remove(at, alias.size());
        if (!m.contains(alias))
            rest.clear(); // the brand came from a misspelling: the rest is the misspelt make
    }
    return ParsedCar{found->brand, rest};
}

// Finds the brand's first row whose pattern fits, or nullptr, also for an empty rest. The brand
// test is essential because patterns overlap between brands: "3" fits rows of two different ones.
const CatalogCar *exact(const QString &brand, const QString &rest)
{
    if (rest.isEmpty())
        return nullptr;
    for (const CatalogCar &row : catalog()) {
        if (row.brand == brand && matches(row.pattern, rest))
            return &row;
    }
    return nullptr;
}

// Looks a row up by its table spelling, case included, with no normalising; nullptr when there is
// none.
const CatalogCar *byModel(const QString &brand, const QString &model)
{
    for (const CatalogCar &row : catalog()) {
        if (row.brand == brand && row.model == model)
            return &row;
    }
    return nullptr;
}

// Meant to run after exact() has failed. A brand rule that fits decides at once; only without one
// are the brand's rows scored by how close their model names are to the rest. Returns nullptr when
// nothing is close enough.
const CatalogCar *similar(const QString &brand, const QString &rest)
{
    if (rest.isEmpty())
        return nullptr;
    for (const BrandRule &rule : brandRules()) {
        if (rule.brand == brand && matches(rule.pattern, rest))
            return byModel(brand, rule.target);
    }
    static const QRegularExpression onlyLetters(QStringLiteral("^[a-z]+$"));
    static const QRegularExpression leadingLetters(QStringLiteral("^[a-z]+"));
    // Only the letters before the first digit or other character are used for the distance, so
    // engine or version text does not count as spelling errors: "pollo14" is compared as "pollo".
    const QRegularExpressionMatch leadMatch = leadingLetters.match(rest);
    const QString lead = leadMatch.hasMatch() ? leadMatch.captured(0) : QString();
    const CatalogCar *best = nullptr;
    int bestScore = 0;
    for (const CatalogCar &row : catalog()) {
        if (row.brand != brand)
            continue;
        const QString key = normalizeCarText(row.model);
        // Very short names are left out, since one or two errors would make nearly any short text
        // fit them.
        if (key.size() < 4)
            continue;
        const int p = commonPrefix(rest, key);
        // 99 stands for no usable distance, when the rest does not start with a letter or the name
        // is not letters alone. It exceeds both limits and adds no points, so such a row can
        // qualify only through its first characters.
        const int dist = !lead.isEmpty() && onlyLetters.match(key).hasMatch() ? editDistance(lead, key) : 99;
        const int limit = key.size() >= 6 ? 2 : 1;
        // A row stays in the running with three equal leading characters or with a distance within
        // the limit; either is enough.
        if (p < 3 && dist > limit)
            continue;
        // Each shared leading character is worth 10, while closeness adds at most 10. "pollo14"
        // against "polo" shares 3 and has distance 1, giving 30 + 9 = 39.
        const int score = 10 * p + (dist <= 9 ? 10 - dist : 0);
        // The strict comparison lets the earlier catalogue row win a tie.
        if (!best || score > bestScore) {
            best = &row;
            bestScore = score;
        }
    }
    return best;
}

} // namespace

// Tries the steps from the most to the least certain and stops at the first hit, so every input
// gets a row, including two empty texts.
CatalogMatch resolveCatalogCar(const QString &make, const QString &model)
{
    const auto parsed = parseCar(make, model);
    if (!parsed)
        return CatalogMatch{defaultCar()};
    if (const CatalogCar *row = exact(parsed->brand, parsed->rest))
        return CatalogMatch{*row};
    if (const CatalogCar *row = similar(parsed->brand, parsed->rest))
        return CatalogMatch{*row};
    // The brand is known but the model is not, or none was given: the brand's first row at least
    // shows the right make.
    for (const CatalogCar &row : catalog()) {
        if (row.brand == parsed->brand)
            return CatalogMatch{row};
    }
    // Each brand in the alias table has rows at present, so this is reached only if a brand is
    // added there without any in catalog().
    return CatalogMatch{defaultCar()};
}

} // namespace kavlo
