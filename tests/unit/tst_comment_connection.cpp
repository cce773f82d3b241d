// The live-comment worker against livesim for the room's state events, and against small
// servers made in the test for what the stand-in service cannot do: close a connection right
// after a line, refuse the WebSocket handshake, accept a connection and never answer,
// present a certificate nobody vouches for.

#include "CommentPackets.h"
#include "LiveSim.h"
#include "RoomEventText.h"
#include "TestLog.h"
#include "ThreadNames.h"
#include "comments/ClosingSockets.h"
#include "comments/CommentConnection.h"
#include "comments/Packets.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

using comments::CommentConnection;

namespace {

// A WebSocket server on loopback that keeps every connection and what it received.
class CommentServer : public QObject
{
public:
    CommentServer() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                const int index = sockets.size();
                sockets << socket;
                received << QList<QByteArray>();
                closed << false;
                connect(socket, &QWebSocket::binaryMessageReceived, this,
                        [this, index](const QByteArray &m) { received[index] << m; });
                connect(socket, &QWebSocket::disconnected, this,
                        [this, index] { closed[index] = true; });
            }
        });
    }
    QByteArray url() const
    {
        return "ws://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/sub";
    }

    QList<QWebSocket *> sockets;
    QList<QList<QByteArray>> received;
    QList<bool> closed;

private:
    QWebSocketServer m_server;
};

// A WebSocket server that completes the opening handshake and then reads everything and
// answers nothing, not even a close.
class SilentServer : public QObject
{
public:
    SilentServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                const int index = sockets.size();
                sockets << socket;
                frames << QByteArray();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                    frames[index] += socket->readAll();
                    const int end = frames[index].indexOf("\r\n\r\n");
                    if (socket->property("open").toBool() || end < 0)
                        return;
                    socket->write(handshakeAnswer(frames[index].left(end)));
                    socket->setProperty("open", true);
                    frames[index].remove(0, end + 4);
                });
            }
        });
    }
    QByteArray url() const
    {
        return "ws://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + "/sub";
    }

    QList<QTcpSocket *> sockets;
    QList<QByteArray> frames; // the bytes after each handshake

private:
    static QByteArray handshakeAnswer(const QByteArray &request)
    {
        QByteArray key;
        for (const QByteArray &line : request.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
               accept + "\r\n\r\n";
    }

    QTcpServer m_server;
};

} // namespace

class TestCommentsRemote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roomEventsBesideTheLines();
    void noLineAfterTheServerCloses();
    void connectionThatCannotBeOpened_data();
    void connectionThatCannotBeOpened();
    void stopWhileConnecting();
    void untrustedCertificateIsRefused();
    void unreadableBodyKeepsTheConnection();
    void roomThatIsNotANumberOpensNothing();
    void restartMovesToTheNextRoom();
    void eventReadBeforeAStopIsDropped();
    void closeNobodyAnswersHoldsNothingUp();
    void finishClosingEndsWhatStillCloses();

private:
    void startWorker(const QString &roomID);

    QTemporaryDir m_appDir;
    TestLog m_log;
    std::unique_ptr<CommentConnection> m_worker;
    QStringList m_lines;
    QStringList m_events;
};

void TestCommentsRemote::initTestCase()
{
    QVERIFY(m_log.open(m_appDir.path()));
}

void TestCommentsRemote::init()
{
    m_lines.clear();
    m_events.clear();
    m_log.skip();
    m_worker = std::make_unique<CommentConnection>(QStringLiteral("0"));
    connect(m_worker.get(), &CommentConnection::message, this,
            [this](const QString &line) { m_lines << line; });
    connect(m_worker.get(), &CommentConnection::roomEvent, this,
            [this](const comments::RoomEvent &event) { m_events << roomEventText(event); });
}

void TestCommentsRemote::cleanup()
{
    m_worker.reset(); // stops and waits
}

