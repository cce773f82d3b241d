#pragma once

#include "Login.h"

#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace livesim {

using json = nlohmann::ordered_json;

// Whether a room (as World hands it out) is live: live_status 1.
bool isLive(const json &room);

// The state of the stand-in service: rooms (with their faults and comment scripts), lists,
// path faults, the QR codes and login sessions, the log of requests seen and the live streams
// served. Shared by the HTTP
// threads and the WebSocket thread; every member function locks.
class World
{
public:
    explicit World(const json &scenario);

    qint64 nowMs() const;
    void setBaseUrl(const std::string &url);
    std::string baseUrl() const;

    // Rooms are found by room number or short number.
    std::optional<json> room(qint64 id) const;
    std::optional<json> roomByUid(qint64 uid) const;
    std::vector<json> rooms() const;
    json upsertRoom(qint64 id, const json &patch);
    bool removeRoom(qint64 id);
    // A room event of the control endpoint: "live" (live_status 1; a room that was off air
    // starts its stream now), "off" (live_status 0) or "title" (sets the title). For
    // statusDelayMs > 0 the status-by-uids answer goes on showing the live status and title
    // it showed before, for that long. Gives the changed room, or nullopt when there is none.
    // Throws std::invalid_argument for another event and for "title" without a title.
    std::optional<json> applyEvent(qint64 id, const std::string &event,
                                   const std::optional<std::string> &title, qint64 statusDelayMs);
    // The room as the status-by-uids answer shows it: the live status and title of a status
    // delay (above) that has not passed yet in place of its own.
    json polledStatus(json room) const;

    std::vector<json> hotList(int parentArea) const;
    // nullopt: the account hides its follow list.
    std::optional<std::vector<qint64>> follows(qint64 uid) const;
    json setting(const char *key) const;

    // Faults: a room's own `fault` merged over the fault set for the request path.
    json fault(const std::string &path, const std::vector<qint64> &roomIds) const;
    void setPathFault(const std::string &path, const json &fault);
    void clearPathFaults();

    void logRequest(json request);
    json requests(const std::string &pathPrefix) const;
    void clearRequests();

    // The account that logs in by QR code: {"mid", "uname"}.
    json account() const;

    // QR codes of the login. A key is "waiting", "scanned", "confirmed" (on the phone),
    // "spent" (its confirmed poll answered) or "expired" (on demand, or qrLifetimeMs after
    // it was issued).
    std::string issueQrKey();
    struct QrPoll
    {
        std::string state; // empty for an unknown key
        std::optional<LoginCookies> login;
    };
    // A poll of the key, counted: its state as the poll finds it. Polling a confirmed key
    // spends it and starts a session of the account, whose cookies come with the answer.
    QrPoll pollQrKey(const std::string &key);
    // What the phone does to a key ("scan", "confirm" or "expire"; no key: the newest
    // issued): {"key", "state"}, or nullopt when there is no such key.
    std::optional<json> playQr(const std::string &action, const std::string &key);
    // {"codes": [{"key", "state", "polls"}]}
    json qrCodes() const;
    static constexpr qint64 qrLifetimeMs = 180000;

    // The account of the valid session whose SESSDATA cookie has that value (as sent, or
    // percent-decoded), or nullopt.
    std::optional<qint64> loginMid(const std::string &sessdata) const;
    // {"sessions": [{"mid", "sessdata", "valid"}]}
    json sessions() const;
    // Every session becomes invalid; gives how many were valid.
    int expireSessions();

    // Strict mode: the service's current rules (signed queries, buvid cookies, a token for
    // the comment server, a w_webid on hot lists, a login for follow lists) and the 412 mode.
    // {"enabled", "img_key", "sub_key", "buvid3", "buvid4", "webid", "webid_ttl_s",
    // "webid_page_encoded", "login_required", "limit_412_ms"}; setting limit_412_ms starts
    // that block from now.
    json strict() const;
    json patchStrict(const json &patch);
    // Whether a limit_412_ms set from the strict members still blocks the API operations.
    bool rateLimited() const;
    // An outage of the whole service for ms milliseconds from now (0 ends one); see
    // README.md, "Outage".
    void startOutage(qint64 ms);
    bool inOutage() const;
    // An access_id for a live page's render data, and why a w_webid is refused (unknown, or
    // older than the strict member webid_ttl_s), empty when it is accepted.
    std::string issueAccessId();
    std::string accessIdRefusal(const std::string &id) const;
    // A token for the room's comment server, issued for a user (0: no login); a strict join
    // must carry one issued for the room and name that user.
    std::string issueToken(qint64 room, qint64 uid);
    // The user the token was issued for, or nullopt when it was not issued for the room.
    std::optional<qint64> tokenUid(qint64 room, const std::string &token) const;
    void setCommentPort(int port);
    int commentPort() const;

    int openStream(json info);
    void updateStream(int id, qint64 bytes, qint64 mediaMs);
    void closeStream(int id);
    json streams() const;

private:
    struct QrCode
    {
        std::string key;
        std::string state;
        qint64 issuedMs;
        int polls = 0;
    };
    struct Session
    {
        LoginCookies cookies;
        bool valid = true;
    };
    // What the status-by-uids answer shows of a room until untilMs.
    struct StatusDelay
    {
        int liveStatus;
        std::string title;
        qint64 untilMs;
    };
    struct Token
    {
        qint64 room;
        qint64 uid;
        std::string text;
    };

    static json normaliseRoom(json room);
    QrCode *findQrLocked(const std::string &key, qint64 now);
    json *findLocked(qint64 id);
    const json *findLocked(qint64 id) const;

    mutable std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::string baseUrl_;
    std::vector<json> rooms_;
    std::map<qint64, StatusDelay> statusDelays_; // by room number
    json settings_;
    json pathFaults_ = json::object();
    std::vector<json> requests_;
    qint64 requestCount_ = 0;
    std::vector<json> streams_;
    json strict_;
    json account_;
    std::vector<QrCode> qrCodes_;
    std::vector<Session> sessions_;
    std::vector<Token> tokens_;
    std::vector<std::pair<std::string, qint64>> accessIds_;
    qint64 limit412UntilMs_ = 0;
    qint64 outageUntilMs_ = 0;
    int commentPort_ = 0;
};

} // namespace livesim
