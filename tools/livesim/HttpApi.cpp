/*
 * Answers each HTTP request through one table that maps a method and path pattern to a function
 * working on World, the FLV samples and the comment server. The constructor registers the rows
 * with cpp-httplib; its handler makes a Sim and calls serve(), which applies the outage, the rate
 * limit and the strict-mode refusal, records the request and then runs the route's function. Many
 * of the service's functions first ask World for a fault and stop if it answers in their place.
 * Requests run side by side on pool threads and share World and the comment server. bind() must
 * come before run(), which listens on the socket bind() opened.
 */
#include "HttpApi.h"

#include "Answers.h"
#include "CommentServer.h"
#include "Connections.h"
#include "Flv.h"
#include "HlsStream.h"
#include "LiveStream.h"
#include "Packets.h"
#include "Pages.h"
#include "Pictures.h"
#include "PlayInfo.h"
#include "RealSize.h"
#include "StrictRules.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <thread>

namespace livesim {

namespace {

using httplib::Request;
using httplib::Response;

const char *const jsonType = "application/json";
const char *const htmlType = "text/html; charset=utf-8";

// What the routes serve from.
struct Sim
{
    // References only: a Sim is made for each request and owns nothing, so the objects behind it
    // must outlive the server's threads.
    World &world;
    // The small sample, streamed unless the room is marked real size.
    const FlvSample &sample;
    RealSizeSamples &realSize;
    CommentServer &comments;
};

// Service errors such as errorAnswer() go out with the default 200 and tell the failure in the
// body; the control endpoints, the rate limit and serve()'s catch pass another status.
void sendJson(Response &res, const json &answer, int status = 200)
{
    res.status = status;
    // Invalid UTF-8, which echoed request text can contain, is written as U+FFFD. The default
    // handler would throw instead, and serve() calls this from its catch block too, where it would
    // not catch a second exception.
    res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace), jsonType);
}

void sendNotFound(Response &res, const std::string &text = "not found")
{
    res.status = 404;
    res.set_content(simplePage("404", text), "text/html");
}

// Numbers arrive as JSON numbers or as digit strings; anything else is 0.
qint64 toId(const json &v)
{
    // True for signed and unsigned integers but not for 12.0, which falls through to 0.
    if (v.is_number_integer())
        return v.get<qint64>();
    // atoll() stops at the first character that is no digit: "12ab" gives 12 and "abc" gives 0.
    if (v.is_string())
        return std::atoll(v.get<std::string>().c_str());
    return 0;
}

// An absent parameter and one without digits both give 0, so callers with another default (qn,
// page, pn, ps) test has_param() first.
qint64 param(const Request &req, const char *name)
{
    return req.has_param(name) ? std::atoll(req.get_param_value(name).c_str()) : 0;
}

// The number the route's pattern took from the path.
qint64 pathNumber(const Request &req)
{
    // Group 0 is the whole path, so group 1 is the first captured number:
    // /live-bvc/5/live_12_x.flv gives 12, as its pattern leaves the 5 uncaptured. A route whose
    // function calls this needs a digit group first.
    return std::atoll(req.matches[1].str().c_str());
}