void TestCommentsRemote::startWorker(const QString &roomID)
{
    m_worker->setRoomID(roomID);
    m_worker->start();
}

// The room's state commands reach roomEvent() in the order sent, beside the lines. A listener
// on the same room gets the same events and no line, and writes no record at INFO.
void TestCommentsRemote::roomEventsBesideTheLines()
{
    LiveSim sim;
    QVERIFY(sim.start());
    qputenv("QUORVANE_DANMAKU_URL", sim.danmakuUrl().toUtf8());
    const qint64 room = 41301;
    sim.setRoom(room, {{"live_status", 0}, {"area_name", "单机游戏"}});
    CommentConnection listener(QString::number(room), CommentConnection::Role::Listener);
    QStringList listenerLines, listenerEvents;
    connect(&listener, &CommentConnection::message, this,
            [&](const QString &line) { listenerLines << line; });
    connect(&listener, &CommentConnection::roomEvent, this,
            [&](const comments::RoomEvent &event) { listenerEvents << roomEventText(event); });
    startWorker(QString::number(room));
    listener.start();
    QTRY_COMPARE(sim.commentConnectionsTo(room), 2);
    // The room set for the next run is not the room of the events of this one.
    m_worker->setRoomID(QStringLiteral("41302"));
    QCOMPARE(m_worker->shownRoom(), QString::number(room));

    const QString event = QStringLiteral("/_sim/rooms/%1/event").arg(room);
    sim.push(room, {{{"danmu", "开播前"}}});
    sim.control("POST", event, {{"event", "live"}});
    sim.control("POST", event, {{"event", "title"}, {"title", "新标题"}});
    sim.push(room, {{{"danmu", "开播后"}}});
    sim.control("POST", event, {{"event", "off"}});
    const QStringList events{QStringLiteral("live"), QStringLiteral("change|新标题|单机游戏"),
                             QStringLiteral("preparing")};
    QTRY_COMPARE(m_events, events);
    QTRY_COMPARE(listenerEvents, events);
    // Lines and events leave the worker in one queue: both lines are there by now.
    QCOMPARE(m_lines, (QStringList{QStringLiteral("开播前"), QStringLiteral("开播后")}));
    QVERIFY(listenerLines.isEmpty());
    QVERIFY(listener.isRunning());
    QCOMPARE(m_log.records(), QStringList{QStringLiteral("INFO 尝试打开 41301 的弹幕Socket")});
}

void TestCommentsRemote::noLineAfterTheServerCloses()
{
    CommentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("21452"));
    QTRY_COMPARE(server.received.value(0).size(), 1);
    QCOMPARE(server.received[0][0], comments::joinPacket(QStringLiteral("21452")));

    server.sockets[0]->sendBinaryMessage(testpackets::danmuPacket("before the close"));
    server.sockets[0]->close();
    QTRY_VERIFY(m_worker->isFinished());
    QTRY_COMPARE(m_lines, QStringList{QStringLiteral("before the close")});
    QCOMPARE(server.sockets.size(), 1); // no reconnection
    QCOMPARE(m_log.records(), QStringList{QStringLiteral("INFO 尝试打开 21452 的弹幕Socket")});
}

void TestCommentsRemote::connectionThatCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: nobody listens on the port
    QTest::newRow("nobody listening") << QByteArray();
    QTest::newRow("handshake refused")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    QTest::newRow("closed during the handshake") << QByteArray("\r\n");
}

void TestCommentsRemote::connectionThatCannotBeOpened()
{
    QFETCH(QByteArray, answer);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    if (answer.isEmpty())
        server.close();
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
            socket->readAll();
            socket->write(answer);
            socket->disconnectFromHost();
        });
    });
    qputenv("QUORVANE_DANMAKU_URL", "ws://127.0.0.1:" + QByteArray::number(port) + "/sub");
    startWorker(QStringLiteral("7"));
    QTRY_VERIFY(m_worker->isFinished());
    const QStringList records = m_log.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0], QStringLiteral("INFO 尝试打开 7 的弹幕Socket"));
    QCOMPARE(records[1], QStringLiteral("ERROR 弹幕主循环出错"));
    QVERIFY(m_lines.isEmpty());
}

