/*
 * Builds one shared set of interface texts on the first call and returns a reference to it.
 */
#include "widgets/system_texts.h"

namespace kavlo {

const SystemTexts &systemTexts()
{
    // Values are matched to the fields by position; all are strings, so a swapped pair would still
    // compile.
    static const SystemTexts texts{
        QStringLiteral("Mbyll"),        QStringLiteral("Prapa"),          QStringLiteral("Anulo"),
        QStringLiteral("Në rregull"),   QStringLiteral("Zgjidh datën"),   QStringLiteral("Zgjidh orën"),
        QStringLiteral("Zgjidh vitin"), QStringLiteral("Muaji i kaluar"), QStringLiteral("Muaji tjetër"),
        QStringLiteral("Ora"),          QStringLiteral("Minuta"),         QStringLiteral("Hap menynë"),
    };
    return texts;
}

} // namespace kavlo
