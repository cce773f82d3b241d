/*
 * Builds the requests to the live service's web API and checks what comes back. The API calls go
 * through getJson or postJson and end in parseAnswer, so a caller gets a JSON object or an
 * exception; judging the code member inside it is left to the caller. danmuInfo also keeps good
 * answers for a while in a cache shared by all threads. member and element are the checked steps
 * into an answer, and danmakuServerOf uses them to find the comment server. picture and
 * streamRequest take complete addresses instead and test them first.
 */
#include "service/LiveApi.h"

#include "base/Defaults.h"
#include "service/ApiRequests.h"
#include "service/Endpoints.h"
#include "service/Login.h"
#include "service/WebId.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace service {

namespace {

constexpr qint64 kCommentServerKeepMs = qint64(2) * 60 * 1000;

// The getDanmuInfo answers of the rooms, each for the account that asked (0: nobody logged
// in), since its token is that account's: a reload or restart of a room soon after asks the
// service again for nothing it does not already have.
using CommentServerKey = QPair<qulonglong, qint64>;

// Each method takes the mutex itself, and find() hands out a copy, so no reference into the hash
// outlives the lock while another thread inserts or erases.
class CommentServerCache
{
public:
    std::optional<Json> find(const CommentServerKey &room)
    {
        QMutexLocker lock(&m_mutex);
        // An expired answer counts as absent but stays in the hash until the next keep() clears it
        // out. At an age of exactly 120000 ms it is already expired, here and in keep() alike.
        const auto found = m_answers.constFind(room);
        if (found == m_answers.constEnd() ||
            QDeadlineTimer::current().deadline() - found->first >= kCommentServerKeepMs)
            return std::nullopt;
        return found->second;
    }

    void keep(const CommentServerKey &room, const Json &answer)
    {
        QMutexLocker lock(&m_mutex);
        // QDeadlineTimer runs on a monotonic clock, so setting the system time neither prolongs
        // nor shortens an answer's life.
        const qint64 now = QDeadlineTimer::current().deadline();
        // Clearing out on every insertion keeps the hash from growing with each room ever opened.
        // erase() returns the next valid iterator, so the loop must not advance after it.
        for (auto it = m_answers.begin(); it != m_answers.end();)
            it = now - it->first >= kCommentServerKeepMs ? m_answers.erase(it) : std::next(it);
        m_answers.insert(room, {now, answer});
    }

    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_answers.clear();
    }

private:
    QMutex m_mutex;
    // The first of the pair is the time of keeping in milliseconds, on the clock that find()
    // compares with.
    QHash<CommentServerKey, std::pair<qint64, Json>> m_answers;
};

// Built on first use; C++ makes the initialisation of a local static safe when several threads
// arrive together.
CommentServerCache &commentServers()
{
    static CommentServerCache instance;
    return instance;
}

QUrl withQuery(const QString &base, const QString &path, const QUrlQuery &query)
{
    QUrl url = serviceUrl(base, path);
    url.setQuery(query);
    return url;
}

Json getJson(const QUrl &url, const QString &operation, const std::atomic<bool> *goOn,
             int timeoutMs, const HeaderList &headers = {})
{
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.timeoutMs = timeoutMs;
    request.goOn = goOn;
    const HttpAnswer answer = fetchApi(request, operation);
    // The status serves only for the error message: a JSON object that came with an error status
    // is returned like any other.
    return parseAnswer(answer.body, answer.status, operation);
}

Json postJson(const QUrl &url, const Json &body, const QString &operation,
              const std::atomic<bool> *goOn)
{
    HttpRequest request;
    request.url = url;
    request.post = true;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(body.dump());
    request.timeoutMs = boundedTimeoutMs;
    request.goOn = goOn;
    const HttpAnswer answer = fetchApi(request, operation);
    return parseAnswer(answer.body, answer.status, operation);
}

// Refuses an address without a host or with a scheme other than http and https, before any
// connection is tried. The message quotes at most 200 characters, since the text comes from
// outside.
QUrl checkedWebAddress(const QString &address)
{
    QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw base::Error(QStringLiteral("not a web address: %1").arg(address.left(200)));
    return url;
}

QString kindName(const Json &value)
{
    return QString::fromUtf8(value.type_name());
}

} // namespace

HeaderList fetcherStreamHeaders()
{
    return {{"User-Agent", apiUserAgent()}, {"Referer", endpoints().liveSite.toUtf8()}};
}

HeaderList recorderStreamHeaders()
{
    return {{"User-Agent", apiUserAgent()}};
}

