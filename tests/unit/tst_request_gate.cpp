// The program-wide policy of API requests: the pause after a rate-limit answer, its doubling
// and reset, the waits that end on a stop or a time-out, and the places in flight. Driven by
// a clock of the test's own for the pause arithmetic and by short real pauses for the waits.
#include "Failure.h"
#include "LoggedFolder.h"
#include "service/RequestGate.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using service::GateTiming;
using service::RequestGate;

namespace {

constexpr qint64 kMinute = qint64(60) * 1000;

// The real figures of the program on a clock the test moves.
struct ManualGate
{
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(1000);
    RequestGate gate{GateTiming{2 * kMinute, 16 * kMinute, 4}, [n = now] { return n->load(); }};

    void advance(qint64 ms) { *now += ms; }
    void answer(bool rateLimited)
    {
        const RequestGate::Pass pass = gate.enter(nullptr, 1, QStringLiteral("test request"));
        gate.settle(pass, rateLimited);
    }
};

int warningsIn(const QStringList &records)
{
    int count = 0;
    for (const QString &record : records)
        if (record.startsWith(QLatin1String("WARN")) && record.contains(QLatin1String("412")))
            ++count;
    return count;
}

} // namespace

class TestRequestGate : public QObject
{
    Q_OBJECT

private:
    LoggedFolder m_folder;

private slots:
    void initTestCase() { QVERIFY(m_folder.open()); }

    // Each further rate-limit answer doubles the pause up to the ceiling; the first other
    // answer sets it back. Only the first of a run is a warning.
    void pauseDoublesAndResets()
    {
        ManualGate g;
        m_folder.records();
        const QList<qint64> pauses = {2, 4, 8, 16, 16};
        for (const qint64 minutes : pauses) {
            QVERIFY(!g.gate.paused());
            g.answer(true);
            QVERIFY(g.gate.paused());
            QCOMPARE(g.gate.pauseLeftMs(), minutes * kMinute);
            // No request leaves until the pause has passed, to the millisecond.
            g.advance(minutes * kMinute - 1);
            QVERIFY(g.gate.paused());
            QVERIFY2(errorOf([&] { g.answer(false); }).contains("limiting requests"),
                     qPrintable(QString::number(minutes)));
            g.advance(1);
        }
        const QStringList records = m_folder.records();
        QVERIFY2(warningsIn(records) == 1, qPrintable(records.join(QLatin1Char('\n'))));

        g.answer(false);
        QCOMPARE(g.gate.nextPauseMs(), 2 * kMinute);
        g.answer(true);
        QCOMPARE(g.gate.pauseLeftMs(), 2 * kMinute);
        QCOMPARE(warningsIn(m_folder.records()), 1);
    }

    // The requests in flight at a block all see it: it counts once, and a good answer to a
    // request that left before the pause does not undo the doubling.
    void answersOfRequestsInFlightCountOnce()
    {
        ManualGate g;
        std::vector<std::optional<RequestGate::Pass>> passes;
        passes.reserve(4);
        for (int i = 0; i < 4; ++i)
            passes.emplace_back(g.gate.enter(nullptr, 1, QStringLiteral("in flight")));
        QCOMPARE(g.gate.inFlight(), 4);
        g.gate.settle(*passes[0], true);
        g.gate.settle(*passes[1], true);
        g.gate.settle(*passes[2], true);
        g.gate.settle(*passes[3], false);
        passes.clear();
        QCOMPARE(g.gate.inFlight(), 0);
        QCOMPARE(g.gate.pauseLeftMs(), 2 * kMinute);
        QCOMPARE(g.gate.nextPauseMs(), 4 * kMinute);
    }

    // A waiting request ends when its go-on flag drops, with or without a time-out, and one
    // with a time-out ends with it; each within a check's interval.
    void waitsEndOnStopAndTimeOut_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("stopped, no time-out") << 0 << true << "stopped"
                                              << "stopped while";
        QTest::newRow("stopped, long time-out") << 60000 << true << "stopped"
                                                << "stopped while";
        QTest::newRow("time-out") << 400 << false << "error"
                                  << "the service is limiting requests";
    }
    void waitsEndOnStopAndTimeOut()
    {
        QFETCH(int, timeoutMs);
        QFETCH(bool, stop);
        QFETCH(QString, type);
        QFETCH(QString, text);
        RequestGate gate(GateTiming{kMinute, 8 * kMinute, 4});
        {
            const RequestGate::Pass pass = gate.enter(nullptr, 0, QStringLiteral("first"));
            gate.settle(pass, true);
        }
        std::atomic<bool> goOn{true};
        constexpr int stopAfterMs = 400;
        std::thread stopper([&] {
            if (stop) {
                QThread::msleep(stopAfterMs);
                goOn = false;
            }
        });
        QElapsedTimer clock;
        clock.start();
        QString kind;
        const QString error =
            errorOf([&] { gate.enter(&goOn, timeoutMs, QStringLiteral("hot list")); }, &kind);
        const qint64 took = clock.elapsed();
        stopper.join();
        QCOMPARE(kind, type);
        QVERIFY2(error.contains(text), qPrintable(error));
        QVERIFY2(took >= stopAfterMs - 50 && took < stopAfterMs + 300,
                 qPrintable(QString::number(took)));
        QVERIFY(gate.paused());
        QCOMPARE(gate.inFlight(), 0);
    }

    // A request waiting without a time-out leaves when the pause ends.
    void waitEndsWithThePause()
    {
        RequestGate gate(GateTiming{300, 1200, 4});
        QElapsedTimer clock;
        {
            const RequestGate::Pass pass = gate.enter(nullptr, 0, QStringLiteral("first"));
            gate.settle(pass, true);
            clock.start();
        }
        std::atomic<bool> goOn{true};
        const RequestGate::Pass pass = gate.enter(&goOn, 0, QStringLiteral("second"));
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!gate.paused());
        gate.settle(pass, false);
    }

    // Many workers at once: never more on the wire than the gate has places, and one more
    // request waits for a place (until its time-out, or until a place is given back).
    void atMostFourInFlight()
    {
        RequestGate gate;
        std::atomic<int> onTheWire{0};
        std::atomic<int> most{0};
        std::vector<std::thread> workers;
        workers.reserve(16);
        for (int i = 0; i < 16; ++i)
            workers.emplace_back([&] {
                const RequestGate::Pass pass = gate.enter(nullptr, 0, QStringLiteral("poll"));
                const int now = ++onTheWire;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                QThread::msleep(30);
                --onTheWire;
                gate.settle(pass, false);
            });
        for (auto &worker : workers)
            worker.join();
        QCOMPARE(most.load(), 4);
        QCOMPARE(gate.inFlight(), 0);

        std::vector<std::optional<RequestGate::Pass>> held;
        held.reserve(4);
        for (int i = 0; i < 4; ++i)
            held.emplace_back(gate.enter(nullptr, 0, QStringLiteral("held")));
        QCOMPARE(errorOf([&] { gate.enter(nullptr, 200, QStringLiteral("fifth")); }),
                 "fifth not sent: 4 requests were in flight until its time-out");
        std::atomic<bool> entered{false};
        std::thread fifth([&] {
            const RequestGate::Pass pass = gate.enter(nullptr, 0, QStringLiteral("fifth"));
            entered = true;
        });
        held.pop_back();
        fifth.join();
        QVERIFY(entered.load());
    }
};

QTEST_GUILESS_MAIN(TestRequestGate)
#include "tst_request_gate.moc"
