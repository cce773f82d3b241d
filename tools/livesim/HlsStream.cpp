/*
 * Works out from the clock alone what a room's live HLS stream offers. The start time and nowMs
 * give the newest segment number, and the window of numbers ending there is both what the playlist
 * lists and what segment requests are checked against. No state is kept per room; the two
 * recordings are loaded once and shared by all rooms.
 */
#include "HlsStream.h"

#include "HlsSegments.h"
#include "PlayInfo.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace livesim {

namespace {

const HlsSegments &recording(HlsSegments::Form form)
{
    const auto load = [](const char *name, HlsSegments::Form f) {
        return HlsSegments(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/livesim-hls/") + QLatin1String(name),
                           f);
    };
    // Both recordings load on the first call, whichever form it asks for, so both folders must be
    // present. If a load throws, the static stays uninitialised and the next call tries again.
    static const HlsSegments ts = load("ts", HlsSegments::Form::Ts);
    static const HlsSegments fmp4 = load("fmp4", HlsSegments::Form::Fmp4);
    return form == HlsSegments::Form::Ts ? ts : fmp4;
}

std::string playlist(const HlsSegments &segments, qint64 first, qint64 last)
{
    const bool fmp4 = segments.form() == HlsSegments::Form::Fmp4;
    const qint64 ms = segments.segmentMs();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    // The target duration is rounded up to whole seconds: 2000 ms gives 2, 2001 ms gives 3.
    std::string out = "#EXTM3U\n#EXT-X-VERSION:" + std::string(fmp4 ? "7" : "3") +
                      "\n#EXT-X-TARGETDURATION:" + std::to_string((ms + 999) / 1000) +
                      "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    if (fmp4)
        out += "#EXT-X-MAP:URI=\"init.mp4\"\n";
    for (qint64 n = first; n <= last; ++n)
        out += "#EXTINF:" + std::string(duration) + ",\nseg" + std::to_string(n) +
               (fmp4 ? ".m4s\n" : ".ts\n");
    return out;
}

} // namespace

HlsAnswer answerHls(const json &room, const std::string &form, const std::string &file,
                    qint64 nowMs)
{
    if (!servesHls(room, form))
        return {};
    const HlsSegments &segments =
        recording(form == "ts" ? HlsSegments::Form::Ts : HlsSegments::Form::Fmp4);
    const qint64 since = room.value("live_since_ms", qint64(0));
    if (nowMs < since)
        return {};
    // With 2000 ms segments, 9000 ms after the start gives segments 0 to 4, and 13000 ms gives 2
    // to 6.
    const qint64 last = (nowMs - since) / segments.segmentMs();
    const qint64 first = std::max<qint64>(0, last - hlsWindow + 1);

    if (file == "index.m3u8") {
        const std::string text = playlist(segments, first, last);
        return {200, "application/vnd.apple.mpegurl", QByteArray(text.data(), int(text.size()))};
    }
    if (file == "init.mp4" && form == "fmp4")
        return {200, "video/mp4", segments.init()};
    // Fifteen digits at most keep the number within qint64.
    static const std::regex segmentName(R"(seg(\d{1,15})\.(ts|m4s))");
    std::smatch m;
    if (!std::regex_match(file, m, segmentName) || (m[2] == "ts") != (form == "ts"))
        return {};
    const qint64 n = std::atoll(m[1].str().c_str());
    if (n < first || n > last)
        return {};
    return {200, form == "ts" ? "video/mp2t" : "video/iso.segment", segments.segment(quint64(n))};
}

} // namespace livesim
