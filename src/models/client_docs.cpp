#include "models/client_docs.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavlo {

namespace {
QByteArray textOf(const FileGroups &groups)
{
    if (groups.isEmpty())
        return {};
    QJsonArray pairs;
    for (const auto &[name, files] : groups) {
        QJsonArray list;
        for (const auto &f : files)
            list.append(f);
        pairs.append(QJsonArray{name, list});
    }
    return QJsonDocument(pairs).toJson(QJsonDocument::Compact);
}
} // namespace

ClientDocs::ClientDocs(const FileGroups &groups) : m_text(textOf(groups)) {}

FileGroups ClientDocs::groups() const
{
    FileGroups out;
    if (m_text.isEmpty())
        return out;
    for (const QJsonValue &pair : QJsonDocument::fromJson(m_text).array()) {
        const QJsonArray p = pair.toArray();
        QList<QJsonObject> files;
        for (const QJsonValue &f : p.at(1).toArray())
            files << f.toObject();
        out.append({p.at(0).toString(), files});
    }
    return out;
}

QList<QJsonObject> ClientDocs::files(const QString &group) const
{
    for (const auto &[name, files] : groups())
        if (name == group)
            return files;
    return {};
}

void ClientDocs::setFiles(const QString &group, const QList<QJsonObject> &files)
{
    FileGroups all = groups();
    bool found = false;
    for (auto &entry : all) {
        if (entry.first == group) {
            entry.second = files;
            found = true;
            break;
        }
    }
    if (!found)
        all.append({group, files});
    m_text = textOf(all);
}

void ClientDocs::appendText(QByteArrayView nameJson, QByteArrayView filesJson)
{
    if (m_text.isEmpty())
        m_text = "[";
    else
        m_text.chop(1), m_text += ',';
    m_text += '[';
    m_text += nameJson;
    m_text += ',';
    m_text += filesJson;
    m_text += "]]";
}

} // namespace kavlo
