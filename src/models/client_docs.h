#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace kavlo {

// Files of a client by group name ("id", "license"), in the order the groups were added.
using FileGroups = QList<std::pair<QString, QList<QJsonObject>>>;

// A client's file groups, each list kept as the compact JSON text it was read as (every
// key of every file entry, in the writer's order) and read when asked: most clients of a
// large company are only listed, never opened.
class ClientDocs {
public:
    ClientDocs() = default;
    ClientDocs(const FileGroups &groups);

    FileGroups groups() const;
    // The group's files; none for a group that is not there.
    QList<QJsonObject> files(const QString &group) const;
    // Replaces the group's files in place, or adds the group at the end.
    void setFiles(const QString &group, const QList<QJsonObject> &files);
    // No group at all (a group without files still counts).
    bool isEmpty() const { return m_groups.isEmpty(); }

    // For readers that checked the JSON themselves: a group and the compact text of its
    // list of file objects.
    void appendText(const QString &group, QByteArray filesJson);
    // The compact text of the object written for the client: the groups with files.
    QByteArray writtenText() const;

    friend bool operator==(const ClientDocs &a, const ClientDocs &b)
    {
        return a.m_groups == b.m_groups || a.groups() == b.groups();
    }

private:
    QList<std::pair<QString, QByteArray>> m_groups;
};

} // namespace kavlo
