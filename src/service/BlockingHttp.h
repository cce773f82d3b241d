#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

class QEventLoop;

namespace service {

// No answer at all: refused connection, failed name lookup, broken TLS.
class ConnectionError : public base::Error
{
public:
    using base::Error::Error;
};

// The service limits requests (HTTP 412): the request was refused, or its time-out passed
// while the program waited out the pause.
class RateLimited : public base::Error
{
public:
    using base::Error::Error;
};

// The caller's go-on flag dropped while the request waited.
class Stopped : public base::Error
{
public:
    using base::Error::Error;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QUrl url;
    HeaderList headers; // exactly these, in this order
    bool post = false;
    QByteArray body;   // POST body (JSON text)
    int timeoutMs = 0; // 0: wait without bound (then goOn should be given)
    // Optional; when it drops, the request is aborted within 0.1 s and Stopped is thrown.
    const std::atomic<bool> *goOn = nullptr;
};

struct HttpAnswer
{
    int status = 0;        // HTTP status, 0 when none was received
    QByteArray body;       // decoded when the request set Accept-Encoding itself
    HeaderList setCookies; // name, value of each cookie the answer set
};

// Blocking network helper for worker threads: one QNetworkAccessManager per thread, driven by
// a local event loop. Throws ConnectionError, Stopped, or base::Error (time-out, bad encoding).
// An HTTP error status is not a failure here: the caller judges the body.
HttpAnswer fetch(const HttpRequest &request);

// The wait under every blocking request of a worker thread, fetch()'s and HttpStream's.
enum class WaitOutcome { Ready, Stopped, TimedOut };

// Runs a local event loop until ready() holds, the request's go-on flag drops (checked every
// 100 ms) or its time-out passes. wire connects the signals after which ready() may hold to
// the check it is given; begin, when given, starts the work once they are connected.
WaitOutcome
waitInLocalLoop(const HttpRequest &request, const std::function<bool()> &ready,
                const std::function<void(QEventLoop &, const std::function<void()> &)> &wire,
                const std::function<void()> &begin = {});

// Throws Stopped, or base::Error for the time-out, when a wait did not end ready.
void throwIfNotReady(WaitOutcome outcome, const HttpRequest &request);

// The request's address as error texts show it: without the query.
QString requestAddress(const HttpRequest &request);

} // namespace service
