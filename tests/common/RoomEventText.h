#pragma once

// Room events as short texts, so that a test compares lists of them and a failure shows them.

#include "comments/RoomEvent.h"

#include <QString>

// "live", "preparing" or "change|<title>|<area>".
inline QString roomEventText(const comments::RoomEvent &event)
{
    switch (event.kind) {
    case comments::RoomEvent::Kind::Live:
        return QStringLiteral("live");
    case comments::RoomEvent::Kind::Preparing:
        return QStringLiteral("preparing");
    case comments::RoomEvent::Kind::RoomChange:
        return QStringLiteral("change|") + event.title + QLatin1Char('|') + event.area;
    }
    return QStringLiteral("unknown");
}
