// The stream reader of the downloads against a scripted server: bodies whose pieces arrive
// apart, what a closed connection means for each framing, a fault found after body data,
// redirects, and how it ends: broken off, stopped while waiting, timed out. Also the plain
// requests of fetch(): they carry exactly their own headers. The framing itself,
// byte by byte, is tst_http_message's.
#include "Failure.h"
#include "service/BlockingHttp.h"
#include "service/HttpStream.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using service::HttpStream;

namespace {

// What the server does after sending a step's bytes.
enum class After { Next, Hold, DropFlag };

struct Step
{
    QByteArray bytes;
    After after = After::Next;
};
using Script = QList<Step>; // one connection: the answer in pieces, then the server closes

// A server on 127.0.0.1 that answers each connection in turn with its script. Each piece is
// sent on its own; Hold waits until the test calls release(). DropFlag waits for a release,
// lowers the go-on flag the test hands to the reader 200 ms later (the reader has begun to
// wait for data by then) and then waits like Hold.
class ScriptedServer
{
public:
    explicit ScriptedServer(QList<Script> connections) : m_connections(std::move(connections))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("scripted server: no socket");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedServer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    QString url(const QString &path = QStringLiteral("/live/1.flv?key=1")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_releases;
        }
        m_wake.notify_all();
    }

    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    std::atomic<bool> goOn{true};
    QElapsedTimer flagDropped; // read once the reader has seen the flag lowered

private:
    void serve()
    {
        int holds = 0;
        for (const Script &script : m_connections) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, int(n));
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests << request;
            }
            for (const Step &step : script) {
                for (qsizetype sent = 0; sent < step.bytes.size();) {
                    const ssize_t n = ::send(client, step.bytes.constData() + sent,
                                             size_t(step.bytes.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                if (step.after == After::Next)
                    continue;
                if (step.after == After::DropFlag) {
                    waitForRelease(++holds);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    flagDropped.start();
                    goOn = false;
                }
                waitForRelease(++holds);
            }
            ::close(client);
        }
    }

    void waitForRelease(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_finished || m_releases >= count; });
    }

    QList<Script> m_connections;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<QByteArray> m_requests;
    int m_releases = 0;
    bool m_finished = false;
};

service::HttpRequest requestTo(const QString &url, const std::atomic<bool> *goOn = nullptr)
{
    service::HttpRequest request;
    request.url = QUrl(url);
    request.headers = {{"User-Agent", "agent/1"}, {"Referer", "http://site.example"}};
    request.goOn = goOn;
    return request;
}

// The whole body read in small pieces, or the text of the error that ended it.
QByteArray readBody(HttpStream &stream, QString *error)
{
    QByteArray body;
    *error = errorOf([&] {
        char piece[5];
        for (qint64 n; (n = stream.read(piece, sizeof piece)) > 0;)
            body.append(piece, int(n));
    });
    return body;
}

const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

} // namespace

Q_DECLARE_METATYPE(Step)

