#pragma once

#include "base/WorkerTask.h"
#include "roster/LiverInfo.h"

#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>

namespace roster {

// The room status poller: once a minute, asks the live service for the state of every room
// of its list and reports the records through liverInfo (queued to the receiver's thread).
// A poll costs two requests for any number of rooms plus one for each room that the status
// answer lacks. A failed poll is logged and followed by the same pause as a good one; while
// the service limits requests (service::apiPaused()) a pass is skipped.
//
// The loop has no end of its own; the owner calls stopLoop() (the destructor does too) before
// the receiver of liverInfo goes away: it wakes the loop, aborts a waiting request within
// 0.1 s and waits for the thread, and nothing is emitted after it.
class CollectLiverInfo : public base::WorkerTask
{
    Q_OBJECT
public:
    static constexpr int defaultPauseMs = 60000;

    explicit CollectLiverInfo(const QList<qint64> &roomIDList, int pauseMs = defaultPauseMs,
                              QObject *parent = nullptr);
    ~CollectLiverInfo() override;

    // Replaces the room list whole; a poll in progress keeps the list it began with.
    void setRoomIDList(const QList<qint64> &roomIDList);
    QList<qint64> roomIDList() const;
    // Abandons the poll in progress (or the pause) without reporting and begins a new one at
    // once with the current list. Does not wait.
    void restart();
    // Ends the loop for good and waits until the thread has finished.
    void stopLoop();

signals:
    void liverInfo(const QList<roster::RoomInfoRecord> &records);

protected:
    void job() override;

private:
    // Throws service::Stopped when a restart or the stop was asked for.
    void checkGoOn() const;
    RoomInfoList poll(const QList<qint64> &rooms);
    void pause();

    const int m_pauseMs;
    mutable QMutex m_mutex; // guards m_roomIDList and the changes of the flags below
    QWaitCondition m_wake;
    QList<qint64> m_roomIDList;
    // restart() and stopLoop() also lower the go-on flag, which aborts a waiting request.
    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_stop{false};
};

} // namespace roster
