#include "base/RepeatedTask.h"

#include "base/ReportException.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace base {

RepeatedTask::RepeatedTask(const QString &threadName, QObject *parent) : QObject(parent)
{
    setObjectName(threadName);
}

RepeatedTask::~RepeatedTask()
{
    if (!m_thread)
        return;
    wait();
    m_thread->quit();
    m_thread->wait();
}

void RepeatedTask::prepare()
{
    if (m_thread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(objectName());
    m_onThread = std::make_unique<QObject>();
    m_onThread->moveToThread(m_thread.get());
    m_thread->start();
}

bool RepeatedTask::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

bool RepeatedTask::wait(unsigned long ms)
{
    if (m_thread && QThread::currentThread() == m_thread.get()) {
        qWarning("RepeatedTask::wait: a task cannot wait for itself");
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ended = [this] { return m_unfinishedRuns == 0; };
    if (ms == ULONG_MAX) {
        m_ended.wait(lock, ended);
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), ended);
}

void RepeatedTask::start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            return;
        m_running = true;
        ++m_unfinishedRuns;
    }
    prepare();
    // The log names a record's thread; the owner may have renamed the task since the last run.
    QMetaObject::invokeMethod(
        m_onThread.get(), [this, name = objectName()] { runOnce(name); }, Qt::QueuedConnection);
}

void RepeatedTask::runOnce(const QString &threadName)
{
    QThread::currentThread()->setObjectName(threadName);
    try {
        job();
    } catch (...) {
        uncaughtExceptionHandler(std::current_exception(), currentExceptionTrace());
    }
    // What the run left for deferred deletion goes before anyone learns that the run is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    // A start that this signal brings about may already count as running: the run is over.
    emit finished();
    // Notified under the lock: a waiting owner may destroy this object as soon as it may go on.
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_unfinishedRuns;
    m_ended.notify_all();
}

} // namespace base
