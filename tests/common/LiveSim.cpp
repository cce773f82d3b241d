/*
 * Runs livesim as a child process and talks to it over local sockets. start() reads two port
 * numbers from the child's standard output; the addresses, the environment entries and the control
 * requests are all built from them, so it has to succeed first. The helpers that read or change
 * livesim's state go through control(), which opens a new connection for each request and gives
 * null when no JSON comes back.
 */
#include "LiveSim.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

#ifdef LIVESIM_EXE
const QString executable = QStringLiteral(LIVESIM_EXE);
#else
// Stays empty without the build setting, which start() takes as its cue to warn and return false.
const QString executable;
#endif

} // namespace

LiveSim::LiveSim(const QString &scenarioFile, const QStringList &arguments)
    : scenario_(scenarioFile), arguments_(arguments)
{
}

LiveSim::~LiveSim()
{
    // A livesim that never started or has already ended needs no stopping. Otherwise it gets five
    // seconds to end by itself before it is killed, and the last wait lets the process be reaped
    // before the QProcess member goes.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool LiveSim::start()
{
    if (executable.isEmpty()) {
        qWarning("LiveSim: livesim was not built with the tests");
        return false;
    }
    QStringList args;
    if (!scenario_.isEmpty())
        args << QStringLiteral("--scenario") << scenario_;
    args << arguments_;
    // Standard error passes straight to the test's own, which leaves standard output to the port
    // lines alone.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(executable, args);
    if (!process_.waitForStarted(10000)) {
        qWarning("LiveSim: cannot start %s", qPrintable(executable));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QList<quint16> ports;
    // Buffered lines are checked before waiting, because waitForReadyRead() waits for new data
    // even when a full line is already there. Each wait lasts a second at most, so a livesim that
    // dies early ends the loop long before the 20 seconds are up.
    while (ports.size() < 2 && clock.elapsed() < 20000) {
        if (!process_.canReadLine() && !process_.waitForReadyRead(1000)) {
            if (process_.state() == QProcess::NotRunning)
                break;
            continue;
        }
        // The HTTP port comes first, then the WebSocket port. A line that is no number converts to
        // 0, which the check below rejects.
        while (process_.canReadLine() && ports.size() < 2)
            ports << quint16(process_.readLine().trimmed().toUInt());
    }
    if (ports.size() < 2 || !ports[0] || !ports[1]) {
        qWarning("LiveSim: livesim printed no ports");
        return false;
    }
    port_ = ports[0];
    wsPort_ = ports[1];
    return true;
}

QString LiveSim::serviceUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString LiveSim::danmakuUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/sub").arg(wsPort_);
}

QStringList LiveSim::serviceVariables() const
{
    return {QStringLiteral("QUORVANE_SERVICE_URL=") + serviceUrl(),
            QStringLiteral("QUORVANE_DANMAKU_URL=") + danmakuUrl()};
}

QProcessEnvironment LiveSim::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the first "=" separates name from value: "A=b=c" gives the name "A" and the value
    // "b=c".
    for (const QString &entry : serviceVariables())
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return env;
}

void LiveSim::useAsService() const
{
    // This changes the environment of the whole test process, so children started later with the
    // inherited environment get the addresses too.
    for (const QString &entry : serviceVariables())
        qputenv(qPrintable(entry.section(QLatin1Char('='), 0, 0)),
                entry.section(QLatin1Char('='), 1).toUtf8());
}

bool LiveSim::startAsService()
{
    if (!start())
        return false;
    useAsService();
    return true;
}

void LiveSim::useUnreachableService()
{
    qputenv("QUORVANE_SERVICE_URL", "http://127.0.0.1:1");
}

void LiveSim::clearRequests()
{
    control("DELETE", QStringLiteral("/_sim/requests"));
}

void LiveSim::clearFaults()
{
    control("DELETE", QStringLiteral("/_sim/faults"));
}

void LiveSim::setPathFault(const QString &pathPrefix, const nlohmann::ordered_json &fault)
{
    // A list of pairs that each begin with a string becomes a JSON object, here with the keys path
    // and fault; a null fault is sent as null.
    control("POST", QStringLiteral("/_sim/faults"),
            {{"path", pathPrefix.toStdString()}, {"fault", fault}});
}

