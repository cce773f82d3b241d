#pragma once

#include <QThread>

#include <atomic>

namespace base {

// A worker task: one job on a thread of its own, reporting to the GUI thread only through
// queued signals. start() while the job runs does nothing (QThread's own rule).
// An error escaping the job is written as the uncaught-error record and ends the job.
// The go-on flag is the one way to end a job early: the job tests it, and the blocking
// network helper aborts a waiting request within 0.1 s once it drops.
class WorkerTask : public QThread
{
    Q_OBJECT
public:
    explicit WorkerTask(const QString &threadName, QObject *parent = nullptr);

    // Lowers the go-on flag; does not wait.
    void requestStop() { m_goOn = false; }
    // Lowers the go-on flag and waits until the thread has finished; a thread object must
    // not die while its thread runs.
    void stopAndWait();

protected:
    virtual void job() = 0;
    std::atomic<bool> &goOn() { return m_goOn; }
    bool goingOn() const { return m_goOn; }

private:
    void run() final;

    std::atomic<bool> m_goOn{true};
};

} // namespace base
