#pragma once

// LiveSim runs tools/livesim, the local stand-in of the live service, for one test: it
// starts the program, points this process (or a child's environment) at it, and reads and
// changes its state through the control endpoints. The paths it serves, the control
// endpoints, faults and the scenario file are described in tools/livesim/README.md.

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

class LiveSim
{
public:
    // arguments go to livesim after the scenario's (e.g. "--real-size-folder", a folder).
    explicit LiveSim(const QString &scenarioFile = {}, const QStringList &arguments = {});
    ~LiveSim();
    LiveSim(const LiveSim &) = delete;
    LiveSim &operator=(const LiveSim &) = delete;

    // Starts livesim and reads its ports; false (with a warning) when it does not come up.
    bool start();
    quint16 port() const { return port_; }
    quint16 wsPort() const { return wsPort_; }
    QString serviceUrl() const;
    QString danmakuUrl() const;
    // "QUORVANE_SERVICE_URL=..." and "QUORVANE_DANMAKU_URL=...": the entries that point a
    // program started by the test at livesim.
    QStringList serviceVariables() const;
    // The system environment plus those two entries.
    QProcessEnvironment environment() const;
    // Points this process's service addresses at livesim (the program reads them at every
    // call, so this works at any time).
    void useAsService() const;
    // start() and then useAsService().
    bool startAsService();
    // Points this process's HTTP service address at a port of 127.0.0.1 where nothing listens
    // (http://127.0.0.1:1), until the next useAsService().
    static void useUnreachableService();

    // One synchronous request to livesim (blocking socket, no event loop runs meanwhile).
    // Returns the parsed answer, or null after a warning when there is none.
    nlohmann::ordered_json control(const QByteArray &method, const QString &path,
                                   const nlohmann::ordered_json &body = {});
    nlohmann::ordered_json setRoom(qint64 room, const nlohmann::ordered_json &patch);
    // Sends the items to the connections joined to the room as one message; bundled, they
    // go in one zlib packet nested depth times.
    nlohmann::ordered_json push(qint64 room, const nlohmann::ordered_json &items,
                                bool bundle = false, int depth = 1);
    // The answer of GET /_sim/requests: {"requests": [...]} for paths with that prefix.
    nlohmann::ordered_json requests(const QString &pathPrefix = {});
    // The list of requests recorded for paths with that prefix, oldest first.
    nlohmann::ordered_json requestsTo(const QString &pathPrefix);
    void clearRequests();
    // A fault for every request whose path starts with the prefix; a null fault removes it.
    void setPathFault(const QString &pathPrefix, const nlohmann::ordered_json &fault);
    // Removes every path fault (room faults stay with their rooms).
    void clearFaults();
    // An outage of the whole service for ms milliseconds from now (0 ends one); true when
    // livesim began it.
    bool startOutage(qint64 ms);
    // How many comment connections that joined the room livesim holds open.
    int commentConnectionsTo(qint64 room);
    // Rooms whose stream is open and began at or after fromMs (livesim's clock), with at
    // least minMediaMs of media sent; nowMs gets livesim's time.
    QSet<qint64> playingRooms(qint64 fromMs, qint64 minMediaMs, qint64 *nowMs = nullptr);
    // Forgets the recorded requests and removes the path faults: a clean start for the next
    // test function.
    void reset();

private:
    QString scenario_;
    QStringList arguments_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 wsPort_ = 0;
};
