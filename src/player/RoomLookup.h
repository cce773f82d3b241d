#pragma once

#include "base/WorkerTask.h"

#include <QMetaType>
#include <QString>
#include <nlohmann/json.hpp>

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

// One room lookup of a player, on a thread of its own so that the window never waits on the
// network. A failed lookup reports nothing: its error escapes the job and is logged as an
// uncaught error, and the player stays as it is until its next reload.
class RoomLookup : public base::WorkerTask
{
    Q_OBJECT
public:
    RoomLookup(const QString &threadName, QString roomID, quint64 ticket,
               QObject *parent = nullptr);
    ~RoomLookup() override;

    const QString roomID;
    const quint64 ticket;

signals:
    void answered(quint64 ticket, const player::RoomAnswer &answer);

protected:
    void job() override;
};

} // namespace player

Q_DECLARE_METATYPE(player::RoomAnswer)
