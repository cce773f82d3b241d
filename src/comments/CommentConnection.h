#pragma once

#include "base/RepeatedTask.h"
#include "comments/CommentRecord.h"
#include "comments/RoomEvent.h"

#include <QMutex>
#include <QString>

#include <atomic>

namespace comments {

class CommentRun;

// A live-comment connection. Each run opens a new WebSocket for the room set before it
// started, sends the join packet and a heartbeat every 30 s, and emits every viewer comment
// and paid message as one line through message() and every room state command through
// roomEvent(). It never reconnects: after the server closes or a connection fails it stays
// idle until started again.
// Nothing here waits on the network: a run that is asked to end leaves its connection's close
// handshake to a thread of its own, however long the server takes, and lines and events it
// read after the request are never handed out.
class CommentConnection : public base::RepeatedTask
{
    Q_OBJECT
public:
    // A player's connection hands out lines and events and logs its runs as the player's
    // records. A listener watches a room without panes: it skips the comments unread inside
    // the worker unless records are wanted, and logs its runs, opening and failure alike, at
    // DEBUG, since its owner starts it again whenever a run ends.
    enum class Role { Player, Listener };

    explicit CommentConnection(const QString &roomID, QObject *parent = nullptr);
    CommentConnection(const QString &roomID, Role role, QObject *parent = nullptr);
    ~CommentConnection() override;

    // The room of the next run; a run that goes on keeps the room it started with.
    void setRoomID(const QString &roomID);
    // Starts a run unless one goes on.
    void start();
    // The room of the run whose lines and events are handed out, empty when there is none;
    // the room set last may differ until the next start. Owner's thread.
    QString shownRoom() const { return m_shownRun != 0 ? m_shownRoom : QString(); }
    // Ends the run that goes on, if any, and starts a new one for the room set last as soon
    // as the old one has finished; returns at once.
    void restart();
    // Ends the run: the request reaches a run waiting in a blocking call through its go-on
    // flag and its event loop, which ends both loops and closes the connection; returns once
    // the run has ended. Does nothing when no run goes
    // on. Called from the owner's thread, never from the worker's.
    void stop();
    // The first half of stop(): asks the run to end and returns at once, so that many
    // connections can close at the same time. Cancels a start that waits for the old run.
    void requestStop();
    // Whether the runs hand out commentRecord() too, a player's and a listener's alike; takes
    // effect at once, in the run that goes on. Any thread.
    void setRecordsWanted(bool wanted) { m_recordsWanted = wanted; }

signals:
    // Emitted on the owner's thread, one line per comment or paid message of the current run.
    void message(const QString &text);
    // Emitted on the owner's thread, one per LIVE, PREPARING or ROOM_CHANGE of the current run.
    void roomEvent(const comments::RoomEvent &event);
    // Emitted on the owner's thread, one per comment or paid message of the current run while
    // records are wanted.
    void commentRecord(const comments::CommentRecord &record);
    // A record as the run with that number read it, emitted on the worker's thread.
    void recordOfRun(quint64 run, const comments::CommentRecord &record);
    // A line as the run with that number read it, emitted on the worker's thread.
    void lineOfRun(quint64 run, const QString &text);
    // An event as the run with that number read it, emitted on the worker's thread.
    void eventOfRun(quint64 run, const comments::RoomEvent &event);

protected:
    void job() override;

private:
    bool attach(CommentRun *run);
    void detach();
    void startWaiting();
    void deliver(quint64 run, const QString &text);
    void deliverEvent(quint64 run, const comments::RoomEvent &event);
    void deliverRecord(quint64 run, const comments::CommentRecord &record);

    const Role m_role;
    // Owner's thread only.
    quint64 m_shownRun = 0; // the run whose lines and events are handed out; 0 for none
    QString m_shownRoom;    // the room of that run
    bool m_startWaiting = false;
    std::atomic<bool> m_recordsWanted{false}; // read by the run's parser

    QMutex m_mutex; // guards the members below
    QString m_roomID;
    CommentRun *m_run = nullptr;
    bool m_stopRequested = false;
    quint64 m_runs = 0; // the number of the run started last
};

} // namespace comments
