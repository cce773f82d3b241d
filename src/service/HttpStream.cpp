/*
 * Carries one HTTP request over a socket of its own and hands the response body to the caller in
 * pieces. open() connects, writes the request and parses the head of the answer, going round again
 * for each redirect; read() then decodes the body. Both stages share m_raw and m_rawPos: bytes
 * that arrived behind the head stay there and are the decoder's first input. A dropped go-on flag
 * comes back as a return value, while failures are thrown.
 */
#include "service/HttpStream.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTcpSocket>

#include <functional>

namespace service {

namespace {

// Ten redirects are followed; when the eleventh arrives, the count in open() stands at 10 and the
// request fails.
constexpr int kMaxRedirects = 10;
// Back-pressure: what the socket takes from the kernel ahead of the reader.
constexpr qint64 kSocketBuffer = qint64(256) * 1024;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
    throw base::Error(
        QStringLiteral("request to %1 failed: %2").arg(requestAddress(m_request), why));
}

bool HttpStream::open()
{
    for (int redirects = 0;; ++redirects) {
        if (!connectTo(m_url) || !readHead(m_url))
            return false;
        if (!isRedirect(m_head.status))
            return true;
        QByteArray location;
        // If the header is repeated, the last one wins.
        for (const auto &header : m_head.headers)
            if (header.first.compare("Location", Qt::CaseInsensitive) == 0)
                location = header.second;
        if (location.isEmpty())
            return true; // nothing to follow: the answer is the body
        // A relative Location is completed from the current address: "/b" keeps the scheme and
        // host of m_url.
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
        // connectTo() treats whatever is not https as plain HTTP on port 80, so other schemes have
        // to be stopped here.
        if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https"))
            fail(QStringLiteral("redirect to %1").arg(next.toDisplayString(QUrl::RemoveQuery)));
        // Each hop sends the caller's headers again, which this step would put on the wire
        // unencrypted.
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
    // What is left of a redirect's answer must go, or readHead() would parse it as the start of
    // the next one.
    m_raw.clear();
    m_rawPos = 0;
    m_head = ResponseHead();

    const bool secure = url.scheme() == QLatin1String("https");
    QSslSocket *ssl = nullptr;
    if (secure) {
        ssl = new QSslSocket;
        m_socket.reset(ssl);
    } else {
        m_socket.reset(new QTcpSocket);
    }
    QAbstractSocket *socket = m_socket.get();
    // Once this much is waiting unread, the socket stops taking more, and TCP flow control slows
    // the server down.
    socket->setReadBufferSize(kSocketBuffer);

    // Name lookup, connection and handshake run in a local event loop, so that a stop or the
    // time-out can end them at any point.
    const auto ready = [socket, ssl] {
        // UnconnectedState counts as ready so that a failed attempt ends the wait at once; the
        // state is tested again below. With TLS, ConnectedState comes before the handshake is
        // done, hence isEncrypted().
        return socket->state() == QAbstractSocket::UnconnectedState ||
               (ssl ? ssl->isEncrypted() : socket->state() == QAbstractSocket::ConnectedState);
    };
    const WaitOutcome outcome = waitInLocalLoop(
        m_request, ready,
        [socket, ssl](QEventLoop &loop, const std::function<void()> &check) {
            // With the loop as context object, these connections end with it, so check is not
            // called after the wait.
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
    if (outcome == WaitOutcome::Stopped) {
        socket->abort();
        return false;
    }
    if (outcome == WaitOutcome::TimedOut) {
        socket->abort();
        throwIfNotReady(outcome, m_request);
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        throw ConnectionError(QStringLiteral("request to %1 failed: %2")
                                  .arg(requestAddress(m_request), socket->errorString()));

    socket->write(requestHead(m_request, url));
    // Sends what the kernel accepts now; waitForReadyRead() writes out any remainder, since no
    // event loop runs from here on.
    socket->flush();
    return true;
}

bool HttpStream::readHead(const QUrl &url)
{
    for (;;) {
        const ResponseHeadParse parsed = parseResponseHead(m_raw);
        if (parsed.outcome == ResponseHeadParse::Outcome::Malformed)
            fail(parsed.error);
        if (parsed.outcome == ResponseHeadParse::Outcome::Complete) {
            m_head = parsed.head;
            // Of 500 bytes received with a head of 320, decoding starts at offset 320 with 180
            // body bytes in hand.
            m_rawPos = parsed.size;
            m_body = BodyDecoder(m_head);
            return true;
        }
        // Comes before the test of the state, so that an answer sent just before the server closed
        // is still read.
        if (takeFromSocket())
            continue;
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw ConnectionError(QStringLiteral("request to %1 failed: %2")
                                      .arg(url.toDisplayString(QUrl::RemoveQuery),
                                           m_raw.isEmpty()
                                               ? m_socket->errorString()
                                               : QStringLiteral("the answer broke off")));
        if (!waitForBytes())
            return false;
    }
}

bool HttpStream::takeFromSocket()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return false;
    // Drops the decoded front so that the buffer does not grow with the stream: with 1000 bytes
    // and m_rawPos at 900, the last 100 move to the start. Offsets into m_raw from before this
    // call are void.
    if (m_rawPos > 0) {
        m_raw.remove(0, m_rawPos);
        m_rawPos = 0;
    }
    const int before = m_raw.size();
    m_raw.resize(before + int(available));
    const qint64 got = m_socket->read(m_raw.data() + before, available);
    // read() may give less than announced, or -1; the buffer shrinks back to what really came.
    m_raw.resize(before + int(qMax<qint64>(got, 0)));
    return got > 0;
}

// True does not promise bytes, as the connection may just have closed; callers loop and look at
// the socket again.
bool HttpStream::waitForBytes()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_request.goOn && !m_request.goOn->load()) {
            m_socket->abort();
            return false;
        }
        // Bounds how late a dropped flag is noticed. A time-out of 250 ms is waited in slices of
        // 100, 100 and at most 50. The clock starts anew in each call, so it limits silence, not
        // the whole download.
        int slice = 100;
        if (m_request.timeoutMs > 0) {
            const qint64 left = m_request.timeoutMs - clock.elapsed();
            if (left <= 0) {
                m_socket->abort();
                throwIfNotReady(WaitOutcome::TimedOut, m_request);
            }
            slice = int(qMin<qint64>(slice, left));
        }
        // Without the test of the state, a closed socket would keep this loop turning, since
        // waitForReadyRead() then returns false immediately.
        if (m_socket->waitForReadyRead(slice) ||
            m_socket->state() != QAbstractSocket::ConnectedState)
            return true;
    }
}

qint64 HttpStream::read(char *buffer, qint64 maxSize)
{
    if (!m_socket || maxSize <= 0)
        return 0;
    qint64 total = 0;
    for (;;) {
        // Decoding precedes any look at the socket, because body bytes may have come in along with
        // the head.
        const BodyDecoder::Step step = m_body.decode(
            m_raw.constData() + m_rawPos, m_raw.size() - m_rawPos, buffer + total, maxSize - total);
        m_rawPos += int(step.consumed);
        total += step.produced;
        if (!m_body.error().isEmpty()) {
            // The body before the fault still goes out; the next read reports it.
            if (total > 0)
                return total;
            fail(m_body.error());
        }
        // Everything that has arrived goes out in one piece, and nothing waits once some has.
        if (total == maxSize || m_body.complete())
            return total;
        if (takeFromSocket())
            continue;
        if (total > 0)
            return total;
        // Reached only when buffer and socket are both drained, so a close does not cut off data
        // already received.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            if (m_body.connectionClosed())
                return 0;
            fail(QStringLiteral("the connection broke off before the end of the body (%1)")
                     .arg(m_socket->errorString()));
        }
        if (!waitForBytes())
            return -1;
    }
}

} // namespace service
