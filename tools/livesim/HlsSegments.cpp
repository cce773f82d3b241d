/*
 * Turns a short HLS sample into an endless run of segments by repeating its files with their
 * clocks moved on. The constructor loads the playlist's files and measures the length of a segment
 * and of a whole pass, from MPEG-TS or fragmented MP4 according to the form. segment() then maps a
 * running number to a file and a pass and patches a copy: timestamps and continuity counters in
 * one form, decode times and sequence numbers in the other. The patches keep each field's width,
 * so sizes and offsets inside a segment stay valid.
 */
#include "HlsSegments.h"

#include <QFile>
#include <QList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace livesim {

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

quint64 readBig(const QByteArray &data, int pos, int bytes)
{
    // The check is against the whole buffer, not the box being read.
    if (pos < 0 || pos + bytes > data.size())
        throw std::runtime_error("HLS sample: a field runs past its box");
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | quint8(data[pos + i]);
    return v;
}

void writeBig(QByteArray &data, int pos, int bytes, quint64 v)
{
    // Writes from the last byte backwards; bits that don't fit the field are dropped. There is no
    // range check, so callers read the same field first or know it exists.
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        data[pos + i] = char(v & 0xff);
}

// ISO BMFF boxes: calls visit(type, payload offset, box end) for each box in [begin, end),
// descending into the containers that hold the boxes rewritten or read here.
void forEachBox(const QByteArray &data, int begin, int end,
                const std::function<void(const QByteArray &, int, int)> &visit)
{
    static const QList<QByteArray> containers = {"moov", "trak", "mdia", "moof", "traf"};
    for (int pos = begin; pos + 8 <= end;) {
        quint64 size = readBig(data, pos, 4);
        const QByteArray type = data.mid(pos + 4, 4);
        int header = 8;
        // A size of 1 means that a 64-bit size follows the type; 0 means that the box reaches to
        // the end of its parent.
        if (size == 1) {
            size = readBig(data, pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - pos);
        }
        // A size below the header's would stop the walk from advancing, so it is rejected along
        // with one that is too large.
        if (size < quint64(header) || size > quint64(end - pos))
            throw std::runtime_error("HLS sample: a box runs past its parent");
        const int boxEnd = pos + int(size);
        // A box is visited before its children and siblings in file order; the callers rely on
        // this to know the track a later box belongs to.
        visit(type, pos + header, boxEnd);
        if (containers.contains(type))
            forEachBox(data, pos + header, boxEnd, visit);
        pos = boxEnd;
    }
}

// The media playlist's segment names and, for fragmented MP4, the initialisation section's.
struct Playlist
{
    QStringList segments;
    QString map;
};

Playlist readPlaylist(const QString &dir)
{
    Playlist out;
    for (const QByteArray &raw : readFile(dir + QStringLiteral("/index.m3u8")).split('\n')) {
        const QString line = QString::fromUtf8(raw.trimmed());
        if (line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            // The first quoted text on the line is taken, so URI="init.mp4" gives init.mp4.
            const int start = line.indexOf(QLatin1Char('"')) + 1;
            out.map = line.mid(start, line.indexOf(QLatin1Char('"'), start) - start);
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            out.segments << line;
        }
    }
    // evenStep() takes its step from the first two start times.
    if (out.segments.size() < 2)
        throw std::runtime_error("HLS sample: " + dir.toStdString() + " needs two segments");
    return out;
}

// The segments' start times must step evenly for the joins between passes to be seamless.
quint64 evenStep(const std::vector<quint64> &starts)
{
    const quint64 step = starts[1] - starts[0];
    // The order is tested as well as the distance, because the unsigned difference of a falling
    // pair would wrap to a huge step.
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] <= starts[i - 1] || starts[i] - starts[i - 1] != step)
            throw std::runtime_error("HLS sample: segments of unequal length");
    return step;
}

// MPEG-TS.

const int tsPacket = 188;
const quint64 mask33 = (quint64(1) << 33) - 1;

int tsPid(const char *p)
{
    // The PID has 13 bits, the low 5 of the first byte and all of the second: 0x41 0x00 gives 256.
    return (quint8(p[1]) & 0x1f) << 8 | quint8(p[2]);
}

// The offset of a packet's payload, or -1 without one.
int tsPayload(const char *p)
{
    // Bit 0 says that there is a payload, bit 1 that an adaptation field comes before it.
    const int control = quint8(p[3]) >> 4 & 3;
    if (!(control & 1))
        return -1;
    // The adaptation field's length byte doesn't count itself, hence 5 and not 4. A length of 183
    // fills the packet and leaves no payload.
    const int start = control & 2 ? 5 + quint8(p[4]) : 4;
    return start < tsPacket ? start : -1;
}

// A PES header's PTS or DTS: 33 bits in 5 bytes between marker bits.
quint64 readPesTime(const uchar *b)
{
    // The 33 bits are split 3, 8, 7, 8 and 7 from the top.
    return quint64(b[0] >> 1 & 7) << 30 | quint64(b[1]) << 22 | quint64(b[2] >> 1) << 15 |
           quint64(b[3]) << 7 | quint64(b[4] >> 1);
}

