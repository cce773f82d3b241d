#pragma once

#include "base/Json.h"
#include "service/BlockingHttp.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

// The live service's HTTP operations. Each one blocks its (worker) thread; each takes an
// optional go-on flag that aborts it within 0.1 s. Answers are parsed as ordered JSON; a
// failure (no connection, not JSON, an answer that is not an object) throws base::Error
// (ConnectionError when nothing answered, Stopped when the flag dropped).
namespace service {

using base::isEmptyValue;
using base::Json;

// Time-out of every operation that must not wait without bound.
constexpr int boundedTimeoutMs = 10000;

// Header sets of the stream downloads and of the follow list, each with apiUserAgent().
HeaderList fetcherStreamHeaders();
HeaderList recorderStreamHeaders();
HeaderList followListHeaders();

// Stream address of a room at a quality code. No time-out: only the flag ends a wait.
Json streamAddress(const QString &roomID, int quality, const std::atomic<bool> &goOn);

Json roomInfo(const QString &roomID, const std::atomic<bool> *goOn = nullptr);
Json roomsByIds(const QStringList &roomIDs, const std::atomic<bool> *goOn = nullptr);
// User ids as received from the service (numbers or texts), sent unchanged.
Json statusByUids(const Json &uids, const std::atomic<bool> *goOn = nullptr);
// Carries the w_webid member of WebId.h.
Json hotList(int parentAreaId, int page, const std::atomic<bool> *goOn = nullptr);
// order is "desc" or "asc".
Json followList(const QString &uid, int page, const QString &order,
                const std::atomic<bool> *goOn = nullptr);

// The live-comment server of a room: GET getDanmuInfo with the room and type 0. A good
// answer (code 0) is kept for a couple of minutes and handed out again for the same room.
Json danmuInfo(const QString &roomID, const std::atomic<bool> *goOn = nullptr);
// Forgets the kept answers, so that the next lookup of each room asks the service.
void forgetCommentServers();
struct DanmakuServer
{
    QUrl url;         // wss://<host>:<wss_port>/sub of the first host
    QByteArray token; // the key of the join packet
};
// data.token and the first of data.host_list of a danmuInfo answer; throws base::Error when
// either is missing or unusable.
DanmakuServer danmakuServerOf(const Json &answer);

// The avatar address of a face address (the service scales it for us).
QString faceAddress(const QString &face);
// The body of a picture address (http or https only), whatever its status.
QByteArray picture(const QString &address, const std::atomic<bool> *goOn = nullptr);

// The request of a streamed download of an http(s) address with the given headers and no
// time-out. Throws base::Error for any other address.
HttpRequest streamRequest(const QString &address, const HeaderList &headers,
                          const std::atomic<bool> &goOn);

// Parses an answer body; throws base::Error naming the operation when it is not a JSON object.
Json parseAnswer(const QByteArray &body, int status, const QString &operation);

// Reading answers: each throws base::Error naming the path when the member is missing or the
// value is null or of the wrong kind. path describes the value read from (e.g. "data").
const Json &member(const Json &object, const char *key, const QString &path);
const Json &element(const Json &array, std::size_t index, const QString &path);

// A room number's decimal text, checked; throws base::Error for anything but digits.
qulonglong roomNumber(const QString &roomID);

} // namespace service