bool endsWith(const std::string &s, const std::string &suffix)
{
    // The length test comes first because the unsigned subtraction would wrap for a shorter s, and
    // compare() throws for a start past the end.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An empty body counts as {}, so that callers can use value() with defaults. Malformed JSON throws
// here, and a body that is no object throws in value(); serve() turns both into a 400.
json bodyOf(const Request &req)
{
    return req.body.empty() ? json::object() : json::parse(req.body);
}

// Built anew for each answer, since World's base URL is set by bind() once the port is known.
Urls urlsOf(const Sim &sim)
{
    return {sim.world.baseUrl()};
}

// The account whose valid session the request's SESSDATA cookie names, or nullopt.
std::optional<qint64> loginOf(const Sim &sim, const Request &req)
{
    const auto cookies = cookiesOf(req);
    const auto found = cookies.find("SESSDATA");
    return found == cookies.end() ? std::nullopt : sim.world.loginMid(found->second);
}

// Whether strict mode wants a login of the request's operation.
bool loginRequired(const json &strict)
{
    // login_required has no effect while strict mode is off.
    return strict.value("enabled", false) && strict.value("login_required", false);
}

// The common part of a record. Callers add what became of the request: serve() adds outage,
// limited or refused, and liveStream() adds the room and qualities.
json requestRecord(const World &world, const Request &req)
{
    json headers = json::object();
    for (const auto &[name, value] : req.headers) {
        // cpp-httplib puts these four among the headers itself; the client did not send them.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        // A header sent on several lines is joined into one string, so values "a" and "b" are
        // recorded as "a, b".
        headers[name] = headers.contains(name)
                            ? json(headers[name].get<std::string>() + ", " + value)
                            : json(value);
    }
    // Repeated parameters are not joined: x=1&x=2 is recorded as x = 2, while target keeps the
    // query as sent.
    json query = json::object();
    for (const auto &[name, value] : req.params)
        query[name] = value;
    return {{"time_ms", world.nowMs()}, {"method", req.method}, {"path", req.path},
            {"target", req.target},     {"query", query},       {"headers", headers},
            {"body", req.body}};
}

// Answers in the fault's place; false when the fault lets the request through.
bool answerFault(const json &fault, Response &res)
{
    // The delay does not settle the request: a fault with only delay_ms sleeps, returns false, and
    // the normal answer follows late. Combined with a member below, it delays that faulty answer.
    // The sleep holds the request's pool thread.
    if (const int delay = fault.value("delay_ms", 0); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The members are tried in a fixed order and the first one set wins, so a fault with both
    // risk_control and http_status 500 gives the risk-control answer.
    if (fault.value("risk_control", false)) {
        sendJson(res, riskControlAnswer());
        return true;
    }
    if (fault.value("voucher", false)) {
        sendJson(res, voucherAnswer());
        return true;
    }
    if (const int status = fault.value("http_status", 0); status > 0) {
        res.status = status;
        res.set_content(simplePage(std::to_string(status), "livesim fault"), "text/html");
        return true;
    }
    // The status is left alone, so the client sees a success whose body is an HTML page.
    if (fault.value("not_json", false)) {
        res.set_content(busyPage, "text/html");
        return true;
    }
    // Members not tested here are the caller's to read: stall in hlsFile() and no_durl in
    // playUrl().
    return false;
}

// The control endpoints (README.md, "Control endpoints").

void simState(Sim &sim, const Request &, Response &res)
{
    json rooms = json::array();
    for (const json &r : sim.world.rooms())
        rooms.push_back(r);
    sendJson(res, {{"base_url", sim.world.baseUrl()}, {"rooms", rooms}});
}

void simRoom(Sim &sim, const Request &req, Response &res)
{
    if (const std::optional<json> r = sim.world.room(pathNumber(req)))
        sendJson(res, *r);
    else
        sendJson(res, {{"error", "no such room"}}, 404);
}

void simUpsertRoom(Sim &sim, const Request &req, Response &res)
{
    sendJson(res, sim.world.upsertRoom(pathNumber(req), bodyOf(req)));
}

void simRemoveRoom(Sim &sim, const Request &req, Response &res)
{
    sendJson(res, {{"removed", sim.world.removeRoom(pathNumber(req))}});
}

// Runs on a pool thread of the HTTP server, hence the comment server's call meant for any thread.
void simPush(Sim &sim, const Request &req, Response &res)
{
    sendJson(res, sim.comments.pushFromAnyThread(pathNumber(req), bodyOf(req)));
}

// A room goes live, goes off air or changes its title, and its comment connections are told
// as the service tells them (README.md, "Room events"). A bad request throws: 400.
void simEvent(Sim &sim, const Request &req, Response &res)
{
    const json body = bodyOf(req);
    const std::string event = body.value("event", std::string());
    // A missing title becomes null, and anything but a string is passed to applyEvent() as
    // nullopt, so a number sent as title is treated as no title.
    const json title = body.value("title", json());
    const std::optional<json> room = sim.world.applyEvent(
        pathNumber(req), event,
        title.is_string() ? std::optional<std::string>(title.get<std::string>()) : std::nullopt,
        toId(body.value("status_delay_ms", json())));
    if (!room)
        return sendJson(res, {{"error", "no such room"}}, 404);
    // live_since_ms is on World's clock but the event body takes seconds of std::time(). The age
    // is measured on the first and taken off the second: now 95000 and start 30000 give 65, so the
    // start sent is std::time() minus 65.
    const qint64 sinceS = (sim.world.nowMs() - (*room)["live_since_ms"].get<qint64>()) / 1000;
    const json item = {{"json", roomEventBody(event, *room, std::time(nullptr) - sinceS)}};
    // The push follows applyEvent() because its body is built from the room that call returns. It
    // is addressed by that room's own room_id, not by the number in the path.
    const json pushed = sim.comments.pushFromAnyThread((*room)["room_id"].get<qint64>(),
                                                       {{"items", json::array({item})}});
    sendJson(res, {{"connections", pushed["connections"]}});
}

void simSetFault(Sim &sim, const Request &req, Response &res)
{
    const json body = bodyOf(req);
    // at() makes path mandatory: without it the call throws before World is touched, and the
    // answer is 400. A missing fault is passed on as null.
    sim.world.setPathFault(body.at("path").get<std::string>(), body.value("fault", json()));
    sendJson(res, {{"ok", true}});
}

void simClearFaults(Sim &sim, const Request &, Response &res)
{
    sim.world.clearPathFaults();
    sendJson(res, {{"ok", true}});
}

void simRequests(Sim &sim, const Request &req, Response &res)
{
    sendJson(res, {{"requests", sim.world.requests(req.get_param_value("path"))}});
}

void simClearRequests(Sim &sim, const Request &, Response &res)
{
    sim.world.clearRequests();
    sendJson(res, {{"ok", true}});
}

void simStrict(Sim &sim, const Request &, Response &res)
{
    sendJson(res, sim.world.strict());
}

void simPatchStrict(Sim &sim, const Request &req, Response &res)
{
    sendJson(res, sim.world.patchStrict(bodyOf(req)));
}

void simConnections(Sim &sim, const Request &, Response &res)
{
    sendJson(res, {{"connections", sim.comments.connectionsFromAnyThread()}});
}

void simStreams(Sim &sim, const Request &, Response &res)
{
    sendJson(res, {{"now_ms", sim.world.nowMs()}, {"streams", sim.world.streams()}});
}

void simQrCodes(Sim &sim, const Request &, Response &res)
{
    sendJson(res, sim.world.qrCodes());
}

void simPlayQr(Sim &sim, const Request &req, Response &res)
{
    const json body = bodyOf(req);
    const std::string action = body.value("action", std::string());
    // Checked before World is asked, so playQr() gets one of these three words, and a wrong action
    // (400) can be told from an unknown code (404).
    if (action != "scan" && action != "confirm" && action != "expire")
        return sendJson(res, {{"error", "unknown action \"" + action + "\""}}, 400);
    if (const std::optional<json> code = sim.world.playQr(action, body.value("key", std::string())))
        sendJson(res, *code);
    else
        sendJson(res, {{"error", "no such QR code"}}, 404);
}

void simLogins(Sim &sim, const Request &, Response &res)
{
    sendJson(res, sim.world.sessions());
}

void simExpireLogins(Sim &sim, const Request &, Response &res)
{
    sendJson(res, {{"expired", sim.world.expireSessions()}});
}

// Drops every open connection of the service but the control request's own; new ones are
// closed in serve() until the outage is over.
void simOutage(Sim &sim, const Request &req, Response &res)
{
    const qint64 ms = toId(bodyOf(req).value("ms", json()));
    // The outage starts before the connections are dropped; the other way round, a client that
    // reconnects at once could still be served.
    sim.world.startOutage(ms);
    sim.comments.startOutageFromAnyThread(ms);
    // Connections are picked by the client's port. The control request came in on the same server
    // port, so its own connection must be spared or this answer could not be delivered. With ms of
    // 0 or less nothing is dropped.
    const int dropped = ms <= 0 ? 0 : dropConnections(req.local_port, [&](int peerPort) {
        return peerPort != req.remote_port;
    });
    sendJson(res, {{"ms", qMax<qint64>(ms, 0)}, {"dropped", dropped}});
}

// Its row stands after the other /_sim/ rows and takes what they leave, including a known control
// path with the wrong method. Without it such a request would reach the service's rows and be
// recorded.
void simUnknown(Sim &, const Request &, Response &res)
{
    sendJson(res, {{"error", "unknown control endpoint"}}, 404);
}

// The service's operations (README.md, "Paths served" and "Strict mode").

// The start of a session exists in strict mode only, as on today's service; a logged-in
// request gets its account in any mode, so that a test without strict mode can check a login.
void nav(Sim &sim, const Request &req, Response &res)
{
    const json strict = sim.world.strict();
    const std::optional<qint64> mid = loginOf(sim, req);
    // This test precedes the fault lookup, so a fault set for this path shows only in strict mode
    // or for a logged-in request.
    if (!mid && !strict.value("enabled", false))
        return sendNotFound(res);
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    if (mid)
        sendJson(res, navLoggedInAnswer(strict, *mid, sim.world.account()["uname"], urlsOf(sim)));
    else
        sendJson(res, navAnswer(strict, urlsOf(sim)));
}

void fingerprint(Sim &sim, const Request &req, Response &res)
{
    const json strict = sim.world.strict();
    if (!strict.value("enabled", false))
        return sendNotFound(res);
    if (!answerFault(sim.world.fault(req.path, {}), res))
        sendJson(res, fingerprintAnswer(strict));
}

void danmuInfo(Sim &sim, const Request &req, Response &res)
{
    if (!sim.world.strict().value("enabled", false))
        return sendNotFound(res);
    const qint64 id = param(req, "id");
    if (answerFault(sim.world.fault(req.path, {id}), res))
        return;
    if (!sim.world.room(id))
        return sendJson(res, errorAnswer(19002003, "房间不存在"));
    // Without a valid login the token is issued for user 0.
    const qint64 uid = loginOf(sim, req).value_or(0);
    sendJson(res, danmuInfoAnswer(sim.world.issueToken(id, uid), sim.world.commentPort()));
}

void playUrl(Sim &sim, const Request &req, Response &res)
{
    const qint64 id = param(req, "cid");
    // Kept in a variable because no_durl, which answerFault() does not handle, is read again
    // below.
    const json fault = sim.world.fault(req.path, {id});
    if (answerFault(fault, res))
        return;
    const std::optional<json> r = sim.world.room(id);
    // A locked room gets the same error as a missing one here, unlike in roomInfo().
    if (!r || (*r)["locked"].get<bool>())
        return sendJson(res, errorAnswer(19002003, "房间不存在"));
    // 10000 stands in only for an absent qn; a qn without digits is passed on as 0.
    const qint64 qn = req.has_param("qn") ? param(req, "qn") : 10000;
    sendJson(res, playUrlAnswer(*r, qn, isLive(*r) && !fault.value("no_durl", false), urlsOf(sim)));
}

// Whether the room is live is not tested here: roomPlayInfoAnswer() gets the whole room, and an
// off-air room is no error.
void roomPlayInfo(Sim &sim, const Request &req, Response &res)
{
    const qint64 id = param(req, "room_id");
    if (answerFault(sim.world.fault(req.path, {id}), res))
        return;
    const std::optional<json> r = sim.world.room(id);
    if (!r || (*r)["locked"].get<bool>())
        return sendJson(res, errorAnswer(19002003, "房间不存在"));
    const qint64 qn = req.has_param("qn") ? param(req, "qn") : 10000;
    sendJson(res, roomPlayInfoAnswer(*r, qn, sim.world.baseUrl(), std::time(nullptr)));
}

void roomInfo(Sim &sim, const Request &req, Response &res)
{
    const qint64 id = param(req, "room_id");
    if (answerFault(sim.world.fault(req.path, {id}), res))
        return;
    const std::optional<json> r = sim.world.room(id);
    if (!r)
        return sendJson(res, errorAnswer(19002003, "房间不存在"));
    // Missing and locked rooms have separate codes in this operation, so the existence test must
    // come first; it also guards the dereference.
    if ((*r)["locked"].get<bool>())
        return sendJson(res, errorAnswer(19002005, "房间已加密"));
    sendJson(res, roomInfoAnswer(*r, urlsOf(sim)));
}

// The rooms of the numbers in the body's list member that exist and are not locked, found by
// lookup (room number or user id).
template <typename Lookup>
std::vector<json> openRoomsOf(const Request &req, const char *member, Lookup lookup)
{
    // Parsed without exceptions, unlike bodyOf(): a malformed body ends as an empty list and a
    // normal answer, not a 400. For {"ids": [12, "34", true]} the lookup gets 12, 34 and 0, in
    // that order; a number listed twice is looked up twice, and its room is then returned twice.
    const json body = json::parse(req.body, nullptr, false);
    std::vector<json> rooms;
    if (body.is_object() && body.contains(member) && body[member].is_array())
        for (const json &id : body[member])
            if (const std::optional<json> r = lookup(toId(id)); r && !(*r)["locked"].get<bool>())
                rooms.push_back(*r);
    return rooms;
}

void roomsByIds(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    const auto rooms = openRoomsOf(req, "ids", [&](qint64 id) { return sim.world.room(id); });
    sendJson(res, byIdsAnswer(rooms, urlsOf(sim)));
}

void statusByUids(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    // The room handed on is polledStatus()'s version, not the stored one. openRoomsOf() reads
    // "locked" from it, so that version must keep the member.
    const auto rooms = openRoomsOf(req, "uids", [&](qint64 uid) {
        const std::optional<json> room = sim.world.roomByUid(uid);
        return room ? std::optional<json>(sim.world.polledStatus(*room)) : room;
    });
    sendJson(res, statusByUidsAnswer(rooms, urlsOf(sim)));
}

void hotList(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    // Page 1 is meant by an absent parameter only; page=0 is passed on as 0.
    const qint64 page = req.has_param("page") ? param(req, "page") : 1;
    sendJson(res, hotListAnswer(sim.world.hotList(int(param(req, "parent_area_id"))), page,
                                urlsOf(sim)));
}

// With strict mode's login rule (its gate turned away requests without a login), the order
// is not honoured and only the first othersShown follows of another user are handed out;
// total stays the list's size.
void followList(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    const qint64 pn = req.has_param("pn") ? param(req, "pn") : 1;
    // Held within 1 to 50: ps=0 gives 1, ps=200 gives 50, and an absent ps gives 50.
    const qint64 ps = req.has_param("ps") ? qBound<qint64>(1, param(req, "ps"), 50) : 50;
    const qint64 vmid = param(req, "vmid");
    const auto mids = sim.world.follows(vmid);
    // No list at all means the privacy error; a user with an empty list passes on and gets a
    // normal answer.
    if (!mids)
        return sendJson(res, errorAnswer(22115, "用户已设置隐私，无法查看"));
    if (!loginRequired(sim.world.strict()))
        return sendJson(res, followAnswer(sim.world, *mids, pn, ps,
                                          req.get_param_value("order") == "asc", urlsOf(sim)));
    const qint64 othersShown = 100;
    // An empty optional equals no number, so a login that has lapsed since the gate's check counts
    // as another user.
    const bool own = loginOf(sim, req) == vmid;
    const qint64 total = qint64(mids->size());
    // With 250 follows, the owner gets 250 and another user 100; with 60, both get 60. The bound
    // by total keeps the iterator range below within the list.
    const qint64 shown = own ? total : qMin(othersShown, total);
    json a =
        followAnswer(sim.world, {mids->begin(), mids->begin() + shown}, pn, ps, false, urlsOf(sim));
    // followAnswer() was given the shortened copy, so the full size is written over its total: 250
    // in the example, not 100.
    a["data"]["total"] = total;
    sendJson(res, a);
}

// The QR-code login: a code to show, and its state as the phone has moved it on.
void qrGenerate(Sim &sim, const Request &, Response &res)
{
    sendJson(res, qrGenerateAnswer(sim.world.issueQrKey()));
}

void qrPoll(Sim &sim, const Request &req, Response &res)
{
    const World::QrPoll poll = sim.world.pollQrKey(req.get_param_value("qrcode_key"));
    // Cookies go out only with the poll that carries a login. set_header() adds a header rather
    // than replacing one, so each pair gets its own Set-Cookie line.
    if (poll.login)
        for (const auto &[name, value] : poll.login->pairs())
            res.set_header("Set-Cookie", poll.login->setCookie(name, value));
    sendJson(res, qrPollAnswer(poll.state, poll.login));
}

void liveStream(Sim &sim, const Request &req, Response &res)
{
    const qint64 id = pathNumber(req);
    if (answerFault(sim.world.fault(req.path, {id}), res))
        return;
    const std::optional<json> r = sim.world.room(id);
    // An HLS-only room is answered like one that is off air: it has no FLV stream to give.
    if (!r || !isLive(*r) || !hlsOnlyForm(*r).empty())
        return sendNotFound(res, "stream not found");
    // A second record besides the one serve() has already logged; it is filled in here and handed
    // over to answerLiveStream().
    json record = requestRecord(sim.world, req);
    record["room"] = id;
    const qint64 qn = pathQuality(req.path);
    record["qn"] = qn;
    const FlvSample *sample = &sim.sample;
    if (isRealSize(*r)) {
        const qint64 served = RealSizeSamples::servedQuality(qn);
        try {
            // sample() can throw. It is caught here so that the client gets a 500, since serve()
            // would report a bad request with 400.
            sample = &sim.realSize.sample(served);
        } catch (const std::exception &error) {
            // The small sample would pass for the stream asked for: this one fails instead.
            std::fprintf(stderr, "livesim: no stream of quality %lld: %s\n",
                         static_cast<long long>(served), error.what());
            res.status = 500;
            res.set_content(simplePage("500", error.what()), "text/html");
            return;
        }
        // Set after the try block, so it names a quality whose sample was really obtained; 0 in
        // the other branch marks the small sample.
        record["served_qn"] = served;
    } else {
        record["served_qn"] = 0;
    }
    answerLiveStream(sim.world, *sample, *r, std::move(record), req, res);
}

// A room's HLS playlist and segments. A stall holds the answer back until it is cleared.
void hlsFile(Sim &sim, const Request &req, Response &res)
{
    const qint64 id = pathNumber(req);
    json fault = sim.world.fault(req.path, {id});
    // The fault is read again every 100 ms, so clearing it releases the request within about that
    // time. Removing the room ends the wait too, or the request would hold its pool thread until
    // the fault is cleared.
    while (fault.value("stall", false) && sim.world.room(id)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fault = sim.world.fault(req.path, {id});
    }
    // Uses the fault as last read, so one that replaced the stall takes effect on the waiting
    // request.
    if (answerFault(fault, res))
        return;
    // Room and time are read after the stall, so a released request gets the stream's present
    // state, not that of its arrival.
    const std::optional<json> r = sim.world.room(id);
    // Groups 2 and 3 are the form and the file: /live-bvc/5/live_12_x/ts/seg3.ts gives "ts" and
    // "seg3.ts". A default HlsAnswer has status 404, which covers the missing room.
    const HlsAnswer answer =
        r ? answerHls(*r, req.matches[2].str(), req.matches[3].str(), sim.world.nowMs())
          : HlsAnswer{};
    if (answer.status != 200)
        return sendNotFound(res, "stream not found");
    // The playlist changes under a fixed name, so a cached copy must not be reused without asking
    // again.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(answer.body.toStdString(), answer.type);
}

// Faces, key frames, covers and payment codes: a picture drawn from the number in its name.
void picture(Sim &sim, const Request &req, Response &res)
{
    const std::string &path = req.path;
    if (answerFault(sim.world.fault(path, {}), res))
        return;
    // Static, so the pattern is compiled once; C++ makes that first initialisation thread-safe,
    // and matching does not change it.
    static const std::regex idPattern(R"((\d+)\.(jpg|png))");
    std::smatch m;
    const bool small = path.find("@100w_100h") != std::string::npos;
    const bool face = path.rfind("/bfs/face/", 0) == 0;
    const bool png = endsWith(path, ".png");
    const qint64 id = std::regex_search(path, m, idPattern) ? std::atoll(m[1].str().c_str()) : 7;
    // The tests go from special to general, and the height below must follow the same order. The
    // small form wins over the rest, so the face in the example is 100 by 100 rather than 200 by
    // 200; a plain cover is 320 by 180.
    const int width = small ? 100 : face ? 200 : png ? 240 : 320;
    const int height = small ? 100 : face ? 200 : png ? 240 : 180;
    const QByteArray bytes = makePicture(id, width, height, png ? "PNG" : "JPG");
    res.set_content(bytes.toStdString(), png ? "image/png" : "image/jpeg");
}

void vtbList(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    // A setting that is absent or no array gives a page with no rows instead of an error.
    const json rows = sim.world.setting("vtb");
    res.set_content(vtbPage(rows.is_array() ? rows : json::array()), htmlType);
}

void supporters(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    const json rows = sim.world.setting("supporters");
    res.set_content(supporterPage(rows.is_array() ? rows : json::array()), htmlType);
}

void home(Sim &, const Request &, Response &res)
{
    res.set_content(simplePage("livesim", "local live service"), htmlType);
}

// Room pages and user pages share "/<number>": a room number wins over a user id.
void numberPage(Sim &sim, const Request &req, Response &res)
{
    // No fault is looked up for these pages, and a number that belongs to nobody still gets a
    // page, titled with the digits from the path.
    const qint64 n = pathNumber(req);
    if (const std::optional<json> r = sim.world.room(n))
        res.set_content(simplePage((*r)["title"].get<std::string>(),
                                   (*r)["uname"].get<std::string>() + " 的直播间"),
                        htmlType);
    else if (const std::optional<json> u = sim.world.roomByUid(n))
        res.set_content(simplePage((*u)["uname"].get<std::string>(), "个人空间"), htmlType);
    else
        res.set_content(simplePage(req.matches[1].str(), "直播间"), htmlType);
}

// Pages of the live site named by a word (the game pages such as /lol): the render data
// carries a fresh access_id.
void livePage(Sim &sim, const Request &req, Response &res)
{
    if (answerFault(sim.world.fault(req.path, {}), res))
        return;
    const bool encoded = sim.world.strict().value("webid_page_encoded", false);
    // The qualified name is needed: inside this function plain livePage finds the function itself,
    // which hides the page builder of the same name in livesim.
    res.set_content(livesim::livePage(sim.world.issueAccessId(), encoded), htmlType);
}

// Its row must stay last, as its pattern matches every path; it also takes known service paths
// asked for with the wrong method.
void notFound(Sim &, const Request &, Response &res)
{
    sendNotFound(res);
}

// One bit for each method, so that a row can name several: AnyMethod is 1 + 2 + 4 = 7. Other
// methods, such as PUT, get no handler from the table.
enum Method : unsigned { Get = 1, Post = 2, Delete = 4, AnyMethod = Get | Post | Delete };

// What happens to a request before its route's function runs.
enum class Gate {
    Control,     // a /_sim/ request: not recorded
    Open,        // recorded for /_sim/requests
    Identity,    // recorded; the start of a session (keys, cookies)
    Signed,      // recorded; in strict mode answered -352 without the cookies and a signature
    SignedWebId, // as Signed, and with the webid rule also without a valid w_webid
    SignedLogin, // as Signed, and with the login rule answered -101 without a valid login
};

struct Route
{
    unsigned methods;
    Gate gate;
    const char *pattern; // matches the whole path; its first group is pathNumber()
    // A plain function pointer, so a row carries no state; what the function needs comes in
    // through Sim.
    void (*serve)(Sim &, const Request &, Response &);
};

// The first route whose method and path pattern match serves the request. A HEAD request takes
// the GET routes, as cpp-httplib gives it.
const Route routes[] = {
    {Get, Gate::Control, "/_sim/state", simState},
    {Get, Gate::Control, R"(/_sim/rooms/(\d+))", simRoom},
    {Post, Gate::Control, R"(/_sim/rooms/(\d+))", simUpsertRoom},
    {Delete, Gate::Control, R"(/_sim/rooms/(\d+))", simRemoveRoom},
    {Post, Gate::Control, R"(/_sim/rooms/(\d+)/push)", simPush},
    {Post, Gate::Control, R"(/_sim/rooms/(\d+)/event)", simEvent},
    {Post, Gate::Control, "/_sim/faults", simSetFault},
    {Delete, Gate::Control, "/_sim/faults", simClearFaults},
    {Get, Gate::Control, "/_sim/requests", simRequests},
    {Delete, Gate::Control, "/_sim/requests", simClearRequests},
    {Get, Gate::Control, "/_sim/strict", simStrict},
    {Post, Gate::Control, "/_sim/strict", simPatchStrict},
    {Get, Gate::Control, "/_sim/connections", simConnections},
    {Get, Gate::Control, "/_sim/streams", simStreams},
    {Get, Gate::Control, "/_sim/qr", simQrCodes},
    {Post, Gate::Control, "/_sim/qr", simPlayQr},
    {Get, Gate::Control, "/_sim/logins", simLogins},
    {Post, Gate::Control, "/_sim/logins/expire", simExpireLogins},
    {Post, Gate::Control, "/_sim/outage", simOutage},
    {AnyMethod, Gate::Control, "/_sim/.*", simUnknown},

    {Get, Gate::Identity, "/x/web-interface/nav", nav},
    {Get, Gate::Identity, "/x/frontend/finger/spi", fingerprint},
    {Get, Gate::Identity, "/x/passport-login/web/qrcode/generate", qrGenerate},
    {Get, Gate::Identity, "/x/passport-login/web/qrcode/poll", qrPoll},
    {Get, Gate::Signed, "/xlive/web-room/v1/index/getDanmuInfo", danmuInfo},
    {Get, Gate::Signed, "/room/v1/Room/playUrl", playUrl},
    {Get, Gate::Signed, "/xlive/web-room/v1/index/getInfoByRoom", roomInfo},
    {Get, Gate::Signed, "/xlive/web-room/v2/index/getRoomPlayInfo", roomPlayInfo},
    {Post, Gate::Signed, "/room/v2/Room/get_by_ids", roomsByIds},
    {Post, Gate::Signed, "/room/v1/Room/get_status_info_by_uids", statusByUids},
    {Get, Gate::SignedWebId, "/xlive/web-interface/v1/second/getList", hotList},
    {Get, Gate::SignedLogin, "/x/relation/followings", followList},
    {Get, Gate::Open, R"(/live-bvc/\d+/live_(\d+)_.*\.flv)", liveStream},
    {Get, Gate::Open, R"(/live-bvc/\d+/live_(\d+)_[^/]*/(ts|fmp4)/([^/]+))", hlsFile},
    {Get, Gate::Open, "/bfs/.*", picture},
    {Get, Gate::Open, R"(.*/pay\.png)", picture},
    {Get, Gate::Open, R"(.*/vtb\.csv)", vtbList},
    {Get, Gate::Open, R"(.*/supporters\.html)", supporters},
    {Get, Gate::Open, "/", home},
    {Get, Gate::Open, R"(/(\d+)/?)", numberPage},
    {Get, Gate::Open, R"(/([A-Za-z][A-Za-z0-9_-]*)/?)", livePage},
    {AnyMethod, Gate::Open, ".*", notFound},
};

// Why strict mode refuses a request at its route's gate (empty: it does not), and the answer.
struct Refusal
{
    // Goes into the request record, while the answer goes to the client; a test can thus read a
    // reason the client is not told.
    std::string why;
    json answer;
};

Refusal refusalAt(Sim &sim, Gate gate, const Request &req)
{
    if (gate != Gate::Signed && gate != Gate::SignedWebId && gate != Gate::SignedLogin)
        return {};
    const json strict = sim.world.strict();
    std::string why = strictRefusal(strict, req);
    // Each check runs only if the ones before it found nothing, so the first reason is the one
    // recorded. The webid rule needs strict mode to be on as well as its own flag.
    if (why.empty() && gate == Gate::SignedWebId && strict.value("enabled", false) &&
        strict.value("webid", false))
        why = sim.world.accessIdRefusal(req.get_param_value("w_webid"));
    // Returns its own answer because the lines below give every other reason the risk-control
    // answer. followList() counts on this rule when it cuts other users' lists.
    if (why.empty() && gate == Gate::SignedLogin && loginRequired(strict) && !loginOf(sim, req))
        return {"not logged in", notLoggedInAnswer()};
    return {why, why.empty() ? json() : riskControlAnswer()};
}

void serve(Sim &sim, const Route &route, const Request &req, Response &res)
{
    try {
        // Control requests pass during an outage, so a test can still inspect the simulator or
        // change the outage.
        if (route.gate != Gate::Control && sim.world.inOutage()) {
            // No answer: the connection ends as the service's would in an outage.
            json record = requestRecord(sim.world, req);
            record["outage"] = true;
            sim.world.logRequest(std::move(record));
            // Closes this request's own connection, picked by its client port, which is why the
            // response is left unfilled.
            dropConnections(req.local_port,
                            [&](int peerPort) { return peerPort == req.remote_port; });
            return;
        }
        if (route.gate != Gate::Control) {
            // Open routes (pictures, pages, streams) are neither refused by the rate limit nor
            // reach rateLimited(), as the && stops before it.
            const bool limited = route.gate != Gate::Open && sim.world.rateLimited();
            // A limited request skips the strict checks, so a record carries limited or refused,
            // not both.
            const Refusal refusal = limited ? Refusal{} : refusalAt(sim, route.gate, req);
            json record = requestRecord(sim.world, req);
            if (limited)
                record["limited"] = true;
            if (!refusal.why.empty())
                record["refused"] = refusal.why;
            // Logged before the route runs, so a request is listed even while its answer is
            // stalled or streaming, and also when its function throws.
            sim.world.logRequest(std::move(record));
            if (limited)
                return sendJson(res, rateLimitAnswer(), 412);
            if (!refusal.why.empty())
                return sendJson(res, refusal.answer);
        }
        route.serve(sim, req, res);
    } catch (const std::exception &e) {
        sendJson(res, {{"error", e.what()}}, 400);
    }
}

} // namespace

HttpApi::HttpApi(World &world, const FlvSample &sample, RealSizeSamples &realSize,
                 CommentServer &comments)
    : world_(world), sample_(sample), realSize_(realSize), comments_(comments),
      server_(new httplib::Server)
{
    // Every open stream and every idle keep-alive connection holds a thread: leave room for
    // 32 players' and recorders' streams, stalled ones, and the per-thread clients of the API.
    server_->new_task_queue = [] { return new httplib::ThreadPool(256); };
    // cpp-httplib closes a keep-alive connection after this many requests; a low limit would make
    // polling clients reconnect often.
    server_->set_keep_alive_max_count(1000);
    // 16 shifted left by 20 is 16777216 bytes, or 16 MiB; cpp-httplib refuses a longer request
    // body.
    server_->set_payload_max_length(std::size_t(16) << 20);
    // cpp-httplib tries a method's patterns in the order they were added, so the rows must be
    // registered in table order; added early, ".*" would take every request.
    for (const Route &route : routes) {
        // The handler outlives this loop. Holding the row by reference works because the table is
        // static, while the captured this requires that the HttpApi outlive the running server.
        const httplib::Server::Handler handler = [this, &route](const Request &req, Response &res) {
            Sim sim{world_, sample_, realSize_, comments_};
            serve(sim, route, req, res);
        };
        if (route.methods & Get)
            server_->Get(route.pattern, handler);
        if (route.methods & Post)
            server_->Post(route.pattern, handler);
        if (route.methods & Delete)
            server_->Delete(route.pattern, handler);
    }
}

// Defined here because the header only declares httplib::Server, and unique_ptr needs the complete
// type to delete it.
HttpApi::~HttpApi() = default;

int HttpApi::bind(int port)
{
    // bind_to_port() tells only success or failure, so the port asked for is returned in its
    // place; bind_to_any_port() returns the port it chose. Both bind the loopback address, so
    // other machines cannot connect.
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    // Set before run() takes requests, since the answers build their URLs from it. A failed bind
    // leaves the base URL as it was.
    if (bound > 0)
        world_.setBaseUrl("http://127.0.0.1:" + std::to_string(bound));
    return bound;
}

// Blocks its caller until stop(), which therefore has to be called from another thread.
void HttpApi::run()
{
    server_->listen_after_bind();
}

void HttpApi::stop()
{
    server_->stop();
}

} // namespace livesim
