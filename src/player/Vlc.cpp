/*
 * Wraps libVLC's C handles in owning C++ objects and turns a null result into a thrown
 * base::Error, so a caller never receives an empty handle. The instance is made first, because the
 * media and the media player are both created from it.
 */
#include "player/Vlc.h"

#include "base/Error.h"
#include "base/PlaybackLibrary.h"
#include "base/platform.h"

#include <QDir>

#include <atomic>
#include <vector>

namespace player {

namespace {
// Atomic because each engine works on a thread of its own, so players can come and go at the same
// time.
std::atomic<int> g_alivePlayers{0};
} // namespace

VlcInstance makeVlcInstance()
{
    const QStringList arguments = base::vlcExtraArguments();
    std::vector<QByteArray> bytes;
    std::vector<const char *> argv;
    bytes.reserve(arguments.size());
    argv.reserve(arguments.size());
    for (const QString &argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    // argv only points into the strings held by bytes, so it is filled once bytes is complete, and
    // bytes must outlive the libvlc_new call.
    for (const QByteArray &argument : bytes)
        argv.push_back(argument.constData());
    libvlc_instance_t *instance = libvlc_new(int(argv.size()), argv.data());
    if (!instance)
        throw base::Error(QStringLiteral("libVLC instance could not be created"));
    return VlcInstance(instance);
}

QByteArray libvlcPath(const QString &path)
{
    // Not QFile::encodeName: on Windows that is the ANSI code page, and a folder name outside
    // it would reach libVLC as question marks.
    return QDir::toNativeSeparators(path).toUtf8();
}

VlcMedia makeFileMedia(libvlc_instance_t *instance, const QString &path, const QString &option)
{
    VlcMedia media(libvlc_media_new_path(instance, libvlcPath(path).constData()));
    if (!media)
        throw base::Error(QStringLiteral("libVLC cannot open %1").arg(path));
    if (!option.isEmpty())
        libvlc_media_add_option(media.get(), option.toUtf8().constData());
    return media;
}

VlcPlayer::VlcPlayer(libvlc_instance_t *instance, quintptr window)
    : m_player(libvlc_media_player_new(instance))
{
    // A throw leaves the count right: the destructor does not run for an object whose constructor
    // failed.
    if (!m_player)
        throw base::Error(QStringLiteral("libVLC media player could not be created"));
    libvlc_video_set_mouse_input(m_player, 0);
    libvlc_video_set_key_input(m_player, 0);
    base::platform::bindVideoWindow(m_player, window);
    ++g_alivePlayers;
}

VlcPlayer::~VlcPlayer()
{
    libvlc_media_player_stop(m_player);
    libvlc_media_player_release(m_player);
    --g_alivePlayers;
}

int VlcPlayer::alive()
{
    return g_alivePlayers;
}

} // namespace player
