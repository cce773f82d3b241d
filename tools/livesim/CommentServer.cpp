/*
 * Runs a WebSocket endpoint that answers joins and heartbeats and feeds comment packets to the
 * connections of a room. Each connection gets a record that outlives its socket; onMessage fills
 * in its room, uid and protocol version from the join, and from then on push and tick find it by
 * room. Both build their bytes first and compress them at most once per compression, so that
 * connections wanting the same one share a bundle. The state belongs to the object's own thread:
 * the *FromAnyThread calls queue their work there and wait for it.
 */
#include "CommentServer.h"

#include "Packets.h"

#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <cstdio>
#include <limits>
#include <set>
#include <string>

namespace livesim {
namespace {

constexpr char kBrowserPrefix[] = "Mozilla/5.0";
constexpr char kLiveSiteOrigin[] = "https://live.bilibili.com";

// Why strict mode turns the opening handshake away, or empty: today's service lets in only
// what looks like its own web page, a browser's User-Agent and the live site as the Origin.
std::string handshakeRefusal(const json &strict, const QNetworkRequest &request)
{
    // The defaults differ: strict mode is off unless "enabled" is true, but once it is on the
    // handshake is checked unless "handshake" is false.
    if (!strict.value("enabled", false) || !strict.value("handshake", true))
        return {};
    const QByteArray agent = request.rawHeader("User-Agent");
    // Only the start has to match, so any platform part may follow. A missing header reads as
    // empty and is turned away here too.
    if (!agent.startsWith(kBrowserPrefix))
        return "handshake: User-Agent is not a browser's: \"" + agent.toStdString() + '"';
    const QByteArray origin = request.rawHeader("Origin");
    // The whole value has to match: another scheme or a trailing slash is turned away.
    if (origin != kLiveSiteOrigin)
        return "handshake: Origin is not the live site: \"" + origin.toStdString() + '"';
    return {};
}

// A number of a join's body, given as a JSON number or as digits; 0 when absent.
qint64 numberOf(const json &body, const char *member)
{
    // A body that failed to parse is no object; the test keeps value(), which throws on other
    // types, from being called on it.
    const json v = body.is_object() ? body.value(member, json()) : json();
    // Text that doesn't start with a number gives 0, and so does a fraction such as 5.0, which is
    // no JSON integer.
    return v.is_number_integer() ? v.get<qint64>()
           : v.is_string()       ? std::atoll(v.get<std::string>().c_str())
                                 : 0;
}

// The compression of the bundles a connection gets: forced by the request's "compression",
// else brotli for a join with protocol version 3 and zlib for any other.
Compression compressionFor(int protover, const std::string &forced)
{
    if (!forced.empty())
        return compressionNamed(forced);
    return protover == 3 ? Compression::Brotli : Compression::Zlib;
}

} // namespace

CommentServer::CommentServer(World &world, QObject *parent)
    : QObject(parent), world_(world),
      server_(
          new QWebSocketServer(QStringLiteral("livesim"), QWebSocketServer::NonSecureMode, this))
{
    connect(server_, &QWebSocketServer::newConnection, this, &CommentServer::onNewConnection);
    connect(&ticker_, &QTimer::timeout, this, &CommentServer::tick);
    // Ten ticks a second. tick() measures the time that really passed, so a late tick makes up for
    // its delay.
    ticker_.start(100);
    outageEnd_.setSingleShot(true);
    // A coarse timer may fire 5 % late, long after the HTTP side serves again.
    outageEnd_.setTimerType(Qt::PreciseTimer);
    connect(&outageEnd_, &QTimer::timeout, this, &CommentServer::endOutage);
}

CommentServer::~CommentServer() = default;

bool CommentServer::listen(quint16 port)
{
    if (!server_->listen(QHostAddress::LocalHost, port))
        return false;
    // Read back rather than copied from the argument: with port 0 the system picks one, and
    // endOutage() needs the actual number to listen on it again.
    port_ = server_->serverPort();
    return true;
}

quint16 CommentServer::port() const
{
    return port_;
}

void CommentServer::startOutage(qint64 ms)
{
    if (ms <= 0)
        return endOutage();
    // Closing the server only stops new connections; those already handed out stay open, hence the
    // loop below.
    server_->close();
    // abort() may run the disconnected handler at once, which sets the socket to null but leaves
    // the vector alone, so the loop stays valid.
    for (auto &c : connections_)
        if (c->socket)
            c->socket->abort();
    // The timer takes an int, so a longer outage is cut to 2147483647 ms instead of wrapping.
    // Starting a running timer restarts it: a second outage replaces what was left of the first.
    outageEnd_.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
}

void CommentServer::endOutage()
{
    // The timer may still be running here, when startOutage() was called with 0 to end an outage
    // early.
    outageEnd_.stop();
    if (server_->isListening())
        return;
    // The port of a closed server is free at once on loopback; should another program have
    // taken it meanwhile, the next try comes soon.
    if (!server_->listen(QHostAddress::LocalHost, port_)) {
        std::fprintf(stderr, "livesim: cannot listen on port %d again: %s\n", int(port_),
                     qPrintable(server_->errorString()));
        // The retry uses the outage's own timer, so a new outage or an early end takes its place.
        outageEnd_.start(100);
    }
}

void CommentServer::onNewConnection()
{
    while (QWebSocket *socket = server_->nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        // Records are never removed, so the id is also the index in connections_.
        c->id = int(connections_.size());
        c->socket = socket;
        c->openedMs = world_.nowMs();
        // The pointer stays valid for the handlers below: the vector may move its unique_ptrs as
        // it grows, but not the records they own.
        Connection *raw = c.get();
        connections_.push_back(std::move(c));
        socket->setParent(this);
        const QNetworkRequest request = socket->request();
        // Stored before any check, so that connections() also shows the headers of a client that
        // is turned away.
        for (const QByteArray &name : request.rawHeaderList())
            raw->headers[name.toStdString()] = request.rawHeader(name).toStdString();
        if (socket->requestUrl().path() != QLatin1String("/sub")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, raw](const QByteArray &m) { onMessage(*raw, m); });
        // Text frames take the same path as binary ones, as their UTF-8 bytes.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString &m) { onMessage(*raw, m.toUtf8()); });
        // The handler runs inside the socket's own signal, so deletion has to wait for the event
        // loop. The null socket is what marks the record as closed everywhere else.
        connect(socket, &QWebSocket::disconnected, this, [this, raw] {
            raw->closedMs = world_.nowMs();
            raw->socket->deleteLater();
            raw->socket = nullptr;
        });
        // Checked only after the handlers are connected, so that the close in refuse() is stamped
        // in closedMs like any other.
        const std::string why = handshakeRefusal(world_.strict(), request);
        if (!why.empty())
            refuse(*raw, why);
    }
}

