#pragma once

#include "base/WorkerTask.h"

#include <QQueue>
#include <QString>

namespace player {

// The cache exporter of one player: copies or moves cache files, one job at a time in the
// order started. finish(success, target) follows every copy and every failed move.
// Its end (the player's, at the program's exit) stops a running copy, leaving its target as
// it was, and drops the copies that wait; the moves are the backups of cache files, which the
// next start deletes, so the running one and those that wait are all finished.
class ExportCache : public base::WorkerTask
{
    Q_OBJECT
public:
    // Construct and use on the GUI thread.
    explicit ExportCache(int id, QObject *parent = nullptr);
    ~ExportCache() override;

    // Source and target of the next job.
    void setArgs(const QString &ori, const QString &dst);
    // Mode of the next job: true moves, false copies. Back to false once a job is started.
    bool cut = false;
    // Starts the job set up by setArgs and cut; while another job runs it waits its turn.
    void start();

signals:
    void finish(bool success, const QString &target);

protected:
    void job() override;

private:
    struct Job
    {
        QString ori;
        QString dst;
        bool cut = false;
    };
    void startNext();
    void jobEnded();
    void copyFile(const Job &job);
    static void moveFile(const Job &job);

    QString m_ori;
    QString m_dst;
    // GUI thread only.
    QQueue<Job> m_waiting;
    bool m_busy = false;
    // Set before the thread begins, read by the job only.
    Job m_current;
};

} // namespace player
