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
//
// A stream that ends, breaks off or brings nothing for stallMs while the room is still live
// is reconnected with a fresh stream address, and the recording goes on in a new file beside
// the first ("<name>_2.flv", "_3", ...); a file once written is never opened again. Only a
// failure before the first stream answered ends the task at once. A stream read from HLS
// segments is written in its own container: the file's suffix becomes ".mp4" or ".ts".
class RecordThread : public base::WorkerTask
{
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 3000;
    static constexpr int recordQuality = 10000;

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
    // The pause between two failed reconnection attempts.
    int retryPauseMs = 3000;

signals:
    void downloadTimer(const QString &progress);
    void downloadError(const QString &roomID);

protected:
    void job() override;

private:
    enum class StreamEnd { Stopped, Ended, FileFailed };
    StreamEnd recordStream(service::LiveStreamReader &stream, const QString &suffix, bool first,
                           bool *gotData);
    bool openPart(QFile &file, const QString &suffix, bool first);
    // Whether the room is still live; true when that cannot be learned (try again).
    bool stillLive();
    // Waits retryPauseMs; false when recordToken dropped meanwhile.
    bool pauseBeforeRetry();

    // Set by start() before the thread begins, read by the job only.
    QString m_path;
    int m_nextPart = 2;
};

} // namespace roster
