/*
 * Runs job() on the new thread and catches whatever escapes, since an exception leaving run()
 * would end the process.
 */
#include "app/WorkerTask.h"

#include "app/ReportException.h"

namespace app {

WorkerTask::WorkerTask(const QString &threadName, QObject *parent) : QThread(parent)
{
    setObjectName(threadName);
}

void WorkerTask::run()
{
    try {
        job();
    } catch (...) {
        uncaughtExceptionHandler(std::current_exception(), currentExceptionTrace());
    }
}

} // namespace app
