#pragma once
#include <QList>
#include <QString>

namespace kavlo {

// One of a car's five documents. `key` indexes Car::docs and Car::docFiles.
struct DocType {
    QString key{};
    QString label{};
    QString shortLabel{};

    bool operator==(const DocType &) const = default;
};

// The five documents, in display order.
const QList<DocType> &docTypes();
// The document with that key, or none.
const DocType *docTypeByKey(const QString &key);

} // namespace kavlo
