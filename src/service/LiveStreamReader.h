#pragma once

#include "service/BlockingHttp.h"
#include "service/StreamSources.h"

#include <atomic>
#include <memory>
#include <vector>

// A live stream read piece by piece, whatever its form: one FLV body over HTTP, or an HLS
// playlist followed segment by segment with the segments' bytes handed out in order (the
// init section first), so that the bytes form one growing file of the stream's container.
// Used on one worker thread.
namespace service {

class LiveStreamReader
{
public:
    virtual ~LiveStreamReader() = default;

    // Waits for the next piece of at most maxSize bytes. Returns its size, 0 at the end of the
    // stream, -1 when the go-on flag dropped while waiting. Throws base::Error when the stream
    // breaks off, and when no data came for the wait time-out (0: no time-out).
    virtual qint64 read(char *buffer, qint64 maxSize) = 0;
    virtual void setWaitTimeout(int milliseconds) = 0;
};

struct OpenedStream
{
    std::unique_ptr<LiveStreamReader> reader; // null when the go-on flag dropped
    StreamSource source;                      // the source it reads
};

// How long a stream source may take to answer and bring its first data before the next one is
// tried, for the player's download and the recorder alike.
constexpr int streamConnectTimeoutMs = 5000;

// Opens the first source that answers with a success status and brings data within
// connectTimeoutMs; that time-out then stays the reader's wait time-out until the caller
// changes it. A source that refuses, fails or stays silent is skipped with a log record.
// Throws base::Error naming the last failure when no source brings data.
OpenedStream openFirstAnswering(const std::vector<StreamSource> &sources, const HeaderList &headers,
                                const std::atomic<bool> &goOn, int connectTimeoutMs);

// Opens a room's stream at a quality: the first of the stream-address answer's FLV addresses
// that brings data and, when none does (a room that streams HLS only has none or dead ones),
// the first of its play information's streams that does. Throws Stopped when the flag drops
// during a lookup, ConnectionError when the stream-address lookup gets no answer, base::Error
// for any other failure.
OpenedStream openRoomStream(const QString &roomID, int quality, const HeaderList &headers,
                            const std::atomic<bool> &goOn, int connectTimeoutMs);

} // namespace service
