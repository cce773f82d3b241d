#pragma once

#include "service/BlockingHttp.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <mutex>

// The one place where requests to the live and main API hosts get what the service asks of
// a browser today: the signature members (wts, w_rid) on every GET, the buvid3/buvid4
// cookies, the login's cookies when the user logged in (Login.h) and a current browser
// User-Agent (unless the request names its own). A change of the service's rules is a change
// of this file.
//
// The keys and cookies are fetched once per run from the main API host by the first worker
// that needs them and shared by all; when one of them cannot be fetched, requests go out
// without it, in the plain form the service still answers.
namespace service {

// Sends an API request through the program's gate (RequestGate.h). A refusal by the
// service's risk control (code -352, or code 0 with data.v_voucher) makes one new fetch of
// keys and cookies (one for all the workers that saw it), of the w_webid member when the
// request carries one, and one retry; a second refusal throws base::Error naming the
// operation. A rate-limit answer throws RateLimited for a request with a time-out; one
// without waits out the pause and asks again. Otherwise as fetch().
HttpAnswer fetchApi(const HttpRequest &request, const QString &operation);

// fetch() through the program's gate, with nothing added: for the requests that fetch what
// the signed ones need. Rate-limit answers are handled as in fetchApi().
HttpAnswer fetchThroughGate(const HttpRequest &request, const QString &operation);

// The buvid3 cookie of this run, fetched first when no worker has asked yet; empty when the
// service gave none. Throws Stopped when the go-on flag drops while it waits.
QByteArray browserBuvid3(const std::atomic<bool> *goOn);

// Locks a mutex held by a worker that fetches for all, without outliving a stop of the
// waiting one by more than 0.1 s: throws Stopped naming `what` when its flag drops.
std::unique_lock<QMutex> lockUnlessStopped(QMutex &mutex, const std::atomic<bool> *goOn,
                                           const QString &what);

// Forgets the keys and cookies, so that the next request fetches them again.
void forgetBrowserIdentity();

// A cookie name or value goes into a header as it is: false for anything that could end or
// split it.
bool isCookieSafe(const QByteArray &value);

// The cookie values as the log may show them: the first few characters only.
QString cookieExcerpt(const QByteArray &value);

} // namespace service
