#pragma once

#include "base/WorkerTask.h"
#include "roster/CardRules.h"

#include <QString>

#include <atomic>

class QFile;
class QTimer;

namespace service {
class LiveStreamReader;
}

namespace roster {

// The recorder of one room card: downloads the room's stream at the best quality into the
// file that the user chose. Its check (checkTimer, on the GUI thread, every 3000 ms) reports
// the progress in minutes of data and gives the recording up at the 61st check without data.
// A stream part counts as data only from its first partDataBytes on, so a stream address that
// answers with a header and closes again and again ends in that give-up too.
//
// A connection attempt that fails, and a stream that ends, breaks off or brings nothing for
// stallMs while the room is still live, are followed by a pause (RetryPause) and a fresh
// stream address; the recording goes on in a new file beside the first ("<name>_2.flv",
// "_3", ...); a file once written is never opened again. A stream read from HLS segments is
// written in its own container: the file's suffix becomes ".mp4" or ".ts". A file that
// cannot be written (a full disk) ends the recording at once with downloadError; an FLV file
// then ends with its last whole tag, and so does one that is stopped.
class RecordThread : public base::WorkerTask
{
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 3000;
    static constexpr int recordQuality = 10000;
    static constexpr qint64 partDataBytes = qint64(64) * 1024;

    // Construct and use on the GUI thread.
    explicit RecordThread(const QString &roomID, QObject *parent = nullptr);
    // Stops the download at its next chunk and waits, so the file is closed whole.
    ~RecordThread() override;

    void setSavePath(const QString &path);
    // Begins a download when none is running: raises recordToken and zeroes the counters
    // first. A start while the download still ends does nothing.
    void start();
    // One tick of the check.
    void checkDownloads();

    const QString roomID;
    QString savePath;
    std::atomic<bool> recordToken{false};   // go on writing; written by the GUI thread
    std::atomic<bool> downloadToken{false}; // raised per chunk, cleared by the check
    RecordChecks checks;                    // downloadTime and reconnectCount, GUI thread
    QTimer *const checkTimer;
    // How long a stream may bring nothing before it counts as broken.
    int stallMs = 3000;
    // The pauses before reconnections; set before start().
    RetryTimes retryTimes;

signals:
    void downloadTimer(const QString &progress);
    void downloadError(const QString &roomID);
    // The stream is lost and is asked for again after a pause (false), or a part has
    // brought partDataBytes (true).
    void receivingChanged(bool receiving);
    // A part's file was made at startedMs (Unix time), or is complete and closed.
    void partOpened(const QString &path, qint64 startedMs);
    void partEnded(const QString &path);

protected:
    void job() override;

private:
    enum class StreamEnd { Stopped, Ended, FileFailed };
    // Writes one part; dataMs becomes how long it brought data after its first partDataBytes.
    StreamEnd recordStream(service::LiveStreamReader &stream, const QString &suffix, bool first,
                           qint64 *dataMs);
    // Makes the part's file and tells the card.
    bool openPart(QFile &file, const QString &suffix, bool first);
    bool makePart(QFile &file, const QString &suffix, bool first);
    // Whether the room is still live; true when that cannot be learned (try again).
    bool stillLive();
    // Tells the card, learns whether the room is still live and waits pauseMs; false when the
    // recording is to end.
    bool pauseBeforeRetry(int pauseMs);

    // Set by start() before the thread begins, read by the job only.
    QString m_path;
    int m_nextPart = 2;
};

} // namespace roster
