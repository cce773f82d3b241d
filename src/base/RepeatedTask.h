#pragma once

#include <QObject>
#include <QString>

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

namespace base {

// A worker task whose one owner runs its job again and again (a player's stream download, its
// live-comment connection): every run goes on the same thread of the task's own, made once,
// instead of on a new thread each. Making a thread waits for locks of the whole process
// (memory map, dynamic loader) that libVLC's threads hold while they load their modules at the
// first media opens, and on the GUI thread that wait froze the window for tens of
// milliseconds. What a run left for deferred deletion goes at its end, as it went at the end of
// a thread of its own; between runs the thread sits in its event loop.
// An error escaping the job is written as the uncaught-error record and ends the run.
class RepeatedTask : public QObject
{
    Q_OBJECT
public:
    explicit RepeatedTask(const QString &threadName, QObject *parent = nullptr);
    // Waits for the run that goes on and ends the thread. A derived task must end its run in
    // its own destructor: the job uses what is gone by the time this one runs.
    ~RepeatedTask() override;

    // Makes the thread now rather than at the first start, at a calmer moment.
    void prepare();
    // Whether a run was started and has not ended.
    bool isRunning() const;
    // Unlike a thread's, also true before the first run.
    bool isFinished() const { return !isRunning(); }
    // Waits until every run started has ended, its finished() included; false when ms
    // milliseconds passed first, or at once when called from a run.
    bool wait(unsigned long ms = ULONG_MAX);

signals:
    // After each run, emitted on the task's thread once the run no longer counts as running.
    void finished();

protected:
    // Begins a run unless one goes on.
    void start();
    virtual void job() = 0;

private:
    void runOnce(const QString &threadName);

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_onThread; // the receiver of the runs, living on m_thread
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_running = false;   // what isRunning() says
    int m_unfinishedRuns = 0; // started runs whose runOnce() has not come to its end
};

} // namespace base
