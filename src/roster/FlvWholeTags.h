#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace roster {

// Follows an FLV stream as it is written and knows where its last whole piece ends: the file
// header with the size field after it, or a tag with its trailing size field. A file cut
// there is readable to its end. Data that does not begin as FLV has no such pieces: all of
// it counts as whole.
class FlvWholeTags
{
public:
    void add(const char *data, qint64 size);
    // The length of the stream's longest prefix made of whole pieces.
    qint64 wholeEnd() const { return m_isFlv ? m_wholeEnd : m_seen; }

private:
    qint64 m_seen = 0;
    qint64 m_wholeEnd = 0;
    qint64 m_pieceStart = 0;
    qint64 m_pieceEnd = -1; // unknown until the piece's head has been read
    QByteArray m_head;      // the head read so far of the piece at m_pieceStart
    bool m_isFlv = true;
};

} // namespace roster
