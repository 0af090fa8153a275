/*
 * Reads a client from JSON, writes it back, and gathers the client's document files. Reading is
 * strict about structure: a wrong shape throws RowReadError, and no half-read client is returned.
 * Files are kept in named groups inside docs, which the file methods read or change.
 */
#include "models/client.h"

#include "models/row_reader.h"

namespace kavlo {

Client Client::fromJson(const QJsonValue &value)
{
    Client c;
    // An absent value is a valid client with empty fields; any other value that is not an object
    // throws.
    if (read::absent(value))
        return c;
    if (!value.isObject())
        throw RowReadError(QStringLiteral("client"), QStringLiteral("not an object"));
    const QJsonObject o = value.toObject();
    c.name = read::anyAsText(o, "name");
    c.idType = read::shared(read::anyAsText(o, "idType"));
    c.idNo = read::anyAsText(o, "idNo");
    c.license = read::anyAsText(o, "license");
    c.licenseExpiry = read::shared(read::anyAsText(o, "licenseExpiry"));
    c.phone = read::anyAsText(o, "phone");
    c.email = read::anyAsText(o, "email");
    c.nationality = read::shared(read::anyAsText(o, "nationality"));
    c.birth = read::anyAsText(o, "birth");
    c.address = read::anyAsText(o, "address");
    const QJsonObject docs = read::object(o, "docs");
    FileGroups groups;
    for (auto it = docs.begin(); it != docs.end(); ++it) {
        const QString key = QStringLiteral("docs.") + it.key();
        // An absent group passes and is kept with no files, as toArray gives an empty list for it.
        // The error key names the group, such as "docs.license".
        if (!read::absent(it.value()) && !it.value().isArray())
            throw RowReadError(key, QStringLiteral("not a list"));
        QList<QJsonObject> files;
        for (const QJsonValue &f : it.value().toArray()) {
            // One bad entry refuses the whole client, so a file is not lost silently when the
            // client is written back.
            if (!f.isObject())
                throw RowReadError(key, QStringLiteral("a file entry is not an object"));
            files << f.toObject();
        }
        groups.append({it.key(), files});
    }
    c.docs = ClientDocs(groups);
    return c;
}

// An empty idType or licenseExpiry is left out altogether, while the other texts are written even
// when empty. The docs go in as the text ClientDocs produces and are not rebuilt here.
OrderedJson Client::toJson() const
{
    OrderedJson o;
    o.add("name", name);
    if (!idType.isEmpty())
        o.add("idType", idType);
    o.add("idNo", idNo).add("license", license);
    if (!licenseExpiry.isEmpty())
        o.add("licenseExpiry", licenseExpiry);
    o.add("phone", phone)
        .add("email", email)
        .add("nationality", nationality)
        .add("birth", birth)
        .add("address", address);
    o.add("docs", std::optional<RawJson>(RawJson::fromText(docs.writtenText())));
    return o;
}

QList<QJsonObject> Client::files(const QString &group) const
{
    return docs.files(group);
}

void Client::setFiles(const QString &group, const QList<QJsonObject> &files)
{
    docs.setFiles(group, files);
}

// The order is fixed, identity files before licence files, whatever the order of the stored
// groups. Other groups are left out, and a missing group adds nothing.
QList<QJsonObject> Client::idDocs() const
{
    QList<QJsonObject> out;
    const FileGroups groups = docs.groups();
    for (const QString key : {QStringLiteral("id"), QStringLiteral("license")})
        for (const auto &[name, files] : groups)
            if (name == key) {
                out += files;
                // Only the first group of that name counts.
                break;
            }
    return out;
}

// Covers all groups, unlike idDocs, and keeps a path that occurs twice.
QStringList Client::docPaths() const
{
    QStringList paths;
    for (const auto &[group, files] : docs.groups()) {
        for (const auto &f : files) {
            // An entry without a path names no file; "null" would be a path of its own.
            const QJsonValue p = f.value("path");
            if (!read::absent(p))
                paths << read::textForm(p);
        }
    }
    return paths;
}

} // namespace kavlo
