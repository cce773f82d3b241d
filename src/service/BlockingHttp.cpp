#include "service/BlockingHttp.h"

#include "service/ContentDecoding.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpSocket>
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

enum class Outcome { Ready, Stopped, TimedOut };

// Runs a local event loop until ready() holds, the go-on flag drops (checked every 100 ms)
// or the time-out passes. wire connects the signals after which ready() may hold to the
// check it is given; begin, when given, starts the work once they are connected.
Outcome waitFor(const HttpRequest &request, const std::function<bool()> &ready,
                const std::function<void(QEventLoop &, const std::function<void()> &)> &wire,
                const std::function<void()> &begin = {})
{
    const auto stopped = [&] { return request.goOn && !request.goOn->load(); };
    if (stopped())
        return Outcome::Stopped;
    QEventLoop loop;
    Outcome outcome = Outcome::Ready;
    const std::function<void()> check = [&] {
        if (stopped())
            outcome = Outcome::Stopped;
        if (outcome != Outcome::Ready || ready())
            loop.quit();
    };
    wire(loop, check);
    if (begin)
        begin();
    if (ready())
        return Outcome::Ready;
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
    return outcome;
}

// waitFor on a reply; a stop or time-out aborts it.
Outcome waitUntil(QNetworkReply *reply, const HttpRequest &request,
                  const std::function<bool()> &ready)
{
    const Outcome outcome =
        waitFor(request, ready, [reply](QEventLoop &loop, const std::function<void()> &check) {
            QObject::connect(reply, &QNetworkReply::readyRead, &loop, check);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, check);
            QObject::connect(reply, &QNetworkReply::finished, &loop, check);
        });
    if (outcome != Outcome::Ready)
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

