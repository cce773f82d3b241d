#include "base/FlvWholeTags.h"

#include <algorithm>

namespace base {
namespace {

constexpr qint64 fileHeadSize = 9; // "FLV", version, flags, header size
constexpr qint64 tagHeadSize = 11; // type, data size, time stamp, stream id
constexpr qint64 sizeFieldSize = 4;
constexpr int audioTag = 8;
constexpr int videoTag = 9;

qint64 bigEndian(const QByteArray &bytes, int from, int count)
{
    qint64 value = 0;
    for (int i = from; i < from + count; ++i)
        value = value << 8 | quint8(bytes.at(i));
    return value;
}

} // namespace

void FlvWholeTags::add(const char *data, qint64 size)
{
    const qint64 end = m_seen + size;
    while (m_isFlv) {
        if (m_pieceEnd < 0) {
            const qint64 headSize = m_pieceStart == 0 ? fileHeadSize : tagHeadSize;
            const qint64 from = m_pieceStart + m_head.size();
            const qint64 take = std::min(headSize - m_head.size(), end - from);
            if (take <= 0)
                break;
            m_head.append(data + (from - m_seen), int(take));
            if (m_head.size() < headSize)
                break;
            if (m_pieceStart == 0) {
                const qint64 headerSize = bigEndian(m_head, 5, 4);
                m_isFlv = m_head.startsWith("FLV") && headerSize >= fileHeadSize;
                m_pieceEnd = headerSize + sizeFieldSize;
            } else {
                m_pieceEnd = m_pieceStart + tagHeadSize + bigEndian(m_head, 1, 3) + sizeFieldSize;
                // Audio and video tags carry the media's time: 24 bits of milliseconds, then the
                // upper 8 bits. A script tag's is often 0 whatever the media's time is.
                const int type = quint8(m_head.at(0)) & 0x1f;
                if (type == audioTag || type == videoTag)
                    m_pieceTimeMs = bigEndian(m_head, 4, 3) | bigEndian(m_head, 7, 1) << 24;
            }
            m_head.clear();
        }
        if (m_pieceEnd > end)
            break;
        m_wholeEnd = m_pieceEnd;
        if (m_pieceTimeMs >= 0) {
            // A stream whose time starts again (a new session behind one connection) spans
            // from there.
            if (m_firstTimeMs < 0 || m_pieceTimeMs < m_lastTimeMs)
                m_firstTimeMs = m_pieceTimeMs;
            m_lastTimeMs = m_pieceTimeMs;
            m_pieceTimeMs = -1;
        }
        m_pieceStart = m_pieceEnd;
        m_pieceEnd = -1;
    }
    m_seen = end;
}

} // namespace base
