#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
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
class HttpStream
{
public:
    explicit HttpStream(const HttpRequest &request);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    // Sends the request and waits for the response headers. Returns false when the go-on
    // flag dropped first; throws ConnectionError when nothing answers.
    bool open();

    // Waits for the next piece of at most maxSize bytes. Returns its size, 0 at the end of
    // the body, -1 when the go-on flag dropped while waiting. Throws base::Error when the
    // connection breaks off. The request's time-out, if any, applies to each wait.
    qint64 read(char *buffer, qint64 maxSize);

    int status() const;
    QList<QNetworkReply::RawHeaderPair> rawHeaders() const;

private:
    HttpRequest m_request;
    std::unique_ptr<QNetworkReply> m_reply;
    // What the reply had at the last wait, handed out in pieces: small reads straight from
    // QNetworkReply cost far more CPU than the download itself.
    QByteArray m_pending;
    int m_taken = 0;
};

} // namespace service
