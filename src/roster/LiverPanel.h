#pragma once

#include "config/RoomMap.h"
#include "roster/CollectLiverInfo.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class QGridLayout;

namespace roster {

class AddLiverRoomWidget;
class CoverLabel;
class ShortNumberLookup;

// The card panel: one room card per watched room, kept in order (pinned first; live, off
// air, missing within each), fed by the status poller. It edits the document's room map in
// place and asks for a save (dumpConfig) after every change of it. All on the GUI thread.
class LiverPanel : public QWidget
{
    Q_OBJECT
public:
    // roomIDDict is the document's own room map; the panel keeps it for the whole run.
    // appDir is handed on to the add-room dialog. The poller starts at once.
    LiverPanel(std::shared_ptr<config::RoomMap> roomIDDict, const QString &appDir,
               QWidget *parent = nullptr, int pollPauseMs = CollectLiverInfo::defaultPauseMs);
    // Stops the poller and any short-number lookup and waits for them.
    ~LiverPanel() override;

    const std::shared_ptr<config::RoomMap> roomIDDict;
    const QString appDir;
    QList<CoverLabel *> coverList; // every card of the run; deleted ones hold room "0"
    QHash<QString, int> oldLiveStatus;
    int multiple = 1;
    CollectLiverInfo *const collectLiverInfo;
    // The add-room window, made with the panel; its roomList comes to addLiverRoomList.
    AddLiverRoomWidget *const addLiverRoomWidget;

public slots:
    // Starts the dialog's hot-list fetch (unless it runs) and brings the dialog to the front.
    void openLiverRoomPanel();
    // Adds rooms (room ID -> pinned flag, in order). Short numbers are looked up off the GUI
    // thread first; lists are taken in the order they came.
    void addLiverRoomList(const config::RoomMap &rooms);
    void refreshRoomPanel(const QList<roster::RoomInfoRecord> &records);
    void addCoverToPlayer(int slot, const QString &roomID);
    void deleteCover(const QString &roomID);
    void deleteAll();
    void changeTop(const QString &roomID, bool topToken);
    // The rooms of the sixteen slots ("0" for an empty one).
    void updatePlayingStatus(const QStringList &playing);
    void refreshPanel();

signals:
    void addToWindow(int slot, const QString &roomID);
    void dumpConfig();
    void startLiveList(const QStringList &names);
    // A list of rooms has been taken in (after its lookups, the cards and the save request).
    void roomsAdded();

private:
    CoverLabel *makeCover(const QString &roomID, bool topToken);
    void applyRoomList(const config::RoomMap &rooms, const QStringList &resolved);
    void startNextLookup();
    void lookupDone(const QStringList &resolved);

    QGridLayout *const m_layout;
    QList<ShortNumberLookup *> m_lookups; // first: the one running
};

} // namespace roster
