#include "LiveStream.h"

#include "Flv.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace livesim {

void answerLiveStream(World &world, const FlvSample &sample, const json &room, json record,
                      const httplib::Request &req, httplib::Response &res)
{
    const std::string path = req.path;
    // A live stream has no ranges: it answers 200 as a CDN does. The library would answer a
    // "Range: bytes=0-" with 206 and no Content-Range, which players refuse. The library
    // owns the request object as a mutable one and only hands it to handlers as const.
    const_cast<httplib::Request &>(req).ranges.clear();
    struct State
    {
        bool started = false;
        std::chrono::steady_clock::time_point t0;
        size_t index = 0;
        quint64 loop = 0;
        qint64 bytes = 0;
        qint64 mediaMs = 0;
        int id = 0;
    };
    auto state = std::make_shared<State>();
    const qint64 roomKey = room["room_id"].get<qint64>();
    record["start_ms"] = world.nowMs();
    state->id = world.openStream(record);
    const json streamSettings = world.setting("stream");
    const int burstMs = streamSettings.is_object() ? streamSettings.value("burst_ms", 1000) : 1000;

    res.set_header("Cache-Control", "no-cache");
    const auto provide = [&world, &sample, state, path, roomKey, burstMs](httplib::DataSink &sink) {
        using namespace std::chrono;
        const json fault = world.fault(path, {roomKey});
        const std::optional<json> room = world.room(roomKey);
        if (!room || !isLive(*room)) {
            sink.done();
            return true;
        }
        if (world.inOutage())
            return false; // dropped, stalled or not

        if (fault.value("stall", false)) {
            // Time spent stalled does not count: the stream resumes paced, not in a burst.
            std::this_thread::sleep_for(milliseconds(100));
            state->t0 += milliseconds(100);
            return true;
        }
        if (fault.value("garbage", false)) {
            // Bytes that no player reads as media, at about 40 KB/s.
            static const QByteArray noise(4096, '\x5a');
            if (!sink.write(noise.constData(), size_t(noise.size())))
                return false;
            state->bytes += noise.size();
            world.updateStream(state->id, state->bytes, state->mediaMs);
            std::this_thread::sleep_for(milliseconds(100));
            return true;
        }
        const qint64 closeAfter = fault.value("close_after", qint64(-1));
        auto write = [&](const QByteArray &bytes) {
            qint64 n = bytes.size();
            if (closeAfter >= 0)
                n = qMin(n, closeAfter - state->bytes);
            if (n > 0 && !sink.write(bytes.constData(), size_t(n)))
                return false;
            state->bytes += qMax<qint64>(n, 0);
            return closeAfter < 0 || state->bytes < closeAfter;
        };
        if (!state->started) {
            state->started = true;
            state->t0 = steady_clock::now();
            if (!write(sample.start()))
                return false;
        }
        const qint64 due =
            duration_cast<milliseconds>(steady_clock::now() - state->t0).count() + burstMs;
        bool wrote = false;
        while (sample.timestamp(state->index, state->loop) <= due) {
            if (!write(sample.tag(state->index, state->loop)))
                return false;
            state->mediaMs = sample.timestamp(state->index, state->loop);
            wrote = true;
            if (++state->index == sample.tagCount()) {
                state->index = 0;
                ++state->loop;
            }
        }
        if (wrote)
            world.updateStream(state->id, state->bytes, state->mediaMs);
        const qint64 wait = qint64(sample.timestamp(state->index, state->loop)) - due;
        std::this_thread::sleep_for(milliseconds(qBound<qint64>(5, wait, 100)));
        return true;
    };
    // A control request may leave a room's settings in any shape; an error ends this stream
    // instead of the whole stand-in (this runs on an httplib thread, outside any handler).
    res.set_chunked_content_provider(
        "video/x-flv",
        [provide](size_t, httplib::DataSink &sink) {
            try {
                return provide(sink);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "livesim: stream ended: %s\n", error.what());
                return false;
            }
        },
        [&world, state](bool) {
            world.updateStream(state->id, state->bytes, state->mediaMs);
            world.closeStream(state->id);
        });
}

} // namespace livesim
