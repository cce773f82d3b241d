#include "service/ApiRequests.h"

#include "base/log.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"
#include "service/Login.h"
#include "service/RequestGate.h"
#include "service/Wbi.h"
#include "service/WebId.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

#include <chrono>
#include <mutex>

namespace service {

namespace {

constexpr int kCookieExcerptLength = 6;

// What one fetch from the main API host gave; generation 0 means nothing has been fetched.
struct Identity
{
    QString mainApi; // the host it came from: a redirected service starts afresh
    QByteArray mixingKey;
    QByteArray buvid3;
    QByteArray buvid4;
    quint64 generation = 0;
};

QString textAt(const Json &object, const char *key, const QString &path)
{
    const Json &value = member(object, key, path);
    if (!value.is_string())
        throw base::Error(QStringLiteral("%1.%2 is not a text").arg(path, QString::fromUtf8(key)));
    return QString::fromStdString(value.get<std::string>());
}

Json getPlain(const QString &base, const QString &path, const QString &operation,
              const std::atomic<bool> *goOn)
{
    HttpRequest request;
    request.url = serviceUrl(base, path);
    request.headers = {{"User-Agent", apiUserAgent()}};
    request.timeoutMs = boundedTimeoutMs;
    request.goOn = goOn;
    const HttpAnswer answer = fetchThroughGate(request, operation);
    return parseAnswer(answer.body, answer.status, operation);
}

// The nav answer carries the two key pictures whether or not anybody is logged in (code
// -101 then).
QByteArray fetchMixingKey(const QString &mainApi, const std::atomic<bool> *goOn)
{
    const Json answer = getPlain(mainApi, QStringLiteral("/x/web-interface/nav"),
                                 QStringLiteral("signing keys"), goOn);
    const Json &data = member(answer, "data", QStringLiteral("signing keys answer"));
    const Json &img = member(data, "wbi_img", QStringLiteral("data"));
    QByteArray key =
        wbi::mixingKey(wbi::keyFromAddress(textAt(img, "img_url", QStringLiteral("data.wbi_img"))),
                       wbi::keyFromAddress(textAt(img, "sub_url", QStringLiteral("data.wbi_img"))));
    if (key.isEmpty())
        throw base::Error(QStringLiteral("the signing keys are not 64 characters together"));
    return key;
}

QPair<QByteArray, QByteArray> fetchCookies(const QString &mainApi, const std::atomic<bool> *goOn)
{
    const Json answer = getPlain(mainApi, QStringLiteral("/x/frontend/finger/spi"),
                                 QStringLiteral("browser cookies"), goOn);
    const Json &data = member(answer, "data", QStringLiteral("browser cookies answer"));
    const QByteArray b3 = textAt(data, "b_3", QStringLiteral("data")).toUtf8();
    const QByteArray b4 = textAt(data, "b_4", QStringLiteral("data")).toUtf8();
    if (!isCookieSafe(b3) || !isCookieSafe(b4))
        throw base::Error(QStringLiteral("the browser cookies hold characters a cookie cannot"));
    return {b3, b4};
}

// Written once per run for each kind: a service without these rules fails them every run.
void noteFailure(std::atomic<bool> &noted, const QString &what, const std::exception &error)
{
    if (!noted.exchange(true))
        base::logger().debug(QStringLiteral("%1 unavailable, requests go without: %2")
                                 .arg(what, QString::fromUtf8(error.what())));
}

class IdentityCache
{
public:
    Identity current(const std::atomic<bool> *goOn)
    {
        const QString mainApi = endpoints().mainApi;
        {
            QMutexLocker lock(&m_stateLock);
            if (m_state.generation && m_state.mainApi == mainApi)
                return m_state;
        }
        std::unique_lock<QMutex> fetching = lockForFetch(goOn);
        {
            QMutexLocker lock(&m_stateLock);
            if (m_state.generation && m_state.mainApi == mainApi)
                return m_state; // another worker fetched while this one waited
        }
        return fetchInto(mainApi, Identity{}, goOn);
    }