void CommentServer::refuse(Connection &c, const std::string &why)
{
    // Set before closing: messages that still arrive are recorded but get no answer, and push and
    // tick pass the connection over.
    c.refused = true;
    c.refusal = why;
    c.socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
}

void CommentServer::send(Connection &c, const QByteArray &message)
{
    // The record may outlive its socket; a message that finds it closed is dropped and not
    // counted.
    if (!c.socket)
        return;
    c.socket->sendBinaryMessage(message);
    ++c.messagesSent;
}

void CommentServer::onMessage(Connection &c, const QByteArray &message)
{
    // Recorded before any check, so that short, unreadable and refused messages show up in
    // connections() as well.
    c.received.push_back({{"time_ms", world_.nowMs()}, {"hex", message.toHex().toStdString()}});
    if (message.size() < 16 || c.refused)
        return;
    // The 16-byte packet header holds the operation in bytes 8 to 11, big-endian; the body starts
    // at byte 16.
    const quint32 operation = qFromBigEndian<quint32>(message.constData() + 8);
    if (operation == OpJoin) {
        // Parsing without exceptions gives a discarded value for bad JSON. numberOf() turns that
        // into room 0, which is closed below.
        const json body = json::parse(message.constData() + 16,
                                      message.constData() + message.size(), nullptr, false);
        c.room = numberOf(body, "roomid");
        c.uid = numberOf(body, "uid");
        if (c.room <= 0) {
            c.socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        // A positive room proves that the body is an object, so value() can't throw for its type
        // from here on.
        const json protover = body.value("protover", json());
        // Unlike the room and the uid, a version written as a string isn't read: it counts as 0
        // and gets zlib.
        c.protover = protover.is_number_integer() ? protover.get<int>() : 0;
        // Strict mode: like today's service, no comments without the room's token, issued
        // for the user the join names.
        if (world_.strict().value("enabled", false)) {
            const json key = body.value("key", json());
            // A missing key and one that is no string end up like an unknown token: no uid, and
            // the join is refused.
            const std::optional<qint64> tokenUid =
                key.is_string() ? world_.tokenUid(c.room, key.get<std::string>()) : std::nullopt;
            if (!tokenUid)
                return refuse(c, "join without a token issued for the room");
            if (*tokenUid != c.uid)
                return refuse(c, "join uid does not match its token");
        }
        // The join is confirmed before a malformed message goes out, so the client meets the fault
        // as a joined connection. A room the world doesn't know is confirmed too.
        send(c, packet(1, OpJoinReply, QByteArrayLiteral("{\"code\":0}")));
        const std::optional<json> room = world_.room(c.room);
        const std::string malformed =
            room ? (*room)["fault"].value("malformed", std::string()) : std::string();
        if (!malformed.empty())
            send(c, malformedMessage(QString::fromStdString(malformed),
                                     (*room)["fault"].value("depth", 64)));
    } else if (operation == OpHeartbeat) {
        const std::optional<json> room = world_.room(c.room);
        QByteArray popularity(4, '\0');
        // The reply's body is one 32-bit big-endian number, so 258 goes out as 00 00 01 02.
        // Without a known room it is 1.
        qToBigEndian<quint32>(room ? (*room)["online"].get<quint32>() : 1, popularity.data());
        send(c, packet(1, OpHeartbeatReply, popularity));
    }
}

json CommentServer::push(qint64 room, const json &request)
{
    QByteArray bytes;
    const qint64 now = world_.nowMs();
    for (const json &item : request.value("items", json::array()))
        bytes += itemBytes(item, now);
    // Depth 0 stands for unbundled; "depth" has no effect unless "bundle" is true, and then
    // defaults to 1.
    const int depth = request.value("bundle", false) ? request.value("depth", 1) : 0;
    const std::string forced = request.value("compression", std::string());
    // Unbundled bytes go out as they are; a bundle is made once per compression asked for.
    std::map<Compression, QByteArray> bundles;
    // Returning a reference is fine because a std::map doesn't move its entries when others are
    // added.
    const auto messageFor = [&](int protover) -> const QByteArray & {
        if (depth <= 0)
            return bytes;
        const Compression compression = compressionFor(protover, forced);
        auto found = bundles.find(compression);
        if (found == bundles.end())
            found = bundles.emplace(compression, bundle(bytes, depth, compression)).first;
        return found->second;
    };
    QByteArray first;
    int sent = 0;
    for (auto &c : connections_)
        if (c->socket && !c->refused && c->room == room && !bytes.isEmpty()) {
            const QByteArray &message = messageFor(c->protover);
            send(*c, message);
            // The caller is shown the first receiver's bytes; connections with another compression
            // got different ones.
            if (sent++ == 0)
                first = message;
        }
    // Nobody received it, so the answer shows what a connection with version 0 would have got:
    // zlib for a bundle, unless another compression was forced.
    if (sent == 0)
        first = messageFor(0);
    return {{"connections", sent}, {"hex", first.toHex().toStdString()}};
}

json CommentServer::connections() const
{
    json out = json::array();
    // "closed_ms" stays -1 until the disconnected handler has run.
    for (const auto &c : connections_)
        out.push_back({{"id", c->id},
                       {"room", c->room},
                       {"open", c->socket != nullptr},
                       {"opened_ms", c->openedMs},
                       {"closed_ms", c->closedMs},
                       {"messages_sent", c->messagesSent},
                       {"headers", c->headers},
                       {"protover", c->protover},
                       {"uid", c->uid},
                       {"refused", c->refused},
                       {"refusal", c->refusal},
                       {"received", c->received}});
    return out;
}

json CommentServer::pushFromAnyThread(qint64 room, const json &request)
{
    json result;
    std::string error;
    // The lambda may capture locals by reference because the caller blocks until it has run. For
    // the same reason a call from the object's own thread would deadlock.
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                result = push(room, request);
            } catch (const std::exception &e) {
                // An exception must not escape into the event loop, so its text is carried over
                // and thrown again in the calling thread.
                error = e.what();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!error.empty())
        throw std::invalid_argument(error);
    return result;
}

