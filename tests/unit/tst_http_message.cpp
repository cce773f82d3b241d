// HTTP/1.1 as bytes, without a socket: the request head of the stream downloads, response
// heads (interim answers, the framing a head announces, malformed and over-long heads) and
// the body decoder of the three framings, each body fed whole, split at every byte boundary
// and a byte at a time, into outputs of any size, with the same result every time.
#include "service/HttpMessage.h"

#include <QtTest>

using service::BodyDecoder;
using service::BodyFraming;
using service::HeaderList;
using service::ResponseHeadParse;

Q_DECLARE_METATYPE(BodyFraming)
Q_DECLARE_METATYPE(ResponseHeadParse::Outcome)

namespace {

using Outcome = ResponseHeadParse::Outcome;

// size bytes of a head: a whole one, its blank line included, or one cut a byte short of
// its end.
QByteArray headOfSize(int size, bool whole = true)
{
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Pad: ";
    const QByteArray end = whole ? "\r\n\r\n" : "\r\n\r";
    return start + QByteArray(size - start.size() - end.size(), 'p') + end;
}

struct Decoding
{
    QByteArray body;
    QByteArray rest; // input left unconsumed at the end
    bool complete = false;
    bool wholeAtClose = false;
    QString error;
};

// Feeds input to a decoder in the pieces that the cuts make, offering what stays unconsumed
// again with the next piece as a reader of a socket does, into outputs of outputSize bytes;
// then closes the connection.
Decoding decodeInPieces(BodyFraming framing, qint64 length, const QByteArray &input,
                        const QList<int> &cuts, int outputSize)
{
    BodyDecoder decoder(framing, length);
    Decoding result;
    QByteArray output(outputSize, '\0');
    QByteArray pending;
    int from = 0;
    QList<int> ends = cuts;
    ends << input.size();
    for (const int end : ends) {
        pending += input.mid(from, end - from);
        from = end;
        for (;;) {
            const BodyDecoder::Step step =
                decoder.decode(pending.constData(), pending.size(), output.data(), outputSize);
            if (step.produced > outputSize || step.consumed > pending.size()) {
                result.error = QStringLiteral("a step out of bounds");
                return result;
            }
            result.body += output.left(int(step.produced));
            pending.remove(0, int(step.consumed));
            if (step.consumed == 0 && step.produced == 0)
                break;
        }
    }
    result.rest = pending;
    result.complete = decoder.complete();
    result.wholeAtClose = decoder.connectionClosed();
    result.error = decoder.error();
    return result;
}

// How got differs from want; empty when it does not. An expected error is given by a piece of
// text; what stays unconsumed after a fault is of no interest.
QString mismatch(const Decoding &got, const Decoding &want)
{
    QStringList differences;
    if (got.body != want.body)
        differences << "body " + QString::fromLatin1(got.body.left(60).toHex());
    if (got.complete != want.complete)
        differences << QStringLiteral("complete %1").arg(got.complete);
    if (got.wholeAtClose != want.wholeAtClose)
        differences << QStringLiteral("whole at close %1").arg(got.wholeAtClose);
    if (want.error.isEmpty() ? !got.error.isEmpty() : !got.error.contains(want.error))
        differences << "error \"" + got.error + '"';
    if (want.error.isEmpty() && got.rest != want.rest)
        differences << "rest " + QString::fromLatin1(got.rest.left(60).toHex());
    return differences.join(QStringLiteral(", "));
}

const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

} // namespace

