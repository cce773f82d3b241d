#pragma once

#include "service/BlockingHttp.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// HTTP/1.1 messages as bytes: the request head of a stream download, the response head and
// the three framings of a response body. Plain functions of bytes in and results out, with
// no socket and no event loop; HttpStream is the connection around them.
namespace service {

// What the network may send at most: the heads of an answer (interim ones included), and
// one line of a chunked body before its line feed (a chunk-size line with its extensions,
// or a trailer line).
constexpr int kMaxResponseHeadBytes = 64 * 1024;
constexpr int kMaxChunkLineBytes = 1024;

// The request head of request to url (the address after redirects), with the POST body: the
// caller's headers in their order after Host, and Connection: close, since every stream has
// a connection of its own and its body may run until the server closes.
QByteArray requestHead(const HttpRequest &request, const QUrl &url);

enum class BodyFraming {
    Length,     // Content-Length bytes; 0 for an answer that has no body
    Chunked,    // Transfer-Encoding ending in chunked
    UntilClose, // whatever comes until the server closes the connection
};

struct ResponseHead
{
    int status = 0;
    HeaderList headers; // in the order received, names and values trimmed
    BodyFraming framing = BodyFraming::UntilClose;
    qint64 contentLength = 0; // the body's size when framing is Length
};

struct ResponseHeadParse
{
    enum class Outcome { Incomplete, Complete, Malformed };
    Outcome outcome = Outcome::Incomplete;
    ResponseHead head; // when Complete
    int size = 0;      // when Complete: the bytes before the body, interim answers included
    QString error;     // when Malformed
};

// The final response head at the start of bytes, after any interim (1xx) answers. Incomplete
// until the blank line that ends it has arrived; Malformed when the bytes are not an HTTP/1.x
// answer, a header is broken, or the heads run past kMaxResponseHeadBytes.
ResponseHeadParse parseResponseHead(const QByteArray &bytes);

// Decodes a response body that arrives in pieces of any size. The caller keeps the bytes it
// received and offers them again from the first one not consumed: a chunk line that has not
// fully arrived stays unconsumed until the rest of it comes. Bytes after the end of the body
// are never consumed. A fault in the framing is final: the body handed out before it is good,
// nothing after it is decoded.
class BodyDecoder
{
public:
    struct Step
    {
        qint64 consumed = 0; // input bytes used
        qint64 produced = 0; // body bytes written to the output
    };

    // length counts for BodyFraming::Length only.
    explicit BodyDecoder(BodyFraming framing = BodyFraming::UntilClose, qint64 length = 0);
    explicit BodyDecoder(const ResponseHead &head);

    // Decodes from input into output until the input is used up or ends inside a line, the
    // output is full, the body is complete or the framing turns out broken (error()).
    Step decode(const char *input, qint64 inputSize, char *output, qint64 outputSize);

    // The server closed the connection after the input decoded so far. Returns whether the
    // body is whole: always when it runs until the close; for a chunked body once its last
    // chunk has come, since trailers cut short take nothing from the body.
    bool connectionClosed();

    bool complete() const { return m_state == State::Done; }
    // Why the framing is broken; empty while it is not.
    const QString &error() const { return m_error; }

private:
    enum class State { Data, ChunkSize, ChunkDataEnd, Trailer, Done };

    // One line of chunked framing, without its line end.
    void takeLine(const QByteArray &line);

    BodyFraming m_framing;
    State m_state = State::Data;
    qint64 m_left = 0; // bytes left of the body (Length) or of the current chunk (Chunked)
    QString m_error;
};

} // namespace service