    // A -352 answer to a request made with generation `used`: fetch again unless another
    // worker already did after that answer's request.
    Identity refresh(quint64 used, const std::atomic<bool> *goOn)
    {
        const QString mainApi = endpoints().mainApi;
        std::unique_lock<QMutex> fetching = lockForFetch(goOn);
        Identity previous;
        {
            QMutexLocker lock(&m_stateLock);
            if (m_state.generation != used && m_state.mainApi == mainApi)
                return m_state;
            if (m_state.mainApi == mainApi)
                previous = m_state;
        }
        return fetchInto(mainApi, previous, goOn);
    }

    void forget()
    {
        QMutexLocker lock(&m_stateLock);
        m_state.generation = 0;
        m_state.mainApi.clear();
    }

private:
    std::unique_lock<QMutex> lockForFetch(const std::atomic<bool> *goOn)
    {
        return lockUnlessStopped(m_fetchLock, goOn, QStringLiteral("the keys"));
    }

    // Fetches keys and cookies; what cannot be fetched keeps its previous value.
    Identity fetchInto(const QString &mainApi, Identity next, const std::atomic<bool> *goOn)
    {
        next.mainApi = mainApi;
        try {
            next.mixingKey = fetchMixingKey(mainApi, goOn);
        } catch (const Stopped &) {
            throw;
        } catch (const std::exception &error) {
            noteFailure(m_keysNoted, QStringLiteral("signing keys"), error);
        }
        try {
            const auto cookies = fetchCookies(mainApi, goOn);
            next.buvid3 = cookies.first;
            next.buvid4 = cookies.second;
            base::logger().debug(QStringLiteral("browser cookies buvid3 %1, buvid4 %2")
                                     .arg(cookieExcerpt(next.buvid3), cookieExcerpt(next.buvid4)));
        } catch (const Stopped &) {
            throw;
        } catch (const std::exception &error) {
            noteFailure(m_cookiesNoted, QStringLiteral("browser cookies"), error);
        }
        QMutexLocker lock(&m_stateLock);
        next.generation = ++m_generations;
        m_state = next;
        return m_state;
    }