class TestHttpMessage : public QObject
{
    Q_OBJECT

private slots:
    void requestHead_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("post");
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("GET: target with query, Host without user, headers in order")
            << QUrl("http://user:secret@edge.example:8080/live/1.flv?key=a%20b&x=1") << false
            << HeaderList{{"User-Agent", "agent/1"}, {"Referer", "http://site.example"}}
            << QByteArray("GET /live/1.flv?key=a%20b&x=1 HTTP/1.1\r\nHost: edge.example:8080\r\n"
                          "User-Agent: agent/1\r\nReferer: http://site.example\r\n"
                          "Connection: close\r\n\r\n");
        QTest::newRow("GET of an address without path")
            << QUrl("https://127.0.0.1") << false << HeaderList{}
            << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QTest::newRow("POST: length and body")
            << QUrl("https://api.example/x") << true << HeaderList{{"Content-Type", "json"}}
            << QByteArray("POST /x HTTP/1.1\r\nHost: api.example\r\nContent-Type: json\r\n"
                          "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}");
    }
    void requestHead()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, post);
        QFETCH(HeaderList, headers);
        QFETCH(QByteArray, head);
        service::HttpRequest request;
        request.url = QUrl("http://elsewhere.example/"); // the address after redirects counts
        request.post = post;
        request.headers = headers;
        request.body = "{\"a\":1}";
        QCOMPARE(service::requestHead(request, url), head);
    }

    void responseHead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<BodyFraming>("framing");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("rest"); // what follows the head
        QTest::addColumn<QString>("error");   // a piece of the error's text
        const auto complete = [](const char *name, const QByteArray &head, int status,
                                 BodyFraming framing, qint64 length, const QByteArray &rest) {
            QTest::newRow(name) << head + rest << Outcome::Complete << status << framing << length
                                << rest << QString();
        };
        const auto incomplete = [](const char *name, const QByteArray &bytes) {
            QTest::newRow(name) << bytes << Outcome::Incomplete << 0 << BodyFraming::UntilClose
                                << qint64(0) << QByteArray() << QString();
        };
        const auto malformed = [](const char *name, const QByteArray &bytes, const QString &error) {
            QTest::newRow(name) << bytes << Outcome::Malformed << 0 << BodyFraming::UntilClose
                                << qint64(0) << QByteArray() << error;
        };

        complete("length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", 200,
                 BodyFraming::Length, 11, "hello world");
        complete("chunked", kChunkedHead, 200, BodyFraming::Chunked, 0, "5\r\nhello");
        complete("chunked wins over a length",
                 "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 200,
                 BodyFraming::Chunked, 0, "");
        complete("chunked as the last of the codings",
                 "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\n\r\n", 200,
                 BodyFraming::Chunked, 0, "");
        complete("a transfer coding after chunked: until close",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\nContent-Length: 3\r\n\r\n",
                 200, BodyFraming::UntilClose, 0, "abc");
        complete("no length: until close", "HTTP/1.0 200 OK\r\nContent-Type: video/x-flv\r\n\r\n",
                 200, BodyFraming::UntilClose, 0, "FLV\x01");
        complete("an error status with its body",
                 "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", 404, BodyFraming::Length, 9,
                 "not found");
        complete("204 has no body, whatever it says",
                 "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, BodyFraming::Length,
                 0, "");
        complete("304 has no body",
                 "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", 304,
                 BodyFraming::Length, 0, "");
        complete("interim answers first",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n",
                 200, BodyFraming::Length, 2, "ok");
        complete("status line without reason", "HTTP/1.1 302\r\nLocation: /b\r\n\r\n", 302,
                 BodyFraming::UntilClose, 0, "");
        complete("the same length twice",
                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length:  2 \r\n\r\n", 200,
                 BodyFraming::Length, 2, "ok");
        complete("a length of 18 digits",
                 "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\n", 200,
                 BodyFraming::Length, 999999999999999999, "");
        complete("heads of exactly the bound", headOfSize(service::kMaxResponseHeadBytes), 200,
                 BodyFraming::Length, 0, "body");

        incomplete("nothing yet", "");
        incomplete("no blank line yet", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n");
        incomplete("only an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200");
        incomplete("at the bound, no end yet", headOfSize(service::kMaxResponseHeadBytes, false));

        malformed("not HTTP", "SSH-2.0-x\r\n\r\n", "not an HTTP answer: SSH-2.0-x");
        malformed("HTTP/2", "HTTP/2 200\r\n\r\n", "not an HTTP answer");
        malformed("status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", "not an HTTP answer");
        malformed("status below 100", "HTTP/1.1 099 Odd\r\n\r\n", "not an HTTP answer");
        malformed("status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", "not an HTTP answer");
        malformed("a header line without a colon", "HTTP/1.1 200 OK\r\nServer\r\n\r\n",
                  "a header line without a name");
        malformed("a header without a name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n",
                  "a header line without a name");
        malformed("a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n",
                  "Content-Length 1x");
        malformed("a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
                  "Content-Length -1");
        malformed("a length of 19 digits",
                  "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n",
                  "Content-Length 1000000000000000000");
        malformed("two lengths",
                  "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
                  "two Content-Length values, 5 and 6");
        malformed("heads a byte over the bound", headOfSize(service::kMaxResponseHeadBytes + 1),
                  "headers are longer than 65536 bytes");
        malformed("over the bound, no end yet",
                  headOfSize(service::kMaxResponseHeadBytes + 1, false),
                  "headers are longer than 65536 bytes");
        malformed("interim answers run over the bound",
                  QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3000),
                  "headers are longer than 65536 bytes");
    }
    void responseHead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Outcome, outcome);
        QFETCH(int, status);
        QFETCH(BodyFraming, framing);
        QFETCH(qint64, length);
        QFETCH(QByteArray, rest);
        QFETCH(QString, error);
        const ResponseHeadParse parsed = service::parseResponseHead(bytes);
        QVERIFY2(parsed.error.contains(error) && parsed.error.isEmpty() == error.isEmpty(),
                 qPrintable(parsed.error));
        QCOMPARE(parsed.outcome, outcome);
        if (outcome != Outcome::Complete)
            return;
        QCOMPARE(parsed.head.status, status);
        QCOMPARE(parsed.head.framing, framing);
        QCOMPARE(parsed.head.contentLength, length);
        QCOMPARE(bytes.mid(parsed.size), rest);
        // Until its last byte has come, a head is incomplete (checked at its first and last
        // bytes, where the heads of the bound are long).
        for (int size = 0; size < parsed.size; ++size)
            if (size < 512 || parsed.size - size < 512)
                QVERIFY2(service::parseResponseHead(bytes.left(size)).outcome ==
                             Outcome::Incomplete,
                         qPrintable(QString::number(size)));
    }

    void headersKeepTheirOrderAndSpelling()
    {
        const ResponseHeadParse parsed = service::parseResponseHead(
            "HTTP/1.1 200 OK\r\nServer:  edge \r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\n"
            "X-Empty:\r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(parsed.outcome, Outcome::Complete);
        QCOMPARE(parsed.head.headers, (HeaderList{{"Server", "edge"},
                                                  {"set-cookie", "a=1"},
                                                  {"Set-Cookie", "b=2"},
                                                  {"X-Empty", ""},
                                                  {"Content-Length", "0"}}));
    }

    void bodyDecoding_data()
    {
        QTest::addColumn<BodyFraming>("framing");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("rest");   // input left unconsumed
        QTest::addColumn<bool>("complete");     // before the connection closes
        QTest::addColumn<bool>("wholeAtClose"); // when it closes after the input
        QTest::addColumn<QString>("error");     // a piece of the fault's text
        const auto row = [](const char *name, BodyFraming framing, qint64 length,
                            const QByteArray &input, const QByteArray &body, const QByteArray &rest,
                            bool complete, bool wholeAtClose) {
            QTest::newRow(name) << framing << length << input << body << rest << complete
                                << wholeAtClose << QString();
        };
        const auto fault = [](const char *name, const QByteArray &input, const QByteArray &body,
                              const QString &error) {
            QTest::newRow(name) << BodyFraming::Chunked << qint64(0) << input << body
                                << QByteArray() << false << false << error;
        };
        const BodyFraming length = BodyFraming::Length;
        const BodyFraming chunked = BodyFraming::Chunked;
        const QByteArray pad = QByteArray(service::kMaxChunkLineBytes - 3, 'x');

        row("length", length, 11, "hello world", "hello world", "", true, true);
        row("length: what follows the body stays", length, 5, "helloHTTP/1.1", "hello", "HTTP/1.1",
            true, true);
        row("length: cut short", length, 10, "0123", "0123", "", false, false);
        row("length 0: nothing to wait for", length, 0, "extra", "", "extra", true, true);
        row("until close", BodyFraming::UntilClose, 0, QByteArray("FLV\x01\x00\x05", 6),
            QByteArray("FLV\x01\x00\x05", 6), "", false, true);
        row("chunked: extensions and trailers", chunked, 0,
            "5;name=value\r\nhello\r\n6 ; a=\"b;c\"\r\n world\r\n0;last\r\nX-Sum: 1\r\n"
            "Y: 2\r\n\r\nafter",
            "hello world", "after", true, true);
        row("chunked: sizes in either case, leading zeros", chunked, 0,
            "00a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij", "", true,
            true);
        row("chunked: many chunks", chunked, 0, "1\r\na\r\n2\r\nbc\r\n3\r\ndef\r\n0\r\n\r\n",
            "abcdef", "", true, true);
        row("chunked: bare line feeds", chunked, 0, "3\nabc\n0\n\n", "abc", "", true, true);
        row("chunked: cut in the trailers", chunked, 0, "3\r\nabc\r\n0\r\nX-Sum: 1", "abc",
            "X-Sum: 1", false, true);
        row("chunked: cut inside a chunk", chunked, 0, "a\r\n01234", "01234", "", false, false);
        row("chunked: cut inside a size line", chunked, 0, "3\r\nabc\r\n1", "abc", "1", false,
            false);
        row("chunked: cut before the end of a chunk's line", chunked, 0, "3\r\nabc\r", "abc", "\r",
            false, false);
        row("chunked: a size line of the bound", chunked, 0, "5;" + pad + "\r\nhello\r\n0\r\n\r\n",
            "hello", "", true, true);
        row("chunked: a size of 15 hex digits", chunked, 0, "fffffffffffffff\r\nab", "ab", "",
            false, false);

        fault("a size line a byte over the bound", "5;" + pad + "x\r\nhello\r\n0\r\n\r\n", "",
              "a chunk line longer than 1024 bytes");
        fault("a size line without end", QByteArray(2000, '1'), "",
              "a chunk line longer than 1024 bytes");
        fault("a trailer line over the bound", "3\r\nabc\r\n0\r\nX: " + pad + "xx\r\n\r\n", "abc",
              "a trailer line longer than 1024 bytes");
        fault("a size that is not a number", "zz\r\nabc\r\n0\r\n\r\n", "",
              "a chunk size of \"zz\"");
        fault("an empty size", "\r\nabc\r\n0\r\n\r\n", "", "a chunk size of \"\"");
        fault("a negative size", "-5\r\nabc\r\n", "", "a chunk size of \"-5\"");
        fault("a size with a prefix", "0x5\r\nhello\r\n", "", "a chunk size of \"0x5\"");
        fault("a size of 16 hex digits", "1000000000000000\r\nab", "",
              "a chunk size of \"1000000000000000\"");
        fault("a fault after good chunks", "3\r\nabc\r\nq\r\nxyz\r\n", "abc",
              "a chunk size of \"q\"");
        fault("chunk data longer than its size", "2\r\nabc\r\n0\r\n\r\n", "ab",
              "chunk data longer than its size");
    }
    void bodyDecoding()
    {
        QFETCH(BodyFraming, framing);
        QFETCH(qint64, length);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, rest);
        QFETCH(bool, complete);
        QFETCH(bool, wholeAtClose);
        QFETCH(QString, error);
        const Decoding want{body, rest, complete, wholeAtClose, error};

        QList<QList<int>> cuttings{{}};
        for (int at = 1; at < input.size(); ++at)
            cuttings.append({at});
        QList<int> everyByte;
        for (int at = 1; at < input.size(); ++at)
            everyByte << at;
        cuttings.append(everyByte);
        for (const int outputSize : {65536, 1, 3}) {
            for (const QList<int> &cuts : cuttings) {
                const QString difference =
                    mismatch(decodeInPieces(framing, length, input, cuts, outputSize), want);
                QVERIFY2(difference.isEmpty(),
                         qPrintable(QStringLiteral("output of %1, input cut at %2: %3")
                                        .arg(outputSize)
                                        .arg(cuts.size() > 1  ? QStringLiteral("every byte")
                                             : cuts.isEmpty() ? QStringLiteral("nothing")
                                                              : QString::number(cuts.first()))
                                        .arg(difference)));
            }
        }
    }

    // A decoder made from a head takes that head's framing.
    void decoderFollowsTheHead()
    {
        const QByteArray answer = kChunkedHead + "3\r\nabc\r\n0\r\n\r\n";
        const ResponseHeadParse parsed = service::parseResponseHead(answer);
        BodyDecoder decoder(parsed.head);
        char output[16];
        const BodyDecoder::Step step = decoder.decode(answer.constData() + parsed.size,
                                                      answer.size() - parsed.size, output, 16);
        QCOMPARE(QByteArray(output, int(step.produced)), QByteArray("abc"));
        QVERIFY(decoder.complete());

        service::ResponseHead noBody;
        noBody.framing = BodyFraming::Length;
        QVERIFY(BodyDecoder(noBody).complete());
    }
};

QTEST_GUILESS_MAIN(TestHttpMessage)
#include "tst_http_message.moc"
