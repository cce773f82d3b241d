#pragma once

#include <QFile>
#include <QStringList>
#include <vlc/vlc.h>

#include <atomic>
#include <memory>

// Owners of libVLC's C handles: a restart is "replace the object". Only a player's engine
// (its own thread) uses them.
namespace player {

struct VlcInstanceRelease
{
    void operator()(libvlc_instance_t *instance) const { libvlc_release(instance); }
};
using VlcInstance = std::unique_ptr<libvlc_instance_t, VlcInstanceRelease>;

// An instance with the extra arguments of QUORVANE_VLC_ARGS (none by default).
VlcInstance makeVlcInstance();

struct VlcMediaRelease
{
    void operator()(libvlc_media_t *media) const { libvlc_media_release(media); }
};
using VlcMedia = std::unique_ptr<libvlc_media_t, VlcMediaRelease>;

// A local path as libVLC 3 reads it on every platform: UTF-8, native separators.
QByteArray libvlcPath(const QString &path);

// A media of a local file with one decoding option, or none when option is empty.
VlcMedia makeFileMedia(libvlc_instance_t *instance, const QString &path, const QString &option);

// A cache file that the fetcher is still writing, read for libVLC. libVLC ends a media for
// good when it reads to the end of a plain file, which a player that starts on the first few
// kilobytes of a live stream does at once; here a read at the end waits for more data
// instead. It ends the media only when nothing new came for a second (the play watchdog then
// rebuilds the player) or once abort() was called. libVLC calls the reads on its input
// thread; abort() may come from any thread and makes a waiting read return at once.
class GrowingFile
{
public:
    explicit GrowingFile(const QString &path) : m_file(path) {}
    GrowingFile(const GrowingFile &) = delete;
    GrowingFile &operator=(const GrowingFile &) = delete;

    void abort() { m_aborted = true; }

    static int open(void *opaque, void **data, uint64_t *size);
    static ssize_t read(void *data, unsigned char *buffer, size_t length);
    static int seek(void *data, uint64_t offset);
    static void close(void *data);

private:
    QFile m_file;
    std::atomic<bool> m_aborted{false};
};

// A media reading file through its callbacks with one decoding option, or none when option is
// empty. The file must outlive the media and every media player that plays it.
VlcMedia makeGrowingFileMedia(libvlc_instance_t *instance, GrowingFile *file,
                              const QString &option);

// A media player drawn into a native window, with libVLC's own mouse and key handling off
// so that clicks and keys reach our widget. Stopped and released on destruction.
class VlcPlayer
{
public:
    VlcPlayer(libvlc_instance_t *instance, quintptr window);
    ~VlcPlayer();
    VlcPlayer(const VlcPlayer &) = delete;
    VlcPlayer &operator=(const VlcPlayer &) = delete;

    libvlc_media_player_t *get() const { return m_player; }
    // How many exist in this process.
    static int alive();

private:
    libvlc_media_player_t *m_player;
};

} // namespace player
