// The watch of rooms' state events against livesim, and against a small server of the test
// that ends every connection at once, for the pauses between a listener's runs.

#include "LiveSim.h"
#include "RoomEventText.h"
#include "TestLog.h"
#include "ThreadNames.h"
#include "comments/RoomEventWatch.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

using comments::RoomEventWatch;
using json = nlohmann::ordered_json;

namespace {

// The connection thread's name as the system shows it.
const QByteArray kConnectionThread = "CommentConnection";

// The events the spy took, as "<room> <event text>".
QStringList eventsOf(QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &arguments : std::as_const(spy))
        out << arguments[0].toString() + QLatin1Char(' ') +
                   roomEventText(arguments[1].value<comments::RoomEvent>());
    return out;
}

// A WebSocket server that closes every connection as soon as it is open, except the one
// with the number heldIndex, which it closes after heldMs. Keeps when each was opened and
// closed.
class ClosingServer : public QObject
{
public:
    ClosingServer(int heldIndex, int heldMs)
        : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        clock.start();
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QWebSocketServer::newConnection, this, [this, heldIndex, heldMs] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                const bool held = opened.size() == heldIndex;
                opened << clock.elapsed();
                QTimer::singleShot(held ? heldMs : 0, socket, [this, socket] {
                    closed << clock.elapsed();
                    socket->close();
                });
            }
        });
    }
    QByteArray url() const
    {
        return "ws://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/sub";
    }

    QElapsedTimer clock;
    QList<qint64> opened;
    QList<qint64> closed;

private:
    QWebSocketServer m_server;
};

} // namespace

class TestRoomEventWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_log.open(m_appDir.path()));
        QVERIFY(m_sim.start());
        for (qint64 room = 41401; room <= 41406; ++room)
            m_sim.setRoom(room, {{"live_status", 0}});
    }
    void init()
    {
        qputenv("QUORVANE_DANMAKU_URL", m_sim.danmakuUrl().toUtf8());
        m_log.skip();
    }

    // Each watched room's events arrive once, with that room; nothing but the start of each
    // listener is written at INFO.
    void eventsArriveWithTheirRoom()
    {
        RoomEventWatch watch;
        QSignalSpy events(&watch, &RoomEventWatch::roomEvent);
        watch.setRooms({QStringLiteral("41401"), QStringLiteral("41402")});
        QCOMPARE(watch.rooms(), (QStringList{QStringLiteral("41401"), QStringLiteral("41402")}));
        QTRY_VERIFY(m_sim.commentConnectionsTo(41401) == 1 &&
                    m_sim.commentConnectionsTo(41402) == 1);

        // One at a time: events of two rooms come from two connections, in any order.
        QStringList expected{QStringLiteral("41402 live")};
        QCOMPARE(sendEvent(41402, {{"event", "live"}}), 1);
        QTRY_COMPARE(eventsOf(events), expected);
        expected << QStringLiteral("41401 change|新标题|虚拟主播");
        QCOMPARE(sendEvent(41401, {{"event", "title"}, {"title", "新标题"}}), 1);
        QTRY_COMPARE(eventsOf(events), expected);
        m_sim.push(41401, {{{"danmu", "没有弹幕窗"}}});
        expected << QStringLiteral("41402 preparing");
        QCOMPARE(sendEvent(41402, {{"event", "off"}}), 1);
        QTRY_COMPARE(eventsOf(events), expected);
        QVERIFY(!events.wait(300)); // each once
        QCOMPARE(eventsOf(events), expected);
        QCOMPARE(m_log.records(),
                 (QStringList{QStringLiteral("INFO 开始监听 41401 的直播间状态"),
                              QStringLiteral("INFO 开始监听 41402 的直播间状态")}));
    }

    // "0", rooms that are not ASCII digits and repeats open nothing.
    void onlyRoomNumbersAreWatched()
    {
        const std::size_t before = connections().size();
        RoomEventWatch watch;
        watch.setRooms({QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral("12a"),
                        QString(), QStringLiteral("-1"), QStringLiteral(" 41403"),
                        QStringLiteral("١٢٣"), QStringLiteral("41403"), QStringLiteral("41403")});
        QCOMPARE(watch.rooms(), QStringList{QStringLiteral("41403")});
        QTRY_COMPARE(m_sim.commentConnectionsTo(41403), 1);
        QVERIFY(!QTest::qWaitFor([&] { return connections().size() > before + 1; }, 500));
        QCOMPARE(m_log.records(), QStringList{QStringLiteral("INFO 开始监听 41403 的直播间状态")});
    }

    // A room that leaves has its connection closed and its worker ended; one that comes back
    // gets a new listener; the watch's end closes the rest.
    void leavingRoomsAreClosed()
    {
        // The system's threads of the tests before may take a moment to go.
        QTRY_COMPARE(threadsNamed(kConnectionThread), 0);
        auto watch = std::make_unique<RoomEventWatch>();
        QSignalSpy events(watch.get(), &RoomEventWatch::roomEvent);
        watch->setRooms({QStringLiteral("41404"), QStringLiteral("41405")});
        QTRY_VERIFY(m_sim.commentConnectionsTo(41404) == 1 &&
                    m_sim.commentConnectionsTo(41405) == 1);
        QTRY_COMPARE(threadsNamed(kConnectionThread), 2);

        watch->setRooms({QStringLiteral("41405")});
        QCOMPARE(watch->rooms(), QStringList{QStringLiteral("41405")});
        QTRY_COMPARE(m_sim.commentConnectionsTo(41404), 0);
        QTRY_COMPARE(threadsNamed(kConnectionThread), 1);
        QCOMPARE(m_sim.commentConnectionsTo(41405), 1);
        QCOMPARE(sendEvent(41404, {{"event", "live"}}), 0);

        watch->setRooms({QStringLiteral("41405"), QStringLiteral("41404")});
        QTRY_COMPARE(m_sim.commentConnectionsTo(41404), 1);
        sendEvent(41404, {{"event", "off"}});
        QTRY_COMPARE(eventsOf(events), QStringList{QStringLiteral("41404 preparing")});

        watch.reset();
        QTRY_VERIFY(m_sim.commentConnectionsTo(41404) == 0 &&
                    m_sim.commentConnectionsTo(41405) == 0);
        QTRY_COMPARE(threadsNamed(kConnectionThread), 0);
    }

    // A listener dropped by an outage starts again, quietly, once the service is back and gets
    // the next event.
    void listenerReturnsAfterAnOutage()
    {
        RoomEventWatch watch(comments::ListenerPauses{200, 1000, 60000});
        QSignalSpy events(&watch, &RoomEventWatch::roomEvent);
        watch.setRooms({QStringLiteral("41406")});
        QTRY_COMPARE(m_sim.commentConnectionsTo(41406), 1);
        const std::size_t before = connections().size();

        QVERIFY(m_sim.startOutage(1500));
        // Connections are listed once accepted: a new one came after the outage.
        QTRY_VERIFY_WITH_TIMEOUT(connections().size() > before, 15000);
        QTRY_COMPARE(m_sim.commentConnectionsTo(41406), 1);
        sendEvent(41406, {{"event", "live"}});
        QTRY_COMPARE(eventsOf(events), QStringList{QStringLiteral("41406 live")});
        // The refused retries are no errors of the program: nothing but the start at INFO.
        QCOMPARE(m_log.records(), QStringList{QStringLiteral("INFO 开始监听 41406 的直播间状态")});
    }

    // The pause before the next run doubles after every run that ends soon, up to the
    // longest, and starts from the first again after a run that lasted steadyRunMs.
    void pausesDoubleAndStartAgainAfterASteadyRun()
    {
        const comments::ListenerPauses pauses{300, 1200, 2000};
        ClosingServer server(4, 2500); // the fifth run lasts past steadyRunMs
        qputenv("QUORVANE_DANMAKU_URL", server.url());
        RoomEventWatch watch(pauses);
        watch.setRooms({QStringLiteral("41407")});
        QTRY_VERIFY_WITH_TIMEOUT(server.opened.size() >= 6, 20000);
        const QList<qint64> least{300, 600, 1200, 1200, 300};
        for (int i = 0; i < least.size(); ++i) {
            const qint64 gap = server.opened[i + 1] - server.closed[i];
            // A coarse timer may fire up to 5 % early.
            QVERIFY2(gap >= least[i] * 9 / 10,
                     qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(gap)));
        }
        // Not doubled past the longest (2400 ms would be at least 2280), and back at the first
        // after the steady run (not at least 1140).
        QVERIFY2(server.opened[4] - server.closed[3] < 1800,
                 qPrintable(QString::number(server.opened[4] - server.closed[3])));
        QVERIFY2(server.opened[5] - server.closed[4] < 750,
                 qPrintable(QString::number(server.opened[5] - server.closed[4])));
    }

private:
    json connections()
    {
        return m_sim.control("GET", QStringLiteral("/_sim/connections"))["connections"];
    }
    // The number of connections the event was sent to.
    int sendEvent(qint64 room, const json &request)
    {
        return m_sim.control("POST", QStringLiteral("/_sim/rooms/%1/event").arg(room), request)
            .value("connections", -1);
    }

    QTemporaryDir m_appDir;
    TestLog m_log;
    LiveSim m_sim;
};

QTEST_GUILESS_MAIN(TestRoomEventWatch)
#include "tst_room_event_watch.moc"
