/*
 * Polls the service for the state of a list of rooms and emits the records as liverInfo. job
 * copies the list under m_mutex, polls without the lock, then sleeps in pause. restart and
 * stopLoop set a flag, clear goOn to break off the running poll and wake the sleeper. A list given
 * to setRoomIDList is used from the next pass; restart brings that pass forward.
 */
#include "roster/CollectLiverInfo.h"

#include "base/log.h"
#include "service/RequestGate.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QStringList>

namespace roster {

CollectLiverInfo::CollectLiverInfo(const QList<qint64> &roomIDList, int pauseMs, QObject *parent)
    : base::WorkerTask(QStringLiteral("CollectLiverInfo"), parent), m_pauseMs(pauseMs),
      m_roomIDList(roomIDList)
{
    // Queued connections need these types registered to carry the signal's records between
    // threads.
    qRegisterMetaType<roster::RoomInfoRecord>();
    qRegisterMetaType<QList<roster::RoomInfoRecord>>();
}

CollectLiverInfo::~CollectLiverInfo()
{
    // Must happen here: job uses the mutex and wait condition, which are destroyed before the base
    // destructor runs.
    stopLoop();
}

void CollectLiverInfo::setRoomIDList(const QList<qint64> &roomIDList)
{
    QMutexLocker lock(&m_mutex);
    m_roomIDList = roomIDList;
}

QList<qint64> CollectLiverInfo::roomIDList() const
{
    QMutexLocker lock(&m_mutex);
    return m_roomIDList;
}

void CollectLiverInfo::restart()
{
    QMutexLocker lock(&m_mutex);
    m_restart = true;
    goOn() = false;
    m_wake.wakeAll();
}

void CollectLiverInfo::stopLoop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        goOn() = false;
        m_wake.wakeAll();
    }
    // Waits after the lock is released, since job needs the mutex to see m_stop; holding it here
    // would deadlock.
    wait();
}

void CollectLiverInfo::checkGoOn() const
{
    if (!goingOn())
        throw service::Stopped(QStringLiteral("room status poll abandoned"));
}

RoomInfoList CollectLiverInfo::poll(const QList<qint64> &rooms)
{
    QStringList roomIDs;
    for (const qint64 room : rooms)
        roomIDs.append(QString::number(room));
    checkGoOn();
    const service::Json uids = userIdsOf(service::roomsByIds(roomIDs, &goOn()));
    checkGoOn();
    const service::Json status = service::statusByUids(uids, &goOn());
    // Room numbers lead to user ids and those to the status; the callback lets recordsOf ask for a
    // single room, and checks for a stop first.
    return recordsOf(rooms, status, [this](qint64 room) {
        checkGoOn();
        return service::roomInfo(QString::number(room), &goOn());
    });
}

void CollectLiverInfo::pause()
{
    QMutexLocker lock(&m_mutex);
    // One fixed deadline keeps a spurious wake-up from lengthening the pause. A restart flagged
    // during the poll ends it at once.
    const QDeadlineTimer deadline(m_pauseMs);
    while (!m_restart && !m_stop) {
        if (!m_wake.wait(&m_mutex, deadline))
            break;
    }
}

void CollectLiverInfo::job()
{
    base::logger().debug(QStringLiteral("Collecting Liver Info..."));
    while (true) {
        QList<qint64> rooms;
        {
            QMutexLocker lock(&m_mutex);
            if (m_stop)
                return;
            // Cleared under the same lock that copies the list, so a later restart is not lost.
            // m_stop is tested first, so setting goOn cannot undo a stop.
            m_restart = false;
            goOn() = true;
            rooms = m_roomIDList;
        }
        // While the service limits requests the poll would only wait in the gate: the cards
        // keep their last state until a later pass.
        if (service::apiPaused()) {
            pause();
            continue;
        }
        try {
            const RoomInfoList records = poll(rooms);
            // Drops the records of a poll that was abandoned during its last request.
            checkGoOn();
            if (!records.isEmpty())
                emit liverInfo(records);
        } catch (const service::Stopped &) {
            continue; // a restart or the stop: abandon this poll without a word
        } catch (const std::exception &error) {
            // A failed poll costs one pass; the loop goes on after the usual pause.
            base::logger().error(QString::fromUtf8(error.what()));
        }
        pause();
    }
}

} // namespace roster
