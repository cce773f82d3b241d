/*
 * Routes one room's comment records into the comment file of the recording part that is open. The
 * recorder's signals open and close that file, and the first part also starts the reading, which
 * then continues across the gaps between parts until the recording ends. Records arrive either
 * from a player's connection or from the own listener, and both paths meet in add(), which drops
 * whatever no open part covers. Each change among the players runs chooseSource() again, which
 * either switches at once or leaves the switch to the m_fallback timer.
 */
#include "roster/RecordingComments.h"

#include "comments/CommentConnection.h"
#include "comments/PlayerCommentStreams.h"
#include "comments/RoomEventWatch.h"
#include "roster/CommentFileWriter.h"
#include "roster/CommentXml.h"
#include "roster/RecordThread.h"

namespace roster {

RecordingComments::RecordingComments(RecordThread *recorder, CommentFileWriter &writer,
                                     QObject *parent)
    : QObject(parent), m_roomID(recorder->roomID), m_writer(writer),
      m_ownListener(new comments::RoomEventWatch(this))
{
    connect(recorder, &RecordThread::partOpened, this, &RecordingComments::partOpened);
    connect(recorder, &RecordThread::partEnded, this, &RecordingComments::partEnded);
    connect(recorder, &QThread::finished, this, &RecordingComments::recordingEnded);
    m_ownListener->setRecordsWanted(true);
    connect(m_ownListener, &comments::RoomEventWatch::commentRecord, this,
            [this](const QString &, const comments::CommentRecord &record) { add(record); });
    connect(&comments::PlayerCommentStreams::shared(), &comments::PlayerCommentStreams::changed,
            this, &RecordingComments::chooseSource);
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(kPlayerRestartMs);
    connect(&m_fallback, &QTimer::timeout, this, [this] { useSource(showingPlayer()); });
}

RecordingComments::~RecordingComments()
{
    // Harmless after an earlier end: the path is then empty and m_reading false, so nothing is
    // closed or released twice.
    recordingEnded();
}

void RecordingComments::partOpened(const QString &partPath, qint64 startedMs)
{
    if (!m_filePath.isEmpty())
        m_writer.close(m_filePath);
    m_filePath = commentFilePath(partPath);
    m_startedMs = startedMs;
    m_writer.open(m_filePath);
    // Later parts skip this, so that wantRecords() is matched by the single releaseRecords() in
    // recordingEnded().
    if (!m_reading) {
        m_reading = true;
        comments::PlayerCommentStreams::shared().wantRecords(m_roomID);
        chooseSource();
    }
}

void RecordingComments::partEnded(const QString &partPath)
{
    // An end that arrives after the next part has opened must not close the new part's file.
    if (m_filePath != commentFilePath(partPath))
        return;
    m_writer.close(m_filePath);
    m_filePath.clear();
}

void RecordingComments::recordingEnded()
{
    if (!m_filePath.isEmpty()) {
        m_writer.close(m_filePath);
        m_filePath.clear();
    }
    if (!m_reading)
        return;
    // Cleared before chooseSource(), which then finds no player, skips the grace period and turns
    // both sources off at once.
    m_reading = false;
    comments::PlayerCommentStreams::shared().releaseRecords(m_roomID);
    chooseSource();
}

comments::CommentConnection *RecordingComments::playerSource() const
{
    return m_player;
}

void RecordingComments::add(const comments::CommentRecord &record)
{
    // A record read before the part began belongs to no part of it.
    if (m_filePath.isEmpty() || record.receivedMs < m_startedMs)
        return;
    m_writer.append(m_filePath, commentElement(record, m_startedMs));
}

void RecordingComments::chooseSource()
{
    comments::CommentConnection *player = showingPlayer();
    // A running timer is not restarted: with changes at 0 and 2000 ms, the fallback still comes at
    // 3000 ms. Until then the old connection stays linked.
    if (!player && m_reading && m_player) {
        // A player that reloads starts its connection again within moments: the recording
        // waits for that rather than opening a listener only to close it again.
        if (!m_fallback.isActive())
            m_fallback.start();
        return;
    }
    m_fallback.stop();
    useSource(player);
}

comments::CommentConnection *RecordingComments::showingPlayer() const
{
    return m_reading ? comments::PlayerCommentStreams::shared().showing(m_roomID) : nullptr;
}

void RecordingComments::useSource(comments::CommentConnection *player)
{
    usePlayer(player);
    // An empty list while a player delivers keeps the same comment from being written twice.
    m_ownListener->setRooms(m_reading && !player ? QStringList{m_roomID} : QStringList{});
}

void RecordingComments::usePlayer(comments::CommentConnection *connection)
{
    if (m_player == connection)
        return;
    // Without this, the previous player's records would keep coming in beside the new one's.
    disconnect(m_playerRecords);
    m_player = connection;
    if (!connection)
        return;
    m_playerRecords = connect(connection, &comments::CommentConnection::commentRecord, this,
                              [this](const comments::CommentRecord &record) {
                                  // The player may have moved to another room since.
                                  if (m_player && m_player->shownRoom() == m_roomID)
                                      add(record);
                              });
}

} // namespace roster
