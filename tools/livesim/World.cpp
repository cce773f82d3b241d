/*
 * Holds the whole simulated state: rooms, faults, logged requests, strict settings, issued ids and
 * tokens, QR logins, sessions and open streams. The constructor fills it from a scenario, and
 * afterwards methods read and change it under mutex_. Queries return copies, so callers keep no
 * reference into the guarded data. Helpers whose names end in Locked expect the caller to hold the
 * mutex already, and their pointers are good only while it is held. Deadlines and ages are
 * compared on a clock that counts milliseconds from start_.
 */
#include "World.h"

#include <QByteArray>
#include <QDateTime>

#include <stdexcept>

namespace livesim {

namespace {

const char *const areaNames[][2] = {{"1", "娱乐"}, {"2", "网游"},     {"3", "手游"},
                                    {"5", "电台"}, {"6", "单机游戏"}, {"9", "虚拟主播"}};

// The ids are compared as text with the table; an area not listed there gets the fallback name.
std::string areaName(int area)
{
    for (const auto &a : areaNames)
        if (std::to_string(area) == a[0])
            return a[1];
    return "生活";
}

// Keys and cookies of the stand-in's own, not the ones of any example.
json defaultStrict()
{
    // This object also serves as the schema for patchStrict: a member missing here cannot be set,
    // and the type given here is the type a new value must have.
    return {{"enabled", false},
            // The comment server's opening handshake wants a browser's User-Agent and Origin.
            {"handshake", true},
            {"img_key", "653657f524a547ac981ded72ea172057"},
            {"sub_key", "6e4909c702f846728e64f6007736a338"},
            {"buvid3", "B7D2C1A0-5E3F-4A6B-9C8D-1E2F3A4B5C6D12345infoc"},
            {"buvid4", "8F6E5D4C-3B2A-1908-7F6E-5D4C3B2A1908-025010100-AbCdEfGhIjKl%3D%3D"},
            {"webid", true},
            {"webid_ttl_s", 10800},
            {"webid_page_encoded", false},
            // Follow lists want a login, as today's service does.
            {"login_required", true},
            {"limit_412_ms", 0}};
}

} // namespace

// Only status 1 counts as live. The member must be present and numeric, which normaliseRoom sees
// to by defaulting it to 0.
bool isLive(const json &room)
{
    return room["live_status"].get<int>() == 1;
}

World::World(const json &scenario)
{
    settings_ = scenario.is_object() ? scenario : json::object();
    account_ = {{"mid", 100000001}, {"uname", "观众甲"}};
    if (settings_.contains("account") && settings_["account"].is_object())
        for (const auto &[key, value] : settings_["account"].items())
            if (account_.contains(key))
                account_[key] = value;
    // The defaults must be in place before a patch, because patchStrict skips keys it does not
    // find.
    strict_ = defaultStrict();
    // "strict": true, or an object of the members above.
    if (settings_.contains("strict")) {
        const json &s = settings_["strict"];
        if (s.is_boolean())
            strict_["enabled"] = s.get<bool>();
        else if (s.is_object())
            patchStrict(s);
    }
    if (settings_.contains("rooms"))
        for (const json &r : settings_["rooms"])
            rooms_.push_back(normaliseRoom(r));
    // Generated live rooms so that hot lists have several pages of real-looking rows.
    if (settings_.contains("hot_fill"))
        for (const auto &[areaText, count] : settings_["hot_fill"].items()) {
            const int area = std::stoi(areaText);
            // For area 2 and i = 3 the room is 40020003, its uid 500020003 and its online count
            // 99889. The ids step by 10000 per area, so more than 10000 rooms in one area would
            // run into the ids of the next.
            for (int i = 1; i <= count.get<int>(); ++i) {
                const qint64 id = 40000000 + area * 10000 + i;
                rooms_.push_back(normaliseRoom(
                    {{"room_id", id},
                     {"uid", 500000000 + area * 10000 + i},
                     {"uname", "热门主播" + std::to_string(area) + "-" + std::to_string(i)},
                     {"title", areaName(area) + "热门直播 第" + std::to_string(i) + "位"},
                     {"live_status", 1},
                     {"area", area},
                     {"online", 100000 - i * 37}}));
            }
        }
    // From here on rooms_ is the only copy, so asking setting() for "rooms" gives null, not
    // outdated data.
    settings_.erase("rooms");
}

// Fills in every member that other methods read without checking, then lays the given ones over
// the defaults. Id 100 alone yields uid 100100 and online 1100. Members without a default are kept
// too.
json World::normaliseRoom(json r)
{
    if (!r.contains("room_id"))
        throw std::invalid_argument("a room needs room_id");
    const qint64 id = r["room_id"].get<qint64>();
    json out = {{"room_id", id},
                {"short_id", 0},
                {"uid", 100000 + id % 100000000},
                {"uname", "主播" + std::to_string(id)},
                {"title", "直播间" + std::to_string(id)},
                {"live_status", 0},
                {"area", 9},
                {"locked", false},
                {"online", 1000 + id % 5000},
                {"fault", json::object()},
                {"comments", json::object()},
                {"live_since_ms", 0}};
    for (auto &[key, value] : r.items())
        out[key] = value;
    // Taken from the merged room, so a room without an area gets the name of area 9; a name given
    // explicitly wins.
    out["area_name"] = r.value("area_name", areaName(out["area"].get<int>()));
    return out;
}

// Uses the steady clock, so a change of the system time does not move deadlines. It takes no lock,
// which lets methods call it with or without mutex_ held.
qint64 World::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void World::setBaseUrl(const std::string &url)
{
    std::lock_guard lock(mutex_);
    baseUrl_ = url;
}

std::string World::baseUrl() const
{
    std::lock_guard lock(mutex_);
    return baseUrl_;
}

const json *World::findLocked(qint64 id) const
{
    // A short_id of 0 is the default of rooms without one, so looking up 0 would otherwise match
    // such a room.
    if (id <= 0)
        return nullptr;
    // Two passes, so that a real room_id wins over another room's equal short_id, whatever their
    // order in the list.
    for (const json &r : rooms_)
        if (r["room_id"].get<qint64>() == id)
            return &r;
    for (const json &r : rooms_)
        if (r["short_id"].get<qint64>() == id)
            return &r;
    return nullptr;
}

// Shares the search of the const overload. Dropping const is sound because this overload runs only
// on a World that is not const.
json *World::findLocked(qint64 id)
{
    return const_cast<json *>(std::as_const(*this).findLocked(id));
}

std::optional<json> World::room(qint64 id) const
{
    std::lock_guard lock(mutex_);
    const json *r = findLocked(id);
    return r ? std::optional<json>(*r) : std::nullopt;
}

std::optional<json> World::roomByUid(qint64 uid) const
{
    std::lock_guard lock(mutex_);
    for (const json &r : rooms_)
        if (r["uid"].get<qint64>() == uid)
            return r;
    return std::nullopt;
}

std::vector<json> World::rooms() const
{
    std::lock_guard lock(mutex_);
    return rooms_;
}

json World::upsertRoom(qint64 id, const json &patch)
{
    std::lock_guard lock(mutex_);
    // The room is looked up and tested for going live before the patch is written; afterwards it
    // would already look live and its start time would not be set.
    json *r = findLocked(id);
    // A room going live starts its stream now: HLS segments count from here.
    const bool startsNow = !patch.contains("live_since_ms") &&
                           patch.value("live_status", json()) == 1 && !(r && isLive(*r));
    if (!r) {
        // The id argument overrides a room_id in the patch, and normaliseRoom adds the remaining
        // defaults.
        json fresh = patch;
        fresh["room_id"] = id;
        rooms_.push_back(normaliseRoom(fresh));
        r = &rooms_.back();
    } else {
        // A room_id in the patch is ignored, so a room found by its short id keeps its identity.
        // Null for fault or comments resets the member to an empty object, which the code reading
        // it expects.
        for (const auto &[key, value] : patch.items())
            if (key != "room_id")
                (*r)[key] = value.is_null() && (key == "fault" || key == "comments")
                                ? json::object()
                                : value;
    }
    // Written after the patch, on a new room as well as a known one. A patch that names
    // live_since_ms itself keeps its own value.
    if (startsNow)
        (*r)["live_since_ms"] = nowMs();
    return *r;
}

// Matches the real room_id only; unlike the lookups, a short id removes nothing.
bool World::removeRoom(qint64 id)
{
    std::lock_guard lock(mutex_);
    for (auto it = rooms_.begin(); it != rooms_.end(); ++it)
        if ((*it)["room_id"].get<qint64>() == id) {
            rooms_.erase(it);
            return true;
        }
    return false;
}

std::optional<json> World::applyEvent(qint64 id, const std::string &event,
                                      const std::optional<std::string> &title, qint64 statusDelayMs)
{
    // The arguments are checked before anything changes, so a rejected event leaves the room as it
    // was.
    if (event != "live" && event != "off" && event != "title")
        throw std::invalid_argument("unknown room event \"" + event + '"');
    if (event == "title" && !title)
        throw std::invalid_argument("a title event needs a title");
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    json *r = findLocked(id);
    if (!r)
        return std::nullopt;
    // Delays are stored under the real room_id, so an event sent to a short id and a later poll
    // meet at the same entry.
    const qint64 key = (*r)["room_id"].get<qint64>();
    // The status answer keeps what it shows now, a delay still running included.
    StatusDelay shown{(*r)["live_status"].get<int>(), (*r)["title"].get<std::string>(),
                      now + statusDelayMs};
    // With an event at 1000 delayed by 5000 and another at 3000 delayed by 5000, polls show the
    // state from before the first event until 8000. Without this step the second event would
    // reveal the result of the first.
    if (const auto delay = statusDelays_.find(key);
        delay != statusDelays_.end() && now < delay->second.untilMs) {
        shown.liveStatus = delay->second.liveStatus;
        shown.title = delay->second.title;
    }
    if (event == "live") {
        // A repeated live event keeps the first start time, so a running stream's segment count
        // does not restart.
        if (!isLive(*r))
            (*r)["live_since_ms"] = now;
        (*r)["live_status"] = 1;
    } else if (event == "off") {
        (*r)["live_status"] = 0;
    } else {
        (*r)["title"] = *title;
    }
    // An event without delay also drops a delay still running, so the polled status catches up at
    // once.
    if (statusDelayMs > 0)
        statusDelays_[key] = shown;
    else
        statusDelays_.erase(key);
    return *r;
}

// Overlays the delayed status and title on the caller's copy; the stored room is untouched.
// Entries past their deadline are ignored here and stay until a later event replaces or erases
// them.
json World::polledStatus(json room) const
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    const auto delay = statusDelays_.find(room["room_id"].get<qint64>());
    if (delay != statusDelays_.end() && now < delay->second.untilMs) {
        room["live_status"] = delay->second.liveStatus;
        room["title"] = delay->second.title;
    }
    return room;
}

