#include "HttpApi.h"

#include "AnswerSamples.h"
#include "CommentServer.h"
#include "Flv.h"
#include "Pictures.h"
#include "service/Wbi.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace livesim {

namespace {

const char *const jsonType = "application/json";

const json &sample(const std::string &name)
{
    static const std::map<std::string, json> samples = [] {
        std::map<std::string, json> out;
        for (const char *n :
             {"getInfoByRoom.live", "playUrl.live", "get_by_ids.mixed",
              "get_status_info_by_uids.mixed", "second_getList.page1", "followings.page1"})
            out[n] = json::parse(answerSample(n));
        return out;
    }();
    return samples.at(name);
}

void sendJson(httplib::Response &res, const json &answer, int status = 200)
{
    res.status = status;
    res.set_content(answer.dump(-1, ' ', false, json::error_handler_t::replace), jsonType);
}

json error(int code, const std::string &message)
{
    return {{"code", code}, {"message", message}, {"ttl", 1}, {"data", nullptr}};
}

// The answer of the service's risk control.
json riskControl()
{
    static std::atomic<int> voucher{0};
    return {{"code", -352},
            {"message", "-352"},
            {"ttl", 1},
            {"data", {{"v_voucher", "voucher_sim_" + std::to_string(++voucher)}}}};
}

// The operations of the live and main API hosts: in strict mode each wants the cookies, and
// a GET one a valid signature.
bool isApiOperation(const std::string &path)
{
    static const std::set<std::string> paths = {"/room/v1/Room/playUrl",
                                                "/xlive/web-room/v1/index/getInfoByRoom",
                                                "/room/v2/Room/get_by_ids",
                                                "/room/v1/Room/get_status_info_by_uids",
                                                "/xlive/web-interface/v1/second/getList",
                                                "/x/relation/followings",
                                                "/xlive/web-room/v1/index/getDanmuInfo"};
    return paths.count(path) > 0;
}

std::map<std::string, std::string> cookiesOf(const httplib::Request &req)
{
    std::map<std::string, std::string> out;
    const std::string header = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            out[pair.substr(0, eq)] = pair.substr(eq + 1);
        at = end + 1;
    }
    return out;
}

// Why strict mode refuses the request, or empty.
std::string strictRefusal(const json &strict, const httplib::Request &req)
{
    if (!strict.value("enabled", false) || !isApiOperation(req.path))
        return {};
    const auto cookies = cookiesOf(req);
    for (const char *name : {"buvid3", "buvid4"}) {
        const auto found = cookies.find(name);
        // cpp-httplib hands over header values percent-decoded.
        const std::string issued =
            httplib::detail::decode_url(strict[name].get<std::string>(), false);
        if (found == cookies.end() || found->second != issued)
            return std::string("cookie ") + name + " missing or unknown";
    }
    if (req.method != "GET")
        return {};
    if (!req.has_param("wts") || !req.has_param("w_rid"))
        return "unsigned";
    service::wbi::Members members;
    for (const auto &[name, value] : req.params)
        if (name != "w_rid")
            members.append({QString::fromStdString(name), QString::fromStdString(value)});
    const QByteArray key =
        service::wbi::mixingKey(QString::fromStdString(strict["img_key"].get<std::string>()),
                                QString::fromStdString(strict["sub_key"].get<std::string>()));
    if (service::wbi::signature(members, key).toStdString() != req.get_param_value("w_rid"))
        return "wrong signature";
    return {};
}

// Numbers arrive as JSON numbers or as digit strings; anything else is 0.
qint64 toId(const json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_string())
        return std::atoll(v.get<std::string>().c_str());
    return 0;
}

qint64 param(const httplib::Request &req, const char *name)
{
    return req.has_param(name) ? std::atoll(req.get_param_value(name).c_str()) : 0;
}

std::string str(qint64 n)
{
    return std::to_string(n);
}

