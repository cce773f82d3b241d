#include "player/FlvClock.h"

#include <algorithm>
#include <cstring>

namespace player {

namespace {

constexpr int kFileHeaderSize = 9;
constexpr int kTagHeaderSize = 11;
constexpr int kPreviousTagSize = 4;
constexpr uchar kAudio = 8;
constexpr uchar kVideo = 9;
constexpr uchar kScript = 18;

quint32 bigEndian(const uchar *bytes, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Whether a tag, given its header and up to two bytes of its data, is a frame that plays.
bool isFrame(const uchar *tag, quint32 dataSize)
{
    if (dataSize < 2)
        return false;
    const uchar first = tag[kTagHeaderSize];
    const uchar second = tag[kTagHeaderSize + 1];
    if ((tag[0] & 0x1f) == kAudio)
        return !((first >> 4) == 10 && second == 0); // not the AAC sequence header
    if (first & 0x80) // the extended video header: its low bits are the packet type
        return (first & 0x0f) == 1 || (first & 0x0f) == 3;
    const uchar codec = first & 0x0f;
    if ((first >> 4) == 5)
        return false;                                     // an information frame
    return !((codec == 7 || codec == 12) && second != 1); // AVC / HEVC: only coded frames
}

} // namespace

void FlvClock::feed(const char *data, qint64 size)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    while (size > 0 && m_stage != Stage::Lost) {
        if (m_skip > 0) {
            const qint64 step = std::min(m_skip, size);
            m_skip -= step;
            bytes += step;
            size -= step;
            continue;
        }
        const int wanted = m_stage == Stage::FileHeader ? kFileHeaderSize : m_need;
        const int step = int(std::min<qint64>(wanted - m_have, size));
        std::memcpy(m_header + m_have, bytes, size_t(step));
        m_have += step;
        bytes += step;
        size -= step;
        if (m_have < wanted)
            continue;
        if (m_stage == Stage::FileHeader)
            endOfFileHeader();
        else
            endOfTagPart();
    }
}

void FlvClock::endOfFileHeader()
{
    const quint32 headerSize = bigEndian(m_header + 5, 4);
    if (std::memcmp(m_header, "FLV", 3) != 0 || headerSize < kFileHeaderSize) {
        m_stage = Stage::Lost;
        return;
    }
    m_skip = qint64(headerSize) - kFileHeaderSize + kPreviousTagSize;
    startTag();
}

void FlvClock::startTag()
{
    m_stage = Stage::Tag;
    m_have = 0;
    m_need = kTagHeaderSize;
}

void FlvClock::endOfTagPart()
{
    const uchar type = m_header[0] & 0x1f;
    if (type != kAudio && type != kVideo && type != kScript) {
        m_stage = Stage::Lost; // out of step with the tags: the rest cannot be read
        return;
    }
    const quint32 dataSize = bigEndian(m_header + 1, 3);
    const int peek = int(std::min<quint32>(2, dataSize));
    if (m_need == kTagHeaderSize && peek > 0) {
        m_need += peek; // gather the start of the data too
        return;
    }
    if (type != kScript && isFrame(m_header, dataSize)) {
        const quint32 stamp = bigEndian(m_header + 4, 3) | quint32(m_header[7]) << 24;
        if (!m_seen) {
            m_seen = true;
            m_first = m_last = stamp;
        } else if (stamp > m_last) {
            m_last = stamp;
        }
    }
    m_skip = qint64(dataSize) - peek + kPreviousTagSize;
    startTag();
}

} // namespace player
