#include "base/WorkerTask.h"

#include "base/ReportException.h"

namespace base {

WorkerTask::WorkerTask(const QString &threadName, QObject *parent) : QThread(parent)
{
    setObjectName(threadName);
}

void WorkerTask::stopAndWait()
{
    requestStop();
    wait();
}

void WorkerTask::run()
{
    try {
        job();
    } catch (...) {
        uncaughtExceptionHandler(std::current_exception(), currentExceptionTrace());
    }
}

} // namespace base
