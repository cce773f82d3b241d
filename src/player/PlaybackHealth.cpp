/*
 * Turns a player's samples and events into the state, text and counters shown to the user. Events
 * such as an opened media or a room answer only set flags and times, while sample() derives the
 * download rate and the times of the last data and last picture. state() then weighs all of this
 * against the caller's time and changes nothing, so its result is as fresh as the last sample.
 * PlaybackTotals separately adds up counts across successive media.
 */
#include "player/PlaybackHealth.h"

#include <algorithm>

namespace player {

QString cellNoticeText(CellState state, const QString &name)
{
    QString what;
    switch (state) {
    case CellState::Picture:
        return {};
    case CellState::Empty:
        return QStringLiteral("把房间卡片拖到这里播放\n"
                              "房间在卡片区点右键，选「添加直播间」添加");
    case CellState::Connecting:
        what = QStringLiteral("连接中…");
        break;
    case CellState::OffAir:
        what = QStringLiteral("未开播");
        break;
    case CellState::Missing:
        what = QStringLiteral("房间不存在");
        break;
    case CellState::Locked:
        what = QStringLiteral("房间已加密");
        break;
    case CellState::Reconnecting:
        what = QStringLiteral("重连中…");
        break;
    case CellState::Unplayable:
        what = QStringLiteral("无法播放");
        break;
    }
    return what + QLatin1Char('\n') + name;
}

// The rate switches unit at 1,048,576 bytes: one byte less gives "1023 KB/s" by integer division,
// while 1,572,864 gives "1.5 MB/s".
QString playbackStatusText(qint64 bytesPerSecond, qint64 bufferedMs, int reconnects)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * kib;
    const QString rate =
        bytesPerSecond >= mib
            ? QStringLiteral("%1 MB/s").arg(double(bytesPerSecond) / double(mib), 0, 'f', 1)
            : QStringLiteral("%1 KB/s").arg(bytesPerSecond / kib);
    const QString buffered = bufferedMs < 0
                                 ? QStringLiteral("--")
                                 : QStringLiteral("%1 s").arg(double(bufferedMs) / 1000, 0, 'f', 1);
    return QStringLiteral("%1  缓冲 %2  重连 %3").arg(rate, buffered).arg(reconnects);
}

void PlaybackHealth::setRoom(const QString &roomID)
{
    // Setting the same room again keeps its answer, playback flags and reconnect count.
    if (roomID == m_room)
        return;
    m_room = roomID;
    m_answered = false;
    m_answer = RoomAnswer();
    forgetPlayback();
    m_reconnects.clear();
}

void PlaybackHealth::restart(qint64 nowMs)
{
    forgetPlayback();
    // Stall time counts from the reload, not from the old download's last data.
    m_lastDataMs = nowMs;
}

void PlaybackHealth::forgetPlayback()
{
    m_picture = false;
    m_hadPicture = false;
    m_gaveUp = false;
    m_stopped = false;
    m_opened = false;
}

void PlaybackHealth::mediaOpened(qint64 nowMs)
{
    m_opened = true;
    m_openedMs = nowMs;
}

void PlaybackHealth::answered(const RoomAnswer &answer)
{
    m_answered = true;
    m_answer = answer;
}

void PlaybackHealth::reconnected(qint64 nowMs)
{
    m_reconnects.push_back(nowMs);
}

void PlaybackHealth::sample(qint64 nowMs, qint64 bytesWritten, bool picture)
{
    // The first sample (m_lastBytes is -1) only sets the baseline, and a repeated time would
    // divide by zero. 300,000 new bytes in 1,500 ms give 200,000 bytes per second.
    if (m_lastBytes >= 0 && nowMs > m_lastSampleMs)
        m_rate = (bytesWritten - m_lastBytes) * 1000 / (nowMs - m_lastSampleMs);
    if (bytesWritten != m_lastBytes)
        m_lastDataMs = nowMs;
    m_lastBytes = bytesWritten;
    m_lastSampleMs = nowMs;
    m_picture = picture;
    // A picture withdraws a give-up but not m_stopped, which lasts until restart() or a new room.
    if (picture) {
        m_hadPicture = true;
        m_gaveUp = false;
        m_lastPictureMs = nowMs;
    }
}

CellState PlaybackHealth::state(qint64 nowMs, bool userPaused) const
{
    if (m_room == QLatin1String("0"))
        return CellState::Empty;
    if (m_answered) {
        if (m_answer.kind == RoomAnswer::Locked)
            return CellState::Locked;
        if (m_answer.kind == RoomAnswer::Missing)
            return CellState::Missing;
        if (m_answer.liveStatus != 1)
            return CellState::OffAir;
    }
    if (m_stopped)
        return CellState::Unplayable;
    // Tested before m_picture and the pause, so a stall shows even while the last sample still
    // reported a picture.
    if (m_hadPicture && nowMs - m_lastDataMs >= kStallMs)
        return CellState::Reconnecting;
    if (m_picture || userPaused)
        return CellState::Picture;
    // A picture older than the current media does not count for it: last picture at 9,000, opened
    // at 10,000, so from 25,000 on it is Unplayable.
    const bool noPictureSinceOpened = m_opened && (!m_hadPicture || m_lastPictureMs < m_openedMs) &&
                                      nowMs - m_openedMs >= kNoPictureMs;
    if (m_gaveUp || noPictureSinceOpened)
        return CellState::Unplayable;
    if (m_hadPicture)
        return nowMs - m_lastPictureMs < kPictureGapMs ? CellState::Picture
                                                       : CellState::Reconnecting;
    return CellState::Connecting;
}

QString PlaybackHealth::name() const
{
    if (m_answered && m_answer.kind == RoomAnswer::Found && !m_answer.uname.isEmpty())
        return m_answer.uname;
    return QStringLiteral("房间 %1").arg(m_room);
}

int PlaybackHealth::reconnects(qint64 nowMs)
{
    // Times are appended in clock order, so the expired ones are all at the front.
    while (!m_reconnects.empty() && nowMs - m_reconnects.front() >= kReconnectWindowMs)
        m_reconnects.pop_front();
    return int(m_reconnects.size());
}

void PlaybackTotals::sample(quint64 media, const Counts &counts)
{
    if (media != m_media) {
        // Must precede the reset, since totals() still needs the old media's counts: 500 pictures
        // from it and 20 from the new one make 520.
        m_before = totals();
        m_current = {};
        m_media = media;
    }
    m_current.shownPictures = std::max(m_current.shownPictures, counts.shownPictures);
    m_current.lostPictures = std::max(m_current.lostPictures, counts.lostPictures);
    m_current.playedAudio = std::max(m_current.playedAudio, counts.playedAudio);
    m_current.lostAudio = std::max(m_current.lostAudio, counts.lostAudio);
}

PlaybackTotals::Counts PlaybackTotals::totals() const
{
    return {m_before.shownPictures + m_current.shownPictures,
            m_before.lostPictures + m_current.lostPictures,
            m_before.playedAudio + m_current.playedAudio, m_before.lostAudio + m_current.lostAudio};
}

} // namespace player