struct Urls
{
    std::string base;
    std::string face(const json &r) const { return base + "/bfs/face/" + str(r["uid"]) + ".jpg"; }
    std::string keyframe(const json &r) const
    {
        return base + "/bfs/live-key-frame/keyframe" + str(r["room_id"]) + ".jpg";
    }
    std::string cover(const json &r) const
    {
        return base + "/bfs/live/new_room_cover/" + str(r["room_id"]) + ".jpg";
    }
    static std::string str(const json &n) { return std::to_string(n.get<qint64>()); }
};

bool isLive(const json &r)
{
    return r["live_status"].get<int>() == 1;
}

json roomInfoAnswer(const json &r, const Urls &urls)
{
    json a = sample("getInfoByRoom.live");
    json &info = a["data"]["room_info"];
    info["uid"] = r["uid"];
    info["room_id"] = r["room_id"];
    info["short_id"] = r["short_id"];
    info["title"] = r["title"];
    info["cover"] = urls.cover(r);
    info["live_status"] = r["live_status"];
    info["live_start_time"] = isLive(r) ? 1718440212 : 0;
    info["parent_area_id"] = r["area"];
    info["parent_area_name"] = r["area_name"];
    info["area_name"] = r["area_name"];
    info["keyframe"] = urls.keyframe(r);
    info["up_session"] = isLive(r) ? "l:one:live:record:" + Urls::str(r["room_id"]) : "";
    info["online"] = isLive(r) ? r["online"] : json(0);
    json &base = a["data"]["anchor_info"]["base_info"];
    base["uname"] = r["uname"];
    base["face"] = urls.face(r);
    a["data"]["news_info"]["uid"] = r["uid"];
    a["data"]["rankdb_info"]["roomid"] = r["room_id"];
    return a;
}

json statusEntry(const json &r, const Urls &urls)
{
    json e = sample("get_status_info_by_uids.mixed")["data"]["672328094"];
    e["title"] = r["title"];
    e["room_id"] = r["room_id"];
    e["uid"] = r["uid"];
    e["online"] = isLive(r) ? r["online"] : json(0);
    e["live_time"] = isLive(r) ? 1718440212 : 0;
    e["live_status"] = r["live_status"];
    e["short_id"] = r["short_id"];
    e["area_v2_parent_name"] = r["area_name"];
    e["area_v2_parent_id"] = r["area"];
    e["uname"] = r["uname"];
    e["face"] = urls.face(r);
    e["cover_from_user"] = urls.cover(r);
    e["keyframe"] = urls.keyframe(r);
    return e;
}

json byIdsEntry(const json &r, const Urls &urls)
{
    json e = sample("get_by_ids.mixed")["data"]["22637261"];
    e["roomid"] = r["room_id"];
    e["uid"] = r["uid"];
    e["title"] = r["title"];
    e["cover"] = urls.cover(r);
    e["user_cover"] = urls.cover(r);
    e["uname"] = r["uname"];
    e["area_v2_name"] = r["area_name"];
    e["live_status"] = r["live_status"];
    e["short_id"] = r["short_id"];
    return e;
}

json hotRow(const json &r, const Urls &urls)
{
    json row = sample("second_getList.page1")["data"]["list"][0];
    row["roomid"] = r["room_id"];
    row["uid"] = r["uid"];
    row["title"] = r["title"];
    row["uname"] = r["uname"];
    row["online"] = r["online"];
    for (const char *k : {"user_cover", "cover", "show_cover"})
        row[k] = urls.cover(r);
    row["system_cover"] = urls.keyframe(r);
    row["link"] = "/" + Urls::str(r["room_id"]) + "?broadcast_type=0&is_room_feed=1";
    row["face"] = urls.face(r);
    row["parent_id"] = r["area"];
    row["parent_name"] = r["area_name"];
    row["area_v2_parent_id"] = r["area"];
    row["area_v2_parent_name"] = r["area_name"];
    return row;
}

const int hotPageSize = 30;

json hotListAnswer(const std::vector<json> &rooms, qint64 page, const Urls &urls)
{
    json a = sample("second_getList.page1");
    json list = json::array();
    const qint64 first = (page - 1) * hotPageSize;
    for (qint64 i = first; i >= 0 && i < first + hotPageSize && i < qint64(rooms.size()); ++i)
        list.push_back(hotRow(rooms[size_t(i)], urls));
    a["data"]["list"] = list;
    a["data"]["count"] = rooms.size();
    a["data"]["has_more"] = first + hotPageSize < qint64(rooms.size()) ? 1 : 0;
    return a;
}