namespace {

constexpr int kMaxRedirects = 10;
constexpr int kMaxHeaderBytes = 64 * 1024;
constexpr int kMaxChunkLine = 1024;
// Back-pressure: what the socket takes from the kernel ahead of the reader.
constexpr qint64 kSocketBuffer = 256 * 1024;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray requestHead(const HttpRequest &request, const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = (request.post ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " +
                      url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
                      "\r\n";
    for (const auto &header : request.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (request.post)
        head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (request.post)
        head += request.body;
    return head;
}

} // namespace

HttpStream::HttpStream(const HttpRequest &request) : m_request(request), m_url(request.url) {}

HttpStream::~HttpStream()
{
    if (m_socket)
        m_socket->abort();
}

void HttpStream::fail(const QString &why) const
{
    throw base::Error(QStringLiteral("request to %1 failed: %2").arg(describe(m_request), why));
}

bool HttpStream::open()
{
    for (int redirects = 0;; ++redirects) {
        if (!connectTo(m_url) || !readHeaders(m_url))
            return false;
        if (!isRedirect(m_status))
            return true;
        QByteArray location;
        for (const auto &header : m_headers)
            if (header.first.compare("Location", Qt::CaseInsensitive) == 0)
                location = header.second;
        if (location.isEmpty())
            return true; // nothing to follow: the answer is the body
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
        if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https"))
            fail(QStringLiteral("redirect to %1").arg(next.toDisplayString(QUrl::RemoveQuery)));
        if (m_url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
            fail(QStringLiteral("insecure redirect to %1")
                     .arg(next.toDisplayString(QUrl::RemoveQuery)));
        if (redirects == kMaxRedirects)
            fail(QStringLiteral("too many redirects"));
        m_url = next;
    }
}

bool HttpStream::connectTo(const QUrl &url)
{
    if (m_socket)
        m_socket->abort();
    m_raw.clear();
    m_rawPos = 0;
    m_status = 0;
    m_headers.clear();

    const bool secure = url.scheme() == QLatin1String("https");
    QSslSocket *ssl = nullptr;
    if (secure) {
        ssl = new QSslSocket;
        m_socket.reset(ssl);
    } else {
        m_socket.reset(new QTcpSocket);
    }
    QAbstractSocket *socket = m_socket.get();
    socket->setReadBufferSize(kSocketBuffer);

    // Name lookup, connection and handshake run in a local event loop, so that a stop or the
    // time-out can end them at any point.
    const auto ready = [socket, ssl] {
        return socket->state() == QAbstractSocket::UnconnectedState ||
               (ssl ? ssl->isEncrypted() : socket->state() == QAbstractSocket::ConnectedState);
    };
    const Outcome outcome = waitFor(
        m_request, ready,
        [socket, ssl](QEventLoop &loop, const std::function<void()> &check) {
            QObject::connect(socket, &QAbstractSocket::stateChanged, &loop, check);
            QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, check);
            if (ssl)
                QObject::connect(ssl, &QSslSocket::encrypted, &loop, check);
        },
        [&] {
            if (ssl)
                ssl->connectToHostEncrypted(url.host(), quint16(url.port(443)));
            else
                socket->connectToHost(url.host(), quint16(url.port(80)));
        });
    if (outcome == Outcome::Stopped) {
        socket->abort();
        return false;
    }
    if (outcome == Outcome::TimedOut) {
        socket->abort();
        throwIfNotReady(outcome, m_request);
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        throw ConnectionError(QStringLiteral("request to %1 failed: %2")
                                  .arg(describe(m_request), socket->errorString()));

    socket->write(requestHead(m_request, url));
    socket->flush();
    return true;
}

bool HttpStream::readHeaders(const QUrl &url)
{
    for (;;) {
        const int end = m_raw.indexOf("\r\n\r\n", m_rawPos);
        if (end < 0) {
            if (m_raw.size() - m_rawPos > kMaxHeaderBytes)
                fail(QStringLiteral("the answer's headers are longer than %1 bytes")
                         .arg(kMaxHeaderBytes));
            if (takeFromSocket())
                continue;
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                throw ConnectionError(QStringLiteral("request to %1 failed: %2")
                                          .arg(url.toDisplayString(QUrl::RemoveQuery),
                                               m_raw.size() > m_rawPos
                                                   ? QStringLiteral("the answer broke off")
                                                   : m_socket->errorString()));
            if (!waitForBytes())
                return false;
            continue;
        }
        const QList<QByteArray> lines = m_raw.mid(m_rawPos, end - m_rawPos).split('\n');
        m_rawPos = end + 4;
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool number = false;
        const int status = statusLine.size() >= 2 ? statusLine[1].toInt(&number) : 0;
        if (!statusLine.first().startsWith("HTTP/1.") || !number || status < 100 || status > 999)
            fail(QStringLiteral("not an HTTP answer: %1")
                     .arg(QString::fromLatin1(lines.first().left(80))));
        if (status >= 100 && status < 200 && status != 101)
            continue; // an interim answer; the real one follows

        m_status = status;
        m_headers.clear();
        qint64 length = -1;
        bool chunked = false;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon <= 0)
                fail(QStringLiteral("a header line without a name"));
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            m_headers.append({name, value});
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                chunked = value.toLower().endsWith("chunked");
            } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool valid = false;
                length = value.toLongLong(&valid);
                if (!valid || length < 0)
                    fail(QStringLiteral("Content-Length %1").arg(QString::fromLatin1(value)));
            }
        }
        m_ended = false;
        m_left = 0;
        m_chunkState = ChunkState::Size;
        if (chunked) {
            m_framing = Framing::Chunked;
        } else if (status == 204 || status == 304) {
            m_framing = Framing::Length;
            m_ended = true;
        } else if (length >= 0) {
            m_framing = Framing::Length;
            m_left = length;
            m_ended = length == 0;
        } else {
            m_framing = Framing::UntilClose;
        }
        return true;
    }
}

bool HttpStream::takeFromSocket()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return false;
    if (m_rawPos > 0) {
        m_raw.remove(0, m_rawPos);
        m_rawPos = 0;
    }
    const int before = m_raw.size();
    m_raw.resize(before + int(available));
    const qint64 got = m_socket->read(m_raw.data() + before, available);
    m_raw.resize(before + int(qMax<qint64>(got, 0)));
    return got > 0;
}