void CommentServer::startOutageFromAnyThread(qint64 ms)
{
    // Returns once the outage is in force, with the port closed and the connections dropped.
    QMetaObject::invokeMethod(
        this, [this, ms] { startOutage(ms); }, Qt::BlockingQueuedConnection);
}

json CommentServer::connectionsFromAnyThread()
{
    json result;
    // The copy is made on the owning thread, so the caller gets a consistent snapshot.
    QMetaObject::invokeMethod(
        this, [&] { result = connections(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Plays the comment scripts: `rate` lines a second from `texts`, a paid message from
// `superchats` every `superchat_every` lines, an ignored command every `noise_every` lines,
// comments under DANMU_MSG plus `cmd_suffix`, and up to `bundle` packets per message
// (several packets go out as one bundle, brotli for a connection that joined with protocol
// version 3, zlib for the others).
void CommentServer::tick()
{
    const qint64 now = world_.nowMs();
    // The first tick has no predecessor and counts as its nominal 0.1 s.
    const double seconds = lastTickMs_ ? (now - lastTickMs_) / 1000.0 : 0.1;
    lastTickMs_ = now;
    // Only rooms with a listener are played: without one a script stands still and gathers no
    // credit.
    std::set<qint64> rooms;
    for (const auto &c : connections_)
        if (c->socket && !c->refused && c->room > 0)
            rooms.insert(c->room);
    for (qint64 roomId : rooms) {
        const std::optional<json> room = world_.room(roomId);
        if (!room)
            continue;
        const json &script = (*room)["comments"];
        const json texts = script.value("texts", json::array());
        const double rate = script.value("rate", 0.0);
        if (texts.empty() || rate <= 0)
            continue;
        Script &state = scripts_[roomId];
        // The credit keeps fractions between ticks: at 2.5 lines a second a 0.1 s tick adds 0.25,
        // so every fourth tick plays a line. The cap limits the burst after a long stall to 200
        // lines.
        state.credit = qMin(state.credit + rate * seconds, 200.0);
        std::vector<QByteArray> packets;
        const json superchats = script.value("superchats", json::array());
        const int superchatEvery = script.value("superchat_every", 20);
        const int noiseEvery = script.value("noise_every", 4);
        const std::string cmdSuffix = script.value("cmd_suffix", std::string());
        for (; state.credit >= 1; state.credit -= 1) {
            ++state.count;
            if (noiseEvery > 0 && state.count % noiseEvery == 0)
                packets.push_back(commandPacket(noiseBody(state.count / noiseEvery, now)));
            if (!superchats.empty() && superchatEvery > 0 && state.count % superchatEvery == 0) {
                const json &sc =
                    superchats[size_t(state.count / superchatEvery) % superchats.size()];
                packets.push_back(commandPacket(
                    superChatBody(sc.value("price", 30.0),
                                  QString::fromStdString(sc.value("message", "")), now)));
                // The paid message takes the place of the comment, so the position in texts
                // doesn't advance.
                continue;
            }
            // The position outlives the tick, so the texts cycle in order; the modulo keeps it in
            // range even if the list has become shorter.
            const json &text = texts[state.next++ % texts.size()];
            packets.push_back(commandPacket(
                danmuBody(QString::fromStdString(text.get<std::string>()), now, cmdSuffix)));
        }
        // At least 1, since a step of 0 would keep the loop below from ever ending.
        const size_t perMessage = size_t(qMax(1, script.value("bundle", 3)));
        for (size_t i = 0; i < packets.size(); i += perMessage) {
            QByteArray message;
            // Seven packets at three per message go out as 3, 3 and 1.
            const size_t end = qMin(packets.size(), i + perMessage);
            for (size_t j = i; j < end; ++j)
                message += packets[j];
            std::map<Compression, QByteArray> bundles;
            for (auto &c : connections_) {
                if (!c->socket || c->refused || c->room != roomId)
                    continue;
                // A lone packet is sent plain, whatever version the connection joined with.
                if (end - i == 1) {
                    send(*c, message);
                    continue;
                }
                const Compression compression = compressionFor(c->protover, {});
                auto found = bundles.find(compression);
                if (found == bundles.end())
                    found = bundles.emplace(compression, bundle(message, 1, compression)).first;
                send(*c, found->second);
            }
        }
    }
}

} // namespace livesim
