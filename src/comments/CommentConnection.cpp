#include "comments/CommentConnection.h"

#include "base/Error.h"
#include "base/log.h"
#include "comments/ClosingSockets.h"
#include "comments/Packets.h"
#include "service/ApiRequests.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"
#include "service/Login.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace comments {
namespace {

constexpr int kHeartbeatIntervalMs = 30 * 1000;
// Far above anything the server sends; a bigger message ends the connection.
constexpr quint64 kMaxMessageBytes = 16u << 20;
// The live site, whatever address the tests or the demo give it.
constexpr char kCommentOrigin[] = "https://live.bilibili.com";

// Inside a catch block: a player's failure is an error with its trace; a listener's comes
// again at every retry while the service is away, so it is one line at DEBUG.
void logFailure(CommentConnection::Role role, const QString &message)
{
    if (role == CommentConnection::Role::Player)
        base::logger().exception(message);
    else
        base::logger().debug(message + QStringLiteral(": ") +
                             base::exceptionText(std::current_exception()));
}

} // namespace

// What a run hands out on the worker's thread. An empty line function skips comments unread.
struct RunOutput
{
    CommentConnection::Role role;
    MessageParser::LineHandler line;
    MessageParser::EventHandler event;
    MessageParser::RecordHandler record;
    const std::atomic<bool> *recordsWanted;
};

// One run of a CommentConnection: its event loop and its connection. Lives on the worker's
// thread; the only call from another thread is requestEnd().
class CommentRun : public QObject
{
public:
    CommentRun(const QString &roomID, const RunOutput &output);

    void startup();
    // Any thread: lowers the go-on flag at once, for a run that waits in a blocking call
    // (the shared key-fetch lock) and runs no event loop, and posts end() to its loop.
    void requestEnd();

private:
    void end();
    bool chooseServer(QUrl &address, QByteArray &join);
    bool open(const QUrl &address);
    void serve();
    void close();
    void receDM(const QByteArray &payload);
    void sendHeartBeat();
    // Runs the event loop until done() holds; every event that may change it quits the loop.
    void waitFor(const std::function<bool()> &done);
    void wake() { m_loop.quit(); }

    const QString m_roomID;
    const CommentConnection::Role m_role;
    QEventLoop m_loop;
    std::unique_ptr<QWebSocket> m_socket = std::make_unique<QWebSocket>();
    QTimer m_heartbeat;
    MessageParser m_parser;
    bool m_stopped = false;
    // The same stop for the lookup of the comment server, which may wait where no event loop
    // runs; lowered by requestEnd() from the stopping thread.
    std::atomic<bool> m_goOn{true};
    bool m_ended = false; // one of the two loops has ended
    std::exception_ptr m_failure;
};

CommentRun::CommentRun(const QString &roomID, const RunOutput &output)
    : m_roomID(roomID), m_role(output.role),
      m_parser(
          output.line, [] { base::logger().exception(QStringLiteral("弹幕输出失败")); },
          output.event)
{
    m_parser.setRecordHandler(output.record, output.recordsWanted);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    connect(m_socket.get(), &QWebSocket::connected, this, &CommentRun::wake);
    connect(m_socket.get(), &QWebSocket::disconnected, this, [this] {
        m_ended = true;
        wake();
    });
    connect(m_socket.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this] {
                m_ended = true;
                wake();
            });
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &CommentRun::receDM);
    // A coarse timer may fire up to 5 % early; no heartbeat may leave before 30 s.
    m_heartbeat.setTimerType(Qt::PreciseTimer);
    m_heartbeat.setInterval(kHeartbeatIntervalMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &CommentRun::sendHeartBeat);
}

void CommentRun::startup()
{
    base::logger().write(m_role == CommentConnection::Role::Player ? base::LogLevel::Info
                                                                   : base::LogLevel::Debug,
                         QStringLiteral("尝试打开 %1 的弹幕Socket").arg(m_roomID));
    QUrl address;
    QByteArray join;
    if (!chooseServer(address, join) || !open(address))
        return;
    try {
        if (m_socket->sendBinaryMessage(join) != join.size())
            throw base::Error(m_socket->errorString());
        serve();
    } catch (...) {
        logFailure(m_role, QStringLiteral("弹幕Socket打开失败"));
    }
    close();
}

