#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reading a live HLS media playlist and following it: which segments are new since the last
// load, in order of their media sequence numbers, and when to load the playlist again.
// No network here.
namespace service {

struct HlsSegment
{
    qint64 sequence = 0;
    QString uri;
};

struct HlsPlaylist
{
    int targetDurationMs = 0;
    qint64 mediaSequence = 0;
    QString mapUri;     // the init section (#EXT-X-MAP), empty when there is none
    QString variantUri; // the first variant of a master playlist, empty in a media playlist
    QList<HlsSegment> segments;
    bool ended = false; // #EXT-X-ENDLIST: no segment follows
};

// Reads a playlist's text. Throws base::Error when it is not a playlist (no #EXTM3U first,
// larger than kMaxPlaylistBytes) or when a number in it cannot be read.
HlsPlaylist parsePlaylist(const QByteArray &text);
constexpr int kMaxPlaylistBytes = 1 << 20;

class PlaylistFollower
{
public:
    // A live playlist is joined this many segments before its end, as players of such streams
    // do: enough to start at once, close to the live edge.
    static constexpr int kJoinSegments = 3;

    struct Step
    {
        QString initUri;         // the init section, when it is still to be taken
        QList<HlsSegment> fresh; // segments not taken before, oldest first
        qint64 lost = 0;         // segments that left the playlist before they were taken
    };

    // What a load of the playlist brings: on the first load the init section and the last
    // kJoinSegments segments; later, every segment after the last one taken. A playlist
    // whose segments are all older than that brings nothing.
    Step take(const HlsPlaylist &playlist);

    // How long to wait before the next load: the target duration after a load that brought
    // segments, half of it after one that did not; bounded to 0.5 to 10 s whatever the
    // playlist says.
    static int reloadDelayMs(const HlsPlaylist &playlist, bool broughtSegments);

private:
    qint64 m_last = -1; // sequence number of the last segment taken
    bool m_initTaken = false;
};

} // namespace service
