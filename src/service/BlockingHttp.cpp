#include "service/BlockingHttp.h"

#include "service/ContentDecoding.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QTimer>

#include <functional>
#include <memory>

namespace service {

namespace {

// A manager belongs to the thread that made it; each worker thread gets its own, deleted
// when that thread ends.
QNetworkAccessManager &threadManager()
{
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return *managers.localData();
}

QNetworkReply *send(const HttpRequest &request)
{
    QNetworkRequest r(request.url);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::NoLessSafeRedirectPolicy);
    // Exactly the headers given: a thread's manager lives as long as the thread, which serves
    // many requests, and would keep the cookies that answers set and send them in place of
    // the request's own Cookie header.
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &header : request.headers)
        r.setRawHeader(header.first, header.second);
    QNetworkAccessManager &manager = threadManager();
    return request.post ? manager.post(r, request.body) : manager.get(r);
}

// waitInLocalLoop on a reply; a stop or time-out aborts it.
WaitOutcome waitUntil(QNetworkReply *reply, const HttpRequest &request,
                      const std::function<bool()> &ready)
{
    const WaitOutcome outcome = waitInLocalLoop(
        request, ready, [reply](QEventLoop &loop, const std::function<void()> &check) {
            QObject::connect(reply, &QNetworkReply::readyRead, &loop, check);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, check);
            QObject::connect(reply, &QNetworkReply::finished, &loop, check);
        });
    if (outcome != WaitOutcome::Ready)
        reply->abort();
    return outcome;
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// QNetworkReply reports HTTP error statuses as errors too; those still carry an answer.
bool isStatusError(QNetworkReply::NetworkError code)
{
    return (code >= QNetworkReply::ContentAccessDenied &&
            code <= QNetworkReply::UnknownContentError) ||
           (code >= QNetworkReply::InternalServerError &&
            code <= QNetworkReply::UnknownServerError);
}

// Throws for a finished reply that failed without an HTTP answer.
void throwIfFailed(const QNetworkReply *reply, const HttpRequest &request)
{
    const auto code = reply->error();
    if (code == QNetworkReply::NoError || isStatusError(code))
        return;
    const QString text = QStringLiteral("request to %1 failed: %2")
                             .arg(requestAddress(request), reply->errorString());
    if (statusOf(reply) == 0)
        throw ConnectionError(text);
    throw base::Error(text);
}

bool setsAcceptEncoding(const HttpRequest &request)
{
    for (const auto &header : request.headers)
        if (header.first.compare("Accept-Encoding", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

WaitOutcome
waitInLocalLoop(const HttpRequest &request, const std::function<bool()> &ready,
                const std::function<void(QEventLoop &, const std::function<void()> &)> &wire,
                const std::function<void()> &begin)
{
    const auto stopped = [&] { return request.goOn && !request.goOn->load(); };
    if (stopped())
        return WaitOutcome::Stopped;
    QEventLoop loop;
    WaitOutcome outcome = WaitOutcome::Ready;
    const std::function<void()> check = [&] {
        if (stopped())
            outcome = WaitOutcome::Stopped;
        if (outcome != WaitOutcome::Ready || ready())
            loop.quit();
    };
    wire(loop, check);
    if (begin)
        begin();
    if (ready())
        return WaitOutcome::Ready;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(100);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse one may end a request 5 % early
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        outcome = WaitOutcome::TimedOut;
        loop.quit();
    });
    if (request.timeoutMs > 0)
        deadline.start(request.timeoutMs);
    loop.exec();
    return outcome;
}

void throwIfNotReady(WaitOutcome outcome, const HttpRequest &request)
{
    if (outcome == WaitOutcome::Stopped)
        throw Stopped(QStringLiteral("request to %1 stopped").arg(requestAddress(request)));
    if (outcome == WaitOutcome::TimedOut)
        throw base::Error(QStringLiteral("request to %1 timed out after %2 ms")
                              .arg(requestAddress(request))
                              .arg(request.timeoutMs));
}

QString requestAddress(const HttpRequest &request)
{
    return request.url.toDisplayString(QUrl::RemoveQuery);
}

HttpAnswer fetch(const HttpRequest &request)
{
    std::unique_ptr<QNetworkReply> reply(send(request));
    throwIfNotReady(waitUntil(reply.get(), request, [&] { return reply->isFinished(); }), request);
    throwIfFailed(reply.get(), request);
    HttpAnswer answer;
    answer.status = statusOf(reply.get());
    answer.body = reply->readAll();
    const auto cookies =
        reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    for (const QNetworkCookie &cookie : cookies)
        answer.setCookies.append({cookie.name(), cookie.value()});
    // Qt decodes only what it asked for itself; a request that names its own encodings
    // gets the raw body.
    if (setsAcceptEncoding(request))
        answer.body = decodeContent(answer.body, reply->rawHeader("Content-Encoding"));
    return answer;
}

} // namespace service
