#pragma once

#include "player/Vlc.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace player {

// A local file that a download is still writing, read by libVLC: at the file's end a read
// waits for more instead of ending the media, so libVLC can open the file as soon as it
// holds a few kilobytes. Made and closed on the engine's thread; libVLC reads it on its own.
class GrowingFile
{
public:
    // A file that has not grown for this long has ended (a live stream brings data many
    // times a second): libVLC then plays what it read and ends the media, as it does at a
    // plain file's end, and the play watchdog takes over. A file that holds no stream libVLC
    // reads fails its opening this soon.
    static constexpr int kGrowthTimeoutMs = 2000;
    // A file filled from HLS segments grows a whole segment at a time, a playlist reload
    // apart, so it is given longer.
    static constexpr int kSegmentedGrowthTimeoutMs = 6000;
    // The growth time-out of a cache file by its suffix: ".mp4" and ".ts" files come from HLS.
    static int growthTimeoutFor(const QString &path);

    explicit GrowingFile(const QString &path, int growthTimeoutMs = kGrowthTimeoutMs);
    GrowingFile(const GrowingFile &) = delete;
    GrowingFile &operator=(const GrowingFile &) = delete;

    // A media reading this file with these options (":name=value"). The file must outlive the
    // media.
    VlcMedia makeMedia(libvlc_instance_t *instance, const QStringList &options);
    // Ends a waiting read at once and every later one at the file's end. Called before the
    // media player stops: libVLC's stop waits for the read in progress.
    void close();

private:
    struct Reader;
    static int open(void *opaque, void **reader, uint64_t *size);
    static ssize_t read(void *reader, unsigned char *buffer, size_t length);
    static int seek(void *reader, uint64_t offset);
    static void release(void *reader);
    // Waits up to the given time for close(); true once closed.
    bool waitClosed(int milliseconds);

    const QString m_path;
    const int m_growthTimeoutMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closed = false;
};

} // namespace player
