#include "player/GrowingFile.h"

#include "base/Error.h"

#include <QElapsedTimer>
#include <QFile>

#include <chrono>

namespace player {

namespace {
// How often a read at the file's end looks for more.
constexpr int kGrowthPollMs = 20;
} // namespace

struct GrowingFile::Reader
{
    GrowingFile *owner;
    QFile file;
};

GrowingFile::GrowingFile(const QString &path, int growthTimeoutMs)
    : m_path(path), m_growthTimeoutMs(growthTimeoutMs)
{
}

int GrowingFile::growthTimeoutFor(const QString &path)
{
    const bool segmented = path.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) ||
                           path.endsWith(QLatin1String(".ts"), Qt::CaseInsensitive);
    return segmented ? kSegmentedGrowthTimeoutMs : kGrowthTimeoutMs;
}

VlcMedia GrowingFile::makeMedia(libvlc_instance_t *instance, const QStringList &options)
{
    // A fragmented MP4 file offered as seekable makes libVLC's MP4 reader look through the
    // whole file before it plays, which a growing file never lets it finish; offered as a
    // stream, it plays the fragments as they come.
    const bool seekable = !m_path.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive);
    VlcMedia media(libvlc_media_new_callbacks(instance, &GrowingFile::open, &GrowingFile::read,
                                              seekable ? &GrowingFile::seek : nullptr,
                                              &GrowingFile::release, this));
    if (!media)
        throw base::Error(QStringLiteral("libVLC cannot open %1").arg(m_path));
    // libVLC reads such a media ahead into a ring buffer of its own default size, which fills
    // with the stream in a few minutes and stays for every player. The file is local: a small
    // one does.
    libvlc_media_add_option(media.get(), ":prefetch-buffer-size=1024"); // KiB
    libvlc_media_add_option(media.get(), ":prefetch-read-size=65536");  // bytes, at most the buffer
    for (const QString &option : options)
        libvlc_media_add_option(media.get(), option.toUtf8().constData());
    return media;
}

void GrowingFile::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_wake.notify_all();
}

bool GrowingFile::waitClosed(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return m_closed; });
}

int GrowingFile::open(void *opaque, void **reader, uint64_t *size)
{
    auto *owner = static_cast<GrowingFile *>(opaque);
    auto state = std::make_unique<Reader>();
    state->owner = owner;
    state->file.setFileName(owner->m_path);
    // Unbuffered: a read at the end must ask the file again, not a buffer that saw the end.
    if (!state->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    *size = UINT64_MAX; // still growing
    *reader = state.release();
    return 0;
}

ssize_t GrowingFile::read(void *reader, unsigned char *buffer, size_t length)
{
    if (length == 0)
        return 0;
    auto *state = static_cast<Reader *>(reader);
    QElapsedTimer still;
    for (;;) {
        const qint64 got = state->file.read(reinterpret_cast<char *>(buffer), qint64(length));
        if (got != 0)
            return ssize_t(got); // data, or -1 for an error
        if (!still.isValid())
            still.start();
        else if (still.elapsed() >= state->owner->m_growthTimeoutMs)
            return 0;
        if (state->owner->waitClosed(kGrowthPollMs))
            return 0;
    }
}

int GrowingFile::seek(void *reader, uint64_t offset)
{
    auto *state = static_cast<Reader *>(reader);
    return state->file.seek(qint64(offset)) ? 0 : -1;
}

void GrowingFile::release(void *reader)
{
    delete static_cast<Reader *>(reader);
}

} // namespace player
