#pragma once

#include "base/Json.h"
#include "config/RoomMap.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The rules of the add-room dialog that need no widget: the areas of the hot lists, the
// numbers typed into the room line, the virtual-streamer list file and page, and the rows read
// from the service's hot-list, follow-list and status answers.
namespace roster {

// One row of the hot-list and follow tables: host name, room title, room ID text.
struct LiverRow
{
    QString uname;
    QString title;
    QString roomID;

    bool operator==(const LiverRow &other) const
    {
        return uname == other.uname && title == other.title && roomID == other.roomID;
    }
};
using LiverRows = QList<LiverRow>;

// The five hot-list areas in index order: button text and the service's parent_area_id.
constexpr int kHotAreaCount = 5;
constexpr int kHotPages = 5;
int hotAreaId(int index);
QString hotAreaName(int index);

// Rows the hot table has (longer lists show their first ones); rows the follow table has at
// least (it grows to hold every followed room).
constexpr int kHotTableRows = 100;
constexpr int kFollowTableRows = 500;
// Pages of 50 of the follow list read at most; reading ends at the first empty page.
constexpr int kFollowPages = 50;

// The rooms of the room line: the text stripped, tabs made spaces, split at single spaces;
// every token of digits only becomes a room (not pinned), a repeat keeps its first place;
// everything else is dropped.
config::RoomMap roomTokens(const QString &text);

// The room line after a row-header click: " <roomID>" appended unless the text already holds
// the room ID anywhere (a plain substring test, so "1234" already holds "123").
QString withRoomID(const QString &text, const QString &roomID);

// The virtual-streamer list file read line by line: every line stripped; an empty line gives
// three empty fields, any other is split at every comma. Reading stops at a line of fewer than
// three fields, which sets error; rows holds the lines before it.
struct VtbFile
{
    QList<QStringList> rows;
    int lineCount = 0; // every line of the file, the failed one and those after it too
    QString error;
};
VtbFile parseVtbFile(const QString &text);

// The list lines "<name>,<room>,<affiliation>\n" of the project's list page: for every line
// holding "blob-num js-line-number" the three lines that follow are the cells, each cell's
// text between its first ">" and the next "<" or ">". Throws base::Error for a row whose cells
// are missing or a cell line without ">".
QStringList parseVtbPage(const QString &page);

// Rows of one hot-list page: (uname, title, roomid) of every entry of data.list; nothing
// for an empty or missing list. Throws base::Error for an answer it cannot read.
LiverRows hotRowsOf(const base::Json &answer);

// The user ids (mid) of one follow-list page. Throws base::Error for an answer without data.
QList<qint64> followMidsOf(const base::Json &answer);

// Whether an answer is the service's refusal of a request that needs a login (code -101).
bool asksForLogin(const base::Json &answer);

// The rows of a status-by-user-ids answer for the ids in order: (uname, title, room_id) of
// the data member named by each id; ids without a member are skipped.
LiverRows followRowsOf(const QList<qint64> &uids, const base::Json &answer);

} // namespace roster

Q_DECLARE_METATYPE(roster::LiverRow)
Q_DECLARE_METATYPE(roster::LiverRows)
