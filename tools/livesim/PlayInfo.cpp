/*
 * Turns a room's settings into the stream addresses handed out for it, and reads the quality back
 * out of an FLV path. The functions keep no state of their own: each answer is worked out from the
 * room's JSON, the quality asked for and the base address. An HLS-only room, a durl mode and
 * real_size each change the outcome, and settings of the wrong type fall back to a default.
 * roomPlayInfoAnswer brings the helpers together by filling in a parsed sample answer.
 */
#include "PlayInfo.h"

#include "AnswerSamples.h"
#include "RealSize.h"

#include <algorithm>
#include <regex>

namespace livesim {

namespace {

std::string idText(const json &n)
{
    return std::to_string(n.get<qint64>());
}

// A durl text wins even in an HLS-only room, so such a room can still hand out FLV addresses; a
// value of another type counts as unset.
std::string durlMode(const json &room)
{
    const std::string fallback = hlsOnlyForm(room).empty() ? "live" : "none";
    const json mode = room.value("durl", json());
    return mode.is_string() ? mode.get<std::string>() : fallback;
}

// The host of FLV address `order`: this stand-in, a port where nothing listens, or a prefix
// that no route takes.
std::string flvHost(const json &room, int order, const std::string &base)
{
    const std::string mode = durlMode(room);
    if (mode == "dead")
        return order == 1 ? std::string("http://127.0.0.1:1") : base + "/dead";
    if (mode == "first_dead" && order == 1)
        return base + "/dead";
    return base;
}

// Room 5 at quality 250 gives "live_5_bs_5_250"; pathQuality relies on the quality coming last.
std::string streamName(const json &room, qint64 qn)
{
    const std::string id = idText(room["room_id"]);
    return "live_" + id + "_bs_" + id + "_" + std::to_string(qn);
}

std::string extra(qint64 qn, qint64 unixTime, int order)
{
    return "expires=" + std::to_string(unixTime + 3600) +
           "&len=0&oi=0&pt=web&qn=" + std::to_string(qn) +
           "&trid=livesim&sigparams=cdn,expires,len,oi,pt,qn,trid" +
           "&order=" + std::to_string(order);
}

} // namespace

// Only a JSON true counts; 1 or "true" does not.
bool isRealSize(const json &room)
{
    const json member = room.value("real_size", json());
    return member.is_boolean() && member.get<bool>();
}

std::vector<qint64> acceptedQualities(const json &room)
{
    if (isRealSize(room))
        return RealSizeSamples::qualities();
    return {10000, 400, 250, 150};
}

// Asked for 80, a plain room gives 10000, while a real_size room gives 80.
qint64 answeredQuality(const json &room, qint64 qn)
{
    const std::vector<qint64> accepted = acceptedQualities(room);
    return std::find(accepted.begin(), accepted.end(), qn) == accepted.end() ? accepted.front()
                                                                             : qn;
}

qint64 pathQuality(const std::string &path)
{
    // At most nine digits match, so stoll cannot overflow.
    static const std::regex pattern(R"(_(-?\d{1,9})\.flv$)");
    std::smatch match;
    return std::regex_search(path, match, pattern) ? std::stoll(match[1].str()) : 0;
}

// An unknown form gives an empty text, so the room is treated as an FLV room.
std::string hlsOnlyForm(const json &room)
{
    const json form = room.value("hls", json());
    return form.is_string() && (form == "ts" || form == "fmp4") ? form.get<std::string>() : "";
}

bool servesHls(const json &room, const std::string &form)
{
    const std::string only = hlsOnlyForm(room);
    return isLive(room) && (form == "ts" || form == "fmp4") && (only.empty() || only == form);
}

int flvAddressCount(const json &room)
{
    if (durlMode(room) == "none")
        return 0;
    const json count = room.value("durl_count", json(2));
    // A durl_count of 0 becomes 1 and 20 becomes 8; only the mode "none" gives no address.
    return count.is_number_integer() ? std::clamp(count.get<int>(), 1, 8) : 2;
}

std::string flvAddress(const json &room, qint64 qn, int order, const std::string &base)
{
    // The path number follows the order: address 2 is under 100002.
    return flvHost(room, order, base) + "/live-bvc/" + std::to_string(100000 + order) + "/" +
           streamName(room, qn) + ".flv?expires=1602496530&len=0&qn=" + std::to_string(qn) +
           "&order=" + std::to_string(order);
}

std::string hlsPlaylistPath(const json &room, qint64 qn, const std::string &form)
{
    return "/live-bvc/100001/" + streamName(room, qn) + "/" + form + "/index.m3u8";
}

json roomPlayInfoAnswer(const json &room, qint64 qn, const std::string &base, qint64 unixTime)
{
    // Parsed anew on each call, so the edits below stay in this answer.
    json a = json::parse(answerSample("getRoomPlayInfo.live"));
    json &d = a["data"];
    d["room_id"] = room["room_id"];
    d["short_id"] = room["short_id"];
    d["uid"] = room["uid"];
    d["live_status"] = room["live_status"];
    // An on-air room seems to have started ten minutes before the request.
    d["live_time"] = isLive(room) ? unixTime - 600 : 0;
    if (!isLive(room)) {
        d["playurl_info"] = nullptr;
        return a;
    }
    // Settled before the lambdas use it, so current_qn, the stream names and the queries agree.
    qn = answeredQuality(room, qn);
    json &playurl = d["playurl_info"]["playurl"];
    playurl["cid"] = room["room_id"];
    if (isRealSize(room)) {
        // acceptedQualities lists 80 for these rooms, so it needs a description too; copying the
        // last entry keeps its other members.
        json lowest = playurl["g_qn_desc"].back();
        lowest["qn"] = 80;
        lowest["desc"] = "流畅";
        playurl["g_qn_desc"].push_back(lowest);
    }
    // These are copies, not references, so each format and protocol starts from the sample's
    // untouched members.
    const json protocolTemplate = playurl["stream"][0];
    const json formatTemplate = protocolTemplate["format"][0];
    const json codecTemplate = formatTemplate["codec"][0];
    const json hostTemplate = codecTemplate["url_info"][0];

    const auto format = [&](const std::string &name, const std::string &path, int hosts) {
        json codec = codecTemplate;
        codec["current_qn"] = qn;
        codec["accept_qn"] = acceptedQualities(room);
        codec["base_url"] = path + "?";
        json urlInfo = json::array();
        for (int order = 1; order <= hosts; ++order) {
            json host = hostTemplate;
            // Dead hosts apply to FLV only; HLS stays reachable in every durl mode.
            host["host"] = name == "flv" ? flvHost(room, order, base) : base;
            host["extra"] = extra(qn, unixTime, order);
            urlInfo.push_back(host);
        }
        codec["url_info"] = urlInfo;
        json f = formatTemplate;
        f["format_name"] = name;
        f["codec"] = json::array({codec});
        return f;
    };
    const auto protocol = [&](const char *name, const json &formats) {
        json p = protocolTemplate;
        p["protocol_name"] = name;
        p["format"] = formats;
        return p;
    };
    json streams = json::array();
    const std::string only = hlsOnlyForm(room);
    // With durl "none" the FLV entry stays, but its url_info is empty.
    if (only.empty()) {
        streams.push_back(
            protocol("http_stream",
                     json::array({format("flv", "/live-bvc/100001/" + streamName(room, qn) + ".flv",
                                         flvAddressCount(room))})));
        streams.push_back(protocol(
            "http_hls", json::array({format("ts", hlsPlaylistPath(room, qn, "ts"), 1),
                                     format("fmp4", hlsPlaylistPath(room, qn, "fmp4"), 1)})));
    } else {
        streams.push_back(
            protocol("http_hls", json::array({format(only, hlsPlaylistPath(room, qn, only), 1)})));
    }
    playurl["stream"] = streams;
    return a;
}

} // namespace livesim
