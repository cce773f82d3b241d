#include "player/Vlc.h"

#include "base/Error.h"
#include "base/PlaybackLibrary.h"
#include "base/platform.h"

#include <QDir>
#include <QThread>

#include <atomic>
#include <vector>

namespace player {

namespace {

std::atomic<int> g_alivePlayers{0};

// How long a read at the end of a cache file waits for more data before it ends the media.
// A live stream brings data many times a second; a second without any is a stall, which the
// play watchdog (a rebuild) and the fetcher's data watchdog (a reload after 3 s) deal with.
constexpr int kEndWaitMs = 1000;
constexpr int kEndPollMs = 20;

void addOption(libvlc_media_t *media, const QString &option)
{
    if (!option.isEmpty())
        libvlc_media_add_option(media, option.toUtf8().constData());
}

} // namespace

VlcInstance makeVlcInstance()
{
    const QStringList arguments = base::vlcExtraArguments();
    std::vector<QByteArray> bytes;
    std::vector<const char *> argv;
    for (const QString &argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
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
    addOption(media.get(), option);
    return media;
}

int GrowingFile::open(void *opaque, void **data, uint64_t *size)
{
    auto *file = static_cast<GrowingFile *>(opaque);
    *data = file;
    *size = UINT64_MAX; // it grows: no size
    return file->m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? 0 : -1;
}

ssize_t GrowingFile::read(void *data, unsigned char *buffer, size_t length)
{
    auto *file = static_cast<GrowingFile *>(data);
    for (int waited = 0; !file->m_aborted; waited += kEndPollMs) {
        const qint64 got = file->m_file.read(reinterpret_cast<char *>(buffer), qint64(length));
        if (got != 0)
            return got < 0 ? -1 : ssize_t(got);
        if (waited >= kEndWaitMs)
            return 0;
        QThread::msleep(kEndPollMs);
    }
    return -1;
}

int GrowingFile::seek(void *data, uint64_t offset)
{
    auto *file = static_cast<GrowingFile *>(data);
    return file->m_file.seek(qint64(offset)) ? 0 : -1;
}

void GrowingFile::close(void *data)
{
    static_cast<GrowingFile *>(data)->m_file.close();
}

VlcMedia makeGrowingFileMedia(libvlc_instance_t *instance, GrowingFile *file, const QString &option)
{
    VlcMedia media(libvlc_media_new_callbacks(instance, &GrowingFile::open, &GrowingFile::read,
                                              &GrowingFile::seek, &GrowingFile::close, file));
    if (!media)
        throw base::Error(QStringLiteral("libVLC cannot read the cache file"));
    addOption(media.get(), option);
    return media;
}

VlcPlayer::VlcPlayer(libvlc_instance_t *instance, quintptr window)
    : m_player(libvlc_media_player_new(instance))
{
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