std::vector<json> World::hotList(int parentArea) const
{
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    const std::string key = std::to_string(parentArea);
    // A configured list keeps its own order and includes its rooms even when off air or locked;
    // ids that match no room are dropped. Without one, the live, unlocked rooms of the area follow
    // in stored order.
    if (settings_.contains("hot_lists") && settings_["hot_lists"].contains(key)) {
        for (const json &id : settings_["hot_lists"][key])
            if (const json *r = findLocked(id.get<qint64>()))
                out.push_back(*r);
        return out;
    }
    for (const json &r : rooms_)
        if (r["area"].get<int>() == parentArea && r["live_status"].get<int>() == 1 &&
            !r["locked"].get<bool>())
            out.push_back(r);
    return out;
}

std::optional<std::vector<qint64>> World::follows(qint64 uid) const
{
    std::lock_guard lock(mutex_);
    std::vector<qint64> out;
    const std::string key = std::to_string(uid);
    // An account not mentioned in the scenario follows nobody and gets an empty list, while an
    // explicit null gives nullopt, so callers can tell the two apart.
    if (!settings_.contains("follows") || !settings_["follows"].contains(key))
        return out;
    const json &f = settings_["follows"][key];
    if (f.is_null())
        return std::nullopt;
    if (f.is_number()) {
        // A bare count makes that many accounts; the first ones are the rooms' hosts.
        const qint64 n = f.get<qint64>();
        // With three rooms and a count of 5 the result is the three hosts, then 700000001 and
        // 700000002.
        for (const json &r : rooms_)
            if (qint64(out.size()) < n)
                out.push_back(r["uid"].get<qint64>());
        for (qint64 i = 1; qint64(out.size()) < n; ++i)
            out.push_back(700000000 + i);
    } else {
        for (const json &mid : f)
            out.push_back(mid.get<qint64>());
    }
    return out;
}