bool HttpStream::waitForBytes()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_request.goOn && !m_request.goOn->load()) {
            m_socket->abort();
            return false;
        }
        int slice = 100;
        if (m_request.timeoutMs > 0) {
            const qint64 left = m_request.timeoutMs - clock.elapsed();
            if (left <= 0) {
                m_socket->abort();
                throwIfNotReady(Outcome::TimedOut, m_request);
            }
            slice = int(qMin<qint64>(slice, left));
        }
        if (m_socket->waitForReadyRead(slice) ||
            m_socket->state() != QAbstractSocket::ConnectedState)
            return true;
    }
}

qint64 HttpStream::brokenFraming(const QString &why, qint64 total)
{
    // The body before the fault still goes out; the next read reports it.
    if (total == 0)
        fail(why);
    m_broken = why;
    return total;
}

qint64 HttpStream::decode(char *buffer, qint64 maxSize)
{
    if (!m_broken.isEmpty())
        fail(m_broken);
    qint64 total = 0;
    while (total < maxSize && !m_ended && m_rawPos < m_raw.size()) {
        const char *raw = m_raw.constData() + m_rawPos;
        const qint64 rawSize = m_raw.size() - m_rawPos;
        if (m_framing == Framing::Chunked && m_chunkState != ChunkState::Data) {
            const int lineEnd = m_raw.indexOf('\n', m_rawPos);
            if (lineEnd < 0) {
                if (rawSize > kMaxChunkLine)
                    return brokenFraming(
                        QStringLiteral("a chunk line longer than %1 bytes").arg(kMaxChunkLine),
                        total);
                break; // the rest of the line has not arrived
            }
            const QByteArray line = m_raw.mid(m_rawPos, lineEnd - m_rawPos).trimmed();
            m_rawPos = lineEnd + 1;
            if (m_chunkState == ChunkState::DataEnd) {
                if (!line.isEmpty())
                    return brokenFraming(QStringLiteral("chunk data longer than its size"), total);
                m_chunkState = ChunkState::Size;
                continue;
            }
            const int extensions = line.indexOf(';');
            const QByteArray size = (extensions < 0 ? line : line.left(extensions)).trimmed();
            bool valid = !size.isEmpty() && size.size() <= 15;
            const qint64 chunk = valid ? size.toLongLong(&valid, 16) : 0;
            if (!valid || chunk < 0)
                return brokenFraming(QStringLiteral("a chunk size of \"%1\"")
                                         .arg(QString::fromLatin1(line.left(40))),
                                     total);
            if (chunk == 0) {
                m_ended = true; // trailers, if any, are of no interest
                break;
            }
            m_left = chunk;
            m_chunkState = ChunkState::Data;
            continue;
        }
        qint64 take = qMin(maxSize - total, rawSize);
        if (m_framing != Framing::UntilClose)
            take = qMin(take, m_left);
        memcpy(buffer + total, raw, size_t(take));
        total += take;
        m_rawPos += int(take);
        if (m_framing == Framing::UntilClose)
            continue;
        m_left -= take;
        if (m_left == 0) {
            if (m_framing == Framing::Length)
                m_ended = true;
            else
                m_chunkState = ChunkState::DataEnd;
        }
    }
    return total;
}

qint64 HttpStream::read(char *buffer, qint64 maxSize)
{
    if (!m_socket || maxSize <= 0)
        return 0;
    qint64 total = 0;
    for (;;) {
        total += decode(buffer + total, maxSize - total);
        // Everything that has arrived goes out in one piece, and nothing waits once some has.
        if (total == maxSize || m_ended)
            return total;
        if (takeFromSocket())
            continue;
        if (total > 0)
            return total;
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            if (m_framing == Framing::UntilClose) {
                m_ended = true;
                return 0;
            }
            fail(QStringLiteral("the connection broke off before the end of the body (%1)")
                     .arg(m_socket->errorString()));
        }
        if (!waitForBytes())
            return -1;
    }
}

} // namespace service
