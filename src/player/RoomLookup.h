#pragma once

#include "base/SharedJob.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

namespace player {

// What a room-information answer says about a room.
struct RoomAnswer
{
    enum Kind { Found, Locked, Missing };
    Kind kind = Missing;
    int liveStatus = 0;
    QString title;
    QString uname;
};

// Reads a room-information answer: the top-level message and data and, for a room that
// exists, room_info.live_status, room_info.title and anchor_info.base_info.uname. Throws
// base::Error when a member it reads is missing or of the wrong kind.
RoomAnswer readRoomAnswer(const nlohmann::ordered_json &answer);

// The texts a player shows for an answer, and its live status afterwards (a locked or
// missing room keeps the previous status).
struct RoomTitle
{
    QString title;
    QString uname;
    int liveStatus = 0;
};
RoomTitle describeRoom(const RoomAnswer &answer, const QString &roomID, int previousLiveStatus);

// One room lookup of a player, off the GUI thread so that the window never waits on the
// network; the lookups of all players share four long-lived threads. A failed lookup reports
// no answer, only its end, and the player asks again later: its error is logged as an ERROR
// record with its text (one refused for the service's rate limit as information).
class RoomLookup : public QObject
{
    Q_OBJECT
public:
    RoomLookup(QString roomID, quint64 ticket, QObject *parent = nullptr);
    // Drops a lookup that has not begun; stops one in progress within 0.1 s and waits.
    ~RoomLookup() override;

    const QString roomID;
    const quint64 ticket;

    void start();
    // Ends the lookup early without an answer; does not wait.
    void requestStop();

signals:
    void answered(quint64 ticket, const player::RoomAnswer &answer);
    // On the owner's thread, once a lookup that began has ended, answered or not.
    void finished();

private:
    void lookUp(std::atomic<bool> &goOn);

    std::shared_ptr<base::SharedJob> m_job;
};

} // namespace player

Q_DECLARE_METATYPE(player::RoomAnswer)
