#pragma once

#include "World.h"

#include <QByteArray>

#include <string>

namespace livesim {

// An answer to a request for a file of a room's live HLS stream.
struct HlsAnswer
{
    int status = 404;
    std::string type;
    QByteArray body;
};

// How many segments a live playlist lists.
const int hlsWindow = 5;

// Answers a request for `file` (index.m3u8, init.mp4, seg<n>.ts or seg<n>.m4s) of a live
// room's HLS stream in `form` ("ts" or "fmp4"), at nowMs on World's clock. Segment n is
// available from the room's live_since_ms plus n segment lengths; the playlist lists the
// last hlsWindow available ones and only those are served. The recordings come from
// livesim-hls/<form> beside the executable.
HlsAnswer answerHls(const json &room, const std::string &form, const std::string &file,
                    qint64 nowMs);

} // namespace livesim