HeaderList followListHeaders()
{
    return {{"Connection", "close"},
            {"User-Agent", apiUserAgent()},
            {"DNT", "1"},
            {"Accept", "*/*"},
            {"Sec-Fetch-Site", "same-site"},
            {"Sec-Fetch-Mode", "no-cors"},
            {"Sec-Fetch-Dest", "script"},
            {"Referer", endpoints().userSpace.toUtf8()},
            {"Accept-Encoding", "gzip, deflate"},
            {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"}};
}

// Throws before anything is sent if the text is no number or exceeds 64 bits. The digit test is
// needed as well, because toULongLong() also accepts a sign or surrounding spaces, as in "+42".
// Callers send the number and not the text, so "007" and "7" mean the same room.
qulonglong roomNumber(const QString &roomID)
{
    bool ok = false;
    const qulonglong number = roomID.toULongLong(&ok);
    if (!ok || !base::isDigits(roomID))
        throw base::Error(QStringLiteral("not a room number: %1").arg(roomID.left(40)));
    return number;
}

// Passes 0 where the other calls pass boundedTimeoutMs, the value that HttpStream takes as no
// time-out. The go-on flag is therefore a reference here: a caller cannot leave it out.
Json streamAddress(const QString &roomID, int quality, const std::atomic<bool> &goOn)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cid"), QString::number(roomNumber(roomID)));
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("web"));
    query.addQueryItem(QStringLiteral("qn"), QString::number(quality));
    return getJson(withQuery(endpoints().liveApi, QStringLiteral("/room/v1/Room/playUrl"), query),
                   QStringLiteral("stream address"), &goOn, 0);
}

Json roomInfo(const QString &roomID, const std::atomic<bool> *goOn)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("room_id"), QString::number(roomNumber(roomID)));
    return getJson(withQuery(endpoints().liveApi,
                             QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"), query),
                   QStringLiteral("room information"), goOn, boundedTimeoutMs);
}

Json roomsByIds(const QStringList &roomIDs, const std::atomic<bool> *goOn)
{
    // Starts as an explicit array because a default Json is null: with no rooms the body then
    // holds an empty list. One malformed room number throws and nothing is asked for the others.
    Json ids = Json::array();
    for (const QString &roomID : roomIDs)
        ids.push_back(roomNumber(roomID));
    return postJson(serviceUrl(endpoints().liveApi, QStringLiteral("/room/v2/Room/get_by_ids")),
                    Json{{"ids", ids}}, QStringLiteral("rooms by ids"), goOn);
}

// uids goes into the body as it is; unlike the room numbers above, it is not checked here.
Json statusByUids(const Json &uids, const std::atomic<bool> *goOn)
{
    return postJson(
        serviceUrl(endpoints().liveApi, QStringLiteral("/room/v1/Room/get_status_info_by_uids")),
        Json{{"uids", uids}}, QStringLiteral("status by user ids"), goOn);
}

Json hotList(int parentAreaId, int page, const std::atomic<bool> *goOn)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("web"));
    query.addQueryItem(QStringLiteral("parent_area_id"), QString::number(parentAreaId));
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    // Obtained before the list is asked for, and under the same go-on flag.
    query.addQueryItem(QStringLiteral("w_webid"), webId(goOn));
    return getJson(withQuery(endpoints().liveApi,
                             QStringLiteral("/xlive/web-interface/v1/second/getList"), query),
                   QStringLiteral("hot list"), goOn, boundedTimeoutMs);
}

Json followList(const QString &uid, int page, const QString &order, const std::atomic<bool> *goOn)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("vmid"), uid);
    query.addQueryItem(QStringLiteral("pn"), QString::number(page));
    query.addQueryItem(QStringLiteral("ps"), QStringLiteral("50"));
    query.addQueryItem(QStringLiteral("order"), order);
    query.addQueryItem(QStringLiteral("jsonp"), QStringLiteral("jsonp"));
    return getJson(withQuery(endpoints().mainApi, QStringLiteral("/x/relation/followings"), query),
                   QStringLiteral("follow list"), goOn, boundedTimeoutMs, followListHeaders());
}

Json danmuInfo(const QString &roomID, const std::atomic<bool> *goOn)
{
    // Room 42 is kept under {42, 7} for account 7 and under {42, 0} with nobody logged in, so
    // after a change of login the token of the earlier account is not found.
    const CommentServerKey room{roomNumber(roomID), currentLogin().mid};
    // Moves out of the local copy; the cached answer stays intact.
    if (std::optional<Json> kept = commentServers().find(room))
        return std::move(*kept);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), QString::number(room.first));
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("0"));
    // The cache is not locked during the request. Two threads that miss the same room both ask,
    // and the later answer replaces the earlier one.
    Json answer = getJson(withQuery(endpoints().liveApi,
                                    QStringLiteral("/xlive/web-room/v1/index/getDanmuInfo"), query),
                          QStringLiteral("comment server"), goOn, boundedTimeoutMs);
    const auto code = answer.find("code");
    // Only an answer with the integer code 0 is kept. Any other is still returned, but the next
    // call asks again instead of repeating a refusal for two minutes. The type is tested first
    // because get() throws the JSON library's own exception on a text.
    if (code != answer.end() && code->is_number_integer() && code->get<qint64>() == 0)
        commentServers().keep(room, answer);
    return answer;
}

