// A task run again and again: every run goes on the one thread the task made, a start while
// a run goes on does nothing, finished() comes once the run no longer counts as running (so
// that it can start the next), what a run left for deferred deletion has gone when waiting
// for the run returns, and an error escaping a run is written under the task's name without ending
// the thread.
#include "TestLog.h"
#include "base/Error.h"
#include "base/RepeatedTask.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <vector>

namespace {

class Task : public base::RepeatedTask
{
public:
    explicit Task(std::function<void()> body)
        : base::RepeatedTask(QStringLiteral("Repeater")), m_body(std::move(body))
    {
    }
    ~Task() override { wait(); }

    using base::RepeatedTask::start;
    // Per run: its thread, and how many runs that system thread has seen, this one included
    // (a thread started anew for a run counts 1 again, even under the same QThread object).
    // Read by the test only after wait().
    std::vector<QThread *> threads;
    std::vector<int> runsOnThread;
    std::atomic<int> begun{0};

protected:
    void job() override
    {
        static thread_local int runsHere = 0;
        threads.push_back(QThread::currentThread());
        runsOnThread.push_back(++runsHere);
        ++begun;
        m_body();
    }

private:
    std::function<void()> m_body;
};

} // namespace

class TestRepeatedTask : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestLog m_log;

private slots:
    void initTestCase() { QVERIFY(m_log.open(m_dir.path())); }

    void runsGoOnTheTasksOneThread()
    {
        std::atomic<bool> release{false};
        Task task([&release] {
            while (!release)
                QThread::msleep(1);
        });
        QSignalSpy ended(&task, &base::RepeatedTask::finished);
        task.start();
        QTRY_COMPARE(task.begun.load(), 1);
        QVERIFY(task.isRunning());
        task.start(); // a run goes on: nothing more
        QVERIFY(!task.wait(50));
        release = true;
        QVERIFY(task.wait(5000));
        QVERIFY(task.isFinished());
        QTRY_COMPARE(ended.count(), 1);

        // A queued slot on finished sees the run over and starts the next one.
        connect(&task, &base::RepeatedTask::finished, this, [&task] {
            if (task.threads.size() < 3)
                task.start();
        });
        task.start();
        QTRY_COMPARE(ended.count(), 3);
        QVERIFY(task.wait(5000));
        QCOMPARE(task.runsOnThread, (std::vector<int>{1, 2, 3}));
        for (QThread *thread : task.threads)
            QVERIFY(thread != QThread::currentThread());
        QCOMPARE(task.threads.front()->objectName(), QStringLiteral("Repeater"));
    }

    void deferredDeletionsOfARunGoWithIt()
    {
        QPointer<QObject> left;
        Task task([&left] {
            left = new QObject;
            left->deleteLater();
        });
        // On the task's thread, as the run ends: nothing of it is left by then.
        std::atomic<bool> goneAtTheEnd{false};
        connect(
            &task, &base::RepeatedTask::finished, &task, [&] { goneAtTheEnd = left.isNull(); },
            Qt::DirectConnection);
        task.start();
        QVERIFY(task.wait(5000));
        QVERIFY(goneAtTheEnd);
    }

    void errorEscapingARunIsWrittenAndTheThreadServesOn()
    {
        m_log.skip();
        bool fail = true;
        Task task([&fail] {
            if (fail)
                throw base::Error(QStringLiteral("run broke"));
        });
        task.start();
        QVERIFY(task.wait(5000));
        QVERIFY(m_log.newText().contains(
            QLatin1String("[Repeater    ] [ERROR]  \n"
                          "************!!!UNCAUGHT EXCEPTION!!!*********************\n"
                          "Type: base::Error\nValue: run broke\nTraceback:\n")));
        fail = false;
        task.start();
        QVERIFY(task.wait(5000));
        QCOMPARE(task.runsOnThread, (std::vector<int>{1, 2}));
        QVERIFY(!m_log.newText().contains(QLatin1String("UNCAUGHT")));
    }
};

QTEST_GUILESS_MAIN(TestRepeatedTask)
#include "tst_repeated_task.moc"
