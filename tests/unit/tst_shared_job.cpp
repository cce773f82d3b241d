// Jobs on shared threads: all threads are made with the pool (none while jobs are queued),
// never more jobs at once than the threads, a job dropped before it began
// never runs, one stopped in progress has ended when the stop returns, and an error escaping
// a job is written as the uncaught-error record while the thread goes on serving.
#include "TestLog.h"
#include "base/Error.h"
#include "base/SharedJob.h"
#include "base/log.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

class TestSharedJob : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestLog m_log;

private slots:
    void initTestCase() { QVERIFY(m_log.open(m_dir.path())); }

    void jobsShareTheThreadsAndGoWithTheirOwners()
    {
        const int before = threadsOfThisProcess();
        QThreadPool *threads = base::newSharedThreads(2, QStringLiteral("Sharer"));
        QCOMPARE(threadsOfThisProcess(), before + 2);
        std::atomic<int> running{0};
        std::atomic<bool> tooMany{false};
        std::vector<std::unique_ptr<std::atomic<bool>>> ran, ended;
        std::vector<std::shared_ptr<base::SharedJob>> jobs;
        for (int n = 0; n < 4; ++n) {
            ran.push_back(std::make_unique<std::atomic<bool>>(false));
            ended.push_back(std::make_unique<std::atomic<bool>>(false));
            jobs.push_back(base::SharedJob::start(
                *threads,
                [&, began = ran.back().get(), done = ended.back().get()](std::atomic<bool> &goOn) {
                    *began = true;
                    if (++running > 2)
                        tooMany = true;
                    while (goOn)
                        QThread::msleep(1);
                    --running;
                    *done = true;
                }));
        }
        QTRY_COMPARE(running.load(), 2);
        QVERIFY(*ran[0] && *ran[1] && !*ran[2] && !*ran[3]);
        QCOMPARE(threadsOfThisProcess(), before + 2);

        // Dropped before it began: it never runs, and the stop does not wait for a thread.
        jobs[2]->cancel();
        QVERIFY(jobs[2]->hasEnded());
        // Stopped in progress: it has ended when the stop returns; its thread takes the next.
        jobs[0]->cancel();
        QVERIFY(*ended[0] && jobs[0]->hasEnded());
        QTRY_VERIFY(*ran[3]);
        jobs[1]->cancel();
        jobs[3]->cancel();
        threads->waitForDone();
        QVERIFY(!*ran[2]);
        QVERIFY(!tooMany);
        delete threads;
    }

    void errorEscapingAJobIsLoggedUnlessItWasStopped()
    {
        QThreadPool *threads = base::newSharedThreads(1, QStringLiteral("Breaker"));
        m_log.skip();
        auto broken = base::SharedJob::start(
            *threads, [](std::atomic<bool> &) { throw base::Error(QStringLiteral("job broke")); });
        QTRY_VERIFY(broken->hasEnded());
        // Written under the threads' name.
        QVERIFY(m_log.newText().contains(
            QLatin1String("[Breaker     ] [ERROR]  \n"
                          "************!!!UNCAUGHT EXCEPTION!!!*********************\n"
                          "Type: base::Error\nValue: job broke\nTraceback:\n")));

        // The thread serves the next job; an error after a stop is no failure to report.
        std::atomic<bool> began{false};
        auto stopped = base::SharedJob::start(*threads, [&began](std::atomic<bool> &goOn) {
            began = true;
            while (goOn)
                QThread::msleep(1);
            throw base::Error(QStringLiteral("after the stop"));
        });
        QTRY_VERIFY(began);
        stopped->cancel();
        QVERIFY(stopped->hasEnded());
        QVERIFY(!m_log.newText().contains(QLatin1String("after the stop")));
        delete threads;
    }
};

QTEST_GUILESS_MAIN(TestSharedJob)
#include "tst_shared_job.moc"