    QMutex m_fetchLock; // one fetch at a time; held while it waits for the network
    QMutex m_stateLock; // guards the two members below, never held while waiting
    Identity m_state;
    quint64 m_generations = 0;
    std::atomic<bool> m_keysNoted{false};
    std::atomic<bool> m_cookiesNoted{false};
};

IdentityCache &cache()
{
    static IdentityCache instance;
    return instance;
}

bool namesHeader(const HttpRequest &request, const char *name)
{
    for (const auto &header : request.headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HttpRequest prepared(const HttpRequest &request, const Identity &identity)
{
    HttpRequest out = request;
    if (!out.post && !identity.mixingKey.isEmpty()) {
        wbi::Members members;
        for (const auto &item : QUrlQuery(out.url).queryItems(QUrl::FullyDecoded))
            members.append(item);
        out.url.setQuery(QString::fromLatin1(wbi::signedQuery(members, identity.mixingKey,
                                                              QDateTime::currentSecsSinceEpoch())),
                         QUrl::StrictMode);
    }
    QByteArray cookies;
    if (!identity.buvid3.isEmpty())
        cookies = "buvid3=" + identity.buvid3 + "; buvid4=" + identity.buvid4;
    const Login login = currentLogin();
    if (!login.isEmpty())
        cookies += (cookies.isEmpty() ? "" : "; ") + login.cookieHeader();
    if (!cookies.isEmpty())
        out.headers.append({"Cookie", cookies});
    if (!namesHeader(out, "User-Agent"))
        out.headers.append({"User-Agent", apiUserAgent()});
    return out;
}

// The answer's JSON object when its body may carry one of the markers; null otherwise.
Json answerObject(const HttpAnswer &answer, std::initializer_list<const char *> markers)
{
    bool marked = false;
    for (const char *marker : markers)
        marked = marked || answer.body.contains(marker);
    if (!marked)
        return Json();
    Json parsed = Json::parse(answer.body.constBegin(), answer.body.constEnd(), nullptr, false);
    return parsed.is_object() ? parsed : Json();
}

bool hasCode(const Json &answer, qint64 value)
{
    if (!answer.is_object())
        return false;
    const auto code = answer.find("code");
    return code != answer.end() && code->is_number_integer() && code->get<qint64>() == value;
}

bool rateLimited(const HttpAnswer &answer)
{
    return answer.status == 412 || hasCode(answerObject(answer, {"-412"}), -412);
}

// The risk control refuses with code -352, or with code 0 and a voucher to solve in place of
// the data.
bool refusedForRisk(const HttpAnswer &answer)
{
    const Json parsed = answerObject(answer, {"-352", "v_voucher"});
    if (hasCode(parsed, -352))
        return true;
    if (!hasCode(parsed, 0))
        return false;
    const auto data = parsed.find("data");
    return data != parsed.end() && data->is_object() && data->contains("v_voucher");
}

const QString webIdMember = QStringLiteral("w_webid");

// The request with its w_webid member replaced (signing comes after).
HttpRequest withWebId(HttpRequest request, const QString &webId)
{
    QUrlQuery query(request.url);
    query.removeAllQueryItems(webIdMember);
    if (!webId.isEmpty())
        query.addQueryItem(webIdMember, webId);
    request.url.setQuery(query);
    return request;
}

} // namespace

HttpAnswer fetchThroughGate(const HttpRequest &request, const QString &operation)
{
    while (true) {
        const RequestGate::Pass pass = apiGate().enter(request.goOn, request.timeoutMs, operation);
        HttpAnswer answer = fetch(request);
        const bool limited = rateLimited(answer);
        apiGate().settle(pass, limited);
        if (!limited)
            return answer;
        if (request.timeoutMs > 0)
            throw RateLimited(
                QStringLiteral("%1 refused: the service is limiting requests (HTTP 412)")
                    .arg(operation));
    }
}

// A request whose query names w_webid (empty: none could be fetched) sends it only when it
// has a value, and fetches it again after a refusal.
HttpAnswer fetchApi(const HttpRequest &request, const QString &operation)
{
    const QUrlQuery query(request.url);
    const bool carriesWebId = query.hasQueryItem(webIdMember);
    const QString usedWebId = query.queryItemValue(webIdMember, QUrl::FullyDecoded);
    const HttpRequest first = carriesWebId ? withWebId(request, usedWebId) : request;
    Identity identity = cache().current(request.goOn);
    HttpAnswer answer = fetchThroughGate(prepared(first, identity), operation);
    if (!refusedForRisk(answer))
        return answer;
    identity = cache().refresh(identity.generation, request.goOn);
    const HttpRequest retry =
        carriesWebId ? withWebId(request, refreshWebId(usedWebId, request.goOn)) : request;
    answer = fetchThroughGate(prepared(retry, identity), operation);
    if (refusedForRisk(answer))
        throw base::Error(
            QStringLiteral("%1 refused by the service's risk control (code -352)").arg(operation));
    return answer;
}

std::unique_lock<QMutex> lockUnlessStopped(QMutex &mutex, const std::atomic<bool> *goOn,
                                           const QString &what)
{
    std::unique_lock<QMutex> lock(mutex, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(100)))
        if (goOn && !goOn->load())
            throw Stopped(QStringLiteral("stopped while another worker fetched %1").arg(what));
    return lock;
}

QByteArray browserBuvid3(const std::atomic<bool> *goOn)
{
    return cache().current(goOn).buvid3;
}

void forgetBrowserIdentity()
{
    cache().forget();
}

bool isCookieSafe(const QByteArray &value)
{
    if (value.isEmpty() || value.size() > 1024)
        return false;
    for (const char c : value)
        if (c <= 0x20 || c >= 0x7f || c == ';' || c == ',' || c == '"' || c == '\\')
            return false;
    return true;
}

QString cookieExcerpt(const QByteArray &value)
{
    if (value.size() <= kCookieExcerptLength)
        return QStringLiteral("…");
    return QString::fromLatin1(value.left(kCookieExcerptLength)) + QStringLiteral("…");
}

} // namespace service
