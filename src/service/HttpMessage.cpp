#include "service/HttpMessage.h"

#include <QList>

#include <cstring>

namespace service {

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

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A number of 1 to maxDigits digits in the base (10 or 16), nothing else; the bound on the
// digits keeps the value far from overflow. -1 for anything else.
qint64 unsignedNumber(const QByteArray &text, int base, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        const int digit = base == 16 ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
        if (digit < 0)
            return -1;
        value = value * base + digit;
    }
    return value;
}

// "HTTP/1.x NNN[ reason]": the status, or 0 when the line is not one.
int statusOf(const QByteArray &line)
{
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ')
        return 0;
    if (line.size() > 12 && line[12] != ' ')
        return 0;
    const qint64 status = unsignedNumber(line.mid(9, 3), 10, 3);
    return status >= 100 ? int(status) : 0;
}

ResponseHeadParse malformed(const QString &error)
{
    ResponseHeadParse result;
    result.outcome = ResponseHeadParse::Outcome::Malformed;
    result.error = error;
    return result;
}

// The last coding of a Transfer-Encoding list.
QByteArray finalCoding(const QByteArray &value)
{
    return value.mid(value.lastIndexOf(',') + 1).trimmed().toLower();
}

} // namespace

ResponseHeadParse parseResponseHead(const QByteArray &bytes)
{
    for (int start = 0;;) {
        const int end = bytes.indexOf("\r\n\r\n", start);
        if ((end < 0 ? bytes.size() : end + 4) > kMaxResponseHeadBytes)
            return malformed(QStringLiteral("the answer's headers are longer than %1 bytes")
                                 .arg(kMaxResponseHeadBytes));
        if (end < 0)
            return {};
        const QList<QByteArray> lines = bytes.mid(start, end - start).split('\n');
        const QByteArray statusLine = lines.first().trimmed();
        const int status = statusOf(statusLine);
        if (status == 0)
            return malformed(QStringLiteral("not an HTTP answer: %1")
                                 .arg(QString::fromLatin1(statusLine.left(80))));
        start = end + 4;
        if (status < 200 && status != 101)
            continue; // an interim answer; the real one follows

        ResponseHeadParse result;
        ResponseHead &head = result.head;
        head.status = status;
        qint64 length = -1;
        QByteArray transferEncoding;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon <= 0)
                return malformed(QStringLiteral("a header line without a name"));
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            head.headers.append({name, value});
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                transferEncoding = value;
            } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                const qint64 given = unsignedNumber(value, 10, 18);
                if (given < 0)
                    return malformed(
                        QStringLiteral("Content-Length %1").arg(QString::fromLatin1(value)));
                if (length >= 0 && given != length)
                    return malformed(QStringLiteral("two Content-Length values, %1 and %2")
                                         .arg(length)
                                         .arg(given));
                length = given;
            }
        }
        // The order of RFC 9112, 6.3: no body whatever the headers say, then the transfer
        // coding, then the length.
        if (status == 204 || status == 304) {
            head.framing = BodyFraming::Length;
        } else if (!transferEncoding.isEmpty()) {
            head.framing = finalCoding(transferEncoding) == "chunked" ? BodyFraming::Chunked
                                                                      : BodyFraming::UntilClose;
        } else if (length >= 0) {
            head.framing = BodyFraming::Length;
            head.contentLength = length;
        }
        result.outcome = ResponseHeadParse::Outcome::Complete;
        result.size = start;
        return result;
    }
}

BodyDecoder::BodyDecoder(BodyFraming framing, qint64 length) : m_framing(framing)
{
    if (framing == BodyFraming::Chunked)
        m_state = State::ChunkSize;
    else if (framing == BodyFraming::Length && length <= 0)
        m_state = State::Done;
    m_left = framing == BodyFraming::Length ? length : 0;
}

BodyDecoder::BodyDecoder(const ResponseHead &head) : BodyDecoder(head.framing, head.contentLength)
{
}

BodyDecoder::Step BodyDecoder::decode(const char *input, qint64 inputSize, char *output,
                                      qint64 outputSize)
{
    Step step;
    while (m_error.isEmpty() && m_state != State::Done && step.consumed < inputSize) {
        const char *in = input + step.consumed;
        const qint64 available = inputSize - step.consumed;
        if (m_state == State::Data) {
            qint64 take = qMin(available, outputSize - step.produced);
            if (m_framing != BodyFraming::UntilClose)
                take = qMin(take, m_left);
            if (take <= 0)
                break; // the output is full
            memcpy(output + step.produced, in, size_t(take));
            step.consumed += take;
            step.produced += take;
            if (m_framing == BodyFraming::UntilClose)
                continue;
            m_left -= take;
            if (m_left == 0)
                m_state = m_framing == BodyFraming::Length ? State::Done : State::ChunkDataEnd;
            continue;
        }
        // A line of the chunked framing: its end is looked for no further than the bound, so
        // that a line without end is refused, not gathered.
        const auto *lineEnd = static_cast<const char *>(
            memchr(in, '\n', size_t(qMin<qint64>(available, kMaxChunkLineBytes + 1))));
        if (!lineEnd) {
            if (available > kMaxChunkLineBytes)
                m_error = QStringLiteral("a %1 line longer than %2 bytes")
                              .arg(m_state == State::Trailer ? QStringLiteral("trailer")
                                                             : QStringLiteral("chunk"))
                              .arg(kMaxChunkLineBytes);
            break; // otherwise the rest of the line has not arrived
        }
        step.consumed += lineEnd - in + 1;
        takeLine(QByteArray(in, int(lineEnd - in)).trimmed());
    }
    return step;
}

void BodyDecoder::takeLine(const QByteArray &line)
{
    switch (m_state) {
    case State::ChunkDataEnd:
        if (line.isEmpty())
            m_state = State::ChunkSize;
        else
            m_error = QStringLiteral("chunk data longer than its size");
        return;
    case State::ChunkSize: {
        const int extensions = line.indexOf(';');
        // 15 hex digits: below 2^60, so the sizes of a body never overflow.
        const qint64 size =
            unsignedNumber((extensions < 0 ? line : line.left(extensions)).trimmed(), 16, 15);
        if (size < 0) {
            m_error =
                QStringLiteral("a chunk size of \"%1\"").arg(QString::fromLatin1(line.left(40)));
        } else if (size == 0) {
            m_state = State::Trailer;
        } else {
            m_left = size;
            m_state = State::Data;
        }
        return;
    }
    case State::Trailer:
        // Trailer fields are of no interest; the blank line ends the body.
        if (line.isEmpty())
            m_state = State::Done;
        return;
    case State::Data:
    case State::Done:
        return;
    }
}

bool BodyDecoder::connectionClosed()
{
    if (!m_error.isEmpty())
        return false;
    if ((m_state == State::Data && m_framing == BodyFraming::UntilClose) ||
        m_state == State::Trailer)
        m_state = State::Done;
    return complete();
}

} // namespace service
