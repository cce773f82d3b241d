#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace livesim {

// A short HLS recording (MPEG-TS or fragmented MP4 segments of equal length, as ffmpeg's HLS
// muxer writes them) repeated for ever as one live stream: segment n of the live stream is
// recorded segment n mod count with every timestamp moved on by (n div count) recording
// lengths, so that the timeline goes on rising across the joins.
class HlsSegments
{
public:
    enum class Form { Ts, Fmp4 };

    // Reads dir/index.m3u8, the segments it lists and, for fragmented MP4, dir/init.mp4.
    // Throws std::runtime_error when a file is missing or not of the form.
    HlsSegments(const QString &dir, Form form);

    Form form() const { return form_; }
    // The initialisation section of fragmented MP4; empty for MPEG-TS.
    const QByteArray &init() const { return init_; }
    size_t count() const { return segments_.size(); }
    // The length of each segment.
    qint64 segmentMs() const { return segmentMs_; }
    // Segment n of the endless stream.
    QByteArray segment(quint64 n) const;

private:
    void readTs();
    void readFmp4();
    QByteArray tsSegment(size_t index, quint64 loop) const;
    QByteArray fmp4Segment(size_t index, quint64 loop, quint64 n) const;

    Form form_;
    QByteArray init_;
    std::vector<QByteArray> segments_;
    qint64 segmentMs_ = 0;
    // MPEG-TS: the recording's length in 90 kHz units, and per PID the packets with a payload
    // in one pass of the recording (continuity counters go on from one pass to the next).
    quint64 loopTicks90k_ = 0;
    std::map<int, unsigned> payloadPackets_;
    // Fragmented MP4: per track ID its time scale; the recording's length in the video
    // track's time scale.
    std::map<quint32, quint32> timescales_;
    quint32 videoTrack_ = 0;
    quint32 videoTimescale_ = 0;
    quint64 loopTicks_ = 0;
};

} // namespace livesim
