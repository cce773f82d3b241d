#pragma once

#include <QMetaType>
#include <QString>

namespace comments {

// A change of a room's state that the service announces on its comment connection: the room
// went live (LIVE), went off air (PREPARING), or its title or area changed (ROOM_CHANGE).
// The classes that send it across threads register it with qRegisterMetaType.
struct RoomEvent
{
    enum class Kind { Live, Preparing, RoomChange };

    Kind kind = Kind::Live;
    QString title; // RoomChange only
    QString area;  // RoomChange only: the area's own name, empty when the service gave none
};

} // namespace comments

Q_DECLARE_METATYPE(comments::RoomEvent)