void CommentRun::requestEnd()
{
    m_goOn = false;
    QMetaObject::invokeMethod(this, &CommentRun::end, Qt::QueuedConnection);
}

void CommentRun::end()
{
    m_stopped = true;
    wake();
}

// The server the service names for the room and a join with its token; when that lookup
// fails, the fixed address and the plain join, which the service still lets in.
// A redirected comment address keeps its place (tests, demo); with the real HTTP hosts it
// is no server of the service, and a token of the service means nothing to it: no lookup.
// False when a stop came during the lookup.
bool CommentRun::chooseServer(QUrl &address, QByteArray &join)
{
    const service::Endpoints endpoints = service::endpoints();
    address = endpoints.danmaku;
    join = joinPacket(m_roomID); // refuses a room that is not a number before any request
    if (endpoints.danmakuRedirected && !endpoints.serviceRedirected)
        return true;
    try {
        // The token is the login's: the join names the account the lookup was made for.
        const qint64 uid = service::currentLogin().mid;
        const service::DanmakuServer server =
            service::danmakuServerOf(service::danmuInfo(m_roomID, &m_goOn));
        join = joinPacket(m_roomID, uid, service::browserBuvid3(&m_goOn), server.token);
        if (!endpoints.danmakuRedirected)
            address = server.url;
    } catch (const service::Stopped &) {
        return false;
    } catch (const std::exception &error) {
        base::logger().debug(QStringLiteral("%1 的弹幕服务器查询失败，按原方式加入: %2")
                                 .arg(m_roomID, QString::fromUtf8(error.what())));
    }
    return m_goOn;
}

// True once the handshake has completed, false when a stop came first; throws when the
// connection cannot be opened.
bool CommentRun::open(const QUrl &address)
{
    // The service's comment servers turn away a handshake that does not look like its own
    // web page's: a browser's User-Agent and the live site as the Origin.
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", service::apiUserAgent());
    request.setRawHeader("Origin", kCommentOrigin);
    m_socket->open(request);
    waitFor([this] {
        return m_stopped || m_ended || m_socket->state() == QAbstractSocket::ConnectedState;
    });
    if (m_stopped) {
        close();
        return false;
    }
    if (m_ended || m_socket->state() != QAbstractSocket::ConnectedState)
        throw base::Error(m_socket->errorString());
    return true;
}

// The receive loop and the heartbeat loop side by side until one of them ends or a stop.
void CommentRun::serve()
{
    base::logger().debug(QStringLiteral("向%1发送心跳包").arg(m_roomID));
    m_heartbeat.start();
    waitFor([this] { return m_stopped || m_ended; });
    m_heartbeat.stop();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void CommentRun::receDM(const QByteArray &payload)
{
    // Messages read in the same pass as the close or a broken message are not lines any more.
    if (m_ended || m_stopped)
        return;
    try {
        base::logger().debug(QStringLiteral("从%1接收到DM").arg(m_roomID));
        if (!m_parser.printDM(payload))
            m_ended = true;
    } catch (...) {
        // Nothing may unwind through Qt's event loop; serve() rethrows it.
        m_failure = std::current_exception();
        m_ended = true;
    }
    if (m_ended)
        wake();
}

void CommentRun::sendHeartBeat()
{
    if (m_ended || m_stopped)
        return;
    const QByteArray heartbeat = heartbeatPacket();
    if (m_socket->sendBinaryMessage(heartbeat) != heartbeat.size()) {
        m_ended = true;
        wake();
    }
}

void CommentRun::close()
{
    m_ended = true;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // No WebSocket to close yet (a stop while connecting): drop the connection.
        m_socket->abort();
        return;
    }
    // The handshake may take as long as the server likes; the next run need not wait.
    QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
    closeElsewhere(std::move(m_socket));
}

