#pragma once

// LiveSim runs tools/livesim, the local stand-in of the live service, for one test.
//
// livesim serves every HTTP host of the service on one port (127.0.0.1, printed on its first
// line of output) and the live comments on a second port (second line), at
// ws://127.0.0.1:<wsport>/sub. Point the program at it with QUORVANE_SERVICE_URL=serviceUrl()
// and QUORVANE_DANMAKU_URL=danmakuUrl() (environment() has both).
//
// Paths served (answers have the real service's shape; JSON answers are gzip-compressed when
// the request's Accept-Encoding allows it):
//   GET  /room/v1/Room/playUrl?cid=&qn=            stream addresses (data.durl[].url)
//   GET  /xlive/web-room/v1/index/getInfoByRoom?room_id=
//        live / off air; locked: message "房间已加密", data null; missing: data null
//   POST /room/v2/Room/get_by_ids                   body {"ids": [...]}
//   POST /room/v1/Room/get_status_info_by_uids      body {"uids": [...]}
//   GET  /xlive/web-interface/v1/second/getList?parent_area_id=&page=   30 rows a page
//   GET  /x/relation/followings?vmid=&pn=&ps=&order=desc|asc
//   GET  /live-bvc/<n>/live_<room>_....flv          the endless FLV stream, paced in real time
//        (the first second comes at once, as from a real CDN); ends when the room goes off air
//   GET  /bfs/face/<uid>.jpg[@100w_100h.jpg], /bfs/live-key-frame/keyframe<room>.jpg,
//        /bfs/live/new_room_cover/<room>.jpg, any path ending in /pay.png     real pictures
//   GET  any path ending in /vtb.csv               the virtual-streamer list page: each row is a
//        line with "blob-num js-line-number", then one line per cell "<td>text</td>"
//   GET  any path ending in /supporters.html       the supporter page: a name line
//        "<td>name</td>" followed by an amount line "<td>30 RMB</td>"
//   GET  /<number>   a small HTML page; the live site and the user-space site share this path:
//        a room number (or short number) wins, else a user id, else a generic room page
//   GET  /           the home page
// Rooms are found by room number or short number everywhere.
//
// Control endpoints (JSON in, JSON out):
//   GET    /_sim/state                    {"base_url", "rooms": [...]}
//   GET    /_sim/rooms/<id>               the room's state
//   POST   /_sim/rooms/<id>               merge members into the room (creates it if missing):
//          room_id, short_id, uid, uname, title, live_status, area, area_name, locked, online,
//          fault, comments
//   DELETE /_sim/rooms/<id>               remove the room (it becomes "missing")
//   POST   /_sim/rooms/<id>/push          {"items": [...], "bundle": false, "depth": 1}
//          sends one WebSocket message to every connection joined to the room; items:
//          {"danmu": text}, {"superchat": {"price": 30, "message": "..."}}, {"noise": n}
//          (an ignored command), {"json": {...}} (any operation-5 body),
//          {"packet": {"version", "operation", "body"|"body_hex"}}, {"hex": raw bytes},
//          {"malformed": "short_length"|"bad_zlib"|"bad_utf8"|"deep_nesting", "depth": 64}.
//          "bundle": true packs all items into one version-2 zlib packet, nested `depth` times.
//          Answers {"connections": n, "hex": the message sent}.
//   POST   /_sim/faults                   {"path": prefix, "fault": {...}} fault for every
//          request whose path starts with prefix (null fault removes it); DELETE clears all
//   GET    /_sim/requests[?path=prefix]   {"requests": [{"time_ms", "method", "path", "target",
//          "query": {}, "headers": {}, "body"}]} every request except /_sim/ ones; DELETE clears
//   GET    /_sim/connections              {"connections": [{"id", "room", "open", "opened_ms",
//          "closed_ms", "messages_sent", "received": [{"time_ms", "hex"}]}]}
//   GET    /_sim/streams                  {"now_ms", "streams": [{"room", "headers", "open",
//          "start_ms", "last_ms", "bytes", "media_ms", ...}]}
//
// A room's "fault" object (also the value of a path fault):
//   "delay_ms": n        answer late;   "http_status": 500   answer with that status
//   "not_json": true     answer an HTML text instead of JSON
//   "no_durl": true      stream-address answer without data.durl
//   "stall": true        the stream keeps its connection open and sends nothing (until cleared)
//   "close_after": n     the stream closes its connection after n bytes
//   "malformed": kind    a connection joining the room gets one such message after the join answer
// Room faults apply to the operations that name one room (room information, stream address,
// the stream); lists and the multi-room operations take path faults.
//
// A room's "comments" object (the script played to joined connections):
//   {"rate": lines per second, "texts": [...], "superchats": [{"price", "message"}],
//    "superchat_every": 20, "noise_every": 4, "bundle": 3 (packets per message at most)}
// Scenario file: {"rooms": [...], "hot_lists": {"9": [room ids]}, "hot_fill": {"9": 45},
//   "follows": {"<uid>": [mids], a count (the rooms' hosts first), or null (a hidden list:
//   data null)}, "vtb": [[name, room, affiliation]],
//   "supporters": [[name, "30 RMB"]], "stream": {"burst_ms": 1000}}

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <nlohmann/json.hpp>

class LiveSim
{
public:
    explicit LiveSim(const QString &scenarioFile = {});
    ~LiveSim();
    LiveSim(const LiveSim &) = delete;
    LiveSim &operator=(const LiveSim &) = delete;

    // Starts livesim and reads its ports; false (with a warning) when it does not come up.
    bool start();
    quint16 port() const { return port_; }
    quint16 wsPort() const { return wsPort_; }
    QString serviceUrl() const;
    QString danmakuUrl() const;
    // The system environment plus QUORVANE_SERVICE_URL and QUORVANE_DANMAKU_URL.
    QProcessEnvironment environment() const;
    // Points this process's service addresses at livesim (the program reads them at every
    // call, so this works at any time).
    void useAsService() const;

    // One synchronous request to livesim (blocking socket, no event loop runs meanwhile).
    // Returns the parsed answer, or null after a warning when there is none.
    nlohmann::ordered_json control(const QByteArray &method, const QString &path,
                                   const nlohmann::ordered_json &body = {});
    nlohmann::ordered_json setRoom(qint64 room, const nlohmann::ordered_json &patch);
    nlohmann::ordered_json push(qint64 room, const nlohmann::ordered_json &items,
                                bool bundle = false);
    // The answer of GET /_sim/requests: {"requests": [...]} for paths with that prefix.
    nlohmann::ordered_json requests(const QString &pathPrefix = {});
    void clearRequests();
    // Removes every path fault (room faults stay with their rooms).
    void clearFaults();

private:
    QString scenario_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 wsPort_ = 0;
};
