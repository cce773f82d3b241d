/*
 * Makes the random values and the cookie set of one login session. newLoginCookies draws each
 * value once and stores it in a LoginCookies; pairs, setCookie and crossDomainUrl only format
 * those stored values, so the cookies and the address agree with each other.
 */
#include "Login.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <ctime>

namespace livesim {

namespace {

// size counts the characters to choose from, without the closing NUL: bounded(size) gives 0 to
// size - 1. With n of 0 or less the result is empty.
std::string randomOf(const char *alphabet, int size, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += alphabet[QRandomGenerator::global()->bounded(size)];
    return out;
}

// An HTTP date, e.g. "Tue, 16 Jun 2026 07:00:00 GMT".
std::string httpDate(qint64 unixS)
{
    const std::time_t t = std::time_t(unixS);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// 180 days, or 15552000 seconds.
const qint64 sessionLifetimeS = qint64(180) * 24 * 3600;

} // namespace

std::string randomHex(int n)
{
    return randomOf("0123456789abcdef", 16, n);
}

std::string randomAlnum(int n)
{
    // 62 is 26 + 26 + 10 and has to change with the alphabet.
    return randomOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 62, n);
}

std::vector<std::pair<std::string, std::string>> LoginCookies::pairs() const
{
    return {{"SESSDATA", sessdata},
            {"bili_jct", biliJct},
            {"DedeUserID", std::to_string(mid)},
            {"DedeUserID__ckMd5", ckMd5},
            {"sid", sid}};
}

// No Secure attribute: the program talks plain HTTP to the stand-in.
std::string LoginCookies::setCookie(const std::string &name, const std::string &value) const
{
    return name + "=" + value + "; Path=/; Domain=bilibili.com; Expires=" + httpDate(expires) +
           "; HttpOnly";
}

std::string LoginCookies::crossDomainUrl() const
{
    // sessdata goes in as it is, since it is already percent-encoded; encoding it again would turn
    // %2C into %252C.
    return "https://passport.biligame.com/x/passport-login/web/crossDomain?DedeUserID=" +
           std::to_string(mid) + "&DedeUserID__ckMd5=" + ckMd5 +
           "&Expires=" + std::to_string(expires) + "&SESSDATA=" + sessdata +
           "&bili_jct=" + biliJct +
           "&gourl=https%3A%2F%2Fwww.bilibili.com&first_domain=.bilibili.com";
}

LoginCookies newLoginCookies(qint64 mid, qint64 nowS)
{
    LoginCookies c;
    c.mid = mid;
    // Set before sessdata, which carries the same expiry in its text.
    c.expires = nowS + sessionLifetimeS;
    // "<8 hex>,<expiry>,<5>*11<20>", percent-encoded.
    c.sessdata = randomHex(8) + "%2C" + std::to_string(c.expires) + "%2C" + randomAlnum(5) +
                 "%2A11" + randomAlnum(20);
    c.biliJct = randomHex(32);
    // The same for every session of one account, as the service's is.
    c.ckMd5 = QCryptographicHash::hash(QByteArray::number(mid), QCryptographicHash::Md5)
                  .toHex()
                  .left(16)
                  .toStdString();
    c.sid = randomAlnum(8);
    return c;
}

} // namespace livesim
