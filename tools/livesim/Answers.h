#pragma once

#include "World.h"

#include <string>
#include <vector>

// The JSON answers of the service's operations, built from the real-shaped samples
// (AnswerSamples.h) with a room's state in place of the sample's.
namespace livesim {

// The addresses of a room's pictures on this stand-in.
struct Urls
{
    std::string base; // http://127.0.0.1:<port>
    std::string face(const json &room) const;
    std::string keyframe(const json &room) const;
    std::string cover(const json &room) const;
};

// {"code", "message", "ttl", "data": null}: how the service refuses an operation.
json errorAnswer(int code, const std::string &message);
// The risk control's refusal (-352), each with a voucher of its own.
json riskControlAnswer();
// The risk control's other refusal: code 0 with a voucher in place of the data.
json voucherAnswer();
// The answer of a blocked client address (sent with HTTP status 412).
json rateLimitAnswer();

// The start of a session: the signing keys' pictures (strict mode's keys) and whether, and
// as whom, the request is logged in; the buvid cookies.
json navAnswer(const json &strict, const Urls &urls);
json navLoggedInAnswer(const json &strict, qint64 mid, const json &uname, const Urls &urls);
json fingerprintAnswer(const json &strict);
// An operation's refusal of a request without a valid login (-101).
json notLoggedInAnswer();
// The QR-code login: a fresh code, and a poll's answer for the key's state (Login.h); a
// confirmed one carries the session's cookies.
json qrGenerateAnswer(const std::string &key);
json qrPollAnswer(const std::string &state, const std::optional<LoginCookies> &login);

// The comment server of a room: the token and this stand-in's comment port.
json danmuInfoAnswer(const std::string &token, int commentPort);

// The stream addresses of a room at quality qn (PlayInfo.h); without data.durl when withDurl
// is false or the room hands out none.
json playUrlAnswer(const json &room, qint64 qn, bool withDurl, const Urls &urls);
json roomInfoAnswer(const json &room, const Urls &urls);
// The multi-room answers: data holds one entry per room, by room number or by user id.
json byIdsAnswer(const std::vector<json> &rooms, const Urls &urls);
json statusByUidsAnswer(const std::vector<json> &rooms, const Urls &urls);
// One page of 30 rows of an area's hot list.
json hotListAnswer(const std::vector<json> &rooms, qint64 page, const Urls &urls);
// A page of ps rows of a follow list; the users who host a room carry its host's name.
json followAnswer(const World &world, std::vector<qint64> mids, qint64 pn, qint64 ps,
                  bool ascending, const Urls &urls);

} // namespace livesim
