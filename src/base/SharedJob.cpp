#include "base/SharedJob.h"

#include "base/ReportException.h"
#include "base/platform.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

namespace base {

QThreadPool *newSharedThreads(int count, const QString &name)
{
    // A child of the application: its end waits for the jobs in progress.
    auto *threads = new QThreadPool(QCoreApplication::instance());
    threads->setObjectName(name);
    threads->setMaxThreadCount(count);
    threads->setExpiryTimeout(-1);
    // Every thread at once: a pool makes its threads one at a time as its jobs come to overlap,
    // on the thread that queues the job, so on the GUI thread at its busiest moments. Each of
    // these jobs holds its thread until all are queued, so that none is reused.
    auto allQueued = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i)
        threads->start([allQueued] { allQueued->acquire(); });
    allQueued->release(count);
    return threads;
}

std::shared_ptr<SharedJob> SharedJob::start(QThreadPool &threads,
                                            std::function<void(std::atomic<bool> &goOn)> work)
{
    auto job = std::make_shared<SharedJob>();
    threads.start([job, work = std::move(work), name = threads.objectName()] {
        if (!job->begin())
            return; // dropped with its owner, which may be gone
        QThread::currentThread()->setObjectName(name);
        platform::yieldToInteractiveThreads();
        try {
            work(job->m_goOn);
        } catch (...) {
            if (job->m_goOn)
                uncaughtExceptionHandler(std::current_exception(), currentExceptionTrace());
        }
        job->end();
    });
    return job;
}

bool SharedJob::begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == State::Dropped)
        return false;
    m_state = State::Running;
    return true;
}

void SharedJob::end()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State::Ended;
    }
    m_ended.notify_all();
}

bool SharedJob::hasEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Ended || m_state == State::Dropped;
}

void SharedJob::cancel()
{
    m_goOn = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state == State::Waiting) {
        m_state = State::Dropped;
        return;
    }
    m_ended.wait(lock, [this] { return m_state != State::Running; });
}

} // namespace base
