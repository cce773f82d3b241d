#pragma once

#include "World.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace livesim {

// The live-comment endpoint /sub: answers join and heartbeat packets, plays each room's
// comment script to the connections that joined it, sends pushed packets, and records every
// message received per connection. Lives on the main thread; the *FromAnyThread calls are
// for the HTTP threads.
class CommentServer : public QObject
{
    Q_OBJECT
public:
    explicit CommentServer(World &world, QObject *parent = nullptr);
    ~CommentServer() override;
    bool listen(quint16 port);
    quint16 port() const;

    json pushFromAnyThread(qint64 room, const json &request);
    json connectionsFromAnyThread();
    // An outage of ms milliseconds (0 ends one): every open connection is dropped and the
    // port stops listening, so that new connections are refused, until it is over.
    void startOutageFromAnyThread(qint64 ms);

private:
    struct Connection
    {
        int id;
        QWebSocket *socket;
        qint64 room = 0;
        qint64 openedMs = 0;
        qint64 closedMs = -1;
        json received = json::array();
        json headers = json::object(); // of the opening handshake
        int protover = 0;              // of the join; 3 asks for brotli bundles
        qint64 uid = 0;                // of the join; 0 without one
        int messagesSent = 0;
        bool refused = false; // strict mode: a handshake or a join it turned away
        std::string refusal;  // why, when refused
    };
    struct Script
    {
        double credit = 0;
        size_t next = 0;
        int count = 0;
    };

    void onNewConnection();
    void refuse(Connection &c, const std::string &why);
    void onMessage(Connection &c, const QByteArray &message);
    void send(Connection &c, const QByteArray &message);
    json push(qint64 room, const json &request);
    json connections() const;
    void tick();
    void startOutage(qint64 ms);
    void endOutage();

    World &world_;
    QWebSocketServer *server_;
    QTimer ticker_;
    QTimer outageEnd_;
    quint16 port_ = 0; // listened on again after an outage
    std::vector<std::unique_ptr<Connection>> connections_;
    std::map<qint64, Script> scripts_;
    qint64 lastTickMs_ = 0;
};

} // namespace livesim