class TestHttpStream : public QObject
{
    Q_OBJECT

private slots:
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // a piece of the error's text; empty: none
        QTest::newRow("length, in pieces")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n", "\r\nhello", " world"}
            << QByteArray("hello world") << QString();
        QTest::newRow("chunked, split inside lines and data")
            << QList<QByteArray>{kChunkedHead + "5\r", "\nhel", "lo\r\n6;ext=1\r\n wor", "ld\r\n",
                                 "0\r\n\r\n"}
            << QByteArray("hello world") << QString();
        QTest::newRow("until the server closes")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Type: video/x-flv\r\n\r\nFLV",
                                 "\x01\x05"}
            << QByteArray("FLV\x01\x05") << QString();
        QTest::newRow("no body") << QList<QByteArray>{"HTTP/1.1 204 No Content\r\n\r\n"}
                                 << QByteArray() << QString();
        QTest::newRow("interim answer first")
            << QList<QByteArray>{"HTTP/1.1 100 Continue\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}
            << QByteArray("ok") << QString();
        QTest::newRow("chunked, closed in the trailers")
            << QList<QByteArray>{kChunkedHead + "3\r\nabc\r\n0\r\n", "X-Sum: 1"}
            << QByteArray("abc") << QString();
        QTest::newRow("chunked, broken off inside a chunk")
            << QList<QByteArray>{kChunkedHead + "a\r\n01234"} << QByteArray("01234") << "broke off";
        QTest::newRow("length, broken off")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"}
            << QByteArray("0123") << "broke off";
        QTest::newRow("chunk longer than its size")
            << QList<QByteArray>{kChunkedHead + "2\r\nabc\r\n0\r\n\r\n"} << QByteArray("ab")
            << "longer than its size";
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        Script script;
        for (const QByteArray &piece : pieces)
            script << Step{piece};
        ScriptedServer server({script});
        HttpStream stream(requestTo(server.url()));
        QVERIFY(stream.open());
        QString failure;
        QCOMPARE(readBody(stream, &failure), body);
        if (error.isEmpty())
            QCOMPARE(failure, QString());
        else
            QVERIFY2(failure.startsWith("request to " + server.url("/live/1.flv") + " failed: ") &&
                         failure.contains(error),
                     qPrintable(failure));
    }

    // The request carries the caller's headers and what HTTP/1.1 needs; a redirect is
    // followed to a relative address, and the status and headers are the final answer's.
    void requestAndRedirect()
    {
        ScriptedServer server(
            {{{"HTTP/1.1 302 Found\r\nLocation: /edge/2.flv?token=x\r\nContent-Length: 0\r\n\r\n"}},
             {{"HTTP/1.1 200 OK\r\nServer: edge\r\nContent-Length: 3\r\n\r\nFLV"}}});
        HttpStream stream(requestTo(server.url()));
        QVERIFY(stream.open());
        QCOMPARE(stream.status(), 200);
        QCOMPARE(stream.rawHeaders(),
                 (service::HeaderList{{"Server", "edge"}, {"Content-Length", "3"}}));
        QString error;
        QCOMPARE(readBody(stream, &error), QByteArray("FLV"));
        QCOMPARE(error, QString());

        const QList<QByteArray> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0], QByteArray("GET /live/1.flv?key=1 HTTP/1.1\r\n"
                                         "Host: 127.0.0.1:" +
                                         QByteArray::number(QUrl(server.url()).port()) +
                                         "\r\n"
                                         "User-Agent: agent/1\r\n"
                                         "Referer: http://site.example\r\n"
                                         "Connection: close\r\n\r\n"));
        QVERIFY(requests[1].startsWith("GET /edge/2.flv?token=x HTTP/1.1\r\n"));
    }

    // A thread serves many requests with one manager: a cookie that an answer set must not
    // take the place of a later request's own Cookie header.
    void requestsCarryTheirOwnCookies()
    {
        const QByteArray answer =
            "HTTP/1.1 200 OK\r\nSet-Cookie: buvid3=server; Path=/\r\nConnection: close\r\n"
            "Content-Length: 2\r\n\r\n{}";
        ScriptedServer server({{{answer}}, {{answer}}});
        service::HttpRequest first = requestTo(server.url(QStringLiteral("/first")));
        first.timeoutMs = 10000;
        QCOMPARE(service::fetch(first).status, 200);
        service::HttpRequest second = requestTo(server.url(QStringLiteral("/second")));
        second.headers.append(qMakePair(QByteArray("Cookie"), QByteArray("buvid3=mine")));
        second.timeoutMs = 10000;
        QCOMPARE(service::fetch(second).status, 200);

        const QList<QByteArray> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY2(requests[1].contains("\r\nCookie: buvid3=mine\r\n"), requests[1].constData());
        QVERIFY(!requests[1].contains("server"));
    }

    // What has arrived is handed out at once, in one piece, while the rest is still to come.
    void dataIsHandedOutAsItArrives()
    {
        ScriptedServer server({{{kChunkedHead + "3\r\nabc\r\n4\r\ndefg\r\n", After::Hold},
                                {"2\r\nhi\r\n0\r\n\r\n"}}});
        HttpStream stream(requestTo(server.url()));
        QVERIFY(stream.open());
        char piece[65536];
        QCOMPARE(stream.read(piece, sizeof piece), qint64(7));
        QCOMPARE(QByteArray(piece, 7), QByteArray("abcdefg"));
        server.release();
        QCOMPARE(stream.read(piece, sizeof piece), qint64(2));
        QCOMPARE(stream.read(piece, sizeof piece), qint64(0));
    }

    // A stop while the reader waits for data ends the wait within its 100 ms slice.
    void stopEndsAWait()
    {
        ScriptedServer server({{{kChunkedHead + "3\r\nabc\r\n", After::DropFlag}}});
        HttpStream stream(requestTo(server.url(), &server.goOn));
        QVERIFY(stream.open());
        char piece[64];
        QCOMPARE(stream.read(piece, sizeof piece), qint64(3));
        server.release(); // the flag is lowered while the next read waits
        QCOMPARE(stream.read(piece, sizeof piece), qint64(-1));
        const qint64 afterStop = server.flagDropped.elapsed();
        QVERIFY2(afterStop < 1000, qPrintable(QString::number(afterStop)));
        server.release();
    }

    void silentStreamTimesOut()
    {
        ScriptedServer server({{{kChunkedHead + "3\r\nabc\r\n", After::Hold}}});
        service::HttpRequest request = requestTo(server.url());
        request.timeoutMs = 300;
        HttpStream stream(request);
        QVERIFY(stream.open());
        char piece[64];
        QCOMPARE(stream.read(piece, sizeof piece), qint64(3));
        QString type;
        const QString error = errorOf([&] { stream.read(piece, sizeof piece); }, &type);
        QCOMPARE(type, QString("error"));
        QVERIFY2(error.contains("timed out after 300 ms"), qPrintable(error));
        server.release();
    }

    void nothingAnswers_data()
    {
        QTest::addColumn<QList<Script>>("connections");
        QTest::addColumn<QString>("type");
        QTest::newRow("refused") << QList<Script>{} << "connection";
        QTest::newRow("closed before an answer") << QList<Script>{Script{}} << "connection";
        QTest::newRow("not HTTP") << QList<Script>{{{"SSH-2.0-x\r\n\r\n"}}} << "error";
        QTest::newRow("redirect to itself, endlessly") << [] {
            QList<Script> again;
            for (int i = 0; i < 12; ++i)
                again << Script{{"HTTP/1.1 301 Moved\r\nLocation: /live/1.flv\r\n\r\n"}};
            return again;
        }() << "error";
    }
    void nothingAnswers()
    {
        QFETCH(QList<Script>, connections);
        QFETCH(QString, type);
        auto server = std::make_unique<ScriptedServer>(connections);
        const QString url = server->url();
        if (connections.isEmpty())
            server.reset(); // nothing listens on the port any more
        HttpStream stream(requestTo(url));
        QString thrown;
        const QString error = errorOf([&] { stream.open(); }, &thrown);
        QVERIFY2(error.startsWith("request to " + url.section('?', 0, 0) + " failed: "),
                 qPrintable(error));
        QCOMPARE(thrown, type);
    }
};

QTEST_GUILESS_MAIN(TestHttpStream)
#include "tst_http_stream.moc"
