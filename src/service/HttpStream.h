#pragma once

#include "service/BlockingHttp.h"
#include "service/HttpMessage.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QUrl>

#include <memory>

namespace service {

// A response body read piece by piece, for the stream downloads. Used on one thread only.
//
// A stream is long and fast, so it does not go through QNetworkAccessManager, whose own
// thread and per-piece signals cost several times the CPU of the download itself: the
// connection (name lookup, TCP, TLS) runs in a local event loop like fetch(), and then this
// thread speaks HTTP/1.1 on the socket itself and reads the body with blocking waits of at
// most 100 ms, testing the go-on flag between them. Redirects are followed (never from https
// to http); the body may be chunked, of a given length, or run until the server closes
// (HttpMessage.h reads the bytes). Nothing is read from the network before the caller asks
// for it, so a slow reader leaves the stream waiting in the socket, not in memory.
class HttpStream
{
public:
    explicit HttpStream(const HttpRequest &request);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    // Sends the request and waits for the response headers. Returns false when the go-on
    // flag dropped first; throws ConnectionError when nothing answers, base::Error for an
    // answer that is not HTTP or a time-out.
    bool open();

    // Waits for the next piece of at most maxSize bytes: whatever body data has arrived, as
    // soon as there is any. Returns its size, 0 at the end of the body, -1 when the go-on
    // flag dropped while waiting. Throws base::Error when the connection breaks off before
    // the end of the body or the framing is broken. The request's time-out, if any, applies
    // to each wait.
    qint64 read(char *buffer, qint64 maxSize);

    // Changes the longest wait of the next reads (0: no time-out).
    void setTimeout(int milliseconds) { m_request.timeoutMs = milliseconds; }

    int status() const { return m_head.status; }
    HeaderList rawHeaders() const { return m_head.headers; }

private:
    bool connectTo(const QUrl &url);
    bool readHead(const QUrl &url);
    // Moves what the socket holds into m_raw; false when it held nothing.
    bool takeFromSocket();
    // Waits until the socket has more bytes or is closed; false when the go-on flag dropped.
    bool waitForBytes();
    [[noreturn]] void fail(const QString &why) const;

    HttpRequest m_request;
    QUrl m_url; // the current address, after redirects
    std::unique_ptr<QAbstractSocket> m_socket;
    ResponseHead m_head;
    QByteArray m_raw; // received and not yet decoded: m_raw.mid(m_rawPos)
    int m_rawPos = 0;
    BodyDecoder m_body;
};

} // namespace service
