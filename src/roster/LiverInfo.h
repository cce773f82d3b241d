#pragma once

#include "service/LiveApi.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

namespace roster {

// One room's entry in a poll result. A full record comes from the status answer; a short
// record (empty uid) stands for a room that the status answer lacks and carries only the
// room number and, when the room information has one, the host name.
struct RoomInfoRecord
{
    QString uid; // the key of the room's member in the status answer; empty: short record
    QString roomID;
    QString uname;
    // Only in a full record:
    QString face;
    int liveStatus = 0; // as the service gives it: 1 live, anything else not live
    QString keyframe;
    QString title;

    bool isFull() const { return !uid.isEmpty(); }
};

using RoomInfoList = QList<RoomInfoRecord>;

// The user ids of a rooms-by-ids answer, in member order, as received. Null or empty data
// gives none; throws base::Error for other data that is not an object or a member without uid.
service::Json userIdsOf(const service::Json &roomsAnswer);

// The host name of a room-information answer: data.anchor_info.base_info.uname, empty when
// that path is missing or data is null or empty. Throws base::Error when data is missing or
// of another kind.
QString hostNameOf(const service::Json &roomInfoAnswer);

// The records of one poll, in the order of rooms. Each room takes the first member of the
// status map (in member order) whose room_id equals its number; a room that none matches
// asks roomInfoOf (which throws on failure) for a short record. Such a failure is logged
// (ERROR, its own text) and costs only that room's record; service::Stopped is passed on.
// An empty or null status map gives no records at all. Throws base::Error for a status
// answer that cannot be read.
RoomInfoList recordsOf(const QList<qint64> &rooms, const service::Json &statusAnswer,
                       const std::function<service::Json(qint64)> &roomInfoOf);

} // namespace roster

Q_DECLARE_METATYPE(roster::RoomInfoRecord)