json World::setting(const char *key) const
{
    std::lock_guard lock(mutex_);
    return settings_.contains(key) ? settings_[key] : json();
}

json World::fault(const std::string &path, const std::vector<qint64> &roomIds) const
{
    std::lock_guard lock(mutex_);
    json out = json::object();
    // A plain text prefix, so "/a" matches "/a/b" and also "/ab". Members of several matching
    // faults are merged.
    for (const auto &[prefix, f] : pathFaults_.items())
        if (path.compare(0, prefix.size(), prefix) == 0)
            out.update(f);
    // Merged after the path faults, so a room's own member replaces a path's member of the same
    // name and the others remain.
    for (qint64 id : roomIds)
        if (const json *r = findLocked(id))
            out.update((*r)["fault"]);
    return out;
}

void World::setPathFault(const std::string &path, const json &fault)
{
    std::lock_guard lock(mutex_);
    // Null and an empty object both remove the entry, so it no longer takes part in the merge.
    if (fault.is_null() || fault.empty())
        pathFaults_.erase(path);
    else
        pathFaults_[path] = fault;
}

void World::clearPathFaults()
{
    std::lock_guard lock(mutex_);
    pathFaults_ = json::object();
}

void World::logRequest(json request)
{
    std::lock_guard lock(mutex_);
    // The index comes from a running count that neither trimming nor clearRequests resets, so it
    // keeps rising and is not a position in the list.
    request["index"] = requestCount_++;
    // A long demo run must not grow without bound; tests read far fewer than this.
    if (requests_.size() >= 20000)
        requests_.erase(requests_.begin(), requests_.begin() + 10000);
    requests_.push_back(std::move(request));
}

