#pragma once

#include "base/WorkerTask.h"

#include <QMutex>
#include <QString>

namespace comments {

class DanmakuRun;

// A player's live-comment connection. Each run opens a new WebSocket for the room set
// before it started, sends the join packet and a heartbeat every 30 s, and emits every
// viewer comment and paid message as one line through message(). It never reconnects:
// after the server closes or a connection fails it stays idle until started again.
class remoteThread : public base::WorkerTask
{
    Q_OBJECT
public:
    explicit remoteThread(const QString &roomID, QObject *parent = nullptr);
    ~remoteThread() override;

    // The room of the next run; a run that goes on keeps the room it started with.
    void setRoomID(const QString &roomID);
    // Ends the run: the request reaches the run's event loop, which ends both loops and
    // closes the connection; returns once the run has ended. Does nothing when no run goes
    // on. Called from the owner's thread, never from the worker's.
    void stop();
    // The first half of stop(): asks the run to end and returns at once, so that many
    // connections can close at the same time. stop() must follow; it waits for the end.
    void requestStop();

signals:
    // Emitted on the worker's thread, one line per comment or paid message.
    void message(const QString &text);

protected:
    void job() override;

private:
    bool attach(DanmakuRun *run);
    void detach();

    QMutex m_mutex; // guards the three members below
    QString m_roomID;
    DanmakuRun *m_run = nullptr;
    bool m_stopRequested = false;
};

} // namespace comments
