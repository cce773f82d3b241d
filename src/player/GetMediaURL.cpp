#include "player/GetMediaURL.h"

#include "base/FlvWholeTags.h"
#include "base/log.h"
#include "player/CacheFiles.h"
#include "service/LiveApi.h"
#include "service/LiveStreamReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace player {

namespace {

constexpr qint64 chunkSize = 512;
constexpr qint64 reportAfterChunks = 50;
// What one read takes from the stream and one write puts into the file: whatever has
// arrived, up to this much. The size rules still count 512-byte chunks.
constexpr qint64 pieceSize = 128 * chunkSize;

// The two records of a failed lookup or download; call inside a catch block.
void logDownloadFailure(const std::exception &error)
{
    base::logger().error(QString::fromUtf8(error.what()));
    base::logger().exception(QStringLiteral("直播地址获取失败 / 缓存视频出错"));
}

} // namespace

ChunkReport reportAfterChunk(qint64 count, qint64 maxCacheSize)
{
    // A limit of 0 or less (only a hand-edited document has one) means no limit rather
    // than a division by zero.
    if (maxCacheSize > 0 && count % maxCacheSize == 0)
        return ChunkReport::SizeLimit;
    return count == reportAfterChunks ? ChunkReport::CacheName : ChunkReport::None;
}

GetMediaURL::GetMediaURL(int id, const QString &cacheFolder, qint64 maxCacheSize,
                         const QString &saveCachePath, QObject *parent)
    : base::RepeatedTask(QStringLiteral("GetMediaURL%1").arg(id), parent), id(id),
      cacheFolder(cacheFolder), maxCacheSize(maxCacheSize), saveCachePath(saveCachePath),
      checkTimer(new QTimer(this))
{
    // A coarse timer may tick 5 % early; the player is promised 3 to 6 s for a silent stream.
    checkTimer->setTimerType(Qt::PreciseTimer);
    connect(checkTimer, &QTimer::timeout, this, &GetMediaURL::checkDownloads);
    connect(this, &GetMediaURL::downloadReport, this, &GetMediaURL::deliver, Qt::QueuedConnection);
}

GetMediaURL::~GetMediaURL()
{
    recordToken = false;
    wait();
}

void GetMediaURL::setConfig(const QString &roomID, int quality)
{
    this->roomID = roomID;
    this->quality = quality;
}

void GetMediaURL::start()
{
    if (isRunning())
        return;
    recordToken = true;
    m_downloadRoom = roomID;
    m_downloadQuality = quality;
    m_downloadTag = ++m_currentTag;
    RepeatedTask::start();
}

void GetMediaURL::stop()
{
    recordToken = false;
    checkTimer->stop();
}

void GetMediaURL::end()
{
    stop();
    wait();
    // The reports are queued calls on this object; they would be dropped with it.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void GetMediaURL::checkDownloads()
{
    if (!downloadToken.exchange(false))
        emit downloadError();
}

void GetMediaURL::deliver(quint64 tag, int kind, const QString &path)
{
    if (kind == CopyFileReport) {
        emit copyFile(path);
        return;
    }
    if (tag != m_currentTag || !recordToken)
        return; // a late report of a download that was stopped meanwhile
    if (kind == CacheNameReport)
        emit cacheName(path);
    else if (kind == WriteFailedReport)
        emit cacheWriteFailed();
    else
        emit downloadError();
}

void GetMediaURL::report(Report kind, const QString &path)
{
    emit downloadReport(m_downloadTag, kind, path, QPrivateSignal());
}

void GetMediaURL::job()
{
    service::OpenedStream opened;
    try {
        opened = service::openRoomStream(m_downloadRoom, m_downloadQuality,
                                         service::fetcherStreamHeaders(), recordToken,
                                         service::streamConnectTimeoutMs);
    } catch (const service::Stopped &) {
        return;
    } catch (const std::exception &error) {
        logDownloadFailure(error);
        return;
    }
    if (!opened.reader)
        return; // stopped while opening
    // Once open, a silent stream is the data watchdog's to judge.
    opened.reader->setWaitTimeout(0);
    download(*opened.reader, service::containerSuffix(opened.source.container));
}

void GetMediaURL::download(service::LiveStreamReader &stream, const QString &suffix)
{
    const QString path = cacheFilePath(cacheFolder, id, suffix);
    QFile file(path);
    // Unbuffered: each piece is in the file before the next read, for the player reading the
    // growing file.
    for (;;) {
        if (!recordToken)
            return;
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            break;
        QThread::msleep(100);
    }

    qint64 count = 0;
    QByteArray piece(int(pieceSize), Qt::Uninitialized);
    base::FlvWholeTags tags;
    const bool flv = suffix == QLatin1String("flv");
    fileSpanMs = -1;
    bool writeFailed = false;
    try {
        while (recordToken) {
            const qint64 size = stream.read(piece.data(), pieceSize);
            if (size <= 0)
                break; // stopped while waiting, or the end of the stream
            downloadToken = true;
            if (file.write(piece.constData(), size) != size) {
                writeFailed = true;
                throw base::Error(
                    QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
            }
            bytesWritten += size;
            if (flv) {
                tags.add(piece.constData(), size);
                fileSpanMs = tags.spanMs();
            }
            // The piece counts as the 512-byte chunks it would have been read in.
            for (qint64 chunks = (size + chunkSize - 1) / chunkSize; chunks > 0; --chunks) {
                const ChunkReport next = reportAfterChunk(++count, maxCacheSize);
                if (next == ChunkReport::SizeLimit)
                    report(SizeLimitReport);
                else if (next == ChunkReport::CacheName)
                    report(CacheNameReport, path);
            }
        }
    } catch (const std::exception &error) {
        logDownloadFailure(error);
    }
    file.close();
    QThread::msleep(100);
    finishCacheFile(path);
    if (writeFailed)
        report(WriteFailedReport);
}

void GetMediaURL::finishCacheFile(const QString &path)
{
    QFile file(path);
    if (!backupsStopped && !saveCachePath.isEmpty() && QFileInfo(saveCachePath).isDir() &&
        file.size() > 0) {
        const QString backup = intermediateBackupName(cacheFolder, QFileInfo(path).suffix());
        if (file.rename(backup))
            report(CopyFileReport, backup);
        else
            base::logger().error(
                QStringLiteral("cannot rename %1 to %2: %3").arg(path, backup, file.errorString()));
    } else if (!file.remove()) {
        base::logger().error(QStringLiteral("cannot delete %1: %2").arg(path, file.errorString()));
    }
}

} // namespace player
