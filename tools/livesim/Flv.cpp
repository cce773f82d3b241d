/*
 * Splits a sample FLV into the part sent once at the start of a stream and the media tags that are
 * repeated after it. The constructor indexes the tags and measures how long one pass lasts; tag()
 * then copies a tag and moves its timestamp on by that length for each pass. The loaded bytes
 * themselves never change, so any tag can be asked for in any order.
 */
#include "Flv.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace livesim {

namespace {

quint32 readTimestamp(const char *tag)
{
    const auto *b = reinterpret_cast<const uchar *>(tag);
    // The low 24 bits come first and the top 8 bits last: 0x01020304 is stored as 02 03 04 01.
    return quint32(b[4]) << 16 | quint32(b[5]) << 8 | quint32(b[6]) | quint32(b[7]) << 24;
}

void writeTimestamp(char *tag, quint32 ts)
{
    tag[4] = char(ts >> 16);
    tag[5] = char(ts >> 8);
    tag[6] = char(ts);
    tag[7] = char(ts >> 24);
}

// Script data and the AVC / AAC sequence headers belong to the start of every stream.
bool isStartTag(const char *tag)
{
    const auto type = uchar(tag[0]);
    const auto first = uchar(tag[11]);
    const auto second = uchar(tag[12]);
    if (type == 18)
        return true;
    // Codec 7 is AVC and, below, sound format 10 is AAC; a second byte of 0 marks the sequence
    // header.
    if (type == 9)
        return (first & 0x0f) == 7 && second == 0;
    if (type == 8)
        return (first >> 4) == 10 && second == 0;
    return false;
}

bool isEndOfSequence(const char *tag)
{
    return uchar(tag[0]) == 9 && (uchar(tag[11]) & 0x0f) == 7 && uchar(tag[12]) == 2;
}

} // namespace

FlvSample::FlvSample(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the sample " + path.toStdString());
    data_ = file.readAll();
    // The smallest FLV start is a 9-byte header and the 4-byte size field that follows it.
    if (data_.size() < 13 || !data_.startsWith("FLV"))
        throw std::runtime_error("the sample is no FLV: " + path.toStdString());
    const int headerSize = int(uchar(data_[5])) << 24 | int(uchar(data_[6])) << 16 |
                           int(uchar(data_[7])) << 8 | int(uchar(data_[8]));
    start_ = data_.left(headerSize + 4);
    int pos = headerSize + 4;
    while (pos + 11 <= data_.size()) {
        const char *tag = data_.constData() + pos;
        const int dataSize =
            int(uchar(tag[1])) << 16 | int(uchar(tag[2])) << 8 | int(uchar(tag[3]));
        const int size = 11 + dataSize + 4;
        // A cut-off last tag ends the list. Two data bytes are the least a tag needs, because the
        // checks below read bytes 11 and 12.
        if (pos + size > data_.size() || dataSize < 2)
            break;
        // Only tags ahead of the first media tag join the start; later ones of the same kind are
        // repeated with the media.
        if (tags_.empty() && isStartTag(tag))
            start_.append(tag, size);
        else if (!isEndOfSequence(tag)) // the stream goes on: no end marker between loops
            tags_.push_back({pos, size, readTimestamp(tag)});
        pos += size;
    }
    if (tags_.size() < 2)
        throw std::runtime_error("the sample holds no media tags: " + path.toStdString());
    // One loop lasts up to the last video frame plus one frame interval; audio beyond that
    // would overlap the next loop, so it is left out.
    quint32 lastVideo = 0;
    quint32 previousVideo = 0;
    for (const Tag &t : tags_)
        if (data_.at(t.offset) == char(9) && t.timestamp != lastVideo) {
            previousVideo = lastVideo;
            lastVideo = t.timestamp;
        }
    // With the last two frames at 920 and 960 ms, a loop lasts 1000 ms. The 40 serves a sample
    // whose video never gets past timestamp 0.
    loopMs_ = lastVideo + (lastVideo > previousVideo ? lastVideo - previousVideo : 40);
    tags_.erase(std::remove_if(tags_.begin(), tags_.end(),
                               [this](const Tag &t) { return t.timestamp >= loopMs_; }),
                tags_.end());
}

quint32 FlvSample::timestamp(size_t index, quint64 loop) const
{
    // Computed in 64 bits and then cut to the field's 32, so a very long stream wraps around. With
    // loops of 1000 ms, a tag at 40 ms is at 3040 in loop 3.
    return quint32(tags_[index].timestamp + loop * loopMs_);
}

QByteArray FlvSample::tag(size_t index, quint64 loop) const
{
    const Tag &t = tags_[index];
    QByteArray out = data_.mid(t.offset, t.size);
    writeTimestamp(out.data(), timestamp(index, loop));
    return out;
}

} // namespace livesim
