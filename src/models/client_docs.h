#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace kavlo {

// Files of a client by group name ("id", "license"), in the order the groups were added.
using FileGroups = QList<std::pair<QString, QList<QJsonObject>>>;

// A client's file groups, kept as compact text and read when asked: most clients of a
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
    bool isEmpty() const { return m_text.isEmpty(); }

    // For readers that checked the JSON themselves: one group from the JSON text of
    // its name and of its list of file objects.
    void appendText(QByteArrayView nameJson, QByteArrayView filesJson);

    friend bool operator==(const ClientDocs &a, const ClientDocs &b)
    {
        return a.m_text == b.m_text || a.groups() == b.groups();
    }

private:
    // A JSON list of [name, [file, ...]] pairs; empty for no group.
    QByteArray m_text;
};

} // namespace kavlo
