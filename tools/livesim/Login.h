#pragma once

#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

// The pieces of a QR-code login: random keys and the cookies of a login session, shaped like
// the service's own.
namespace livesim {

// n random lower-case hex digits, or n random letters and digits.
std::string randomHex(int n);
std::string randomAlnum(int n);

// The cookies that a confirmed QR code sets for the account mid.
struct LoginCookies
{
    qint64 mid = 0;
    qint64 expires = 0;   // unix seconds
    std::string sessdata; // percent-encoded as the service sends it
    std::string biliJct;
    std::string ckMd5;
    std::string sid;

    // Name and value of each cookie, in the order the service sets them.
    std::vector<std::pair<std::string, std::string>> pairs() const;
    // The Set-Cookie header value of one of them.
    std::string setCookie(const std::string &name, const std::string &value) const;
    // The cross-domain address of the poll answer, which carries the cookies once more.
    std::string crossDomainUrl() const;
};

// Fresh random cookies for mid, valid for half a year from nowS (unix seconds).
LoginCookies newLoginCookies(qint64 mid, qint64 nowS);

} // namespace livesim