json followAnswer(const World &world, std::vector<qint64> mids, qint64 pn, qint64 ps,
                  bool ascending, const Urls &urls)
{
    json a = sample("followings.page1");
    const json &templ = a["data"]["list"][0];
    if (ascending)
        std::reverse(mids.begin(), mids.end());
    json list = json::array();
    const qint64 first = (pn - 1) * ps;
    for (qint64 i = first; i >= 0 && i < first + ps && i < qint64(mids.size()); ++i) {
        json row = templ;
        const qint64 mid = mids[size_t(i)];
        const std::optional<json> r = world.roomByUid(mid);
        row["mid"] = mid;
        row["mtime"] = 1718440212 - i * 3600;
        row["uname"] = r ? (*r)["uname"] : json("关注用户" + str(mid));
        row["face"] = urls.base + "/bfs/face/" + str(mid) + ".jpg";
        list.push_back(row);
    }
    a["data"]["list"] = list;
    a["data"]["total"] = mids.size();
    return a;
}

json playUrlAnswer(const json &r, qint64 qn, bool withDurl, const Urls &urls)
{
    json a = sample("playUrl.live");
    json &d = a["data"];
    d["current_qn"] = qn;
    json durl = json::array();
    if (withDurl) {
        const json templ = d["durl"][0];
        for (int order = 1; order <= 2; ++order) {
            json e = templ;
            const std::string room = Urls::str(r["room_id"]);
            e["url"] = urls.base + "/live-bvc/" + str(100000 + order) + "/live_" + room + "_bs_" +
                       room + "_" + str(qn) + ".flv?expires=1602496530&len=0&qn=" + str(qn) +
                       "&order=" + str(order);
            e["order"] = order;
            durl.push_back(e);
        }
    }
    d["durl"] = durl;
    if (!withDurl)
        d.erase("durl");
    return a;
}

std::string escapeHtml(const std::string &text)
{
    std::string out;
    for (char c : text)
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    return out;
}

// The list file shown as a web page: every table cell on a line of its own, each row led by
// its line-number cell.
std::string vtbPage(const json &rows)
{
    std::string page = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>utils/vtb.csv"
                       "</title></head>\n<body>\n<table class=\"highlight tab-size\">\n";
    int line = 0;
    for (const json &row : rows) {
        ++line;
        page += "<tr>\n<td id=\"L" + str(line) +
                "\" class=\"blob-num js-line-number\" data-line-number=\"" + str(line) +
                "\"></td>\n";
        for (const json &cell : row)
            page += "<td>" + escapeHtml(cell.is_string() ? cell.get<std::string>() : cell.dump()) +
                    "</td>\n";
        page += "</tr>\n";
    }
    return page + "</table>\n</body>\n</html>\n";
}

// Supporters: the name cell on one line, the amount cell ("30 RMB") on the next.
std::string supporterPage(const json &rows)
{
    std::string page = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>鸣谢</title>"
                       "</head>\n<body>\n<table>\n";
    for (const json &row : rows)
        page += "<tr>\n<td>" + escapeHtml(row[0].get<std::string>()) + "</td>\n<td>" +
                escapeHtml(row[1].get<std::string>()) + "</td>\n</tr>\n";
    return page + "</table>\n</body>\n</html>\n";
}

std::string simplePage(const std::string &title, const std::string &text)
{
    return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
           "</title></head>\n<body><h1>" + escapeHtml(title) + "</h1><p>" + escapeHtml(text) +
           "</p></body>\n</html>\n";
}

bool endsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

json requestRecord(const World &world, const httplib::Request &req)
{
    json headers = json::object();
    for (const auto &[name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        headers[name] = headers.contains(name)
                            ? json(headers[name].get<std::string>() + ", " + value)
                            : json(value);
    }
    json query = json::object();
    for (const auto &[name, value] : req.params)
        query[name] = value;
    return {{"time_ms", world.nowMs()}, {"method", req.method}, {"path", req.path},
            {"target", req.target},     {"query", query},       {"headers", headers},
            {"body", req.body}};
}

} // namespace

