// The live-comment worker against the stand-in service: the bytes it sends, the lines it
// hands out for what the server pushes, its heartbeat, restarts and the end of a run.

#include "CommentPackets.h"
#include "LiveSim.h"
#include "TestLog.h"
#include "comments/CommentConnection.h"
#include "service/ApiRequests.h"
#include "service/Endpoints.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using comments::CommentConnection;
using testpackets::paidLine;
using json = nlohmann::ordered_json;

class TestRemote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void joinLinesAndHeartbeat();
    void restartOpensANewConnectionForTheRoomLastSet();
    void malformedMessageEndsTheRun_data();
    void malformedMessageEndsTheRun();
    void invalidUtf8IsDroppedFromTheLine();
    void serverCloseEndsTheRun();
    void thirtyTwoWorkersAtOnce();
    void stopReachesARunWaitingForTheKeys();

private:
    // livesim's record of the connections that joined the room (or all, for room -1).
    json connections(qint64 room);
    void startWorker(const QString &roomID);

    QTemporaryDir m_appDir;
    TestLog m_log;
    LiveSim m_sim;
    std::unique_ptr<CommentConnection> m_worker;
    QStringList m_lines;
};

void TestRemote::initTestCase()
{
    QVERIFY(m_log.open(m_appDir.path()));
    QVERIFY(m_sim.startAsService());
}

void TestRemote::init()
{
    m_lines.clear();
    m_worker = std::make_unique<CommentConnection>(QStringLiteral("0"));
    connect(m_worker.get(), &CommentConnection::message, this,
            [this](const QString &line) { m_lines << line; });
}

void TestRemote::cleanup()
{
    m_worker.reset(); // stops and waits
}

json TestRemote::connections(qint64 room)
{
    json found = json::array();
    const json answer = m_sim.control("GET", QStringLiteral("/_sim/connections"));
    if (!answer.is_object())
        return found;
    for (const json &c : answer["connections"])
        if (room < 0 || c["room"] == room)
            found.push_back(c);
    return found;
}

void TestRemote::startWorker(const QString &roomID)
{
    m_worker->setRoomID(roomID);
    m_worker->start();
}

