#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace base {

// Follows an FLV stream as it is written and knows where its last whole piece ends: the file
// header with the size field after it, or a tag with its trailing size field. A file cut
// there is readable to its end. Data that does not begin as FLV has no such pieces: all of
// it counts as whole. It also knows the time stamps of the first and the last whole tag.
class FlvWholeTags
{
public:
    void add(const char *data, qint64 size);
    // The length of the stream's longest prefix made of whole pieces.
    qint64 wholeEnd() const { return m_isFlv ? m_wholeEnd : m_seen; }
    // The media time the whole audio and video tags span, from the first one's time stamp to
    // the last one's (milliseconds), counted again from a time stamp that goes back; -1 before
    // such a tag and for data that is not FLV.
    qint64 spanMs() const
    {
        return m_isFlv && m_firstTimeMs >= 0 ? m_lastTimeMs - m_firstTimeMs : -1;
    }

private:
    qint64 m_seen = 0;
    qint64 m_wholeEnd = 0;
    qint64 m_pieceStart = 0;
    qint64 m_pieceEnd = -1;    // unknown until the piece's head has been read
    QByteArray m_head;         // the head read so far of the piece at m_pieceStart
    qint64 m_pieceTimeMs = -1; // the time stamp of the tag at m_pieceStart
    qint64 m_firstTimeMs = -1;
    qint64 m_lastTimeMs = -1;
    bool m_isFlv = true;
};

} // namespace base
