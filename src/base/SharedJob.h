#pragma once

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

// Long-lived threads for the short jobs of one kind (picture downloads, room lookups), owned
// by the application: no job makes a thread of its own. Making a thread waits for locks of
// the whole process (memory map, dynamic loader, allocator) that the players' threads hold
// often, and on the GUI thread that wait froze the window for tens of milliseconds. The
// threads carry the name in the log.
QThreadPool *newSharedThreads(int count, const QString &name);

// One job on shared threads, as its owner sees it. The job runs below the GUI thread's
// priority; an error escaping it is written as the uncaught-error record unless it was
// stopped. The owner drops a job that has not begun, or stops one in progress and waits.
class SharedJob
{
public:
    // Queues the work; it runs unless the job is dropped first, and must end soon once the
    // go-on flag drops.
    static std::shared_ptr<SharedJob> start(QThreadPool &threads,
                                            std::function<void(std::atomic<bool> &goOn)> work);

    bool hasEnded();
    // Lowers the go-on flag; does not wait.
    void requestStop() { m_goOn = false; }
    // Drops the job if it has not begun; otherwise stops it and waits for its end.
    void cancel();

private:
    bool begin();
    void end();

    enum class State { Waiting, Running, Ended, Dropped };
    std::atomic<bool> m_goOn{true};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    State m_state = State::Waiting;
};

} // namespace base