HttpApi::HttpApi(World &world, const FlvSample &sample, CommentServer &comments)
    : world_(world), sample_(sample), comments_(comments), server_(new httplib::Server)
{
    // Every open stream and every idle keep-alive connection holds a thread: leave room for
    // 32 players' and recorders' streams, stalled ones, and the per-thread clients of the API.
    server_->new_task_queue = [] { return new httplib::ThreadPool(256); };
    server_->set_keep_alive_max_count(1000);
    server_->set_payload_max_length(16 * 1024 * 1024);
    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        try {
            handle(req, res);
        } catch (const std::exception &e) {
            sendJson(res, {{"error", e.what()}}, 400);
        }
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Delete(".*", handler);
}

HttpApi::~HttpApi() = default;

int HttpApi::bind(int port)
{
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0)
        world_.setBaseUrl("http://127.0.0.1:" + std::to_string(bound));
    return bound;
}

void HttpApi::run()
{
    server_->listen_after_bind();
}

void HttpApi::stop()
{
    server_->stop();
}

bool HttpApi::applyFault(const json &fault, httplib::Response &res)
{
    if (const int delay = fault.value("delay_ms", 0); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (fault.value("risk_control", false)) {
        sendJson(res, riskControl());
        return true;
    }
    if (const int status = fault.value("http_status", 0); status > 0) {
        res.status = status;
        res.set_content(simplePage(std::to_string(status), "livesim fault"), "text/html");
        return true;
    }
    if (fault.value("not_json", false)) {
        res.set_content("<html><body>upstream busy, try again</body></html>\n", "text/html");
        return true;
    }
    return false;
}

void HttpApi::handle(const httplib::Request &req, httplib::Response &res)
{
    const std::string &path = req.path;
    if (path.rfind("/_sim/", 0) == 0) {
        if (!control(req, res))
            sendJson(res, {{"error", "unknown control endpoint"}}, 404);
        return;
    }
    const json strict = world_.strict();
    const std::string refusal = strictRefusal(strict, req);
    json record = requestRecord(world_, req);
    if (!refusal.empty())
        record["refused"] = refusal;
    world_.logRequest(std::move(record));
    if (!refusal.empty())
        return sendJson(res, riskControl());
    const Urls urls{world_.baseUrl()};
    static const std::regex streamPath(R"(^/live-bvc/\d+/live_(\d+)_.*\.flv$)");
    std::smatch m;
    const bool strictMode = strict.value("enabled", false);

    if (strictMode && path == "/x/web-interface/nav") {
        if (applyFault(world_.fault(path, {}), res))
            return;
        const std::string wbi = urls.base + "/bfs/wbi/";
        sendJson(res, {{"code", -101},
                       {"message", "账号未登录"},
                       {"ttl", 1},
                       {"data",
                        {{"isLogin", false},
                         {"wbi_img",
                          {{"img_url", wbi + strict["img_key"].get<std::string>() + ".png"},
                           {"sub_url", wbi + strict["sub_key"].get<std::string>() + ".png"}}}}}});
    } else if (strictMode && path == "/x/frontend/finger/spi") {
        if (applyFault(world_.fault(path, {}), res))
            return;
        sendJson(res, {{"code", 0},
                       {"message", "ok"},
                       {"data", {{"b_3", strict["buvid3"]}, {"b_4", strict["buvid4"]}}}});
    } else if (strictMode && path == "/xlive/web-room/v1/index/getDanmuInfo") {
        const qint64 id = param(req, "id");
        if (applyFault(world_.fault(path, {id}), res))
            return;
        if (!world_.room(id))
            return sendJson(res, error(19002003, "房间不存在"));
        const int port = world_.commentPort();
        sendJson(res, {{"code", 0},
                       {"message", "0"},
                       {"ttl", 1},
                       {"data",
                        {{"group", "live"},
                         {"business_id", 0},
                         {"refresh_row_factor", 0.125},
                         {"refresh_rate", 100},
                         {"max_delay", 5000},
                         {"token", world_.issueToken(id)},
                         {"host_list", json::array({{{"host", "127.0.0.1"},
                                                     {"port", port},
                                                     {"wss_port", port},
                                                     {"ws_port", port}}})}}}});
    } else if (path == "/room/v1/Room/playUrl") {
        const qint64 id = param(req, "cid");
        const json fault = world_.fault(path, {id});
        if (applyFault(fault, res))
            return;
        const std::optional<json> r = world_.room(id);
        if (!r || (*r)["locked"].get<bool>())
            return sendJson(res, error(19002003, "房间不存在"));
        const qint64 qn = req.has_param("qn") ? param(req, "qn") : 10000;
        sendJson(res, playUrlAnswer(*r, qn, isLive(*r) && !fault.value("no_durl", false), urls));
    } else if (path == "/xlive/web-room/v1/index/getInfoByRoom") {
        const qint64 id = param(req, "room_id");
        if (applyFault(world_.fault(path, {id}), res))
            return;
        const std::optional<json> r = world_.room(id);
        if (!r)
            return sendJson(res, error(19002003, "房间不存在"));
        if ((*r)["locked"].get<bool>())
            return sendJson(res, error(19002005, "房间已加密"));
        sendJson(res, roomInfoAnswer(*r, urls));
    } else if (path == "/room/v2/Room/get_by_ids") {
        if (applyFault(world_.fault(path, {}), res))
            return;
        const json body = json::parse(req.body, nullptr, false);
        json data = json::object();
        if (body.is_object() && body.contains("ids") && body["ids"].is_array())
            for (const json &id : body["ids"])
                if (const std::optional<json> r = world_.room(toId(id));
                    r && !(*r)["locked"].get<bool>())
                    data[Urls::str((*r)["room_id"])] = byIdsEntry(*r, urls);
        sendJson(res, {{"code", 0}, {"msg", "success"}, {"message", "success"}, {"data", data}});
    } else if (path == "/room/v1/Room/get_status_info_by_uids") {
        if (applyFault(world_.fault(path, {}), res))
            return;
        const json body = json::parse(req.body, nullptr, false);
        json data = json::object();
        if (body.is_object() && body.contains("uids") && body["uids"].is_array())
            for (const json &uid : body["uids"])
                if (const std::optional<json> r = world_.roomByUid(toId(uid));
                    r && !(*r)["locked"].get<bool>())
                    data[Urls::str((*r)["uid"])] = statusEntry(*r, urls);
        sendJson(res, {{"code", 0}, {"msg", "success"}, {"message", "success"}, {"data", data}});
    } else if (path == "/xlive/web-interface/v1/second/getList") {
        if (applyFault(world_.fault(path, {}), res))
            return;
        const qint64 page = req.has_param("page") ? param(req, "page") : 1;
        sendJson(res, hotListAnswer(world_.hotList(int(param(req, "parent_area_id"))), page, urls));
    } else if (path == "/x/relation/followings") {
        if (applyFault(world_.fault(path, {}), res))
            return;
        const qint64 pn = req.has_param("pn") ? param(req, "pn") : 1;
        const qint64 ps = req.has_param("ps") ? qBound<qint64>(1, param(req, "ps"), 50) : 50;
        const auto mids = world_.follows(param(req, "vmid"));
        if (!mids)
            return sendJson(res, error(22115, "用户已设置隐私，无法查看"));
        sendJson(res,
                 followAnswer(world_, *mids, pn, ps, req.get_param_value("order") == "asc", urls));
    } else if (std::regex_match(path, m, streamPath)) {
        stream(std::atoll(m[1].str().c_str()), req, res);
    } else if (path.rfind("/bfs/", 0) == 0 || endsWith(path, "/pay.png")) {
        if (applyFault(world_.fault(path, {}), res))
            return;
        static const std::regex idPattern(R"((\d+)\.(jpg|png))");
        const bool small = path.find("@100w_100h") != std::string::npos;
        const bool face = path.rfind("/bfs/face/", 0) == 0;
        const bool png = endsWith(path, ".png");
        const qint64 id =
            std::regex_search(path, m, idPattern) ? std::atoll(m[1].str().c_str()) : 7;
        const int width = small ? 100 : face ? 200 : png ? 240 : 320;
        const int height = small ? 100 : face ? 200 : png ? 240 : 180;
        const QByteArray bytes = makePicture(id, width, height, png ? "PNG" : "JPG");
        res.set_content(bytes.toStdString(), png ? "image/png" : "image/jpeg");
    } else if (endsWith(path, "/vtb.csv")) {
        if (applyFault(world_.fault(path, {}), res))
            return;
        res.set_content(
            vtbPage(world_.setting("vtb").is_array() ? world_.setting("vtb") : json::array()),
            "text/html; charset=utf-8");
    } else if (endsWith(path, "/supporters.html")) {
        if (applyFault(world_.fault(path, {}), res))
            return;
        const json rows = world_.setting("supporters");
        res.set_content(supporterPage(rows.is_array() ? rows : json::array()),
                        "text/html; charset=utf-8");
    } else if (path == "/") {
        res.set_content(simplePage("livesim", "local live service"), "text/html; charset=utf-8");
    } else if (static const std::regex number(R"(^/(\d+)/?$)"); std::regex_match(path, m, number)) {
        // Room pages and user pages share "/<number>": a room number wins over a user id.
        const qint64 n = std::atoll(m[1].str().c_str());
        if (const std::optional<json> r = world_.room(n))
            res.set_content(simplePage((*r)["title"].get<std::string>(),
                                       (*r)["uname"].get<std::string>() + " 的直播间"),
                            "text/html; charset=utf-8");
        else if (const std::optional<json> u = world_.roomByUid(n))
            res.set_content(simplePage((*u)["uname"].get<std::string>(), "个人空间"),
                            "text/html; charset=utf-8");
        else
            res.set_content(simplePage(m[1].str(), "直播间"), "text/html; charset=utf-8");
    } else {
        res.status = 404;
        res.set_content(simplePage("404", "not found"), "text/html");
    }
}

void HttpApi::stream(qint64 roomId, const httplib::Request &req, httplib::Response &res)
{
    const std::string path = req.path;
    const json fault = world_.fault(path, {roomId});
    if (applyFault(fault, res))
        return;
    const std::optional<json> r = world_.room(roomId);
    if (!r || !isLive(*r)) {
        res.status = 404;
        res.set_content(simplePage("404", "stream not found"), "text/html");
        return;
    }
    // A live stream has no ranges: it answers 200 as a CDN does. The library would answer a
    // "Range: bytes=0-" with 206 and no Content-Range, which players refuse. The request
    // object is the library's own, parsed before this handler, and not const there.
    const_cast<httplib::Request &>(req).ranges.clear();
    struct State
    {
        bool started = false;
        std::chrono::steady_clock::time_point t0;
        size_t index = 0;
        quint64 loop = 0;
        qint64 bytes = 0;
        qint64 mediaMs = 0;
        int id = 0;
    };
    auto state = std::make_shared<State>();
    json info = requestRecord(world_, req);
    info["room"] = roomId;
    info["start_ms"] = world_.nowMs();
    state->id = world_.openStream(info);
    const json streamSettings = world_.setting("stream");
    const int burstMs = streamSettings.is_object() ? streamSettings.value("burst_ms", 1000) : 1000;
    const qint64 roomKey = (*r)["room_id"].get<qint64>();

    res.set_header("Cache-Control", "no-cache");
    const auto provide = [this, state, path, roomKey, burstMs](httplib::DataSink &sink) {
        using namespace std::chrono;
        const json fault = world_.fault(path, {roomKey});
        const std::optional<json> room = world_.room(roomKey);
        if (!room || !isLive(*room)) {
            sink.done();
            return true;
        }
        if (fault.value("stall", false)) {
            // Time spent stalled does not count: the stream resumes paced, not in a burst.
            std::this_thread::sleep_for(milliseconds(100));
            state->t0 += milliseconds(100);
            return true;
        }
        const qint64 closeAfter = fault.value("close_after", qint64(-1));
        auto write = [&](const QByteArray &bytes) {
            qint64 n = bytes.size();
            if (closeAfter >= 0)
                n = qMin(n, closeAfter - state->bytes);
            if (n > 0 && !sink.write(bytes.constData(), size_t(n)))
                return false;
            state->bytes += qMax<qint64>(n, 0);
            return closeAfter < 0 || state->bytes < closeAfter;
        };
        if (!state->started) {
            state->started = true;
            state->t0 = steady_clock::now();
            if (!write(sample_.start()))
                return false;
        }
        const qint64 due =
            duration_cast<milliseconds>(steady_clock::now() - state->t0).count() + burstMs;
        bool wrote = false;
        while (sample_.timestamp(state->index, state->loop) <= due) {
            if (!write(sample_.tag(state->index, state->loop)))
                return false;
            state->mediaMs = sample_.timestamp(state->index, state->loop);
            wrote = true;
            if (++state->index == sample_.tagCount()) {
                state->index = 0;
                ++state->loop;
            }
        }
        if (wrote)
            world_.updateStream(state->id, state->bytes, state->mediaMs);
        const qint64 wait = qint64(sample_.timestamp(state->index, state->loop)) - due;
        std::this_thread::sleep_for(milliseconds(qBound<qint64>(5, wait, 100)));
        return true;
    };
    // A control request may leave a room's settings in any shape; an error ends this stream
    // instead of the whole stand-in (this runs on an httplib thread, outside any handler).
    res.set_chunked_content_provider(
        "video/x-flv",
        [provide](size_t, httplib::DataSink &sink) {
            try {
                return provide(sink);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "livesim: stream ended: %s\n", error.what());
                return false;
            }
        },
        [this, state](bool) {
            world_.updateStream(state->id, state->bytes, state->mediaMs);
            world_.closeStream(state->id);
        });
}