json World::requests(const std::string &pathPrefix) const
{
    std::lock_guard lock(mutex_);
    json out = json::array();
    // Each logged request must carry a string "path"; get_ref reads it without a copy and throws
    // on another type.
    for (const json &r : requests_)
        if (r["path"].get_ref<const std::string &>().compare(0, pathPrefix.size(), pathPrefix) == 0)
            out.push_back(r);
    return out;
}

void World::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

json World::strict() const
{
    std::lock_guard lock(mutex_);
    return strict_;
}

json World::patchStrict(const json &patch)
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    // Unknown keys and values of the wrong type are skipped silently while the rest of the patch
    // still applies. The returned settings show what was taken.
    for (const auto &[key, value] : patch.items()) {
        if (!strict_.contains(key))
            continue;
        const json &known = strict_[key];
        // JSON text gives unsigned numbers where the defaults hold signed ones.
        if (value.type() != known.type() &&
            !(value.is_number_integer() && known.is_number_integer()))
            continue;
        strict_[key] = value;
        // The duration becomes a deadline when it is set: 5000 makes rateLimited true for the next
        // five seconds, and 0 ends a running limit. The stored number itself does not count down.
        if (key == "limit_412_ms")
            limit412UntilMs_ = now + value.get<qint64>();
    }
    return strict_;
}

bool World::rateLimited() const
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    return now < limit412UntilMs_;
}

void World::startOutage(qint64 ms)
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    // A negative duration counts as 0. The new deadline replaces the old one, so a second call can
    // also shorten or end an outage.
    outageUntilMs_ = now + qMax<qint64>(ms, 0);
}

bool World::inOutage() const
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    return now < outageUntilMs_;
}