// A server that accepts the connection and never answers the handshake: only the stop ends
// the run, and it ends it at once.
void TestCommentsRemote::stopWhileConnecting()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    qputenv("QUORVANE_DANMAKU_URL",
            "ws://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/sub");
    startWorker(QStringLiteral("7"));
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *socket = server.nextPendingConnection();
    QTRY_VERIFY(socket->bytesAvailable() > 0); // the handshake request
    QVERIFY(m_worker->isRunning());
    QElapsedTimer clock;
    clock.start();
    m_worker->stop();
    QVERIFY(m_worker->isFinished());
    QVERIFY2(clock.elapsed() < 5000, "the stop did not reach the run's event loop");
    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_log.records(), QStringList{QStringLiteral("INFO 尝试打开 7 的弹幕Socket")});
}

// A wss server whose certificate names the right host but is signed by nobody the system
// trusts: the handshake fails, the join packet never leaves.
void TestCommentsRemote::untrustedCertificateIsRefused()
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
    QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0,
             openssl.readAll().constData());
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls;
    tls.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::SecureMode);
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int handshakes = 0;
    connect(&server, &QWebSocketServer::newConnection, this, [&] {
        ++handshakes;
        server.nextPendingConnection()->setParent(&server);
    });
    qputenv("QUORVANE_DANMAKU_URL",
            "wss://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/sub");
    startWorker(QStringLiteral("7"));
    QTRY_VERIFY(m_worker->isFinished());
    QCOMPARE(handshakes, 0);
    QCOMPARE(m_log.records().value(1), QStringLiteral("ERROR 弹幕主循环出错"));
}

void TestCommentsRemote::unreadableBodyKeepsTheConnection()
{
    CommentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("8"));
    QTRY_COMPARE(server.received.value(0).size(), 1);
    QByteArray notJson = testpackets::danmuPacket("x");
    notJson.replace("{\"cmd\"", "[\"cmd\"");
    server.sockets[0]->sendBinaryMessage(notJson);
    server.sockets[0]->sendBinaryMessage(testpackets::danmuPacket("still here"));
    QTRY_COMPARE(m_lines, QStringList{QStringLiteral("still here")});
    QVERIFY(m_worker->isRunning());
    const QStringList records = m_log.fullRecords();
    QCOMPARE(records.size(), 2);
    // The record carries the stack trace on the lines after it.
    QCOMPARE(records[1].section(QLatin1Char('\n'), 0, 0), QStringLiteral("ERROR 弹幕输出失败"));
    QVERIFY2(!records[1].section(QLatin1Char('\n'), 1).trimmed().isEmpty(), qPrintable(records[1]));

    m_worker->stop();
    QTRY_VERIFY(server.closed.value(0));
}

// The room ID goes into the join packet as a bare number; anything else is refused before a
// connection is opened.
void TestCommentsRemote::roomThatIsNotANumberOpensNothing()
{
    CommentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("1,\"uid\":2"));
    QTRY_VERIFY(m_worker->isFinished());
    QVERIFY(server.sockets.isEmpty());
    QCOMPARE(m_log.records().value(1), QStringLiteral("ERROR 弹幕主循环出错"));
}

