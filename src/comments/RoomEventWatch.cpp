/*
 * Runs one connection per watched room and starts it again after a growing pause when its run ends
 * by itself. setRooms compares the new list with the map, closes what left and starts what is new;
 * from then on startListener, runEnded and the pause timer form a loop for each listener. A
 * connection whose room leaves during a run moves to m_closing, where runEnded finds and deletes
 * it.
 */
#include "comments/RoomEventWatch.h"

#include "base/Defaults.h"
#include "base/log.h"
#include "comments/CommentConnection.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace comments {

struct RoomEventWatch::Listener
{
    std::unique_ptr<CommentConnection> connection;
    QTimer pause; // until the next start after a run that ended by itself
    QElapsedTimer runClock;
    int nextPauseMs = 0;
};

RoomEventWatch::RoomEventWatch(QObject *parent) : RoomEventWatch(ListenerPauses{}, parent) {}

RoomEventWatch::RoomEventWatch(const ListenerPauses &pauses, QObject *parent)
    : QObject(parent), m_pauses(pauses)
{
    qRegisterMetaType<comments::RoomEvent>();
}

RoomEventWatch::~RoomEventWatch()
{
    for (const auto &[room, listener] : m_listeners)
        listener->connection->requestStop();
    // Each connection's destructor waits for its run, which has been asked to end already.
    m_listeners.clear();
    m_closing.clear();
}

void RoomEventWatch::setRooms(const QStringList &rooms)
{
    QStringList wanted;
    for (const QString &room : rooms) {
        if (room != QLatin1String("0") && base::isDigits(room) && !wanted.contains(room))
            wanted << room;
    }
    // A room that stays keeps its listener untouched, so its run or its current pause goes on.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        // The move leaves a null pointer in the map entry, so the entry has to go before other
        // code walks the listeners.
        close(std::move(it->second));
        it = m_listeners.erase(it);
    }
    for (const QString &room : std::as_const(wanted)) {
        if (m_listeners.count(room) != 0)
            continue;
        auto listener = std::make_unique<Listener>();
        listener->connection =
            std::make_unique<CommentConnection>(room, CommentConnection::Role::Listener);
        CommentConnection *connection = listener->connection.get();
        connect(connection, &CommentConnection::roomEvent, this,
                [this, room](const RoomEvent &event) { emit roomEvent(room, event); });
        connection->setRecordsWanted(m_recordsWanted);
        connect(connection, &CommentConnection::commentRecord, this,
                [this, room](const CommentRecord &record) { emit commentRecord(room, record); });
        // The connection as the context: a run's end queued for a deleted one is dropped.
        connect(connection, &CommentConnection::finished, connection,
                [this, connection] { runEnded(connection); });
        listener->pause.setSingleShot(true);
        // The raw pointer cannot outlive its target: the timer is a member of that same Listener.
        connect(&listener->pause, &QTimer::timeout, this,
                [this, raw = listener.get()] { startListener(*raw); });
        listener->nextPauseMs = m_pauses.firstMs;
        base::logger().info(QStringLiteral("开始监听 %1 的直播间状态").arg(room));
        startListener(*listener);
        m_listeners.emplace(room, std::move(listener));
    }
    // The map sorts by room ID, so the caller's order is kept separately.
    m_rooms = wanted;
}

void RoomEventWatch::setRecordsWanted(bool wanted)
{
    m_recordsWanted = wanted;
    for (const auto &[room, listener] : m_listeners)
        listener->connection->setRecordsWanted(wanted);
}

void RoomEventWatch::startListener(Listener &listener)
{
    listener.runClock.start();
    listener.connection->start();
}

void RoomEventWatch::runEnded(CommentConnection *connection)
{
    // Matched by pointer, not by room: a room that left and came back has a new connection while
    // the old one may still be closing.
    const auto closing =
        std::find_if(m_closing.begin(), m_closing.end(),
                     [connection](const auto &owned) { return owned.get() == connection; });
    if (closing != m_closing.end()) {
        m_closing.erase(closing);
        return;
    }
    for (const auto &[room, listener] : m_listeners) {
        if (listener->connection.get() != connection)
            continue;
        if (listener->runClock.elapsed() >= m_pauses.steadyRunMs)
            listener->nextPauseMs = m_pauses.firstMs;
        const int pauseMs = listener->nextPauseMs;
        // Halving the limit before doubling keeps the result within it. With the default pauses
        // the waits are 2, 4, 8, 16, 32 and then 60 seconds, as min(32000, 30000) * 2 is 60000.
        listener->nextPauseMs = std::min(pauseMs, m_pauses.longestMs / 2) * 2;
        base::logger().debug(QStringLiteral("%1 的直播间状态监听断开，%2 秒后重新连接")
                                 .arg(room)
                                 .arg(pauseMs / 1000.0));
        listener->pause.start(pauseMs);
        return;
    }
}

// A listener between runs goes at once; a running one when its run has ended.
void RoomEventWatch::close(std::unique_ptr<Listener> listener)
{
    listener->pause.stop();
    if (!listener->connection->isRunning())
        return;
    listener->connection->requestStop();
    // Only the connection lives on, at the same address, which runEnded looks for; the timer and
    // the clock go with the listener when this returns.
    m_closing.push_back(std::move(listener->connection));
}

} // namespace comments
