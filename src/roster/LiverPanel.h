#pragma once

#include "config/RoomMap.h"
#include "roster/CollectLiverInfo.h"
#include "roster/GoLive.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QGridLayout;

namespace roster {

class AddLiverRoomWidget;
class CoverLabel;
class ShortNumberLookup;

// A room that has just gone live, as the card panel announces it.
struct GoLive
{
    QString roomID;
    QString name;  // the host's name; the room number when none is known yet
    QString title; // the room's title, empty when none is known
    QImage avatar; // null until the card has downloaded it
    GoLiveAction action = GoLiveAction::Notify;
};

// The card panel: one room card per watched room, kept in order (pinned first; live, off
// air, missing within each), fed by the status poller and by the rooms' state events. It edits
// the document's room map in place and asks for a save (dumpConfig) after every change of it.
// All on the GUI thread.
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
    LiveStatusMemory liveStatus;
    // The cards' choices under "开播时 ►"; the main window stores them (goLiveActionsChanged).
    GoLiveActions goLiveActions;
    // Where "提醒并录制" records; asked for when the choice is made.
    QString recordFolder;
    // Asks for the recording folder: (parent, caption, start folder) -> folder, empty when
    // cancelled. A folder dialog unless replaced (the tests answer it themselves).
    std::function<QString(QWidget *, const QString &, const QString &)> chooseRecordFolder;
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
    // A room's state events, as its comment connection reads them: they take the same path as
    // a poll result with the room's last record changed.
    void roomWentLive(const QString &roomID);
    void roomWentOff(const QString &roomID);
    void roomRetitled(const QString &roomID, const QString &title);
    // The stored choices and folder, at start and after an import; no goLiveActionsChanged.
    void setGoLiveChoices(const roster::GoLiveActions &actions, const QString &folder);
    // The choice of a card's "开播时 ►"; "提醒并录制" first asks for the recording folder.
    void setGoLiveAction(const QString &roomID, roster::GoLiveAction action);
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
    // Rooms that have just gone live, with each room's choice, in the order of the cards.
    void wentLive(const QList<roster::GoLive> &rooms);
    // goLiveActions or recordFolder changed.
    void goLiveActionsChanged();
    // A list of rooms has been taken in (after its lookups, the cards and the save request).
    void roomsAdded();

private:
    // One record of a poll or an event: the card's recording, the card, the go-live memory.
    void applyRecord(const RoomInfoRecord &record, LiveStatusMemory::Source source,
                     QList<GoLive> &started);
    void applyEventStatus(const QString &roomID, int liveStatus);
    void announce(const QList<GoLive> &started);
    void recordOnGoLive(CoverLabel *cover);
    CoverLabel *coverOf(const QString &roomID) const;
    CoverLabel *makeCover(const QString &roomID, bool topToken);
    void applyRoomList(const config::RoomMap &rooms, const QStringList &resolved);
    void startNextLookup();
    void lookupDone(const QStringList &resolved);

    QGridLayout *const m_layout;
    QList<ShortNumberLookup *> m_lookups;         // first: the one running
    QHash<QString, RoomInfoRecord> m_lastRecords; // the last full record of each room
    QElapsedTimer m_clock;                        // the go-live memory's time
};

} // namespace roster

Q_DECLARE_METATYPE(roster::GoLive)
