#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

namespace app {

// What the user is told when a watched room goes live.
struct GoLiveNotice
{
    QString roomID;
    QString name;
    QString title;
    QImage avatar; // null when the room's avatar is not at hand
    // The room was to play, but every cell of the layout is taken: the notice says so.
    bool noFreeCell = false;
};

} // namespace app

// Carried by queued signals and recorded by QSignalSpy.
Q_DECLARE_METATYPE(app::GoLiveNotice)