void CommentRun::waitFor(const std::function<bool()> &done)
{
    while (!done())
        m_loop.exec();
}

CommentConnection::CommentConnection(const QString &roomID, QObject *parent)
    : CommentConnection(roomID, Role::Player, parent)
{
}

CommentConnection::CommentConnection(const QString &roomID, Role role, QObject *parent)
    : base::RepeatedTask(QStringLiteral("CommentConnection"), parent), m_role(role),
      m_roomID(roomID)
{
    qRegisterMetaType<comments::RoomEvent>();
    qRegisterMetaType<comments::CommentRecord>();
    connect(this, &CommentConnection::recordOfRun, this, &CommentConnection::deliverRecord,
            Qt::QueuedConnection);
    connect(this, &CommentConnection::lineOfRun, this, &CommentConnection::deliver,
            Qt::QueuedConnection);
    connect(this, &CommentConnection::eventOfRun, this, &CommentConnection::deliverEvent,
            Qt::QueuedConnection);
    connect(this, &CommentConnection::finished, this, &CommentConnection::startWaiting,
            Qt::QueuedConnection);
}

CommentConnection::~CommentConnection()
{
    stop();
}

void CommentConnection::setRoomID(const QString &roomID)
{
    QMutexLocker lock(&m_mutex);
    m_roomID = roomID;
}

void CommentConnection::start()
{
    if (isRunning())
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stopRequested = false;
        m_shownRun = ++m_runs;
        m_shownRoom = m_roomID;
    }
    RepeatedTask::start();
}

void CommentConnection::restart()
{
    requestStop();
    m_startWaiting = true;
    startWaiting();
}

void CommentConnection::startWaiting()
{
    if (!m_startWaiting || isRunning())
        return;
    m_startWaiting = false;
    start();
}

void CommentConnection::deliver(quint64 run, const QString &text)
{
    if (run == m_shownRun)
        emit message(text);
}

void CommentConnection::deliverEvent(quint64 run, const RoomEvent &event)
{
    if (run == m_shownRun)
        emit roomEvent(event);
}

void CommentConnection::deliverRecord(quint64 run, const CommentRecord &record)
{
    if (run == m_shownRun)
        emit commentRecord(record);
}

void CommentConnection::requestStop()
{
    m_startWaiting = false;
    m_shownRun = 0;
    QMutexLocker lock(&m_mutex);
    if (!isRunning())
        return;
    // A run that has not reached its event loop yet sees the flag in attach().
    m_stopRequested = true;
    if (m_run)
        m_run->requestEnd();
}

void CommentConnection::stop()
{
    requestStop();
    wait();
    QMutexLocker lock(&m_mutex);
    m_stopRequested = false;
}

bool CommentConnection::attach(CommentRun *run)
{
    QMutexLocker lock(&m_mutex);
    if (m_stopRequested)
        return false;
    m_run = run;
    return true;
}

void CommentConnection::detach()
{
    QMutexLocker lock(&m_mutex);
    m_run = nullptr;
}

void CommentConnection::job()
{
    QString roomID;
    quint64 number;
    {
        QMutexLocker lock(&m_mutex);
        roomID = m_roomID;
        number = m_runs;
    }
    RunOutput output{
        m_role,
        {},
        [this, number](const RoomEvent &event) { emit eventOfRun(number, event); },
        [this, number](const CommentRecord &record) { emit recordOfRun(number, record); },
        &m_recordsWanted};
    if (m_role == Role::Player)
        output.line = [this, number](const QString &line) { emit lineOfRun(number, line); };
    try {
        CommentRun run(roomID, output);
        if (!attach(&run))
            return;
        struct Detach
        {
            CommentConnection *worker;
            ~Detach() { worker->detach(); }
        } detachOnExit{this};
        run.startup();
    } catch (...) {
        logFailure(m_role, QStringLiteral("弹幕主循环出错"));
    }
}

} // namespace comments
