#pragma once

#include "player/PlayerRules.h"

#include <QObject>

#include <functional>
#include <memory>

class QDropEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;

namespace player {

class ExportTip;
class VideoWidget;

// What the user does to a player besides its bars: the context menu, a drag of the player, a
// drop of a room card or of another player on it, and the keys. It acts through the player's
// own operations and fields; the requests meant for the main window leave as its signals,
// which the player passes on as its own.
class PlayerMenu : public QObject
{
    Q_OBJECT
public:
    explicit PlayerMenu(VideoWidget *player);

    // The context menu as it stands now, with its check marks.
    std::unique_ptr<QMenu> contextMenu();
    // A right press on the video: shows the context menu at the pointer and runs the chosen
    // entry.
    void popUp(QMouseEvent *event);
    // A left press on the video drags the player: "exchange:<id>:<room>" from an embedded
    // player, nothing from a floating one.
    void startDrag();
    // A double click on the video: an embedded player moves its room into the floating window
    // of its slot, shown maximised.
    void doubleClick();
    // A text dropped on the player: a room to take, or another player to exchange with.
    void drop(QDropEvent *event);
    // Runs a key of the player; false for a key that is not one of them.
    bool pressKey(QKeyEvent *event);

signals:
    void addMedia(int id, const QString &roomID);
    void exchangeMedia(int fromId, const QString &fromRoomID, int id, const QString &roomID);
    void changeQuality(int id, int quality);
    void popWindow(int id, const QString &roomID, int quality, bool maximised, bool withComments);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();

private:
    // Hands the room to the floating window of the slot and empties this player.
    void popOut(bool maximised);
    void takeDroppedRoom(const QString &room);
    // A submenu of choices; the entry matching current carries the check mark.
    void addChoiceMenu(QMenu *menu, const QString &title, const QVector<MenuChoice> &choices,
                       double current, const std::function<void(double)> &choose);

    VideoWidget &m_player;
    ExportTip *m_exportTip;
};

} // namespace player
