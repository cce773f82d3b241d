// The real executable with sixteen players and the card panel when the service blocks the
// client's address (HTTP 412) just as every stream is cut: the program holds back its API
// requests for the whole pause, and every player plays again soon after the pause ends.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"

#include <QElapsedTimer>
#include <QSet>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kBlockMs = qint64(60) * 1000;
constexpr qint64 kProgramPauseMs = qint64(2) * 60 * 1000;

// The program's pause alone outlasts Qt Test's default limit of a test function; ctest's
// time-out stays the one limit.
const bool functionTimeoutSet = qputenv("QTEST_FUNCTION_TIMEOUT", "900000");

// The requests that go through the program's gate: the operations of the API hosts, the
// start of a session and the live page of the w_webid.
bool isApiPath(const std::string &path)
{
    for (const char *prefix : {"/xlive/", "/room/", "/x/", "/lol"})
        if (path.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

class TestRateLimit : public QObject
{
    Q_OBJECT

private:
    // Streams begun before livesim's time `beforeMs` that are still open; -1 without an answer.
    static int openStreamsBegunBefore(LiveSim &sim, qint64 beforeMs)
    {
        const json answer = sim.control("GET", QStringLiteral("/_sim/streams"));
        if (!answer.contains("streams"))
            return -1;
        int open = 0;
        for (const json &s : answer["streams"])
            open += s["open"].get<bool>() && s["start_ms"].get<qint64>() < beforeMs ? 1 : 0;
        return open;
    }

private slots:
    void holdsBackWhileBlockedAndRecovers()
    {
        const json document = demoDocument();
        QSet<qint64> players;
        for (const QString &room : playerRooms(document))
            players.insert(room.toLongLong());
        QCOMPARE(players.size(), 16);
        QVERIFY(document["roomid"].size() >= 16);

        LiveSim sim(demoFolder() + QStringLiteral("demo.json"));
        QVERIFY(sim.start());
        AppFolder folder;
        QVERIFY(storeDocument(folder.path(), document));
        folder.start(sim.serviceVariables());
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QVERIFY(functionTimeoutSet);
        QTRY_VERIFY_WITH_TIMEOUT(sim.playingRooms(0, 2000) == players, 120000);
        qInfo("all players play");
        // The cards have been polled.
        QTRY_VERIFY_WITH_TIMEOUT(
            !sim.requestsTo(QStringLiteral("/room/v1/Room/get_status_info_by_uids")).empty(),
            60000);

        // The block begins, and every stream is cut at once.
        QCOMPARE(sim.control("POST", QStringLiteral("/_sim/strict"),
                             {{"limit_412_ms", kBlockMs}})["limit_412_ms"],
                 kBlockMs);
        sim.setPathFault(QStringLiteral("/live-bvc/"), {{"close_after", 0}});
        qint64 cutMs = 0;
        sim.playingRooms(0, 0, &cutMs);
        QTRY_COMPARE_WITH_TIMEOUT(openStreamsBegunBefore(sim, cutMs + 1), 0, 30000);
        sim.setPathFault(QStringLiteral("/live-bvc/"), nullptr);
        qInfo("every stream cut at %lld ms", cutMs);

        // The first rate-limit answer the program got.
        qint64 firstLimitedMs = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const json &r : sim.requestsTo(QStringLiteral("/")))
                    if (r.value("limited", false)) {
                        firstLimitedMs = r["time_ms"].get<qint64>();
                        return true;
                    }
                return false;
            }(),
            60000);
        QVERIFY(folder.waitForLog(QStringLiteral("the service is limiting requests"), 10000));
        qInfo("first rate-limit answer at %lld ms", firstLimitedMs);

        // Every player is back within its time after the program's pause, which follows the
        // first rate-limit answer it saw; livesim's block ended long before.
        const qint64 pauseEndMs = firstLimitedMs + kProgramPauseMs;
        qint64 nowMs = 0;
        QSet<qint64> back;
        const bool allBack = QTest::qWaitFor(
            [&] { return (back = sim.playingRooms(firstLimitedMs, 1000, &nowMs)) == players; },
            int(kProgramPauseMs + 60000));
        const double secondsAfterPause = double(nowMs - pauseEndMs) / 1000.0;

        int inTheMinute = 0;
        int duringThePause = 0;
        for (const json &r : sim.requestsTo(QStringLiteral("/"))) {
            if (!isApiPath(r["path"].get<std::string>()))
                continue;
            const qint64 at = r["time_ms"].get<qint64>();
            if (at >= firstLimitedMs && at < firstLimitedMs + kBlockMs)
                ++inTheMinute;
            if (at >= firstLimitedMs && at < pauseEndMs - 1000)
                ++duringThePause;
        }
        qInfo("API requests in the minute after the first 412: %d (during the program's "
              "pause: %d); %d of %d players playing again %.1f s after the pause ended",
              inTheMinute, duringThePause, int(back.size()), int(players.size()),
              secondsAfterPause);
        QVERIFY2(inTheMinute <= 10, qPrintable(QString::number(inTheMinute)));
        QVERIFY2(allBack, qPrintable(QStringLiteral("%1 of %2 players playing again %3 s after "
                                                    "the pause ended")
                                         .arg(back.size())
                                         .arg(players.size())
                                         .arg(secondsAfterPause)));
        QVERIFY2(secondsAfterPause <= 30, qPrintable(QString::number(secondsAfterPause)));

        const QString log = folder.readLog();
        int warnings = 0;
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("WARN")) &&
                line.contains(QLatin1String("the service is limiting requests")))
                ++warnings;
        QCOMPARE(warnings, 1);

        QVERIFY(folder.stop(SIGTERM));
    }
};

QTEST_MAIN(TestRateLimit)
#include "tst_rate_limit.moc"