std::string World::issueAccessId()
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    // Shaped like the real ones: dot-separated base64url parts.
    std::string id = "sim." + std::to_string(accessIds_.size() + 1) + "." +
                     QByteArray::number(now).toBase64(QByteArray::Base64UrlEncoding).toStdString();
    accessIds_.emplace_back(id, now);
    // The oldest half is dropped once there are more than 10000. Those ids are then reported as
    // unknown, even if their lifetime has not passed.
    if (accessIds_.size() > 10000)
        accessIds_.erase(accessIds_.begin(), accessIds_.begin() + 5000);
    return id;
}

std::string World::accessIdRefusal(const std::string &id) const
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    if (id.empty())
        return "w_webid missing";
    // An empty result means the id is accepted. With the default of 10800 seconds an id is good up
    // to an age of 10799999 ms and expired at 10800000. The lifetime is read at each check, so
    // changing it also affects ids already issued.
    for (const auto &[issued, atMs] : accessIds_)
        if (issued == id)
            return now - atMs < strict_["webid_ttl_s"].get<qint64>() * 1000 ? ""
                                                                            : "w_webid expired";
    return "w_webid unknown";
}

std::string World::issueToken(qint64 room, qint64 uid)
{
    std::lock_guard lock(mutex_);
    const json *r = findLocked(room);
    // A short id is resolved to the real room_id, so a token issued under one is found under the
    // other. An id without a room is used as it stands.
    const qint64 id = r ? (*r)["room_id"].get<qint64>() : room;
    // Long and opaque like the real ones, with characters that need care in JSON text.
    std::string token = "simtoken+" + std::to_string(id) + "/" + std::to_string(tokens_.size()) +
                        "/" + std::to_string(nowMs()) + "==";
    tokens_.push_back({id, uid, token});
    if (tokens_.size() > 10000)
        tokens_.erase(tokens_.begin(), tokens_.begin() + 5000);
    return token;
}

std::optional<qint64> World::tokenUid(qint64 room, const std::string &token) const
{
    std::lock_guard lock(mutex_);
    const json *r = findLocked(room);
    const qint64 id = r ? (*r)["room_id"].get<qint64>() : room;
    // Both the room and the text must match; a token presented for another room gives nullopt.
    for (const Token &t : tokens_)
        if (t.room == id && t.text == token)
            return t.uid;
    return std::nullopt;
}

json World::account() const
{
    std::lock_guard lock(mutex_);
    return account_;
}

std::string World::issueQrKey()
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    // A code starts as "waiting"; playQr moves it to "scanned", "confirmed" or "expired", and a
    // poll that finds it confirmed makes it "spent".
    qrCodes_.push_back({randomHex(32), "waiting", now});
    if (qrCodes_.size() > 10000)
        qrCodes_.erase(qrCodes_.begin(), qrCodes_.begin() + 5000);
    return qrCodes_.back().key;
}

// The key's code (the newest for an empty key), its state brought up to now: a code not
// yet spent expires with its lifetime.
World::QrCode *World::findQrLocked(const std::string &key, qint64 now)
{
    QrCode *code = nullptr;
    if (key.empty() && !qrCodes_.empty())
        code = &qrCodes_.back();
    for (QrCode &c : qrCodes_)
        if (!key.empty() && c.key == key)
            code = &c;
    // A confirmed code that nobody polled in time expires as well; only a spent one keeps its
    // state. The change is stored, so callers then act on the current state.
    if (code && code->state != "spent" && now - code->issuedMs >= qrLifetimeMs)
        code->state = "expired";
    return code;
}

World::QrPoll World::pollQrKey(const std::string &key)
{
    const qint64 now = nowMs();
    const qint64 nowS = QDateTime::currentSecsSinceEpoch();
    std::lock_guard lock(mutex_);
    // An empty key is refused here because findQrLocked would take it to mean the newest code.
    QrCode *code = key.empty() ? nullptr : findQrLocked(key, now);
    if (!code)
        return {};
    ++code->polls;
    // The state is copied before it changes. The first poll after confirmation therefore reports
    // "confirmed" with the login cookies, and the next one reports "spent" without any, so one
    // code creates one session.
    QrPoll poll{code->state, std::nullopt};
    if (code->state == "confirmed") {
        code->state = "spent";
        poll.login = newLoginCookies(account_["mid"].get<qint64>(), nowS);
        sessions_.push_back({*poll.login, true});
    }
    return poll;
}

