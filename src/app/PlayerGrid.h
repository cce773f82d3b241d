#pragma once

#include "base/OnePerPass.h"
#include "layouts/LayoutConfig.h"
#include "player/VideoWidget.h"

#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QProgressBar;

namespace config {
class Document;
}

namespace app {

class SlotHighlight;

// The document's switch of the players' status lines ("显示播放状态"); off when missing.
constexpr const char *kPlaybackStatusKey = "showPlaybackStatus";

// The main window's central widget: sixteen embedded players on a grid laid out by the
// current layout, and a floating player per slot. It brings the players up one at a time at
// start-up (the staged start), shows them one per pass of the event loop, swaps them between
// slots and sends rooms into the floating windows. The settings document is not the grid's:
// what changes in a slot goes out through the signals. GUI thread only.
class PlayerGrid : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerGrid(const QString &cacheFolder, QWidget *parent = nullptr);

    // Makes the sixteen embedded and the sixteen floating players, with each slot's entries
    // of the document; the splash's bar and text follow, and it repaints between the slots.
    void buildPlayers(const config::Document &config, QProgressBar *progressBar,
                      QLabel *progressText);
    // The layout's players take the rooms (in slot order) and their cells, hidden there until
    // the grid shows; none plays before startPlayers().
    void placePlayers(const layouts::Layout &layout, const QStringList &rooms);
    // The staged start: one player per timer tick, each exactly once.
    void startPlayers();
    bool isStarting() const { return m_startTimer.isActive(); }
    // At close: nothing starts a player any more, neither the staged start nor a layout change.
    void stopStarting();
    // At close: every player stops for good, all at once.
    void shutdown();

    // The embedded player of a slot and the floating player of a slot.
    player::VideoWidget *player(int slot) const { return m_players.at(slot); }
    player::VideoWidget *floating(int slot) const { return m_floating.at(slot); }
    // The embedded players in slot order, then the floating ones.
    void forEachPlayer(const std::function<void(player::VideoWidget *)> &command) const;
    // The embedded players in slot order.
    void forEachEmbedded(const std::function<void(player::VideoWidget *)> &command) const;
    // The layout in use, cut to the number of players.
    const layouts::Layout &cells() const { return m_layout; }
    // A slot the layout shows, whether its player is visible yet or not.
    bool isOnGrid(int slot) const;

    // Lays the grid out once for the new layout; the players it adds come up one per pass.
    void changeLayout(const layouts::Layout &layout);
    // Swaps the players of two slots the layout shows (the ids come from a drop text).
    void exchangeMedia(int fromId, const QString &fromRoomID, int toId, const QString &toRoomID);
    // An embedded player's room goes to its slot's floating player.
    void popWindow(int id, const QString &roomID, int quality, bool maximised, bool withComments);
    // A floating player gives its room back to its slot, when the layout shows the slot.
    void closePopWindow(int id, const QString &roomID);
    // A room sent to a slot from outside the players (the card panel).
    void playRoom(int slot, const QString &roomID);
    // Brings the player of the slot to the front (the floating one when it is shown, else the
    // embedded one when the layout shows the slot) and frames it for a while.
    void highlightSlot(int slot);
    // The rooms of the players, embedded and floating, in slot order; each once.
    QStringList playerRooms() const;
    // The rooms of the players' comment connections that run.
    QStringList roomsWithCommentStreams() const;

signals:
    // The embedded players' own reports, passed on.
    void addMedia(int id, const QString &roomID);
    void deleteMedia(int id);
    void changeQuality(int id, int quality);
    void mutedChanged(int id, bool muted);
    void volumeChanged(int id, int volume);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();
    // After an exchange: the rooms of the players now in the two slots.
    void slotsExchanged(int fromId, const QString &fromRoomID, int toId, const QString &toRoomID);
    // The staged start brought a player up, and it has brought up all sixteen.
    void stagedPlayerStarted(player::VideoWidget *player);
    void stagedStartDone();
    // A player, embedded or floating, put these lines into its translation pane; name is the
    // mark of its room (roomMark).
    void translationsShown(int slot, const QString &name, const QStringList &lines);
    // A player's comment connection read a state command of its room.
    void roomEvent(const QString &roomID, const comments::RoomEvent &event);
    // A player's comment connection began or ended a run.
    void commentStreamsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startNextPlayer();
    void placeInGrid(player::VideoWidget *player, int slot);
    void showDuePlayer(player::VideoWidget *p);
    void showGridPlayer(player::VideoWidget *p);
    // The player's translation lines and comment connection's reports, passed on.
    void passCommentReports(player::VideoWidget *p, int slotOffset);

    const QString m_cacheFolder;
    QGridLayout *m_gridLayout;
    layouts::Layout m_layout;
    QVector<player::VideoWidget *> m_players;  // by slot; an exchange swaps two
    QVector<player::VideoWidget *> m_floating; // by slot
    QTimer m_startTimer;
    QVector<player::VideoWidget *> m_stagedPlayers; // in slot order when the staged start began
    int m_started = 0;
    // Players a layout change put on the grid, hidden in their cells until their turn comes to
    // be shown and to play, one per pass of the event loop.
    base::OnePerPass<player::VideoWidget> m_playersDue;
    // The players of the grid, each with its comment window, shown as the grid shows, one per
    // pass of the event loop.
    base::OnePerPass<player::VideoWidget> m_gridPlayersDue;
    SlotHighlight *m_highlight;
};

} // namespace app