// Drops the answers of all rooms and accounts, so the next danmuInfo() for any of them goes to the
// service.
void forgetCommentServers()
{
    commentServers().forget();
}

// Uses the first entry of host_list and ignores the rest. Everything missing or of the wrong type
// ends in a base::Error that names the place in the answer.
DanmakuServer danmakuServerOf(const Json &answer)
{
    const Json &data = member(answer, "data", QStringLiteral("comment server answer"));
    const Json &token = member(data, "token", QStringLiteral("data"));
    if (!token.is_string() || token.get<std::string>().empty())
        throw base::Error(QStringLiteral("data.token is %1, not a text").arg(kindName(token)));
    const Json &first = element(member(data, "host_list", QStringLiteral("data")), 0,
                                QStringLiteral("data.host_list"));
    const Json &host = member(first, "host", QStringLiteral("data.host_list[0]"));
    const Json &port = member(first, "wss_port", QStringLiteral("data.host_list[0]"));
    if (!host.is_string() || !port.is_number_integer())
        throw base::Error(QStringLiteral("data.host_list[0] has no host text or no port number"));
    const qint64 portNumber = port.get<qint64>();
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    // In strict mode a host with characters not allowed there, such as a space or a slash, is not
    // repaired but leaves the host empty, which the test below catches.
    url.setHost(QString::fromStdString(host.get<std::string>()), QUrl::StrictMode);
    url.setPath(QStringLiteral("/sub"));
    // The range is tested on the 64-bit value, before the conversion to int: 0 and 70000 are both
    // refused here.
    if (portNumber < 1 || portNumber > 65535 || !url.isValid() || url.host().isEmpty())
        throw base::Error(QStringLiteral("data.host_list[0] is no server address"));
    url.setPort(int(portNumber));
    return {url, QByteArray::fromStdString(token.get<std::string>())};
}

// The suffix simply goes on the end, so face has to be a bare address without a query. An empty
// face gives the suffix alone, which picture() refuses for want of a scheme and host.
QString faceAddress(const QString &face)
{
    return face + QStringLiteral("@100w_100h.jpg");
}

QByteArray picture(const QString &address, const std::atomic<bool> *goOn)
{
    HttpRequest request;
    request.url = checkedWebAddress(address);
    request.timeoutMs = boundedTimeoutMs;
    request.goOn = goOn;
    // Whatever the status, the body is the answer: bytes that are no picture decode to an
    // empty image at the caller.
    return fetch(request).body;
}

// The request holds a pointer to goOn, and an HttpStream made from it copies that pointer, so the
// flag must outlive both. The time-out stays at HttpRequest's default; HttpStream::setTimeout()
// can change it later.
HttpRequest streamRequest(const QString &address, const HeaderList &headers,
                          const std::atomic<bool> &goOn)
{
    HttpRequest request;
    request.url = checkedWebAddress(address);
    request.headers = headers;
    request.goOn = &goOn;
    return request;
}

Json parseAnswer(const QByteArray &body, int status, const QString &operation)
{
    // The last argument turns exceptions off: broken JSON yields a discarded value and ends in the
    // base::Error below. Valid JSON that is no object, such as a list, is refused too, so callers
    // can use find() on the result.
    Json answer = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        // simplified() folds line breaks, so an HTML error page fits on one line of the message.
        // The excerpt is inserted last, so that a "%1" inside the body is not taken for a
        // placeholder.
        QString excerpt = QString::fromUtf8(body.left(80)).simplified();
        throw base::Error(QStringLiteral("%1 answer is not a JSON object (HTTP status %2): %3")
                              .arg(operation)
                              .arg(status)
                              .arg(excerpt.isEmpty() ? QStringLiteral("empty body") : excerpt));
    }
    return answer;
}

// The result refers into object, which must outlive it; do not pass a temporary whose member is
// used later. A null member is an error just like a missing one. path only words the message: a
// null token under path "data" reads "data.token is null".
const Json &member(const Json &object, const char *key, const QString &path)
{
    if (!object.is_object())
        throw base::Error(QStringLiteral("%1 is %2, not an object (reading %3)")
                              .arg(path, kindName(object), QString::fromUtf8(key)));
    const auto found = object.find(key);
    if (found == object.end())
        throw base::Error(QStringLiteral("%1 has no member %2").arg(path, QString::fromUtf8(key)));
    if (found->is_null())
        throw base::Error(QStringLiteral("%1.%2 is null").arg(path, QString::fromUtf8(key)));
    return *found;
}

const Json &element(const Json &array, std::size_t index, const QString &path)
{
    if (!array.is_array())
        throw base::Error(QStringLiteral("%1 is %2, not a list").arg(path, kindName(array)));
    if (index >= array.size())
        throw base::Error(QStringLiteral("%1 has no element %2 (it has %3)")
                              .arg(path)
                              .arg(index)
                              .arg(array.size()));
    if (array[index].is_null())
        throw base::Error(QStringLiteral("%1[%2] is null").arg(path).arg(index));
    return array[index];
}

} // namespace service