void TestRemote::joinLinesAndHeartbeat()
{
    const qint64 room = 21452;
    startWorker(QStringLiteral("21452"));
    QTRY_COMPARE(connections(room).size(), std::size_t(1));
    const json joined = connections(room)[0];
    QCOMPARE(QString::fromStdString(joined["received"][0]["hex"]),
             QStringLiteral("00000020001000010000000700000001") // header
                 + QString::fromLatin1(QByteArray("{\"roomid\":21452}").toHex()));
    // The opening handshake looks like the service's own web page's.
    QCOMPARE(QByteArray::fromStdString(joined["headers"].value("user-agent", "")),
             service::apiUserAgent());
    QCOMPARE(joined["headers"].value("origin", ""), "https://live.bilibili.com");

    // Plain packets: the last one (an ignored command) first, then the paid message.
    QCOMPARE(m_sim
                 .push(room, {{{"danmu", "a"}},
                              {{"superchat", {{"price", 30}, {"message", "hello"}}}},
                              {{"noise", 1}}})["connections"]
                 .get<int>(),
             1);
    QTRY_COMPARE(m_lines, (QStringList{paidLine(QStringLiteral("30"), QStringLiteral("hello")),
                                       QStringLiteral("a")}));
    m_lines.clear();
    m_sim.push(room, {{{"danmu", "x"}}, {{"danmu", "y"}}, {{"danmu", "z"}}}, true);
    QTRY_COMPARE(m_lines,
                 (QStringList{QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x")}));
    m_lines.clear();
    m_sim.push(room, {{{"danmu", "弹幕一"}}, {{"danmu", "弹幕二"}}}, true, 3);
    QTRY_COMPARE(m_lines, (QStringList{QStringLiteral("弹幕二"), QStringLiteral("弹幕一")}));
    m_lines.clear();
    // The service's suffixed command is a comment too.
    m_sim.push(room, {{{"danmu", "后缀"}, {"cmd_suffix", ":4:0:2:2:2:0"}}, {{"danmu", "无后缀"}}});
    QTRY_COMPARE(m_lines, (QStringList{QStringLiteral("无后缀"), QStringLiteral("后缀")}));

    // The first heartbeat 30 s after the join packet, not before.
    QTRY_VERIFY_WITH_TIMEOUT(connections(room)[0]["received"].size() >= 2, 45000);
    const json received = connections(room)[0]["received"];
    QCOMPARE(received.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(received[1]["hex"]),
             QStringLiteral("00000010001000010000000200000001"));
    const qint64 gap = received[1]["time_ms"].get<qint64>() - received[0]["time_ms"].get<qint64>();
    // The server's clock stamps arrival; the join may arrive a little later after its send.
    QVERIFY2(gap >= 29950 && gap < 33000, qPrintable(QString::number(gap)));
    QVERIFY(m_worker->isRunning());
}

void TestRemote::restartOpensANewConnectionForTheRoomLastSet()
{
    m_worker->stop(); // not running: nothing happens, nothing is left over for the next run
    startWorker(QStringLiteral("31001"));
    QTRY_COMPARE(connections(31001).size(), std::size_t(1));
    m_worker->start(); // runs already: no second connection
    m_worker->setRoomID(QStringLiteral("31002"));
    // The run keeps its room: a push to it still arrives, and nobody joined the new one.
    m_sim.push(31001, {{{"danmu", "old room"}}});
    QTRY_COMPARE(m_lines, QStringList{QStringLiteral("old room")});
    QCOMPARE(connections(31001).size(), std::size_t(1));
    QCOMPARE(connections(31002).size(), std::size_t(0));

    m_worker->stop();
    QVERIFY(m_worker->isFinished());
    QTRY_VERIFY(!connections(31001)[0]["open"].get<bool>());
    m_worker->start();
    QTRY_COMPARE(connections(31002).size(), std::size_t(1));
    QCOMPARE(connections(31001).size(), std::size_t(1));
    QVERIFY(connections(31002)[0]["open"].get<bool>());
    m_sim.push(31002, {{{"danmu", "new room"}}});
    QTRY_COMPARE(m_lines, (QStringList{QStringLiteral("old room"), QStringLiteral("new room")}));
}

void TestRemote::malformedMessageEndsTheRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("room");
    QTest::newRow("length below 16") << QStringLiteral("short_length") << qint64(32001);
    QTest::newRow("broken zlib body") << QStringLiteral("bad_zlib") << qint64(32002);
    QTest::newRow("bundles 64 deep") << QStringLiteral("deep_nesting") << qint64(32003);
}

void TestRemote::malformedMessageEndsTheRun()
{
    QFETCH(QString, kind);
    QFETCH(qint64, room);
    m_sim.setRoom(room, {{"fault", {{"malformed", kind.toStdString()}, {"depth", 64}}}});
    startWorker(QString::number(room));
    QTRY_VERIFY(m_worker->isFinished());
    QTRY_COMPARE(connections(room).size(), std::size_t(1));
    QTRY_VERIFY(!connections(room)[0]["open"].get<bool>());
    QVERIFY(m_lines.isEmpty());
}

void TestRemote::invalidUtf8IsDroppedFromTheLine()
{
    m_sim.setRoom(33001, {{"fault", {{"malformed", "bad_utf8"}}}});
    startWorker(QStringLiteral("33001"));
    QTRY_COMPARE(m_lines, QStringList{QStringLiteral("abcd")});
    QVERIFY(m_worker->isRunning());
}

// livesim closes a connection that joins room 0 at once.
void TestRemote::serverCloseEndsTheRun()
{
    const std::size_t before = connections(-1).size();
    startWorker(QStringLiteral("0"));
    QTRY_VERIFY(m_worker->isFinished());
    const json all = connections(-1);
    QCOMPARE(all.size(), before + 1); // no reconnection
    QVERIFY(!all.back()["open"].get<bool>());
    QVERIFY(m_lines.isEmpty());
}

// One worker per player, each with its own connection, all stopped from this thread.
void TestRemote::thirtyTwoWorkersAtOnce()
{
    const qint64 room = 34001;
    std::vector<std::unique_ptr<CommentConnection>> workers;
    QStringList lines;
    for (int i = 0; i < 32; ++i) {
        workers.push_back(std::make_unique<CommentConnection>(QStringLiteral("0")));
        connect(workers.back().get(), &CommentConnection::message, this,
                [&lines](const QString &line) { lines << line; });
        workers.back()->setRoomID(QString::number(room));
        workers.back()->start();
    }
    QTRY_COMPARE(connections(room).size(), std::size_t(32));
    for (int i = 0; i < 32; ++i)
        QTRY_COMPARE(connections(room)[std::size_t(i)]["received"].size(), std::size_t(1));
    QCOMPARE(m_sim.push(room, {{{"danmu", "x"}}, {{"danmu", "y"}}}, true)["connections"].get<int>(),
             32);
    QTRY_COMPARE(lines.size(), 64);
    QCOMPARE(lines.count(QStringLiteral("y")), 32);
    for (auto &worker : workers)
        worker->stop();
    const auto open = [&] {
        int count = 0;
        for (const json &c : connections(room))
            count += c["open"].get<bool>() ? 1 : 0;
        return count;
    };
    QTRY_COMPARE(open(), 0);
}

// Another worker fetches the signing keys and the service answers late: the run waits for the
// shared fetch where no event loop runs, and a stop from this thread still ends it at once.
void TestRemote::stopReachesARunWaitingForTheKeys()
{
    // Strict mode: the run looks up the room's comment server, which wants the keys.
    m_sim.control("POST", QStringLiteral("/_sim/strict"), {{"enabled", true}});
    service::forgetBrowserIdentity();
    m_sim.clearRequests();
    m_sim.setPathFault(QStringLiteral("/x/web-interface/nav"), {{"delay_ms", 20000}});
    m_sim.setPathFault(QStringLiteral("/x/frontend/finger/spi"), {{"delay_ms", 20000}});
    CommentConnection fetching(QStringLiteral("31011"));
    fetching.start();
    QTRY_VERIFY(!m_sim.requestsTo(QStringLiteral("/x/web-interface/nav")).empty());

    startWorker(QStringLiteral("31012"));
    QTRY_VERIFY(m_log.text().contains(QStringLiteral("尝试打开 31012 的弹幕Socket")));
    QElapsedTimer clock;
    clock.start();
    m_worker->stop();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(fetching.isRunning()); // the keys were still on their way

    fetching.stop();
    m_sim.clearFaults();
    m_sim.control("POST", QStringLiteral("/_sim/strict"), {{"enabled", false}});
}

QTEST_GUILESS_MAIN(TestRemote)
#include "tst_comment_connection.moc"
