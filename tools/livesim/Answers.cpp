/*
 * Builds each answer as a JSON value for the caller to send. Most start as a copy of a parsed
 * sample, in which the fields that depend on the room, the user or the request are overwritten;
 * fields not overwritten keep the sample's values. The short answers are written out in place. Row
 * helpers turn one room into one entry, and the multi-room answers collect those entries by key or
 * by page. The state kept between calls is the sample table, which is only read once filled, and
 * two voucher counters.
 */
#include "Answers.h"

#include "AnswerSamples.h"
#include "PlayInfo.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <map>

namespace livesim {

namespace {

// Gives a reference into the shared table, so callers copy it into a json of their own before
// changing fields. A name not in the list below makes at() throw std::out_of_range.
const json &sample(const std::string &name)
{
    // Parsed once, on the first call; the language makes other threads that arrive meanwhile wait
    // until the table is complete. A new sample has to be added to this list as well as to
    // AnswerSamples.h.
    static const std::map<std::string, json> samples = [] {
        std::map<std::string, json> out;
        for (const char *n :
             {"getInfoByRoom.live", "playUrl.live", "get_by_ids.mixed",
              "get_status_info_by_uids.mixed", "second_getList.page1", "followings.page1",
              "followings.not_logged_in", "nav.logged_in", "nav.not_logged_in", "qrcode_generate",
              "qrcode_poll.0", "qrcode_poll.86038", "qrcode_poll.86090", "qrcode_poll.86101"})
            out[n] = json::parse(answerSample(n));
        return out;
    }();
    return samples.at(name);
}

std::string str(qint64 n)
{
    return std::to_string(n);
}

// JSON object keys and address parts are text while the rooms hold numbers, hence the conversion;
// get throws if the value is not a number.
std::string idText(const json &n)
{
    return std::to_string(n.get<qint64>());
}

json statusEntry(const json &r, const Urls &urls)
{
    // The key is that of the one sample entry used as the template. The sample is const here, so
    // operator[] cannot create a missing key: it must exist in the sample.
    json e = sample("get_status_info_by_uids.mixed")["data"]["672328094"];
    e["title"] = r["title"];
    e["room_id"] = r["room_id"];
    e["uid"] = r["uid"];
    // A room that is not live reports 0 viewers and start time 0, whatever count it holds. json(0)
    // gives both branches the same type.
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
    // The first row of the sample list is the template for every room, so the sample must have at
    // least one.
    json row = sample("second_getList.page1")["data"]["list"][0];
    row["roomid"] = r["room_id"];
    row["uid"] = r["uid"];
    row["title"] = r["title"];
    row["uname"] = r["uname"];
    row["online"] = r["online"];
    for (const char *k : {"user_cover", "cover", "show_cover"})
        row[k] = urls.cover(r);
    row["system_cover"] = urls.keyframe(r);
    // A path without a host: room 123 gives "/123?broadcast_type=0&is_room_feed=1".
    row["link"] = "/" + idText(r["room_id"]) + "?broadcast_type=0&is_room_feed=1";
    row["face"] = urls.face(r);
    row["parent_id"] = r["area"];
    row["parent_name"] = r["area_name"];
    row["area_v2_parent_id"] = r["area"];
    row["area_v2_parent_name"] = r["area_name"];
    return row;
}

json successAnswer(const json &data)
{
    return {{"code", 0}, {"msg", "success"}, {"message", "success"}, {"data", data}};
}

// Used both for cutting a page and for has_more, which have to agree.
const int hotPageSize = 30;

json wbiImages(const json &strict, const Urls &urls)
{
    // The key travels as the picture's file name: img_key "abc" gives <base>/bfs/wbi/abc.png. Both
    // nav answers go through here, so logging in does not change the keys shown.
    const std::string wbi = urls.base + "/bfs/wbi/";
    return {{"img_url", wbi + strict["img_key"].get<std::string>() + ".png"},
            {"sub_url", wbi + strict["sub_key"].get<std::string>() + ".png"}};
}

} // namespace

std::string Urls::face(const json &room) const
{
    // Keyed by user, unlike the two below, which are keyed by room. navLoggedInAnswer and
    // followAnswer build the same path from a bare user id, so a change here has to be made there
    // too.
    return base + "/bfs/face/" + idText(room["uid"]) + ".jpg";
}

std::string Urls::keyframe(const json &room) const
{
    return base + "/bfs/live-key-frame/keyframe" + idText(room["room_id"]) + ".jpg";
}

std::string Urls::cover(const json &room) const
{
    return base + "/bfs/live/new_room_cover/" + idText(room["room_id"]) + ".jpg";
}

json errorAnswer(int code, const std::string &message)
{
    return {{"code", code}, {"message", message}, {"ttl", 1}, {"data", nullptr}};
}

json voucherAnswer()
{
    // Atomic, so that answers built at the same time on different threads still get different
    // numbers. The first is voucher_sim_ok_1; the "ok_" keeps these apart from the vouchers of
    // riskControlAnswer, which counts separately.
    static std::atomic<int> voucher{0};
    return {{"code", 0},
            {"message", "0"},
            {"ttl", 1},
            {"data", {{"v_voucher", "voucher_sim_ok_" + std::to_string(++voucher)}}}};
}

json rateLimitAnswer()
{
    return {{"code", -412}, {"message", "请求被拦截"}, {"ttl", 1}, {"data", nullptr}};
}

json riskControlAnswer()
{
    static std::atomic<int> voucher{0};
    return {{"code", -352},
            {"message", "-352"},
            {"ttl", 1},
            {"data", {{"v_voucher", "voucher_sim_" + std::to_string(++voucher)}}}};
}

json navAnswer(const json &strict, const Urls &urls)
{
    json a = sample("nav.not_logged_in");
    a["data"]["wbi_img"] = wbiImages(strict, urls);
    return a;
}

json navLoggedInAnswer(const json &strict, qint64 mid, const json &uname, const Urls &urls)
{
    json a = sample("nav.logged_in");
    json &d = a["data"];
    d["face"] = urls.base + "/bfs/face/" + str(mid) + ".jpg";
    d["mid"] = mid;
    d["uname"] = uname;
    d["wbi_img"] = wbiImages(strict, urls);
    return a;
}

json notLoggedInAnswer()
{
    return sample("followings.not_logged_in");
}

json qrGenerateAnswer(const std::string &key)
{
    json a = sample("qrcode_generate");
    // The key appears twice, inside the address and on its own below; both must be the same for
    // the scan and the poll to mean one login.
    a["data"]["url"] = "https://account.bilibili.com/h5/account-h5/auth/"
                       "scan-web?navhide=1&callback=close&qrcode_key=" +
                       key + "&from=";
    a["data"]["qrcode_key"] = key;
    return a;
}

json qrPollAnswer(const std::string &state, const std::optional<LoginCookies> &login)
{
    // A login given decides the answer, whatever the state says. Its refresh token is drawn anew
    // on each call, so two polls of one confirmed key differ in it.
    if (login) {
        json a = sample("qrcode_poll.0");
        json &d = a["data"];
        d["url"] = login->crossDomainUrl();
        d["refresh_token"] = randomHex(32);
        d["timestamp"] = QDateTime::currentMSecsSinceEpoch();
        return a;
    }
    if (state == "waiting")
        return sample("qrcode_poll.86101");
    if (state == "scanned")
        return sample("qrcode_poll.86090");
    // Every state other than the two above ends here, unknown ones included.
    return sample("qrcode_poll.86038");
}

json fingerprintAnswer(const json &strict)
{
    return {{"code", 0},
            {"message", "ok"},
            {"data", {{"b_3", strict["buvid3"]}, {"b_4", strict["buvid4"]}}}};
}

json danmuInfoAnswer(const std::string &token, int commentPort)
{
    return {{"code", 0},
            {"message", "0"},
            {"ttl", 1},
            {"data",
             {{"group", "live"},
              {"business_id", 0},
              {"refresh_row_factor", 0.125},
              {"refresh_rate", 100},
              {"max_delay", 5000},
              {"token", token},
              {"host_list", json::array({{{"host", "127.0.0.1"},
                                          {"port", commentPort},
                                          {"wss_port", commentPort},
                                          {"ws_port", commentPort}}})}}}};
}

json playUrlAnswer(const json &room, qint64 qn, bool withDurl, const Urls &urls)
{
    json a = sample("playUrl.live");
    json &d = a["data"];
    // A real_size room hands out only the qualities it has; the older rooms echo any code.
    if (isRealSize(room))
        qn = answeredQuality(room, qn);
    // Set after the adjustment above, so the quality reported is the one the addresses below are
    // made for.
    d["current_qn"] = qn;
    json durl = json::array();
    if (withDurl) {
        const json templ = d["durl"][0];
        // Order counts from 1: a room with two addresses gives entries 1 and 2.
        for (int order = 1; order <= flvAddressCount(room); ++order) {
            json e = templ;
            e["url"] = flvAddress(room, qn, order, urls.base);
            e["order"] = order;
            durl.push_back(e);
        }
    }
    d["durl"] = durl;
    // With no address the key is left out altogether instead of holding an empty list; this also
    // removes the sample's own addresses.
    if (durl.empty())
        d.erase("durl");
    return a;
}

json roomInfoAnswer(const json &room, const Urls &urls)
{
    json a = sample("getInfoByRoom.live");
    json &info = a["data"]["room_info"];
    info["uid"] = room["uid"];
    info["room_id"] = room["room_id"];
    info["short_id"] = room["short_id"];
    info["title"] = room["title"];
    info["cover"] = urls.cover(room);
    info["live_status"] = room["live_status"];
    info["live_start_time"] = isLive(room) ? 1718440212 : 0;
    info["parent_area_id"] = room["area"];
    info["parent_area_name"] = room["area_name"];
    info["area_name"] = room["area_name"];
    info["keyframe"] = urls.keyframe(room);
    // Live room 123 gives "l:one:live:record:123"; otherwise the text is empty.
    info["up_session"] = isLive(room) ? "l:one:live:record:" + idText(room["room_id"]) : "";
    info["online"] = isLive(room) ? room["online"] : json(0);
    json &base = a["data"]["anchor_info"]["base_info"];
    base["uname"] = room["uname"];
    base["face"] = urls.face(room);
    a["data"]["news_info"]["uid"] = room["uid"];
    a["data"]["rankdb_info"]["roomid"] = room["room_id"];
    return a;
}

json byIdsAnswer(const std::vector<json> &rooms, const Urls &urls)
{
    // Starts as an object so that no rooms give {} and not null. A room listed twice yields one
    // entry.
    json data = json::object();
    for (const json &r : rooms)
        data[idText(r["room_id"])] = byIdsEntry(r, urls);
    return successAnswer(data);
}

json statusByUidsAnswer(const std::vector<json> &rooms, const Urls &urls)
{
    // Keyed by user id: of two rooms with the same uid, the later one remains.
    json data = json::object();
    for (const json &r : rooms)
        data[idText(r["uid"])] = statusEntry(r, urls);
    return successAnswer(data);
}

json hotListAnswer(const std::vector<json> &rooms, qint64 page, const Urls &urls)
{
    json a = sample("second_getList.page1");
    json list = json::array();
    // Pages count from 1. With 70 rooms, page 2 starts at index 30 and has more to follow (60 <
    // 70); page 3 holds indexes 60 to 69 and has none (90 >= 70).
    const qint64 first = (page - 1) * hotPageSize;
    // The test i >= 0 ends the loop at once for page 0 or below, where first is negative, and the
    // list stays empty.
    for (qint64 i = first; i >= 0 && i < first + hotPageSize && i < qint64(rooms.size()); ++i)
        list.push_back(hotRow(rooms[size_t(i)], urls));
    a["data"]["list"] = list;
    // The number of all rooms, not of the rows on this page.
    a["data"]["count"] = rooms.size();
    a["data"]["has_more"] = first + hotPageSize < qint64(rooms.size()) ? 1 : 0;
    return a;
}

json followAnswer(const World &world, std::vector<qint64> mids, qint64 pn, qint64 ps,
                  bool ascending, const Urls &urls)
{
    json a = sample("followings.page1");
    // A reference into the answer's own list, so the rows are gathered in a separate list and a's
    // list is replaced only after the loop, when templ is no longer needed.
    const json &templ = a["data"]["list"][0];
    // mids is passed by value, so reversing it leaves the caller's list alone. It comes before
    // paging, so the pages are cut from the reversed order.
    if (ascending)
        std::reverse(mids.begin(), mids.end());
    json list = json::array();
    const qint64 first = (pn - 1) * ps;
    for (qint64 i = first; i >= 0 && i < first + ps && i < qint64(mids.size()); ++i) {
        json row = templ;
        const qint64 mid = mids[size_t(i)];
        const std::optional<json> r = world.roomByUid(mid);
        row["mid"] = mid;
        // One hour less per position in the whole list, not in the page: with ps 20, page 2 starts
        // at i = 20, 72000 seconds below the first row of page 1.
        row["mtime"] = 1718440212 - i * 3600;
        // A user without a room has no stored name, so one is made from the id.
        row["uname"] = r ? (*r)["uname"] : json("关注用户" + str(mid));
        row["face"] = urls.base + "/bfs/face/" + str(mid) + ".jpg";
        list.push_back(row);
    }
    a["data"]["list"] = list;
    a["data"]["total"] = mids.size();
    return a;
}

} // namespace livesim