std::optional<json> World::playQr(const std::string &action, const std::string &key)
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    QrCode *code = findQrLocked(key, now);
    if (!code)
        return std::nullopt;
    std::string &state = code->state;
    // An action that does not fit the current state changes nothing, and the answer then shows the
    // unchanged state. Confirming needs no scan first, and an expired code cannot be revived.
    if (action == "scan" && state == "waiting")
        state = "scanned";
    else if (action == "confirm" && (state == "waiting" || state == "scanned"))
        state = "confirmed";
    else if (action == "expire" && state != "spent")
        state = "expired";
    return json{{"key", code->key}, {"state", state}};
}

json World::qrCodes() const
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    json codes = json::array();
    for (const QrCode &c : qrCodes_) {
        // The same expiry rule as in findQrLocked, worked out for the answer only, since a const
        // method cannot store it. The two must stay in step.
        const bool expired = c.state != "spent" && now - c.issuedMs >= qrLifetimeMs;
        codes.push_back(
            {{"key", c.key}, {"state", expired ? "expired" : c.state}, {"polls", c.polls}});
    }
    return {{"codes", codes}};
}

std::optional<qint64> World::loginMid(const std::string &sessdata) const
{
    std::lock_guard lock(mutex_);
    if (sessdata.empty())
        return std::nullopt;
    for (const Session &s : sessions_) {
        const std::string &issued = s.cookies.sessdata;
        // The cookie matches either as issued or percent-decoded, because a server library may
        // already have decoded the header. Sessions marked invalid are passed over.
        if (s.valid &&
            (issued == sessdata ||
             QByteArray::fromPercentEncoding(QByteArray::fromStdString(issued)).toStdString() ==
                 sessdata))
            return s.cookies.mid;
    }
    return std::nullopt;
}

json World::sessions() const
{
    std::lock_guard lock(mutex_);
    json out = json::array();
    for (const Session &s : sessions_)
        out.push_back(
            {{"mid", s.cookies.mid}, {"sessdata", s.cookies.sessdata}, {"valid", s.valid}});
    return {{"sessions", out}};
}

int World::expireSessions()
{
    std::lock_guard lock(mutex_);
    int expired = 0;
    // Sessions stay in the list and are only marked, so sessions() still shows them. The count
    // covers those newly expired; a second call in a row returns 0.
    for (Session &s : sessions_)
        if (s.valid) {
            s.valid = false;
            ++expired;
        }
    return expired;
}

void World::setCommentPort(int port)
{
    std::lock_guard lock(mutex_);
    commentPort_ = port;
}

int World::commentPort() const
{
    std::lock_guard lock(mutex_);
    return commentPort_;
}

int World::openStream(json info)
{
    std::lock_guard lock(mutex_);
    // The id is the entry's position in the list. Closing a stream only flags its entry, so ids
    // handed out earlier still point at the right one.
    const int id = int(streams_.size());
    info["id"] = id;
    info["open"] = true;
    info["bytes"] = 0;
    info["media_ms"] = 0;
    // The caller has to supply start_ms; it serves as the time of last activity until the first
    // update.
    info["last_ms"] = info["start_ms"];
    streams_.push_back(std::move(info));
    return id;
}

void World::updateStream(int id, qint64 bytes, qint64 mediaMs)
{
    const qint64 now = nowMs();
    std::lock_guard lock(mutex_);
    // An id beyond the list makes at() throw. The byte and media figures replace the stored ones,
    // so callers pass totals, not increments.
    json &s = streams_.at(size_t(id));
    s["bytes"] = bytes;
    s["media_ms"] = mediaMs;
    s["last_ms"] = now;
}

void World::closeStream(int id)
{
    std::lock_guard lock(mutex_);
    streams_.at(size_t(id))["open"] = false;
}

json World::streams() const
{
    std::lock_guard lock(mutex_);
    json out = json::array();
    for (const json &s : streams_)
        out.push_back(s);
    return out;
}

} // namespace livesim