bool LiveSim::startOutage(qint64 ms)
{
    const auto answer = control("POST", QStringLiteral("/_sim/outage"), {{"ms", ms}});
    // livesim has to echo the same duration. The -1 stands in for a missing key and matches no
    // real duration, and is_object() comes first because value() throws on a null answer.
    return answer.is_object() && answer.value("ms", qint64(-1)) == ms;
}

int LiveSim::commentConnectionsTo(qint64 room)
{
    int count = 0;
    const auto answer = control("GET", QStringLiteral("/_sim/connections"));
    // contains() is false on a null answer, so a failed request counts as 0 connections.
    if (answer.contains("connections"))
        for (const auto &c : answer["connections"])
            count += c["open"].get<bool>() && c["room"].get<qint64>() == room ? 1 : 0;
    return count;
}

QSet<qint64> LiveSim::playingRooms(qint64 fromMs, qint64 minMediaMs, qint64 *nowMs)
{
    const auto answer = control("GET", QStringLiteral("/_sim/streams"));
    if (nowMs)
        *nowMs = answer.value("now_ms", qint64(0));
    // With fromMs 5000 and minMediaMs 1000, a stream begun at 5200 with 1500 ms sent counts, but
    // one begun at 4900 does not, however much it has sent. A room with several such streams
    // appears once.
    QSet<qint64> rooms;
    if (answer.contains("streams"))
        for (const auto &s : answer["streams"])
            if (s["open"].get<bool>() && s["start_ms"].get<qint64>() >= fromMs &&
                s["media_ms"].get<qint64>() >= minMediaMs)
                rooms.insert(s["room"].get<qint64>());
    return rooms;
}

void LiveSim::reset()
{
    clearRequests();
    clearFaults();
}

nlohmann::ordered_json LiveSim::control(const QByteArray &method, const QString &path,
                                        const nlohmann::ordered_json &body)
{
    const QByteArray payload =
        body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
    if (!socket.waitForConnected(5000)) {
        qWarning("LiveSim: cannot connect to livesim");
        return nullptr;
    }
    // The read loop below takes the closed connection as the end of the answer, so "Connection:
    // close" is needed; without it a kept connection would hold the loop for its full 30 seconds.
    socket.write(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                 "Connection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
        socket.waitForReadyRead(1000);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    // The body starts four bytes after the blank line's position. With no blank line an empty
    // string is parsed, which is discarded and ends in the warning. The HTTP status is not looked
    // at, so an error answer with a JSON body is returned like any other.
    const int split = answer.indexOf("\r\n\r\n");
    auto parsed = nlohmann::ordered_json::parse(
        split < 0 ? std::string() : answer.mid(split + 4).toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        qWarning("LiveSim: no JSON answer to %s %s: %s", method.constData(), qPrintable(path),
                 answer.left(300).constData());
        return nullptr;
    }
    return parsed;
}

nlohmann::ordered_json LiveSim::setRoom(qint64 room, const nlohmann::ordered_json &patch)
{
    return control("POST", QStringLiteral("/_sim/rooms/%1").arg(room), patch);
}

nlohmann::ordered_json LiveSim::push(qint64 room, const nlohmann::ordered_json &items, bool bundle,
                                     int depth)
{
    return control("POST", QStringLiteral("/_sim/rooms/%1/push").arg(room),
                   {{"items", items}, {"bundle", bundle}, {"depth", depth}});
}

nlohmann::ordered_json LiveSim::requests(const QString &pathPrefix)
{
    // The prefix is encoded because a raw space in it would break the request line.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), pathPrefix);
    return control("GET", QStringLiteral("/_sim/requests?") + query.toString(QUrl::FullyEncoded));
}

nlohmann::ordered_json LiveSim::requestsTo(const QString &pathPrefix)
{
    // On a null answer this operator[] makes an empty object and yields null, so after a failed
    // request the caller sees a value of size 0.
    return requests(pathPrefix)["requests"];
}