void writePesTime(uchar *b, quint64 t)
{
    // The mask keeps the 4-bit prefix and the marker bit and replaces only the three time bits
    // between them.
    b[0] = uchar((b[0] & 0xf1) | (t >> 29 & 0x0e));
    b[1] = uchar(t >> 22);
    b[2] = uchar((t >> 14 & 0xfe) | 1);
    b[3] = uchar(t >> 7);
    b[4] = uchar((t << 1 & 0xfe) | 1);
}

// The PES header at the packet's payload when it has timestamps: the offset of its flags
// byte, or -1.
int pesFlags(const char *p)
{
    if (!(quint8(p[1]) & 0x40)) // no PES starts in this packet
        return -1;
    const int at = tsPayload(p);
    // Room is needed for 9 header bytes and two timestamps of 5 bytes. A header that doesn't fit
    // is passed over.
    if (at < 0 || at + 19 > tsPacket)
        return -1;
    const auto *b = reinterpret_cast<const uchar *>(p + at);
    const bool media = b[3] == 0xbd || (b[3] >= 0xc0 && b[3] <= 0xef);
    // Byte 7 holds the flags. They aren't tested here: callers look at the top two bits, 2 for a
    // PTS alone and 3 for a PTS and a DTS. The PTS is 2 bytes after the flags, the DTS 7.
    return b[0] == 0 && b[1] == 0 && b[2] == 1 && media ? at + 7 : -1;
}

bool isVideoPes(const char *p, int flags)
{
    // The stream id lies 4 bytes before the flags; 0xe0 to 0xef are video.
    return (quint8(p[flags - 4]) & 0xf0) == 0xe0;
}

} // namespace

HlsSegments::HlsSegments(const QString &dir, Form form) : form_(form)
{
    const Playlist playlist = readPlaylist(dir);
    for (const QString &name : playlist.segments)
        segments_.push_back(readFile(dir + QLatin1Char('/') + name));
    if (form_ == Form::Fmp4) {
        // A playlist that names no initialisation section is taken to use init.mp4.
        init_ = readFile(dir + QLatin1Char('/') +
                         (playlist.map.isEmpty() ? QStringLiteral("init.mp4") : playlist.map));
        readFmp4();
    } else {
        readTs();
    }
}

void HlsSegments::readTs()
{
    std::vector<quint64> starts;
    for (const QByteArray &s : segments_) {
        if (s.isEmpty() || s.size() % tsPacket != 0)
            throw std::runtime_error("HLS sample: a segment is no whole MPEG-TS packets");
        std::optional<quint64> start;
        for (int pos = 0; pos < s.size(); pos += tsPacket) {
            const char *p = s.constData() + pos;
            if (p[0] != 0x47)
                throw std::runtime_error("HLS sample: MPEG-TS packet without sync byte");
            // Counted over all segments: the continuity counter advances once per packet with a
            // payload, so this is how far a PID's counter moves in one pass.
            if (tsPayload(p) >= 0)
                ++payloadPackets_[tsPid(p)];
            const int flags = pesFlags(p);
            if (!start && flags >= 0 && isVideoPes(p, flags)) {
                const auto *b = reinterpret_cast<const uchar *>(p + flags);
                const int which = b[0] >> 6;
                // The DTS is preferred, since a frame's PTS may be put off by reordering.
                if (which == 3)
                    start = readPesTime(b + 7);
                else if (which == 2)
                    start = readPesTime(b + 2);
            }
        }
        if (!start)
            throw std::runtime_error("HLS sample: a segment without a timed video frame");
        starts.push_back(*start);
    }
    const quint64 step = evenStep(starts);
    // Three segments that step by 180000 ticks make a pass of 540000 ticks and segments of 2000
    // ms.
    loopTicks90k_ = step * segments_.size();
    segmentMs_ = qint64(step / 90);
}

void HlsSegments::readFmp4()
{
    // Carries the id from a track's tkhd to the mdhd and hdlr after it, which is why the boxes
    // have to come in that order.
    quint32 track = 0;
    forEachBox(init_, 0, init_.size(), [&](const QByteArray &type, int at, int) {
        const int version = int(readBig(init_, at, 1));
        if (type == "tkhd") {
            // Version 1 boxes hold two 8-byte dates where version 0 has 4-byte ones, which moves
            // the field from 12 to 20.
            track = quint32(readBig(init_, at + (version == 1 ? 20 : 12), 4));
        } else if (type == "mdhd") {
            timescales_[track] = quint32(readBig(init_, at + (version == 1 ? 20 : 12), 4));
        } else if (type == "hdlr" && init_.mid(at + 8, 4) == "vide") {
            videoTimescale_ = timescales_[track];
            videoTrack_ = track;
        }
    });
    if (videoTimescale_ == 0)
        throw std::runtime_error("HLS sample: the initialisation section has no video track");

    std::vector<quint64> starts;
    for (const QByteArray &s : segments_) {
        std::optional<quint64> start;
        forEachBox(s, 0, s.size(), [&](const QByteArray &type, int at, int) {
            if (type == "tfhd")
                track = quint32(readBig(s, at + 4, 4));
            else if (type == "tfdt" && track == videoTrack_)
                start = readBig(s, at + 4, readBig(s, at, 1) == 1 ? 8 : 4);
        });
        if (!start)
            throw std::runtime_error("HLS sample: a segment without a video fragment");
        starts.push_back(*start);
    }
    const quint64 step = evenStep(starts);
    loopTicks_ = step * segments_.size();
    segmentMs_ = qint64(step * 1000 / videoTimescale_);
}

