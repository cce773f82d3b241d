#pragma once

#include "base/Json.h"
#include "service/BlockingHttp.h"

#include <QMetaType>
#include <QString>

#include <atomic>
#include <optional>

// The account the user logged in with: the service's login cookies, sent with every request
// to its API hosts (ApiRequests.h) and to nothing else, and who the account is.
namespace service {

struct Login
{
    HeaderList cookies; // name, value; SESSDATA and DedeUserID among them
    qint64 mid = 0;     // the account's user id (DedeUserID)
    QString name;       // the account's name, empty until the service told it

    bool isEmpty() const { return cookies.isEmpty(); }
    QByteArray cookie(const QByteArray &name) const;
    // "name=value; name=value" for a Cookie header.
    QByteArray cookieHeader() const;
    // How the log and the menu may name the login: the name and a few characters of the
    // user id, never a cookie.
    QString logText() const;
};

// The login made of the cookies an answer set: those a Cookie header can carry as they are.
// Empty unless SESSDATA and a DedeUserID of digits are among them.
Login loginFromCookies(const HeaderList &setCookies);

// The stored form of a login ({"mid", "name", "cookies": [[name, value], ...]}) and back;
// a document of another shape, or one whose login lacks a cookie it needs, gives nothing.
base::Json loginToJson(const Login &login);
std::optional<Login> loginFromJson(const base::Json &stored);

// The process's login, read by any thread.
Login currentLogin();
void setCurrentLogin(const Login &login);
void dropCurrentLogin();

// The state of a login QR code, from the code inside a poll answer's data.
enum class QrState { Waiting, Scanned, Expired, Confirmed, Unknown };
QrState qrStateOf(qint64 code);

struct QrCode
{
    QString url; // what the code shows: the address the phone app opens
    QString key; // what the polls name
};

// A new login code from the passport host.
QrCode newQrCode(const std::atomic<bool> *goOn);

struct QrPoll
{
    QrState state = QrState::Unknown;
    QString message; // the service's own words for the state
    Login login;     // the cookies the answer set, when confirmed
};
QrPoll pollQrCode(const QString &key, const std::atomic<bool> *goOn);

// Whom the service takes the current login's cookies for (GET nav): nothing when they no
// longer log anybody in.
struct Account
{
    qint64 mid = 0;
    QString name;
};
std::optional<Account> loggedInAccount(const std::atomic<bool> *goOn);

} // namespace service

Q_DECLARE_METATYPE(service::Login)
Q_DECLARE_METATYPE(service::QrState)
