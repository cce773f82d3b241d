/*
 * Decides which of the listed connections hand out records by matching the room each one shows
 * against the list of wanted rooms. A new connection, a run change, a want and a release each lead
 * to the same pass over the whole list, so none of them has to work out what it affects.
 */
#include "comments/PlayerCommentStreams.h"

#include "comments/CommentConnection.h"

namespace comments {

PlayerCommentStreams &PlayerCommentStreams::shared()
{
    static PlayerCommentStreams streams;
    return streams;
}

void PlayerCommentStreams::add(CommentConnection *connection)
{
    m_connections << connection;
    connect(connection, &QObject::destroyed, this, [this, connection] {
        m_connections.removeAll(connection);
        emit changed();
    });
    applyWanted();
    emit changed();
}

void PlayerCommentStreams::runsChanged()
{
    applyWanted();
    emit changed();
}

CommentConnection *PlayerCommentStreams::showing(const QString &roomID) const
{
    for (CommentConnection *connection : m_connections) {
        if (connection->isRunning() && connection->shownRoom() == roomID)
            return connection;
    }
    return nullptr;
}

void PlayerCommentStreams::wantRecords(const QString &roomID)
{
    m_wanted << roomID;
    applyWanted();
}

void PlayerCommentStreams::releaseRecords(const QString &roomID)
{
    // Takes out one entry: after two wants and one release the room is still listed.
    m_wanted.removeOne(roomID);
    applyWanted();
}

void PlayerCommentStreams::applyWanted()
{
    for (CommentConnection *connection : qAsConst(m_connections)) {
        const QString room = connection->shownRoom();
        connection->setRecordsWanted(!room.isEmpty() && m_wanted.contains(room));
    }
}

} // namespace comments