QByteArray HlsSegments::segment(quint64 n) const
{
    // With three files, segment 7 is file 1 in pass 2.
    const size_t index = size_t(n % segments_.size());
    const quint64 loop = n / segments_.size();
    return form_ == Form::Ts ? tsSegment(index, loop) : fmp4Segment(index, loop, n);
}

QByteArray HlsSegments::tsSegment(size_t index, quint64 loop) const
{
    QByteArray out = segments_[index];
    // MPEG-TS clocks have 33 bits, so the shift and each sum wrap there.
    const quint64 shift = loop * loopTicks90k_ & mask33;
    for (int pos = 0; pos < out.size(); pos += tsPacket) {
        char *p = out.data() + pos;
        const int pid = tsPid(p);
        const auto passes = payloadPackets_.find(pid);
        if (passes != payloadPackets_.end()) {
            // The pass can be taken modulo 16 because the counter is. With 5 payload packets a
            // pass, a counter of 9 becomes 9 + 10 = 19, that is 3, in pass 2.
            const unsigned cc = (quint8(p[3]) + unsigned(loop % 16 * passes->second)) & 15;
            p[3] = char((quint8(p[3]) & 0xf0) | cc);
        }
        // The adaptation field's PCR: a 33-bit base in 90 kHz, then 6 reserved bits and a
        // 9-bit extension that stay as they are.
        if ((quint8(p[3]) & 0x20) && quint8(p[4]) >= 7 && (quint8(p[5]) & 0x10)) {
            auto *b = reinterpret_cast<uchar *>(p + 6);
            const quint64 base = quint64(b[0]) << 25 | quint64(b[1]) << 17 | quint64(b[2]) << 9 |
                                 quint64(b[3]) << 1 | quint64(b[4] >> 7);
            const quint64 moved = (base + shift) & mask33;
            b[0] = uchar(moved >> 25);
            b[1] = uchar(moved >> 17);
            b[2] = uchar(moved >> 9);
            b[3] = uchar(moved >> 1);
            // The base's lowest bit shares this byte with the reserved bits and the top of the
            // extension, which the mask keeps.
            b[4] = uchar((b[4] & 0x7f) | (moved & 1) << 7);
        }
        const int flags = pesFlags(p);
        if (flags < 0)
            continue;
        auto *b = reinterpret_cast<uchar *>(p + flags);
        const int which = b[0] >> 6;
        // True for 2 and 3, so the PTS is moved with or without a DTS. Both move by the same
        // shift, which keeps the distance between them.
        if (which & 2)
            writePesTime(b + 2, (readPesTime(b + 2) + shift) & mask33);
        if (which == 3)
            writePesTime(b + 7, (readPesTime(b + 7) + shift) & mask33);
    }
    return out;
}

QByteArray HlsSegments::fmp4Segment(size_t index, quint64 loop, quint64 n) const
{
    QByteArray out = segments_[index];
    // Each track moves by the same time, in its own time scale.
    const auto shiftIn = [&](quint64 timescale) {
        // A pass of 76800 ticks at a video scale of 12800 lasts 6 s, so a track at 48000 moves by
        // 288000 per pass. Multiplying first keeps the division from losing ticks early.
        return loop * loopTicks_ * timescale / videoTimescale_;
    };
    quint32 track = 0;
    forEachBox(out, 0, out.size(), [&](const QByteArray &type, int at, int) {
        const int version = int(readBig(out, at, 1));
        if (type == "mfhd") {
            // Numbered by the running segment, so the sequence goes on rising where the files
            // start over.
            writeBig(out, at + 4, 4, n + 1);
        } else if (type == "tfhd") {
            track = quint32(readBig(out, at + 4, 4));
        } else if (type == "tfdt") {
            const auto scale = timescales_.find(track);
            if (scale == timescales_.end())
                throw std::runtime_error("HLS sample: a fragment of an unknown track");
            const int bytes = version == 1 ? 8 : 4;
            // A version 0 field has only 32 bits and wraps when the time outgrows it.
            writeBig(out, at + 4, bytes, readBig(out, at + 4, bytes) + shiftIn(scale->second));
        } else if (type == "sidx") {
            const int bytes = version == 1 ? 8 : 4;
            // This box brings its own time scale at offset 8, so no track lookup is needed; the
            // earliest presentation time follows at 12.
            const quint64 scale = readBig(out, at + 8, 4);
            writeBig(out, at + 12, bytes, readBig(out, at + 12, bytes) + shiftIn(scale));
        }
    });
    return out;
}

} // namespace livesim
