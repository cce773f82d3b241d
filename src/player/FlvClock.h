#pragma once

#include <QtGlobal>

namespace player {

// Follows an FLV stream piece by piece as it is written and tells how much playing time it
// holds: the span between the first and the latest timestamp of its audio and video frames.
// Script data and the AVC / HEVC / AAC sequence headers carry no playing time and are left
// out (a live stream often stamps them 0 while its frames start far later). Anything that
// is no FLV stops the count where it stands; nothing read from the stream can make it fail.
class FlvClock
{
public:
    void feed(const char *data, qint64 size);
    qint64 spanMs() const { return m_seen ? qint64(m_last - m_first) : 0; }

private:
    enum class Stage { FileHeader, Tag, Lost };
    void endOfFileHeader();
    void startTag();
    void endOfTagPart();

    Stage m_stage = Stage::FileHeader;
    uchar m_header[13]{}; // a header, and for a tag the first two bytes of its data
    int m_have = 0;       // bytes of m_header gathered so far
    int m_need = 0;       // bytes of a tag's m_header to gather
    qint64 m_skip = 0;    // bytes still to pass before the next header
    bool m_seen = false;
    quint32 m_first = 0;
    quint32 m_last = 0;
};

} // namespace player
