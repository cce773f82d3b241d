#pragma once

#include <QThread>

namespace app {

// A worker task: one job on a thread of its own, reporting to the GUI thread only through
// queued signals. start() while the job runs does nothing (QThread's own rule).
// An error escaping the job is written as the uncaught-error record and ends the job.
class WorkerTask : public QThread
{
    Q_OBJECT
public:
    explicit WorkerTask(const QString &threadName, QObject *parent = nullptr);

protected:
    virtual void job() = 0;

private:
    void run() final;
};

} // namespace app
