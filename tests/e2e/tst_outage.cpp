// The real executable with sixteen rooms in a 4 x 4 grid when the whole service goes away for
// 30 s (every connection refused or closed, every stream and comment connection dropped):
// soon after it comes back every cell moves and every comment window shows comments again,
// the room cards are polled again, and nothing ends up as an uncaught error.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "PictureCheck.h"
#include "ScreenWindows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QtTest>
#include <nlohmann/json.hpp>

#include <signal.h>

using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kOutageMs = 30000;
constexpr int kBackWithinMs = 15000;
// The room cards are polled once a minute.
constexpr int kPollWithinMs = 75000;

const bool functionTimeoutSet = qputenv("QTEST_FUNCTION_TIMEOUT", "900000");

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// An area of the screen that is watched for a change: a cell's picture (which must show a
// picture before and after) or a comment window.
struct Watched
{
    QString name;
    QRect area;
    bool picture;
};

// Watches the areas until each has changed from one grab to the next or the time is up;
// gives the names of those that did not.
QStringList stillAreas(const QVector<Watched> &areas, int timeoutMs)
{
    QVector<QImage> last(areas.size());
    QVector<bool> moved(areas.size(), false);
    QElapsedTimer clock;
    clock.start();
    while (moved.contains(false) && clock.elapsed() < timeoutMs) {
        const QImage screen = grabScreen();
        for (int i = 0; i < areas.size(); ++i) {
            const QImage now = screen.copy(areas[i].area);
            const bool shown = !areas[i].picture || hasPicture(now);
            if (shown && !last[i].isNull() && now != last[i])
                moved[i] = true;
            last[i] = shown ? now : QImage();
        }
        QTest::qWait(300);
    }
    QStringList still;
    for (int i = 0; i < areas.size(); ++i)
        if (!moved[i])
            still << areas[i].name;
    return still;
}

// livesim's clock now.
qint64 simNowMs(LiveSim &sim)
{
    return sim.control("GET", QStringLiteral("/_sim/streams")).value("now_ms", qint64(-1));
}

// Comment connections that are open and opened before livesim's time beforeMs.
int openCommentConnectionsBefore(LiveSim &sim, qint64 beforeMs)
{
    const json answer = sim.control("GET", QStringLiteral("/_sim/connections"));
    int open = 0;
    for (const json &c : answer["connections"])
        open += c["open"].get<bool>() && c["opened_ms"].get<qint64>() < beforeMs ? 1 : 0;
    return open;
}

// Whether a request to the path prefix was answered at or after livesim's time fromMs.
bool answeredSince(LiveSim &sim, const QString &path, qint64 fromMs)
{
    for (const json &r : sim.requestsTo(path))
        if (r["time_ms"].get<qint64>() >= fromMs && !r.value("outage", false))
            return true;
    return false;
}

} // namespace

class TestOutage : public QObject
{
    Q_OBJECT

private slots:
    void sixteenRoomsComeBackAfterAnOutage()
    {
        QVERIFY(functionTimeoutSet);
        const json document = demoDocument();
        QSet<qint64> rooms;
        for (const QString &room : playerRooms(document))
            rooms.insert(room.toLongLong());
        QCOMPARE(rooms.size(), 16);
        QCOMPARE(document["layout"].size(), std::size_t(16));
        QVERIFY(document["startWithDanmu"].get<bool>());

        LiveSim sim(demoFolder() + QStringLiteral("demo.json"));
        QVERIFY(sim.start());
        AppFolder folder;
        QVERIFY(storeDocument(folder.path(), document));
        folder.start(sim.serviceVariables());
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QSet<qint64> started;
        QVERIFY2(
            QTest::qWaitFor([&] { return (started = sim.playingRooms(0, 2000)) == rooms; }, 90000),
            qPrintable(QStringLiteral("%1 of 16 rooms play").arg(started.size())));
        QTRY_VERIFY_WITH_TIMEOUT(
            !sim.requestsTo(QStringLiteral("/room/v1/Room/get_status_info_by_uids")).empty(),
            30000);

        // Each player's comment window lies on the top-left corner of its picture; the
        // picture shows right of it.
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindowRect()).width() > 800, 20000);
        QList<QRect> commentWindows;
        QTRY_COMPARE_WITH_TIMEOUT(
            (commentWindows = viewableWindows(QStringLiteral("弹幕机"))).size(), 16, 20000);
        const int cellWidth = window.width() / 4;
        QVector<Watched> watched;
        for (const QRect &pane : commentWindows) {
            const QString at = QStringLiteral("%1,%2").arg(pane.x()).arg(pane.y());
            const QRect picture(pane.right() + 10, pane.top() + 10, cellWidth - pane.width() - 40,
                                pane.height() / 2);
            QVERIFY2(picture.width() > 20, qPrintable(QString::number(cellWidth)));
            watched.append({QStringLiteral("cell at ") + at, picture, true});
            watched.append({QStringLiteral("comment window at ") + at, pane, false});
        }
        QStringList still = stillAreas(watched, 60000);
        QVERIFY2(still.isEmpty(), qPrintable(still.join(QStringLiteral("; "))));

        // The outage: every stream and comment connection is dropped at once.
        const qint64 outageMs = simNowMs(sim);
        const qint64 returnMs = outageMs + kOutageMs;
        QVERIFY(sim.startOutage(kOutageMs));
        QTRY_VERIFY_WITH_TIMEOUT(sim.playingRooms(0, 0).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(openCommentConnectionsBefore(sim, outageMs + 1), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(simNowMs(sim) >= returnMs, int(kOutageMs) + 5000);
        qInfo("the service is back");

        // Within 15 s every cell moves and every comment window gets comments again.
        still = stillAreas(watched, kBackWithinMs - int(simNowMs(sim) - returnMs));
        const int streamless = int((rooms - sim.playingRooms(returnMs, 0)).size());
        QVERIFY2(still.isEmpty(),
                 qPrintable(QStringLiteral("15 s after the return, still: %1 (%2 rooms without "
                                           "a stream)")
                                .arg(still.join(QStringLiteral("; ")))
                                .arg(streamless)));

        // The room cards: the next poll after the return is answered.
        QTRY_VERIFY_WITH_TIMEOUT(
            answeredSince(sim, QStringLiteral("/room/v1/Room/get_status_info_by_uids"), returnMs),
            kPollWithinMs);

        const QString log = folder.readLog();
        QVERIFY2(!log.contains(QLatin1String("UNCAUGHT")),
                 qPrintable(log.mid(log.indexOf(QLatin1String("UNCAUGHT")) - 200, 2000)));
        QVERIFY(folder.stop(SIGTERM));
    }
};

QTEST_MAIN(TestOutage)
#include "tst_outage.moc"
