#pragma once

#include "base/RepeatedTask.h"

#include <QString>

#include <atomic>

class QTimer;

namespace service {
class LiveStreamReader;
}

namespace player {

// What the download reports after writing its count-th chunk: the size test comes first,
// so a limit that divides 50 never reports the cache file.
enum class ChunkReport { None, CacheName, SizeLimit };
ChunkReport reportAfterChunk(qint64 count, qint64 maxCacheSize);

// The stream fetcher of one player: looks up the room's stream sources, downloads the first
// that brings data (FLV, or an HLS playlist's segments) into the player's cache file, whose
// suffix names the container, and reports the file after 50 chunks. Its data
// watchdog (checkTimer, on the GUI thread) reports a download that brings no data. A cache
// file that cannot be written (a full disk) ends the download with cacheWriteFailed: a new
// one would only fail again.
//
// Every download is tagged when it starts; cacheName and the size-limit downloadError of a
// download that has since been stopped (recordToken lowered) or replaced are dropped on the
// GUI thread instead of reaching the player late. copyFile is always delivered, since the
// backup of a stopped download's file must still happen.
class GetMediaURL : public base::RepeatedTask
{
    Q_OBJECT
public:
    // Construct and use on the GUI thread.
    GetMediaURL(int id, const QString &cacheFolder, qint64 maxCacheSize,
                const QString &saveCachePath, QObject *parent = nullptr);
    ~GetMediaURL() override;

    // Room and quality of the next download; a running download keeps its own.
    void setConfig(const QString &roomID, int quality);
    // Begins a download when none is running (raising recordToken); otherwise does nothing.
    void start();
    // Lowers recordToken and stops the data watchdog; the download ends within 0.1 s.
    void stop();
    // Stops, waits for the download's end and delivers what it reported last, so that its
    // owner backs up the cache file (copyFile) even when it goes away right after.
    void end();
    // One tick of the data watchdog.
    void checkDownloads();

    const int id;
    const QString cacheFolder;
    const qint64 maxCacheSize;
    const QString saveCachePath;
    QString roomID = QStringLiteral("0");
    int quality = 250;

    std::atomic<bool> recordToken{false};   // go-on flag, written by the GUI thread only
    std::atomic<bool> downloadToken{false}; // raised per chunk, cleared by the watchdog
    // For the player's status line, written by the worker: the bytes every download of this
    // fetcher has written, and the media time that the current download's file spans (-1
    // while unknown: before its first whole tag, and for a container other than FLV).
    std::atomic<qint64> bytesWritten{0};
    std::atomic<qint64> fileSpanMs{-1};
    // Raised by the disk guard while space is short: a finished cache file is deleted instead
    // of being kept for the backup.
    std::atomic<bool> backupsStopped{false};
    QTimer *const checkTimer;

signals:
    void cacheName(const QString &path);
    void copyFile(const QString &path);
    void downloadError();
    void cacheWriteFailed();

    // From the worker to this object on the GUI thread, carrying the download's tag.
    void downloadReport(quint64 tag, int kind, const QString &path, QPrivateSignal);

protected:
    void job() override;

private:
    enum Report { CacheNameReport, CopyFileReport, SizeLimitReport, WriteFailedReport };
    void deliver(quint64 tag, int kind, const QString &path);
    void report(Report kind, const QString &path = {});
    void download(service::LiveStreamReader &stream, const QString &suffix);
    void finishCacheFile(const QString &path);

    // Written by start() before the thread begins, read by the job only.
    QString m_downloadRoom;
    int m_downloadQuality = 250;
    quint64 m_downloadTag = 0;
    // GUI thread: the tag of the latest download started.
    quint64 m_currentTag = 0;
};

} // namespace player
