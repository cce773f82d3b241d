#include "service/BlockingHttp.h"

#include "service/ContentDecoding.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QTimer>

#include <cstring>
#include <functional>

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
    for (const auto &header : request.headers)
        r.setRawHeader(header.first, header.second);
    QNetworkAccessManager &manager = threadManager();
    return request.post ? manager.post(r, request.body) : manager.get(r);
}

enum class Outcome { Ready, Stopped, TimedOut };

// Runs a local event loop until ready() holds, the go-on flag drops (checked every 100 ms)
// or the time-out passes. A stop or time-out aborts the reply.
Outcome waitUntil(QNetworkReply *reply, const HttpRequest &request,
                  const std::function<bool()> &ready)
{
    const auto stopped = [&] { return request.goOn && !request.goOn->load(); };
    if (stopped()) {
        reply->abort();
        return Outcome::Stopped;
    }
    if (ready())
        return Outcome::Ready;

    QEventLoop loop;
    Outcome outcome = Outcome::Ready;
    const auto check = [&] {
        if (stopped())
            outcome = Outcome::Stopped;
        if (outcome != Outcome::Ready || ready())
            loop.quit();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, check);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, check);
    QObject::connect(reply, &QNetworkReply::finished, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(100);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse one may end a request 5 % early
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        outcome = Outcome::TimedOut;
        loop.quit();
    });
    if (request.timeoutMs > 0)
        deadline.start(request.timeoutMs);
    loop.exec();
    if (outcome != Outcome::Ready) {
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        reply->abort();
    }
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

QString describe(const HttpRequest &request)
{
    return request.url.toDisplayString(QUrl::RemoveQuery);
}

// Throws for a finished reply that failed without an HTTP answer.
void throwIfFailed(const QNetworkReply *reply, const HttpRequest &request)
{
    const auto code = reply->error();
    if (code == QNetworkReply::NoError || isStatusError(code))
        return;
    const QString text =
        QStringLiteral("request to %1 failed: %2").arg(describe(request), reply->errorString());
    if (statusOf(reply) == 0)
        throw ConnectionError(text);
    throw base::Error(text);
}

void throwIfNotReady(Outcome outcome, const HttpRequest &request)
{
    if (outcome == Outcome::Stopped)
        throw Stopped(QStringLiteral("request to %1 stopped").arg(describe(request)));
    if (outcome == Outcome::TimedOut)
        throw base::Error(QStringLiteral("request to %1 timed out after %2 ms")
                              .arg(describe(request))
                              .arg(request.timeoutMs));
}

bool setsAcceptEncoding(const HttpRequest &request)
{
    for (const auto &header : request.headers)
        if (header.first.compare("Accept-Encoding", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

HttpAnswer fetch(const HttpRequest &request)
{
    std::unique_ptr<QNetworkReply> reply(send(request));
    throwIfNotReady(waitUntil(reply.get(), request, [&] { return reply->isFinished(); }), request);
    throwIfFailed(reply.get(), request);
    HttpAnswer answer;
    answer.status = statusOf(reply.get());
    answer.body = reply->readAll();
    // Qt decodes only what it asked for itself; a request that names its own encodings
    // gets the raw body.
    if (setsAcceptEncoding(request))
        answer.body = decodeContent(answer.body, reply->rawHeader("Content-Encoding"));
    return answer;
}

HttpStream::HttpStream(const HttpRequest &request) : m_request(request) {}

HttpStream::~HttpStream() = default;

bool HttpStream::open()
{
    m_reply.reset(send(m_request));
    // Back-pressure: a stream faster than its reader waits in the socket, not in memory.
    m_reply->setReadBufferSize(256 * 1024);
    QNetworkReply *reply = m_reply.get();
    const Outcome outcome = waitUntil(reply, m_request, [reply] {
        return reply->isFinished() ||
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    });
    if (outcome == Outcome::Stopped)
        return false;
    throwIfNotReady(outcome, m_request);
    if (reply->isFinished())
        throwIfFailed(reply, m_request);
    return true;
}

qint64 HttpStream::read(char *buffer, qint64 maxSize)
{
    if (m_taken < m_pending.size()) {
        const qint64 size = qMin<qint64>(maxSize, m_pending.size() - m_taken);
        memcpy(buffer, m_pending.constData() + m_taken, size_t(size));
        m_taken += int(size);
        return size;
    }
    QNetworkReply *reply = m_reply.get();
    const Outcome outcome = waitUntil(
        reply, m_request, [reply] { return reply->bytesAvailable() > 0 || reply->isFinished(); });
    if (outcome == Outcome::Stopped)
        return -1;
    throwIfNotReady(outcome, m_request);
    if (reply->bytesAvailable() > 0) {
        m_pending = reply->readAll();
        m_taken = 0;
        return read(buffer, maxSize);
    }
    throwIfFailed(reply, m_request);
    return 0;
}

int HttpStream::status() const
{
    return m_reply ? statusOf(m_reply.get()) : 0;
}

QList<QNetworkReply::RawHeaderPair> HttpStream::rawHeaders() const
{
    return m_reply ? m_reply->rawHeaderPairs() : QList<QNetworkReply::RawHeaderPair>{};
}

} // namespace service
