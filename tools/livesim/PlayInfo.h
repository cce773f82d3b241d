#pragma once

#include "World.h"

#include <string>

// The addresses a room's stream is handed out at: the FLV addresses of the stream-address
// operation (some of them dead when the room says so) and the FLV and HLS ones of the play
// information operation.
namespace livesim {

// The HLS form ("ts" or "fmp4") of a room whose stream is HLS only; empty for an FLV room.
std::string hlsOnlyForm(const json &room);
// Whether a live room serves its stream in that HLS form (an FLV room serves both).
bool servesHls(const json &room, const std::string &form);
// How many FLV addresses the room hands out: the room's durl_count, 2 unless set; 0 for
// durl "none", the default of an HLS-only room.
int flvAddressCount(const json &room);
// FLV address `order` (from 1): host, path and query. Per the room's durl member, "dead"
// makes the first refuse the connection and the others answer 404, "first_dead" makes the
// first answer 404.
std::string flvAddress(const json &room, qint64 qn, int order, const std::string &base);
// The path of a room's HLS playlist in that form.
std::string hlsPlaylistPath(const json &room, qint64 qn, const std::string &form);

// The play information answer (getRoomPlayInfo) of a room; playurl_info null off air.
json roomPlayInfoAnswer(const json &room, qint64 qn, const std::string &base, qint64 unixTime);

} // namespace livesim
