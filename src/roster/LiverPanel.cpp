/*
 * Keeps the room cards in step with the room map, the poll results and the rooms' state events.
 * Poll records and events meet in applyRecord, which updates the card's recording, its label and
 * the go-live memory and gathers the go-lives; announce then emits them together and lays the
 * cards out again. Added room lists wait in m_lookups and reach applyRoomList one at a time.
 * Methods that change the map also refresh the layout and emit dumpConfig, and hand the poller a
 * new list when rooms come or go.
 */
#include "roster/LiverPanel.h"

#include "base/log.h"
#include "roster/AddLiverRoomWidget.h"
#include "roster/CardRules.h"
#include "roster/CoverLabel.h"
#include "roster/HotLiverTable.h"
#include "roster/RecordThread.h"
#include "roster/ShortNumberLookup.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>

#include <algorithm>

namespace roster {

// Members are initialised in the order of their declaration. The parameter roomIDDict has been
// moved from by the time the poller is made, which is why the poller's list is read through
// this->roomIDDict.
LiverPanel::LiverPanel(std::shared_ptr<config::RoomMap> roomIDDict, const QString &appDir,
                       QWidget *parent, int pollPauseMs)
    : QWidget(parent), roomIDDict(std::move(roomIDDict)), appDir(appDir),
      chooseRecordFolder([](QWidget *parent, const QString &caption, const QString &start) {
          return QFileDialog::getExistingDirectory(parent, caption, start);
      }),
      collectLiverInfo(new CollectLiverInfo(pollerRoomList(*this->roomIDDict), pollPauseMs, this)),
      addLiverRoomWidget(new AddLiverRoomWidget(appDir, this)), m_layout(new QGridLayout(this))
{
    // Started before the poller, because the go-live memory takes its times from elapsed(), which
    // has no meaning on a timer that was not started.
    m_clock.start();
    qRegisterMetaType<QList<roster::GoLive>>();
    connect(addLiverRoomWidget, &AddLiverRoomWidget::roomList, this, &LiverPanel::addLiverRoomList);
    connect(addLiverRoomWidget->hotLiverTable, &HotLiverTable::addToWindow, this,
            &LiverPanel::addCoverToPlayer);
    m_layout->setSpacing(9);
    m_layout->setContentsMargins(7, 7, 7, 7);
    for (const auto &entry : *this->roomIDDict)
        coverList << makeCover(entry.first, entry.second);
    // Every card is off air until the first poll: pinned ones first, one column.
    refreshPanel();
    // Connected once the cards exist and before the poller starts, so that the first result finds
    // both.
    connect(collectLiverInfo, &CollectLiverInfo::liverInfo, this, &LiverPanel::refreshRoomPanel);
    collectLiverInfo->start();
}

LiverPanel::~LiverPanel()
{
    collectLiverInfo->stopLoop();
    // Deleted while the panel's members still exist; as plain children the lookups would go in the
    // base destructor, after those members.
    qDeleteAll(m_lookups);
    m_lookups.clear();
}

// The panel owns the card as its parent. The caller must still append it to coverList, or no
// record and no layout pass will reach it.
CoverLabel *LiverPanel::makeCover(const QString &roomID, bool topToken)
{
    auto *cover = new CoverLabel(roomID, topToken, this);
    // The card holds its own copy of the choice; setGoLiveAction and setGoLiveChoices write later
    // changes into it.
    cover->goLiveAction = goLiveActions.action(roomID);
    connect(cover, &CoverLabel::addToWindow, this, &LiverPanel::addCoverToPlayer);
    connect(cover, &CoverLabel::deleteCover, this, &LiverPanel::deleteCover);
    connect(cover, &CoverLabel::changeTopToken, this, &LiverPanel::changeTop);
    connect(cover, &CoverLabel::goLiveActionChosen, this, &LiverPanel::setGoLiveAction);
    return cover;
}

void LiverPanel::openLiverRoomPanel()
{
    addLiverRoomWidget->startHotLiverFetch();
    // Hidden and shown again: that brings a window that is already open to the front.
    addLiverRoomWidget->hide();
    addLiverRoomWidget->show();
}

void LiverPanel::addLiverRoomList(const config::RoomMap &rooms)
{
    base::logger().debug(QStringLiteral("接收到新的主播列表"));
    auto *lookup = new ShortNumberLookup(rooms, this);
    connect(lookup, &ShortNumberLookup::resolved, this, &LiverPanel::lookupDone);
    m_lookups << lookup;
    // A size of 1 means nothing was waiting before this list. Otherwise the list's turn comes
    // through startNextLookup when those ahead of it are done.
    if (m_lookups.size() == 1)
        startNextLookup();
}

void LiverPanel::startNextLookup()
{
    if (m_lookups.isEmpty())
        return;
    ShortNumberLookup *next = m_lookups.first();
    const bool anyShort = std::any_of(next->rooms.begin(), next->rooms.end(),
                                      [](const auto &entry) { return isShortNumber(entry.first); });
    if (anyShort) {
        // The lookup stays first in the queue while it runs; lookupDone recognises it by that
        // place.
        next->start();
        return;
    }
    // Nothing to look up: take the list in at once.
    m_lookups.removeFirst();
    // Without short numbers the keys are already the full room numbers, so they serve as the
    // resolved list, entry for entry.
    applyRoomList(next->rooms, next->rooms.keys());
    delete next;
    // Goes on through the queue until a list needs its thread or none is left.
    startNextLookup();
}

void LiverPanel::lookupDone(const QStringList &resolved)
{
    // sender() is set only while a signal is being delivered, so this slot works through its
    // connection and not as a plain call.
    auto *lookup = qobject_cast<ShortNumberLookup *>(sender());
    if (m_lookups.isEmpty() || m_lookups.first() != lookup)
        return;
    m_lookups.removeFirst();
    applyRoomList(lookup->rooms, resolved);
    lookup->deleteLater(); // its thread ends right after this signal; the destructor waits
    startNextLookup();
}

// resolved must have one entry for each entry of rooms, in the map's order, since the two are
// walked side by side.
void LiverPanel::applyRoomList(const config::RoomMap &rooms, const QStringList &resolved)
{
    QStringList newRooms;
    int i = 0;
    for (const auto &entry : rooms) {
        const QString &roomID = resolved.at(i++);
        // Two entries of one list naming the same new room (a short number and its full one)
        // make one card, not two cards for one map entry.
        if (newRooms.contains(roomID))
            continue;
        // A room that is already watched gets no second card; just its pinned flag is taken over,
        // in the card and in the map.
        if (!roomIDDict->contains(roomID)) {
            newRooms << roomID;
            continue;
        }
        for (CoverLabel *cover : qAsConst(coverList)) {
            if (cover->roomID == roomID) {
                cover->topToken = entry.second;
                break;
            }
        }
        roomIDDict->insert(roomID, entry.second);
    }
    for (const QString &roomID : qAsConst(newRooms)) {
        CoverLabel *cover = makeCover(roomID, rooms.pinned(roomID));
        coverList << cover;
        roomIDDict->insert(roomID, cover->topToken);
    }
    // The list is set before the restart, so that the new pass already asks for the added rooms.
    collectLiverInfo->setRoomIDList(pollerRoomList(*roomIDDict));
    collectLiverInfo->restart();
    emit dumpConfig();
    refreshPanel();
    emit roomsAdded();
}

void LiverPanel::refreshRoomPanel(const QList<RoomInfoRecord> &records)
{
    // Gathers the go-lives of the whole poll, so that rooms going live together are announced in
    // one signal.
    QList<GoLive> started;
    for (const RoomInfoRecord &record : records) {
        // A pass that began before a deletion or the clearing still names the rooms it had.
        if (!roomIDDict->contains(record.roomID))
            continue;
        // Only a full record carries a status. A short one has the default 0, which must not be
        // weighed against an event.
        if (record.isFull() &&
            liveStatus.pollIsBehind(record.roomID, record.liveStatus, m_clock.elapsed())) {
            base::logger().debug(
                QStringLiteral("%1 的状态查询落后于直播间事件").arg(record.roomID));
            continue;
        }
        applyRecord(record, LiveStatusMemory::Source::Poll, started);
    }
    announce(started);
}

void LiverPanel::applyRecord(const RoomInfoRecord &record, LiveStatusMemory::Source source,
                             QList<GoLive> &started)
{
    for (CoverLabel *cover : qAsConst(coverList)) {
        if (cover->roomID != record.roomID)
            continue;
        if (record.isFull()) {
            // Decided before updateLabel gets the record, from the card's state as it stood and
            // the new status.
            switch (recordTransition(cover->recordState, cover->liveState, record.liveStatus)) {
            case RecordTransition::Start:
                cover->startRecording();
                break;
            case RecordTransition::Stop:
                // The thread is told to end through its flag and the card's state is reset at
                // once; nothing here waits for the thread.
                cover->recordThread->recordToken = false;
                cover->recordState = 0;
                break;
            case RecordTransition::None:
                break;
            }
        }
        cover->updateLabel(record);
    }
    // A short record ends here: its default status 0 would otherwise count as going off air and
    // replace the last full record.
    if (!record.isFull())
        return;
    m_lastRecords.insert(record.roomID, record);
    // Must be worked out before take(), which replaces the stored status. A first poll that finds
    // the room live has status -1, which differs from 1, but contains() is false, so nothing is
    // recorded. Polls of 0 and then 1 do count as becoming live, and so does a first event of 1.
    const bool becameLive =
        record.liveStatus == 1 && liveStatus.status(record.roomID) != 1 &&
        (source == LiveStatusMemory::Source::Event || liveStatus.contains(record.roomID));
    const bool announced =
        liveStatus.take(record.roomID, record.liveStatus, m_clock.elapsed(), source);
    CoverLabel *cover = coverOf(record.roomID);
    // A stream that resumes within the grace time is announced once but recorded again.
    if (becameLive && cover && goLiveActions.action(record.roomID) == GoLiveAction::NotifyAndRecord)
        recordOnGoLive(cover);
    if (announced) {
        started << GoLive{record.roomID, record.uname, record.title,
                          cover ? cover->avatar : QImage(), goLiveActions.action(record.roomID)};
    }
}

void LiverPanel::announce(const QList<GoLive> &started)
{
    // The layout is redone even without a go-live, since a room that went off air may change the
    // order as well.
    if (!started.isEmpty())
        emit wentLive(started);
    refreshPanel();
}

void LiverPanel::roomWentLive(const QString &roomID)
{
    applyEventStatus(roomID, 1);
}

void LiverPanel::roomWentOff(const QString &roomID)
{
    applyEventStatus(roomID, 0);
}

void LiverPanel::applyEventStatus(const QString &roomID, int status)
{
    if (!roomIDDict->contains(roomID))
        return;
    QList<GoLive> started;
    const auto last = m_lastRecords.constFind(roomID);
    if (last != m_lastRecords.constEnd()) {
        // A copy, because applyRecord inserts into m_lastRecords while it still reads the record
        // it was given.
        RoomInfoRecord record = *last;
        record.liveStatus = status;
        applyRecord(record, LiveStatusMemory::Source::Event, started);
    } else {
        // No poll has described the room yet: the go-live is announced under its number, and
        // a poll now brings the card up to date.
        if (liveStatus.take(roomID, status, m_clock.elapsed(), LiveStatusMemory::Source::Event))
            started << GoLive{roomID, roomID, {}, {}, goLiveActions.action(roomID)};
        collectLiverInfo->restart();
    }
    announce(started);
}

void LiverPanel::roomRetitled(const QString &roomID, const QString &title)
{
    const auto last = m_lastRecords.find(roomID);
    if (last == m_lastRecords.end() || !roomIDDict->contains(roomID))
        return;
    // Stored even if no card is updated below, so that a later state event, which replays this
    // record, carries the new title.
    last->title = title;
    for (CoverLabel *cover : qAsConst(coverList)) {
        if (cover->roomID == roomID && cover->liveState == 1)
            cover->updateLabel(*last);
    }
}

void LiverPanel::setGoLiveAction(const QString &roomID, GoLiveAction action)
{
    if (action == GoLiveAction::NotifyAndRecord) {
        const QString folder =
            chooseRecordFolder(this, QStringLiteral("选择开播录制文件夹"), recordFolder);
        // Cancelling the dialog leaves the former choice and folder in place and emits nothing.
        if (folder.isEmpty())
            return;
        // One folder serves all rooms, so choosing it for this card also moves the later go-live
        // recordings of the others.
        recordFolder = folder;
    }
    goLiveActions.setAction(roomID, action);
    for (CoverLabel *cover : qAsConst(coverList)) {
        if (cover->roomID == roomID)
            cover->goLiveAction = action;
    }
    emit goLiveActionsChanged();
}

void LiverPanel::setGoLiveChoices(const GoLiveActions &actions, const QString &folder)
{
    goLiveActions = actions;
    recordFolder = folder;
    for (CoverLabel *cover : qAsConst(coverList))
        cover->goLiveAction = goLiveActions.action(cover->roomID);
}

void LiverPanel::recordOnGoLive(CoverLabel *cover)
{
    // A card that is already recording keeps its file, and without a folder nothing is started.
    if (cover->recordState != 0 || recordFolder.isEmpty())
        return;
    const QString name =
        recordingFileName(cover->title, cover->roomTitle, QDateTime::currentDateTime());
    // The path is set before startRecording, so the recording begins with the new file name in
    // place.
    cover->savePath = QDir(recordFolder).filePath(name + QStringLiteral(".flv"));
    cover->startRecording();
    cover->refreshStateLabel(QStringLiteral("0min"));
}

CoverLabel *LiverPanel::coverOf(const QString &roomID) const
{
    for (CoverLabel *cover : coverList) {
        if (cover->roomID == roomID)
            return cover;
    }
    return nullptr;
}

void LiverPanel::addCoverToPlayer(int slot, const QString &roomID)
{
    emit addToWindow(slot, roomID);
}

void LiverPanel::deleteCover(const QString &roomID)
{
    // Taken out of the map first: a poll pass still under way may name the room, and
    // refreshRoomPanel drops records of rooms that the map lacks.
    roomIDDict->remove(roomID);
    // A room on the default choice has no stored entry, so nothing changed that would need the
    // signal.
    if (goLiveActions.action(roomID) != GoLiveAction::Notify) {
        goLiveActions.remove(roomID);
        emit goLiveActionsChanged();
    }
    collectLiverInfo->setRoomIDList(pollerRoomList(*roomIDDict));
    refreshPanel();
    emit dumpConfig();
}

void LiverPanel::deleteAll()
{
    roomIDDict->clear();
    goLiveActions.clear();
    emit goLiveActionsChanged();
    for (CoverLabel *cover : qAsConst(coverList)) {
        cover->stopRecording();
        // The cards stay in coverList; with room "0" they no longer match the records of their
        // former rooms.
        cover->roomID = QStringLiteral("0");
    }
    collectLiverInfo->setRoomIDList({});
    refreshPanel();
    emit dumpConfig();
}

void LiverPanel::changeTop(const QString &roomID, bool topToken)
{
    // Writes just the map. The layout sorts by the card's own topToken, so the card must hold the
    // new flag before it signals.
    roomIDDict->insert(roomID, topToken);
    refreshPanel();
    emit dumpConfig();
}

void LiverPanel::updatePlayingStatus(const QStringList &playing)
{
    for (CoverLabel *cover : qAsConst(coverList)) {
        cover->isPlaying = playing.contains(cover->roomID);
        cover->setLook(lookForPlayingStatus(cover->isPlaying, cover->topToken));
    }
}

void LiverPanel::refreshPanel()
{
    std::vector<CardPlace> places;
    places.reserve(coverList.size());
    for (const CoverLabel *cover : qAsConst(coverList))
        places.push_back({cover->roomID, cover->topToken, cover->liveState});
    // The numbers are indexes into coverList, because places was filled in that order. With three
    // cards, an order of {2, 0} shows the third card, then the first, and hides the second.
    const std::vector<int> order = displayOrder(places);
    for (CoverLabel *cover : qAsConst(coverList))
        m_layout->removeWidget(cover);
    std::vector<bool> shown(coverList.size(), false);
    for (int n = 0; n < int(order.size()); ++n) {
        CoverLabel *cover = coverList.at(order[n]);
        // n counts the shown cards alone, so hidden ones leave no gap in the grid.
        const GridPlace place = gridPlace(n, multiple);
        m_layout->addWidget(cover, place.row, place.column);
        cover->show();
        shown[order[n]] = true;
    }
    for (int i = 0; i < coverList.size(); ++i) {
        if (!shown[i])
            coverList.at(i)->hide();
    }
    adjustSize();
}

} // namespace roster
