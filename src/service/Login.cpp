/*
 * Obtains, checks, stores and shares the login. newQrCode() gives a key, pollQrCode() asks for its
 * state, and once that is Confirmed the answer's cookies become a Login, which the caller has to
 * pass to setCurrentLogin() itself. Logins read back from JSON go through loginFromCookies() too,
 * so both kinds meet the same conditions. The current login sits behind one mutex and is handed
 * out as a copy.
 */
#include "service/Login.h"

#include "base/Defaults.h"
#include "base/Error.h"
#include "service/ApiRequests.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>

namespace service {

namespace {

constexpr int kMaxCookies = 16;
constexpr int kMidExcerptLength = 6;

struct LoginHolder
{
    QMutex mutex;
    Login login;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive together.
LoginHolder &holder()
{
    static LoginHolder instance;
    return instance;
}

// The mid a DedeUserID cookie names, 0 for anything but a positive number of digits.
qint64 midOf(const QByteArray &dedeUserId)
{
    // The digit check comes first because toLongLong() alone would accept a sign or leading
    // spaces.
    if (!base::isDigits(QString::fromLatin1(dedeUserId)))
        return 0;
    bool ok = false;
    const qint64 mid = dedeUserId.toLongLong(&ok);
    // A number too large for 64 bits clears ok and gives 0, which loginFromCookies() treats as no
    // login.
    return ok && mid > 0 ? mid : 0;
}

// A missing member and one that is not a string both give an empty text, so callers that need the
// value test for that.
QString text(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

// Sets a User-Agent and no login cookies, as a code is requested in order to get them.
HttpRequest passportRequest(const QString &path, const QUrlQuery &query,
                            const std::atomic<bool> *goOn)
{
    HttpRequest request;
    request.url = serviceUrl(endpoints().passport, path);
    request.url.setQuery(query);
    request.headers = {{"User-Agent", apiUserAgent()}};
    request.timeoutMs = boundedTimeoutMs;
    request.goOn = goOn;
    return request;
}

} // namespace

// The name must match exactly. An absent cookie and one with an empty value give the same result.
QByteArray Login::cookie(const QByteArray &name) const
{
    for (const auto &pair : cookies)
        if (pair.first == name)
            return pair.second;
    return {};
}

QByteArray Login::cookieHeader() const
{
    QByteArray header;
    for (const auto &pair : cookies) {
        if (!header.isEmpty())
            header += "; ";
        // Nothing is escaped here; loginFromCookies() has already left out pairs that could not
        // stand in the header as they are.
        header += pair.first + '=' + pair.second;
    }
    return header;
}

QString Login::logText() const
{
    const QString id = QString::number(mid);
    const QString excerpt = id.left(kMidExcerptLength) + QStringLiteral("…");
    // The mid 123456789 is shown as "123456…". Passing both texts in one arg() call keeps a "%2"
    // inside the name from being replaced.
    return name.isEmpty() ? excerpt : QStringLiteral("%1 (%2)").arg(name, excerpt);
}

Login loginFromCookies(const HeaderList &setCookies)
{
    Login login;
    for (const auto &pair : setCookies) {
        // Once 16 cookies are kept the rest is ignored, even a new value for a kept name.
        if (login.cookies.size() >= kMaxCookies)
            break;
        // A reader of the header splits each pair at its first '=', so a name may not contain one,
        // while a value may.
        if (!isCookieSafe(pair.first) || !isCookieSafe(pair.second) || pair.first.contains('='))
            continue;
        bool replaced = false;
        // The last value wins but keeps the first one's place: a=1, b=2, a=3 becomes a=3, b=2.
        for (auto &kept : login.cookies)
            if (kept.first == pair.first) {
                kept.second = pair.second;
                replaced = true;
            }
        if (!replaced)
            login.cookies.append(pair);
    }
    login.mid = midOf(login.cookie("DedeUserID"));
    // Without both cookies the whole login is dropped, so isEmpty() is enough to tell a usable
    // result from a failed one.
    if (login.mid == 0 || login.cookie("SESSDATA").isEmpty())
        return {};
    return login;
}

Json loginToJson(const Login &login)
{
    Json cookies = Json::array();
    for (const auto &pair : login.cookies)
        cookies.push_back(Json::array({pair.first.toStdString(), pair.second.toStdString()}));
    // The mid is written along, but loginFromJson() derives it again from the DedeUserID cookie.
    return Json{{"mid", login.mid}, {"name", login.name.toStdString()}, {"cookies", cookies}};
}

std::optional<Login> loginFromJson(const Json &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    const auto cookies = stored.find("cookies");
    if (cookies == stored.end() || !cookies->is_array())
        return std::nullopt;
    HeaderList pairs;
    for (const Json &pair : *cookies) {
        // One malformed pair rejects the whole document; a partial cookie set is not restored.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return std::nullopt;
        pairs.append({QByteArray::fromStdString(pair[0].get<std::string>()),
                      QByteArray::fromStdString(pair[1].get<std::string>())});
    }
    Login login = loginFromCookies(pairs);
    if (login.isEmpty())
        return std::nullopt;
    // The name is optional: a document without it still gives a login, with an empty name.
    login.name = text(stored, "name");
    return login;
}

Login currentLogin()
{
    QMutexLocker lock(&holder().mutex);
    // The copy is made under the lock, so the caller can use it while another thread sets a new
    // login.
    return holder().login;
}

void setCurrentLogin(const Login &login)
{
    QMutexLocker lock(&holder().mutex);
    holder().login = login;
}

void dropCurrentLogin()
{
    setCurrentLogin({});
}

QrState qrStateOf(qint64 code)
{
    switch (code) {
    case 0:
        return QrState::Confirmed;
    case 86090:
        return QrState::Scanned;
    case 86101:
        return QrState::Waiting;
    case 86038:
        return QrState::Expired;
    // An unlisted code is no error here; pollQrCode() passes Unknown on together with the
    // service's message.
    default:
        return QrState::Unknown;
    }
}

QrCode newQrCode(const std::atomic<bool> *goOn)
{
    const QString operation = QStringLiteral("login code");
    const HttpAnswer answer = fetchThroughGate(
        passportRequest(QStringLiteral("/x/passport-login/web/qrcode/generate"), {}, goOn),
        operation);
    const Json parsed = parseAnswer(answer.body, answer.status, operation);
    const Json &data = member(parsed, "data", QStringLiteral("login code answer"));
    QrCode code{text(data, "url"), text(data, "qrcode_key")};
    // Both are needed: the url to draw the code and the key to poll for it.
    if (code.url.isEmpty() || code.key.isEmpty())
        throw base::Error(QStringLiteral("the login code answer has no url or qrcode_key"));
    return code;
}

QrPoll pollQrCode(const QString &key, const std::atomic<bool> *goOn)
{
    const QString operation = QStringLiteral("login code state");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("qrcode_key"), key);
    const HttpAnswer answer = fetchThroughGate(
        passportRequest(QStringLiteral("/x/passport-login/web/qrcode/poll"), query, goOn),
        operation);
    const Json parsed = parseAnswer(answer.body, answer.status, operation);
    const Json &data = member(parsed, "data", QStringLiteral("login code state answer"));
    // The login state is the code inside data, not one at the top level of the answer.
    const Json &code = member(data, "code", QStringLiteral("data"));
    if (!code.is_number_integer())
        throw base::Error(QStringLiteral("data.code of the login code state is no number"));
    QrPoll poll{qrStateOf(code.get<qint64>()), text(data, "message"), {}};
    if (poll.state == QrState::Confirmed) {
        // The cookies come from the answer's headers, not its JSON, and are read in this state
        // only.
        poll.login = loginFromCookies(answer.setCookies);
        // Ensures that a returned Confirmed poll carries a usable login.
        if (poll.login.isEmpty())
            throw base::Error(QStringLiteral("the confirmed login code set no login cookies"));
    }
    return poll;
}

std::optional<Account> loggedInAccount(const std::atomic<bool> *goOn)
{
    const QString operation = QStringLiteral("account");
    HttpRequest request;
    request.url = serviceUrl(endpoints().mainApi, QStringLiteral("/x/web-interface/nav"));
    request.timeoutMs = boundedTimeoutMs;
    request.goOn = goOn;
    const HttpAnswer answer = fetchApi(request, operation);
    const Json parsed = parseAnswer(answer.body, answer.status, operation);
    const Json &data = member(parsed, "data", QStringLiteral("account answer"));
    const auto isLogin = data.find("isLogin");
    // A missing, non-boolean or false isLogin means nobody is logged in. It is tested before mid,
    // whose absence would throw.
    if (isLogin == data.end() || !isLogin->is_boolean() || !isLogin->get<bool>())
        return std::nullopt;
    const Json &mid = member(data, "mid", QStringLiteral("data"));
    if (!mid.is_number_integer())
        throw base::Error(QStringLiteral("data.mid of the account is no number"));
    return Account{mid.get<qint64>(), text(data, "uname")};
}

} // namespace service
