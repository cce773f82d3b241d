#pragma once

#include "comments/CommentRecord.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace comments {
class CommentConnection;
class RoomEventWatch;
} // namespace comments

namespace roster {

class CommentFileWriter;
class RecordThread;

// The comment file of a recording: while a part of the recording is open, every comment and
// paid message of the room goes into the part's comment file (commentFilePath), timed from
// the part's start. The comments come from the connection of a player that shows the room's
// comments, else from a listener of the recording's own; it changes over whenever a player
// starts or stops showing them (after a grace of a few seconds for a player's reload).
// GUI thread only.
class RecordingComments : public QObject
{
    Q_OBJECT
public:
    // Follows the recorder's parts and its end.
    RecordingComments(RecordThread *recorder, CommentFileWriter &writer, QObject *parent = nullptr);
    // Closes the file of a part still open.
    ~RecordingComments() override;

    // A part's file opened at startedMs (Unix time): its comment file begins, and the source
    // of the comments, unless there is one already.
    void partOpened(const QString &partPath, qint64 startedMs);
    // The part's file is complete: its comment file is closed.
    void partEnded(const QString &partPath);
    // Called when the recording ends: closes the part still open and stops reading comments.
    void recordingEnded();

    // The comment file being written, empty between parts.
    QString filePath() const { return m_filePath; }
    // The player connection the comments come from; null while the recording's own listener
    // reads them or nothing does.
    comments::CommentConnection *playerSource() const;

    void add(const comments::CommentRecord &record);

private:
    void chooseSource();
    comments::CommentConnection *showingPlayer() const;
    void useSource(comments::CommentConnection *player);
    void usePlayer(comments::CommentConnection *connection);

    const QString m_roomID;
    CommentFileWriter &m_writer;
    bool m_reading = false; // between the first part's start and the recording's end
    QString m_filePath;
    qint64 m_startedMs = 0;
    QPointer<comments::CommentConnection> m_player;
    QMetaObject::Connection m_playerRecords;
    comments::RoomEventWatch *const m_ownListener;
    // How long the player's connection may be away before the own listener takes over.
    static constexpr int kPlayerRestartMs = 3000;
    QTimer m_fallback;
};

} // namespace roster
