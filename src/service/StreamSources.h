#pragma once

#include "base/Json.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

// Where a room's live stream can be read: the FLV addresses of the stream-address answer and
// the streams of the room's play information (FLV, fragmented MP4 or MPEG-TS over HLS).
namespace service {

enum class Container { Flv, Fmp4, Ts };

struct StreamSource
{
    QString url;
    Container container = Container::Flv;
};

// The file name suffix of a container: "flv", "mp4" or "ts".
QString containerSuffix(Container container);

// Every usable address of data.durl[].url of a stream-address answer, in order: http(s)
// addresses only. Empty when the answer has no such list (a room that streams HLS only).
// Throws base::Error when the answer has no data object.
QStringList flvAddresses(const base::Json &answer);

// The play information of a room: GET getRoomPlayInfo for every protocol, format and codec at
// the given quality. No time-out: only the flag ends a wait.
base::Json roomPlayInfo(const QString &roomID, int quality, const std::atomic<bool> &goOn);

// The streams of a play-information answer, best first: FLV, then fragmented MP4, then
// MPEG-TS; within each, H.264 before H.265; then in the answer's order, one source per host
// (host + base_url + extra). Entries of another shape, format or codec are left out; an
// answer without play information (a room off air) gives none.
std::vector<StreamSource> playInfoSources(const base::Json &answer);

} // namespace service