// A restart returns at once; the old connection is closed, the next room joins on a new one,
// and a line or event the old connection reads after the restart is never handed out.
void TestCommentsRemote::restartMovesToTheNextRoom()
{
    CommentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("7"));
    QTRY_COMPARE(server.received.value(0).size(), 1);

    m_worker->setRoomID(QStringLiteral("8"));
    m_worker->restart();
    server.sockets[0]->sendBinaryMessage(testpackets::danmuPacket("old room") +
                                         testpackets::framedPacket(0, 5, "{\"cmd\":\"LIVE\"}"));
    QTRY_COMPARE(server.received.value(1).size(), 1);
    QCOMPARE(server.received[1][0], comments::joinPacket(QStringLiteral("8")));
    QTRY_VERIFY(server.closed[0]);
    server.sockets[1]->sendBinaryMessage(
        testpackets::danmuPacket("new room") +
        testpackets::framedPacket(0, 5, "{\"cmd\":\"PREPARING\"}"));
    QTRY_COMPARE(m_lines, QStringList{QStringLiteral("new room")});
    QCOMPARE(m_events, QStringList{QStringLiteral("preparing")});
    QVERIFY(!server.closed[1]);
    QCOMPARE(m_log.records(), (QStringList{QStringLiteral("INFO 尝试打开 7 的弹幕Socket"),
                                           QStringLiteral("INFO 尝试打开 8 的弹幕Socket")}));
}

// An event that the run read before a stop, but that had not reached the owner's thread yet,
// is not handed out after the stop.
void TestCommentsRemote::eventReadBeforeAStopIsDropped()
{
    CommentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("7"));
    QTRY_COMPARE(server.received.value(0).size(), 1);
    QSemaphore read;
    connect(
        m_worker.get(), &CommentConnection::eventOfRun, this, [&read] { read.release(); },
        Qt::DirectConnection);
    server.sockets[0]->sendBinaryMessage(testpackets::framedPacket(0, 5, "{\"cmd\":\"LIVE\"}"));
    server.sockets[0]->flush();
    // No event loop runs here: the event waits in the queue to this thread.
    QVERIFY(read.tryAcquire(1, 10000));
    m_worker->stop();
    QTest::qWait(200);
    QVERIFY(m_events.isEmpty());
}

QTEST_GUILESS_MAIN(TestCommentsRemote)
#include "tst_comment_connection.moc"

// A server that never answers the close: the next room still joins on a new connection, well
// before the close wait could have passed.
void TestCommentsRemote::closeNobodyAnswersHoldsNothingUp()
{
    SilentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("7"));
    QTRY_VERIFY(!server.frames.value(0).isEmpty()); // the join of room 7

    m_worker->setRoomID(QStringLiteral("8"));
    m_worker->restart();
    QTRY_VERIFY_WITH_TIMEOUT(!server.frames.value(1).isEmpty(), comments::kCloseWaitMs / 2);
    QCOMPARE(server.frames[1].left(1), QByteArray(1, char(0x82))); // the join of room 8
    // The old connection asked to close (a close frame) and ended without an answer.
    QVERIFY(server.frames[0].contains(char(0x88)));
    QTRY_VERIFY(server.sockets[0]->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(server.sockets[1]->state() == QAbstractSocket::ConnectedState);
    QCOMPARE(m_log.records(), (QStringList{QStringLiteral("INFO 尝试打开 7 的弹幕Socket"),
                                           QStringLiteral("INFO 尝试打开 8 的弹幕Socket")}));
}

// At the end of the process, after a close nobody answers: the call returns within the close
// wait and the thread the sockets closed on has ended.
void TestCommentsRemote::finishClosingEndsWhatStillCloses()
{
    SilentServer server;
    qputenv("QUORVANE_DANMAKU_URL", server.url());
    startWorker(QStringLiteral("7"));
    QTRY_VERIFY(!server.frames.value(0).isEmpty()); // the join
    m_worker->stop();
    QTRY_VERIFY(server.frames[0].contains(char(0x88))); // the close frame
    QVERIFY(threadsNamed("DanmuClose") > 0);

    QElapsedTimer clock;
    clock.start();
    comments::finishClosing();
    QVERIFY2(clock.elapsed() < comments::kCloseWaitMs + 500,
             qPrintable(QString::number(clock.elapsed())));
    // The system thread may take a moment to go once its QThread has finished.
    QTRY_VERIFY_WITH_TIMEOUT(threadsNamed("DanmuClose") == 0, 500);
}
