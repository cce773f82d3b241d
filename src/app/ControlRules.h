#pragma once

#include "config/RoomMap.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Rules of the control dock, the menus and the small windows that need no widget, so that
// they can be checked on their own.
namespace app {

// Height of the control widget from which the "+" button shows.
constexpr int kAddButtonMinHeight = 181;
bool addButtonShown(int controlWidgetHeight);

// One unit of the cache settings' size field, in download chunks of up to 512 bytes.
constexpr int kCacheUnit = 1024000;

// What the cache settings' size text asks for.
struct CacheSizeChoice
{
    enum Kind {
        Ignore,   // empty, or not a whole number from 1 to 9: nothing changes
        TooSmall, // 0 or less: the warning box, nothing changes
        Accept,   // maxCacheSize becomes `chunks`
    };
    Kind kind = Ignore;
    int chunks = 0;
};
CacheSizeChoice cacheSizeChoice(const QString &sizeText);
// The size field's text for a stored maxCacheSize (whole units, rounded down).
QString cacheSizeField(qint64 maxCacheSize);

// The text of the start-live notice: one line per name, in order.
QString startLiveText(const QStringList &names);

// The docks, the menus and the window mode, as the H and F keys change them.
struct DockState
{
    bool controlDockShown = true;
    bool cardDockShown = true;
    bool menusShown = true;
    bool fullScreen = false;
    bool maximised = false;
    // True while the docks count as shown, so that full screen hides and restores them.
    bool controlBarLayoutToken = true;
    // The window was maximised before it went to full screen.
    bool maximumToken = true;
};
// H: shows both docks and the menus when both docks are hidden, hides them otherwise.
DockState toggleControlPanel(DockState state);
// F and Esc: enters full screen, or leaves it for the mode it came from.
DockState toggleFullScreen(DockState state);

// Solo sound over the embedded players: the mute force (1 sound on, 2 muted, 0 untouched) for
// each, given which are shown and which has the pointer over it.
struct SoloPlayer
{
    bool shown = false;
    bool hovered = false;
};
QVector<int> soloForces(const QVector<SoloPlayer> &players, bool soloToken);

// The first slot of the layout's cells that holds no room ("0"), or -1 when every cell plays.
int firstFreeSlot(const QStringList &slotRooms, int cellCount);

// Rooms whose state events are watched: the card rooms that play in a slot, then the pinned
// card rooms in map order, at most kMaxWatchedRooms in all. Of these, the rooms whose player
// has its own comment connection running (covered) need no listener; the result is the rest.
constexpr int kMaxWatchedRooms = 32;
QStringList listenerRooms(const QStringList &playing, const config::RoomMap &cards,
                          const QStringList &covered);

// A saved window geometry or state in its Base64 text; nothing when the text is not valid
// Base64 (standard alphabet) or decodes to nothing.
std::optional<QByteArray> decodeWindowLayout(const QString &base64);

} // namespace app
