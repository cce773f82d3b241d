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
        // A job that the program itself asked to stop ends however its request ended; that
        // is no failure to report.
        if (goingOn())
            uncaughtExceptionHandler(std::current_exception(), currentExceptionTrace());
    }
}

} // namespace base
