/*
 * Holds the fixed table of car documents and finds one by its key. docTypeByKey() returns a
 * pointer into the static list that docTypes() builds on first use, so callers must not delete it.
 */
#include "models/doc_type.h"

namespace kavlo {

const QList<DocType> &docTypes()
{
    static const QList<DocType> types{
        {QStringLiteral("tpl"), QStringLiteral("Siguracion TPL"), QStringLiteral("TPL")},
        {QStringLiteral("kasko"), QStringLiteral("Kasko"), QStringLiteral("Kasko")},
        {QStringLiteral("kolaudim"), QStringLiteral("Kolaudimi"), QStringLiteral("Kolaudim")},
        {QStringLiteral("taksa"), QStringLiteral("Taksa vjetore"), QStringLiteral("Taksa")},
        {QStringLiteral("leje"), QStringLiteral("Leja e qarkullimit"), QStringLiteral("Leja")},
    };
    return types;
}

const DocType *docTypeByKey(const QString &key)
{
    // Taken by reference: the address of a copy would dangle.
    for (const auto &t : docTypes())
        if (t.key == key)
            return &t;
    return nullptr;
}

} // namespace kavlo
