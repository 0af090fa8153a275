/*
 * Converts a client's file groups between parsed JSON objects and the compact text they are held
 * as. The constructor, setFiles() and appendText() store a name with its list text in m_groups,
 * whose order is kept. files() and groups() parse that text again on every call, while
 * writtenText() joins the stored texts without parsing them.
 */
#include "models/client_docs.h"

#include "models/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavlo {

namespace {
QByteArray listText(const QList<QJsonObject> &files)
{
    QJsonArray list;
    for (const auto &f : files)
        list.append(f);
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QList<QJsonObject> filesOf(const QByteArray &text)
{
    QList<QJsonObject> files;
    // An element that is not an object becomes an empty object, and text that does not parse gives
    // no files.
    for (const QJsonValue &f : QJsonDocument::fromJson(text).array())
        files << f.toObject();
    return files;
}
} // namespace

ClientDocs::ClientDocs(const FileGroups &groups)
{
    for (const auto &[name, files] : groups)
        m_groups.append({name, listText(files)});
}

FileGroups ClientDocs::groups() const
{
    FileGroups out;
    for (const auto &[name, text] : m_groups)
        out.append({name, filesOf(text)});
    return out;
}

QList<QJsonObject> ClientDocs::files(const QString &group) const
{
    for (const auto &[name, text] : m_groups)
        if (name == group)
            return filesOf(text);
    return {};
}

void ClientDocs::setFiles(const QString &group, const QList<QJsonObject> &files)
{
    for (auto &entry : m_groups) {
        if (entry.first == group) {
            entry.second = listText(files);
            return;
        }
    }
    m_groups.append({group, listText(files)});
}

void ClientDocs::appendText(const QString &group, QByteArray filesJson)
{
    // No search for an existing group here: the reader must pass each name once.
    m_groups.append({group, std::move(filesJson)});
}

QByteArray ClientDocs::writtenText() const
{
    QByteArray out = "{";
    for (const auto &[name, text] : m_groups) {
        if (text == "[]")
            continue;
        // Tests the output, not an index, because groups without files are skipped.
        if (out.size() > 1)
            out += ',';
        out += jsonText(QJsonValue(name));
        out += ':';
        out += text;
    }
    out += '}';
    return out;
}

} // namespace kavlo
