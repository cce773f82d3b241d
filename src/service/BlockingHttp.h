#pragma once

#include "base/Error.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

namespace service {

// No answer at all: refused connection, failed name lookup, broken TLS.
class ConnectionError : public base::Error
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
    int status = 0;  // HTTP status, 0 when none was received
    QByteArray body; // decoded when the request set Accept-Encoding itself
};

// Blocking network helper for worker threads: one QNetworkAccessManager per thread, driven by
// a local event loop. Throws ConnectionError, Stopped, or base::Error (time-out, bad encoding).
// An HTTP error status is not a failure here: the caller judges the body.
HttpAnswer fetch(const HttpRequest &request);

// A response body read piece by piece, for the stream downloads. Used on one thread only.
//
// A stream is long and fast, so it does not go through QNetworkAccessManager, whose own
// thread and per-piece signals cost several times the CPU of the download itself: the
// connection (name lookup, TCP, TLS) runs in a local event loop like fetch(), and then this
// thread speaks HTTP/1.1 on the socket itself and reads the body with blocking waits of at
// most 100 ms, testing the go-on flag between them. Redirects are followed (never from https
// to http); the body may be chunked, of a given length, or run until the server closes.
// Nothing is read from the network before the caller asks for it, so a slow reader leaves
// the stream waiting in the socket, not in memory.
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

    int status() const { return m_status; }
    HeaderList rawHeaders() const { return m_headers; }

private:
    enum class Framing { Length, Chunked, UntilClose };
    enum class ChunkState { Size, Data, DataEnd };

    bool connectTo(const QUrl &url);
    bool readHeaders(const QUrl &url);
    // Moves what the socket holds into m_raw; false when it held nothing.
    bool takeFromSocket();
    // Waits until the socket has more bytes or is closed; false when the go-on flag dropped.
    bool waitForBytes();
    // Body bytes from m_raw into buffer, without waiting.
    qint64 decode(char *buffer, qint64 maxSize);
    qint64 brokenFraming(const QString &why, qint64 total);
    [[noreturn]] void fail(const QString &why) const;

    HttpRequest m_request;
    QUrl m_url; // the current address, after redirects
    std::unique_ptr<QAbstractSocket> m_socket;
    int m_status = 0;
    HeaderList m_headers;
    QByteArray m_raw; // received and not yet decoded: m_raw.mid(m_rawPos)
    int m_rawPos = 0;
    Framing m_framing = Framing::UntilClose;
    ChunkState m_chunkState = ChunkState::Size;
    qint64 m_left = 0; // bytes left of the body (Length) or of the current chunk (Chunked)
    bool m_ended = false;
    QString m_broken; // a framing fault found after body data that went out first
};

} // namespace service
