#pragma once

#include "World.h"

#include <string>
#include <vector>

// The addresses a room's stream is handed out at: the FLV addresses of the stream-address
// operation (some of them dead when the room says so) and the FLV and HLS ones of the play
// information operation.
namespace livesim {

// Whether the room streams the real-size file of each quality (its real_size member) rather
// than the small sample.
bool isRealSize(const json &room);
// The quality codes the play information accepts for the room, highest first: a real_size
// room's are those with a file of their own.
std::vector<qint64> acceptedQualities(const json &room);
// The quality the stream-address answers give for a request of qn: qn when the room accepts
// it, else the highest one the room accepts (the service's default, source quality).
qint64 answeredQuality(const json &room, qint64 qn);
// The quality an FLV stream path names (its last "_<qn>" before ".flv"), 0 when it names none.
qint64 pathQuality(const std::string &path);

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