bool HttpApi::control(const httplib::Request &req, httplib::Response &res)
{
    const std::string &path = req.path;
    const json body = req.body.empty() ? json::object() : json::parse(req.body);
    static const std::regex roomPath(R"(^/_sim/rooms/(\d+)(/push)?$)");
    std::smatch m;
    if (path == "/_sim/state" && req.method == "GET") {
        json rooms = json::array();
        for (const json &r : world_.rooms())
            rooms.push_back(r);
        sendJson(res, {{"base_url", world_.baseUrl()}, {"rooms", rooms}});
    } else if (std::regex_match(path, m, roomPath)) {
        const qint64 id = std::atoll(m[1].str().c_str());
        if (m[2].matched) {
            if (req.method != "POST")
                return false;
            sendJson(res, comments_.pushFromAnyThread(id, body));
        } else if (req.method == "POST") {
            sendJson(res, world_.upsertRoom(id, body));
        } else if (req.method == "DELETE") {
            sendJson(res, {{"removed", world_.removeRoom(id)}});
        } else if (const std::optional<json> r = world_.room(id)) {
            sendJson(res, *r);
        } else {
            sendJson(res, {{"error", "no such room"}}, 404);
        }
    } else if (path == "/_sim/faults") {
        if (req.method == "DELETE")
            world_.clearPathFaults();
        else if (req.method == "POST")
            world_.setPathFault(body.at("path").get<std::string>(), body.value("fault", json()));
        else
            return false;
        sendJson(res, {{"ok", true}});
    } else if (path == "/_sim/requests") {
        if (req.method == "DELETE") {
            world_.clearRequests();
            sendJson(res, {{"ok", true}});
        } else {
            sendJson(res, {{"requests", world_.requests(req.get_param_value("path"))}});
        }
    } else if (path == "/_sim/strict") {
        if (req.method == "POST")
            sendJson(res, world_.patchStrict(body));
        else if (req.method == "GET")
            sendJson(res, world_.strict());
        else
            return false;
    } else if (path == "/_sim/connections") {
        sendJson(res, {{"connections", comments_.connectionsFromAnyThread()}});
    } else if (path == "/_sim/streams") {
        sendJson(res, {{"now_ms", world_.nowMs()}, {"streams", world_.streams()}});
    } else {
        return false;
    }
    return true;
}

} // namespace livesim
