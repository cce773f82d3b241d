#pragma once

#include "base/RepeatedTask.h"

#include <QMutex>
#include <QString>

namespace comments {

class CommentRun;

// A player's live-comment connection. Each run opens a new WebSocket for the room set
// before it started, sends the join packet and a heartbeat every 30 s, and emits every
// viewer comment and paid message as one line through message(). It never reconnects:
// after the server closes or a connection fails it stays idle until started again.
// Nothing here waits on the network: a run that is asked to end leaves its connection's close
// handshake to a thread of its own, however long the server takes, and lines it read after
// the request never reach message().
class CommentConnection : public base::RepeatedTask
{
    Q_OBJECT
public:
    explicit CommentConnection(const QString &roomID, QObject *parent = nullptr);
    ~CommentConnection() override;

    // The room of the next run; a run that goes on keeps the room it started with.
    void setRoomID(const QString &roomID);
    // Starts a run unless one goes on.
    void start();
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

signals:
    // Emitted on the owner's thread, one line per comment or paid message of the current run.
    void message(const QString &text);
    // A line as the run with that number read it, emitted on the worker's thread.
    void lineOfRun(quint64 run, const QString &text);

protected:
    void job() override;

private:
    bool attach(CommentRun *run);
    void detach();
    void startWaiting();
    void deliver(quint64 run, const QString &text);

    // Owner's thread only.
    quint64 m_shownRun = 0; // the run whose lines reach message(); 0 for none
    bool m_startWaiting = false;

    QMutex m_mutex; // guards the members below
    QString m_roomID;
    CommentRun *m_run = nullptr;
    bool m_stopRequested = false;
    quint64 m_runs = 0; // the number of the run started last
};

} // namespace comments
