#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace comments {

class CommentConnection;

// The players' comment connections, for whoever else needs a room's comments (a recording):
// the connection of a player that shows a room's comments, and whether its runs hand out
// records. The players report their connections and each change of their runs; this turns
// records on exactly for the connections that show a room whose records are wanted.
// GUI thread only.
class PlayerCommentStreams : public QObject
{
    Q_OBJECT
public:
    // The program's one list.
    static PlayerCommentStreams &shared();

    // Listed until the connection is destroyed.
    void add(CommentConnection *connection);
    // A run of a listed connection began or ended.
    void runsChanged();
    // A running connection of a player that shows the room's comments; null when none does.
    CommentConnection *showing(const QString &roomID) const;
    // Counted: the records of a room are wanted until as many releases as wants.
    void wantRecords(const QString &roomID);
    void releaseRecords(const QString &roomID);

signals:
    // showing() may give another answer.
    void changed();

private:
    void applyWanted();

    QList<CommentConnection *> m_connections;
    QStringList m_wanted; // a room once per want
};

} // namespace comments
