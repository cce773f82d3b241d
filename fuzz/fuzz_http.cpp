// libFuzzer target for the HTTP/1.1 message code of the stream downloads: any bytes as an
// answer, its head and then its body in the framing the head announces. The first two bytes
// choose where the body is cut in two and the size of the reader's buffer: the body decoded
// from those pieces must be the one decoded from one piece, with the same end and the same
// fault, and a complete head must have been incomplete a byte earlier. Not part of the test
// pass; see README.md.

#include "service/HttpMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Decoded
{
    QByteArray body;
    bool complete = false;
    bool wholeAtClose = false;
    QString error;
};

// The body decoded from input cut at cut, read into a buffer of bufferSize bytes, as
// HttpStream reads it: what stays unconsumed is offered again with the next piece.
Decoded decode(const service::ResponseHead &head, const QByteArray &input, int cut, int bufferSize)
{
    service::BodyDecoder decoder(head);
    Decoded decoded;
    QByteArray buffer(bufferSize, '\0');
    QByteArray pending;
    for (const QByteArray &piece : {input.left(cut), input.mid(cut)}) {
        pending += piece;
        for (;;) {
            const service::BodyDecoder::Step step =
                decoder.decode(pending.constData(), pending.size(), buffer.data(), bufferSize);
            if (step.consumed < 0 || step.consumed > pending.size() || step.produced < 0 ||
                step.produced > bufferSize)
                std::abort();
            decoded.body += buffer.left(int(step.produced));
            pending.remove(0, int(step.consumed));
            if (step.consumed == 0 && step.produced == 0)
                break;
        }
    }
    decoded.complete = decoder.complete();
    decoded.wholeAtClose = decoder.connectionClosed();
    decoded.error = decoder.error();
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2,
                           int(qMin<std::size_t>(size - 2, 1 << 20)));
    const service::ResponseHeadParse parsed = service::parseResponseHead(bytes);
    if (parsed.outcome == service::ResponseHeadParse::Outcome::Malformed && parsed.error.isEmpty())
        std::abort();
    // Without an answer that lends its framing, the bytes are a chunked body.
    service::ResponseHead head = parsed.head;
    int bodyStart = 0;
    if (parsed.outcome == service::ResponseHeadParse::Outcome::Complete) {
        if (parsed.size <= 0 || parsed.size > bytes.size() ||
            service::parseResponseHead(bytes.left(parsed.size - 1)).outcome ==
                service::ResponseHeadParse::Outcome::Complete)
            std::abort();
        bodyStart = parsed.size;
    } else {
        head.framing = service::BodyFraming::Chunked;
    }
    const QByteArray body = bytes.mid(bodyStart);
    const Decoded whole = decode(head, body, 0, 1 << 16);
    const Decoded pieces =
        decode(head, body, body.isEmpty() ? 0 : data[0] % (body.size() + 1), 1 + data[1] % 64);
    if (pieces.body != whole.body || pieces.complete != whole.complete ||
        pieces.wholeAtClose != whole.wholeAtClose || pieces.error != whole.error)
        std::abort();
    return 0;
}
