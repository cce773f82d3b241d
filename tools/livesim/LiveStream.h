#pragma once

#include "World.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace livesim {

class FlvSample;

// Answers req with a live room's endless FLV stream: the sample looped with rewritten
// timestamps as a chunked body, paced in real time by the tags' timestamps after a first
// burst (the scenario's stream.burst_ms), as from a CDN. It ends when the room goes off air
// or is removed, and follows the room's stall and close_after faults while it runs. record
// (the request's record with the room as asked for) becomes the stream's entry in
// /_sim/streams.
void answerLiveStream(World &world, const FlvSample &sample, const json &room, json record,
                      const httplib::Request &req, httplib::Response &res);

} // namespace livesim
