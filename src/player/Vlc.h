#pragma once

#include <QStringList>
#include <vlc/vlc.h>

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
