#pragma once

#include "config/RoomMap.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// The rules of the room cards and the card panel that need no widget: looks, the state line,
// the menu's recording entry, recording names, the order of the cards.
namespace roster {

// The card's whole style sheet in each of its looks.
enum class Look {
    Normal,         // "background-color:#5a636d"
    NormalPlaying,  // the normal look as the panel's playing update sets it
    AfterUnpinning, // "border-width:0px": unpinning a card that is not playing
    Pinned,
    Playing,
    Missing,
};
QString lookStyle(Look look);

// The look of a card after an update that says its room is not live.
Look lookAfterNotLive(bool isPlaying, bool topToken);
// The look after the pin toggle; newTopToken is the flag the card has after it.
Look lookAfterPinToggle(bool isPlaying, bool newTopToken);
// The look that the panel's playing update gives.
Look lookForPlayingStatus(bool isPlaying, bool topToken);

// Colour of the host name line.
QString titleColour(bool topToken);

struct StateLine
{
    QString colour;
    QString text;
    bool keepText = false; // recording without progress text: the text stays as it was
};
// The state line for a live state and a recording state; progress is the recording's
// progress text ("3min") or null.
StateLine stateLine(int liveState, int recordState, const QString &progress = {});
// The state line of a short record (the colour stays as it was).
QString shortRecordStateText(bool hasHostName);
// The state line of a recording that has lost its stream and tries to get it back.
StateLine recordRetryStateLine();

// The recording entry of the card's menu, or an empty text when there is none.
QString recordEntryText(int recordState, int liveState);
// Entries of the "添加至窗口 ►" submenu: "窗口1" to "窗口9", slot indices 0 to 8.
constexpr int kMenuSlots = 9;

// The suggested name of a recording: "<host>_<title>_<time>" with host and title cleaned as
// backup names are, so the name never leads into another folder.
QString recordingFileName(const QString &title, const QString &roomTitle, const QDateTime &time);
// The n-th file of a recording that had to reconnect (n >= 2): "<dir>/<base>_<n>.<suffix>".
QString continuationPath(const QString &savePath, int n);

// The recording's path for a stream of the container with the given file suffix: the chosen
// path when it ends in that suffix; its ".flv" (the suffix the save dialog offers) replaced,
// or the suffix added, otherwise.
QString withContainerSuffix(const QString &savePath, const QString &suffix);

// What a full record does to a card's recording before the card takes the record.
enum class RecordTransition { None, Start, Stop };
RecordTransition recordTransition(int recordState, int liveState, int recordLiveStatus);

// The progress counters of a recording, advanced by the 3000 ms check.
struct RecordChecks
{
    int downloadTime = 0;   // seconds of checks that saw data, in steps of 3
    int reconnectCount = 0; // checks that saw no data since the start, never reset
    struct Result
    {
        QString progress; // "%dmin", or null
        bool giveUp = false;
    };
    Result check(bool sawData);
};

// The pauses of a recording between its connection attempts.
struct RetryTimes
{
    int firstPauseMs = 1000;    // before the first attempt after a good part
    int longestPauseMs = 30000; // the doubling stops here
    int steadyPartMs = 30000;   // a part that brought data this long starts the pauses over
};

// The pause before each reconnection of a recording: it doubles from attempt to attempt, so
// a stream address that answers and closes at once is not asked for again and again.
class RetryPause
{
public:
    explicit RetryPause(const RetryTimes &times);
    // The pause before the next attempt, after a part that brought data for dataMs (0 for an
    // attempt that failed or brought too little).
    int next(qint64 dataMs);

private:
    RetryTimes m_times;
    int m_nextMs;
};

// A card as the ordering sees it.
struct CardPlace
{
    QString roomID;
    bool topToken = false;
    int liveState = 0;
};
// Indices into cards in display order: pinned live, pinned off air, pinned missing, then the
// same for unpinned cards, each group in list order. Cards of room "0" are left out.
std::vector<int> displayOrder(const std::vector<CardPlace> &cards);
struct GridPlace
{
    int row = 0;
    int column = 0;
};
GridPlace gridPlace(int n, int multiple);

// The poller's room list: the keys of the map that are decimal numbers, as integers.
QList<qint64> pollerRoomList(const config::RoomMap &map);
// Room numbers of four characters or fewer are short numbers, looked up before adding.
bool isShortNumber(const QString &roomID);

// The rich text of a live card's tooltip: the room title (escaped) centred over the key frame.
QString toolTipHtml(const QString &roomTitle, const QByteArray &pngBase64);

} // namespace roster
