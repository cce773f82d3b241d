#pragma once

#include "player/RoomLookup.h"

#include <QString>

#include <deque>

namespace player {

// Why a cell shows no moving picture, or that it does.
enum class CellState {
    Picture,      // the picture moves (or the user paused it)
    Empty,        // no room in the slot
    Connecting,   // the room is being looked up or its stream opened
    OffAir,       // the room is not live
    Missing,      // the room does not exist
    Locked,       // the room is locked
    Reconnecting, // the stream brought nothing for a while, or the picture stopped
    Unplayable,   // the stream brings no picture, or the cache cannot be written
};

// The text a cell shows over its picture for a state: what happens, then the room's name
// (empty for Picture).
QString cellNoticeText(CellState state, const QString &name);

// The top bar's status line: download rate, seconds of stream buffered ahead of the picture
// (-1 when unknown) and reconnects in the last ten minutes.
QString playbackStatusText(qint64 bytesPerSecond, qint64 bufferedMs, int reconnects);

// What one player's cell knows of its playback, and the state it shows from it. Plain logic:
// the player feeds it what happens, with the time in milliseconds of one steady clock, and
// samples the stream and the picture once a second. GUI thread.
class PlaybackHealth
{
public:
    // No data for this long is a stall; a picture that stopped this long ago, with data still
    // coming, is no short gap of a rebuild any more.
    static constexpr qint64 kStallMs = 5000;
    static constexpr qint64 kPictureGapMs = 3000;
    // A media that shows no picture this long after it was opened, while its stream brings
    // data, cannot be played: libVLC may "play" bytes that hold no video without an error.
    static constexpr qint64 kNoPictureMs = 15000;
    static constexpr qint64 kReconnectWindowMs = qint64(10) * 60 * 1000;

    // A new room ("0" for none): what was known of the old one goes.
    void setRoom(const QString &roomID);
    // A reload asked for by the user or the program: it connects anew, forgetting the pictures
    // and a give-up, not the room's last answer.
    void restart(qint64 nowMs);
    void answered(const RoomAnswer &answer);
    // A reload after a fault of the stream or the picture (not counted by restart()).
    void reconnected(qint64 nowMs);
    // The cache file was handed to libVLC.
    void mediaOpened(qint64 nowMs);
    // The play watchdog reloaded the player after its rebuilds brought no picture.
    void gaveUp() { m_gaveUp = true; }
    // The cache file could not be written: the player stopped.
    void stopped() { m_stopped = true; }
    // Once a second: the bytes the fetcher has written in all, and whether libVLC plays the
    // current media (shows its pictures, or plays the sound of a stream without video).
    void sample(qint64 nowMs, qint64 bytesWritten, bool picture);

    CellState state(qint64 nowMs, bool userPaused) const;
    // The room's host, or its number when no answer named one.
    QString name() const;
    qint64 bytesPerSecond() const { return m_rate; }
    int reconnects(qint64 nowMs);

private:
    // The pictures, the give-up, the stop and the opened media go; the answer stays.
    void forgetPlayback();

    QString m_room = QStringLiteral("0");
    bool m_answered = false;
    RoomAnswer m_answer;
    bool m_picture = false;
    bool m_hadPicture = false;
    bool m_gaveUp = false;
    bool m_stopped = false;
    bool m_opened = false;
    qint64 m_openedMs = 0;
    qint64 m_lastDataMs = 0;
    qint64 m_lastPictureMs = 0;
    qint64 m_lastBytes = -1;
    qint64 m_lastSampleMs = 0;
    qint64 m_rate = 0;
    std::deque<qint64> m_reconnects;
};

// libVLC's counts of pictures and sound over a player's whole life. libVLC counts each media
// from zero, and a media player that was stopped reports none: totals keep what each media
// counted at most. Plain logic.
class PlaybackTotals
{
public:
    struct Counts
    {
        qint64 shownPictures = 0;
        qint64 lostPictures = 0;
        qint64 playedAudio = 0;
        qint64 lostAudio = 0;
    };
    // The counts of the media numbered `media` (the engine's count of media opened) so far.
    void sample(quint64 media, const Counts &counts);
    Counts totals() const;

private:
    quint64 m_media = 0;
    Counts m_before; // of the media before the current one
    Counts m_current;
};

} // namespace player
