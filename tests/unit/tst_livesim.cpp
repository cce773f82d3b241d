// Checks of the local live service itself, where a fault would mislead every other test:
// answers follow the control requests, JSON answers are gzip-compressed when allowed, the
// stream decodes and is paced in real time across sample loops, comment packets and bundles
// carry exactly what was pushed.
#include "LiveSim.h"
#include "comments/PacketHeader.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>
#include <zlib.h>

using json = nlohmann::ordered_json;

namespace {

const QString scenario = QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json");

// A raw HTTP GET that keeps the answer's headers and body apart (no decompression).
struct RawAnswer
{
    QByteArray head;
    QByteArray body;
};

RawAnswer rawRequest(quint16 port, const QByteArray &method, const QByteArray &target,
                     const QByteArray &extraHeaders, const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.waitForConnected(5000);
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
                 "\r\n" + body);
    QByteArray all;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    all += socket.readAll();
    const int split = all.indexOf("\r\n\r\n");
    return {all.left(split), all.mid(split + 4)};
}

RawAnswer rawGet(quint16 port, const QByteArray &target, const QByteArray &extraHeaders)
{
    return rawRequest(port, "GET", target, extraHeaders);
}

QByteArray gunzip(const QByteArray &data)
{
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    QByteArray out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(rc == Z_STREAM_END ? int(z.total_out) : 0);
    inflateEnd(&z);
    return out;
}

QByteArray zlibInflate(const QByteArray &data)
{
    QByteArray out(1 << 20, '\0');
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                   reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size())) != Z_OK)
        return {};
    out.resize(int(size));
    return out;
}

struct Packet
{
    quint32 length;
    quint16 version;
    quint32 operation;
    QByteArray body;
};

QList<Packet> splitPackets(const QByteArray &data)
{
    QList<Packet> out;
    const int headerSize = comments::kHeaderSize;
    for (int pos = 0; pos + headerSize <= data.size();) {
        const auto *p = data.constData() + pos;
        const quint32 length = qFromBigEndian<quint32>(p);
        if (length < quint32(headerSize) || pos + int(length) > data.size())
            break;
        out.append({length, qFromBigEndian<quint16>(p + 6), qFromBigEndian<quint32>(p + 8),
                    data.mid(pos + headerSize, int(length) - headerSize)});
        pos += int(length);
    }
    return out;
}

// Timestamps of the FLV tags in `data` (after the 13-byte file start), in order.
QList<quint32> tagTimestamps(const QByteArray &data, char type)
{
    QList<quint32> out;
    int pos = 9 + 4;
    while (pos + 11 <= data.size()) {
        const auto *t = reinterpret_cast<const uchar *>(data.constData() + pos);
        const int size = t[1] << 16 | t[2] << 8 | t[3];
        if (pos + 11 + size + 4 > data.size())
            break;
        if (char(t[0]) == type)
            out.append(quint32(t[4]) << 16 | quint32(t[5]) << 8 | t[6] | quint32(t[7]) << 24);
        pos += 11 + size + 4;
    }
    return out;
}

// Reads the stream of a room as it arrives, on the event loop.
class StreamReader : public QObject
{
public:
    StreamReader(quint16 port, qint64 room, const QByteArray &extraHeaders = {})
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { data += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(5000);
        socket.write("GET /live-bvc/100001/live_" + QByteArray::number(room) +
                     "_bs_1_10000.flv HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    }
    // The de-chunked body received so far.
    QByteArray body() const
    {
        QByteArray out;
        int pos = data.indexOf("\r\n\r\n") + 4;
        while (pos > 3) {
            const int lineEnd = data.indexOf("\r\n", pos);
            if (lineEnd < 0)
                break;
            bool ok = false;
            const int size = data.mid(pos, lineEnd - pos).toInt(&ok, 16);
            if (!ok || size == 0 || lineEnd + 2 + size > data.size())
                break;
            out += data.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        return out;
    }
    QTcpSocket socket;
    QByteArray data;
};

} // namespace

class TestLiveSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sim.start()); }

    void roomAnswersFollowControlChanges()
    {
        const QString info = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?room_id=%1");
        json a = sim.control("GET", info.arg(3));
        QCOMPARE(a["data"]["room_info"]["room_id"].get<qint64>(), 23058);
        QCOMPARE(a["data"]["room_info"]["live_status"].get<int>(), 0);

        sim.setRoom(23058, {{"live_status", 1}, {"title", "新标题"}, {"uname", "新主播"}});
        a = sim.control("GET", info.arg(23058));
        QCOMPARE(a["data"]["room_info"]["live_status"].get<int>(), 1);
        QCOMPARE(a["data"]["room_info"]["title"].get<std::string>(), "新标题");
        QCOMPARE(a["data"]["anchor_info"]["base_info"]["uname"].get<std::string>(), "新主播");
        const json status =
            sim.control("POST", QStringLiteral("/room/v1/Room/get_status_info_by_uids"),
                        {{"uids", {11153765, 999}}});
        QCOMPARE(status["data"].size(), size_t(1));
        QCOMPARE(status["data"]["11153765"]["title"].get<std::string>(), "新标题");
        const json play =
            sim.control("GET", QStringLiteral("/room/v1/Room/playUrl?cid=23058&qn=10000"));
        QVERIFY(QString::fromStdString(play["data"]["durl"][0]["url"].get<std::string>())
                    .startsWith(sim.serviceUrl() + QStringLiteral("/live-bvc/")));

        sim.setRoom(23058, {{"locked", true}});
        a = sim.control("GET", info.arg(23058));
        QCOMPARE(a["message"].get<std::string>(), "房间已加密");
        QVERIFY(a["data"].is_null());
        sim.control("DELETE", QStringLiteral("/_sim/rooms/23058"));
        QVERIFY(sim.control("GET", info.arg(23058))["data"].is_null());

        sim.setRoom(22637261, {{"fault", {{"no_durl", true}}}});
        QVERIFY(!sim.control("GET", QStringLiteral("/room/v1/Room/playUrl?cid=22637261"))["data"]
                     .contains("durl"));
        sim.setRoom(22637261, {{"fault", nullptr}});
    }

    void requestsAreRecordedAndGzipped()
    {
        sim.clearRequests();
        const RawAnswer answer =
            rawGet(sim.port(), "/x/relation/followings?vmid=123&pn=1&ps=50&order=asc",
                   "Accept-Encoding: gzip, deflate\r\nDNT: 1\r\n");
        QVERIFY2(answer.head.contains("Content-Encoding: gzip"), answer.head.constData());
        const json follows = json::parse(gunzip(answer.body).toStdString());
        QCOMPARE(follows["data"]["list"][0]["mid"].get<qint64>(), 999); // ascending order
        QCOMPARE(follows["data"]["list"].size(), size_t(3));

        const json seen = sim.requestsTo(QStringLiteral("/x/relation"));
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0]["query"]["order"].get<std::string>(), "asc");
        QCOMPARE(seen[0]["headers"]["DNT"].get<std::string>(), "1");
    }

    void faultsShapeTheAnswer()
    {
        sim.setPathFault(QStringLiteral("/xlive/web-interface"), {{"http_status", 500}});
        const RawAnswer failed = rawGet(
            sim.port(), "/xlive/web-interface/v1/second/getList?parent_area_id=9&page=1", {});
        QVERIFY(failed.head.startsWith("HTTP/1.1 500"));
        sim.setPathFault(QStringLiteral("/xlive/web-interface"), {{"not_json", true}});
        const RawAnswer notJson = rawGet(
            sim.port(), "/xlive/web-interface/v1/second/getList?parent_area_id=9&page=1", {});
        QVERIFY(json::parse(notJson.body.toStdString(), nullptr, false).is_discarded());
        sim.clearFaults();
        const json page2 = sim.control(
            "GET",
            QStringLiteral("/xlive/web-interface/v1/second/getList?parent_area_id=9&page=2"));
        QCOMPARE(page2["data"]["list"].size(), size_t(11)); // 1 live room + 40 generated
    }

    // Each request goes to the route of its method and path, the first that matches; all but
    // the control requests are recorded.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("text"); // a piece of the answer
        QTest::addColumn<bool>("recorded");
        const auto row = [](const char *name, const QByteArray &method, const QByteArray &target,
                            const QByteArray &status, const QByteArray &type,
                            const QByteArray &text, bool recorded, const QByteArray &body = {}) {
            QTest::newRow(name) << method << target << body << status << type << text << recorded;
        };
        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray json = "application/json";
        row("home page", "GET", "/", "200", html, "local live service", true);
        row("room page by short number", "GET", "/1", "200", html, "哔哩哔哩直播 的直播间", true);
        row("user page", "GET", "/672328094/", "200", html, "个人空间", true);
        row("a page for any other number", "GET", "/999999", "200", html, "直播间", true);
        row("live page of a word", "GET", "/lol", "200", html, "window._render_data_", true);
        row("operation", "GET", "/xlive/web-room/v1/index/getInfoByRoom?room_id=1", "200", json,
            "\"room_id\":5440", true);
        row("operation of POST", "POST", "/room/v2/Room/get_by_ids", "200", json, "\"5440\"", true,
            "{\"ids\": [1]}");
        row("a picture before a list page", "GET", "/bfs/x/vtb.csv", "200", "image/jpeg", "", true);
        row("payment code", "GET", "/any/pay.png", "200", "image/png", "PNG", true);
        row("list page", "GET", "/a/vtb.csv", "200", html, "blob-num js-line-number", true);
        row("stream of a room off air", "GET", "/live-bvc/1/live_5440_x.flv", "404", "text/html",
            "stream not found", true);
        row("strict mode's paths without it", "GET", "/x/web-interface/nav", "404", "text/html",
            "not found", true);
        row("unknown path", "GET", "/nothing/here", "404", "text/html", "not found", true);
        row("unknown path, POST", "POST", "/nothing/here", "404", "text/html", "not found", true);
        row("operation in a method it does not take", "POST", "/room/v1/Room/playUrl?cid=22637261",
            "404", "text/html", "not found", true);
        row("control", "GET", "/_sim/rooms/1", "200", json, "\"room_id\":5440", false);
        row("control of a missing room", "GET", "/_sim/rooms/424242", "404", json, "no such room",
            false);
        row("unknown control endpoint", "GET", "/_sim/nothing", "404", json,
            "unknown control endpoint", false);
        row("control in a method it does not take", "DELETE", "/_sim/rooms/3/push", "404", json,
            "unknown control endpoint", false);
        row("control with a body that is not JSON", "POST", "/_sim/faults", "400", json,
            "\"error\"", false, "{");
    }
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, text);
        QFETCH(bool, recorded);
        sim.clearRequests();
        const RawAnswer answer = rawRequest(sim.port(), method, target, {}, body);
        QVERIFY2(answer.head.startsWith("HTTP/1.1 " + status + ' '), answer.head.constData());
        QVERIFY2((answer.head + "\r\n").contains("\r\nContent-Type: " + type + "\r\n"),
                 answer.head.constData());
        QVERIFY2(answer.body.contains(text), answer.body.left(300).constData());
        const QString path = QString::fromUtf8(target.split('?').first());
        const json seen = sim.requestsTo(path);
        QCOMPARE(seen.size(), size_t(recorded ? 1 : 0));
        if (recorded)
            QCOMPARE(seen[0]["method"].get<std::string>(), method.toStdString());
    }

    // The 412 mode blocks the API operations and the start of a session for as long as it
    // was set, and nothing else; what was blocked is still recorded. Members of the wrong
    // type or unknown ones leave it alone.
    void rateLimitModeBlocksTheApiOnly()
    {
        const auto strict = [this](const json &patch) {
            return sim.control("POST", QStringLiteral("/_sim/strict"), patch);
        };
        QCOMPARE(strict({{"limit_412_ms", "60000"}, {"no_such_member", 1}})["limit_412_ms"], 0);
        QVERIFY(!strict({})["no_such_member"].is_number());
        QCOMPARE(strict({{"limit_412_ms", 60000}})["limit_412_ms"], 60000);
        sim.clearRequests();
        const QList<QPair<QByteArray, bool>> targets = {
            {"/xlive/web-room/v1/index/getInfoByRoom?room_id=1", true},
            {"/xlive/web-interface/v1/second/getList?parent_area_id=9&page=1", true},
            {"/x/web-interface/nav", true},
            {"/x/frontend/finger/spi", true},
            {"/lol", false},
            {"/1", false},
            {"/bfs/face/7.jpg", false},
            {"/live-bvc/1/live_5440_x.flv", false},
        };
        for (const auto &[target, blocked] : targets) {
            const RawAnswer answer = rawGet(sim.port(), target, {});
            QVERIFY2(answer.head.startsWith("HTTP/1.1 412 ") == blocked, target.constData());
            if (blocked)
                QCOMPARE(json::parse(answer.body.toStdString())["code"].get<int>(), -412);
        }
        const RawAnswer post =
            rawRequest(sim.port(), "POST", "/room/v2/Room/get_by_ids", {}, "{\"ids\": [1]}");
        QVERIFY2(post.head.startsWith("HTTP/1.1 412 "), post.head.constData());
        const json seen = sim.requests()["requests"];
        QCOMPARE(seen.size(), std::size_t(targets.size() + 1));
        int limited = 0;
        for (const json &r : seen)
            limited += r.value("limited", false) ? 1 : 0;
        QCOMPARE(limited, 5);

        strict({{"limit_412_ms", 0}});
        QVERIFY(rawGet(sim.port(), "/xlive/web-room/v1/index/getInfoByRoom?room_id=1", {})
                    .head.startsWith("HTTP/1.1 200 "));
    }

    // The list pages read back, by the line rules of their readers, to the scenario's rows.
    void pagesFollowTheirLineLayouts()
    {
        const auto between = [](const QString &line, QChar end) {
            const int start = line.indexOf(QLatin1Char('>')) + 1;
            return line.mid(start, line.indexOf(end, start) - start);
        };
        const QStringList vtb =
            QString::fromUtf8(rawGet(sim.port(), "/quorvane/blob/main/utils/vtb.csv", {}).body)
                .split(QLatin1Char('\n'));
        QStringList rows;
        for (int i = 0; i + 3 < vtb.size(); ++i)
            if (vtb[i].contains(QLatin1String("blob-num js-line-number")))
                rows << between(vtb[i + 1], QLatin1Char('<')) + QLatin1Char(',') +
                            between(vtb[i + 2], QLatin1Char('<')) + QLatin1Char(',') +
                            between(vtb[i + 3], QLatin1Char('<'));
        QCOMPARE(rows, (QStringList{QStringLiteral("测试主播甲,22637261,个人势"),
                                    QStringLiteral("3号直播间,23058,箱")}));

        const QStringList page =
            QString::fromUtf8(rawGet(sim.port(), "/quorvane/supporters.html", {}).body)
                .split(QLatin1Char('\n'));
        QStringList supporters;
        for (int i = 1; i < page.size(); ++i)
            if (page[i].contains(QLatin1String("RMB<")))
                supporters << between(page[i - 1], QLatin1Char('<')) + QLatin1Char('=') +
                                  between(page[i], QLatin1Char('<'));
        QCOMPARE(supporters,
                 (QStringList{QStringLiteral("老板甲=30 RMB"), QStringLiteral("老板乙=5 RMB")}));
    }

    // The stream decodes (ffprobe reads H.264 and AAC) and stays continuous across the
    // sample's loop; it ends cleanly when the room goes off air.
    void streamDecodesAcrossLoops()
    {
        StreamReader reader(sim.port(), 22637261);
        QTRY_VERIFY_WITH_TIMEOUT(!tagTimestamps(reader.body(), 9).isEmpty() &&
                                     tagTimestamps(reader.body(), 9).last() > 8000,
                                 20000);
        sim.setRoom(22637261, {{"live_status", 0}});
        QTRY_VERIFY_WITH_TIMEOUT(reader.data.endsWith("0\r\n\r\n"), 5000);
        sim.setRoom(22637261, {{"live_status", 1}});
        const QByteArray flv = reader.body();

        // The first video tag is the codec configuration, with the first frame's timestamp.
        const QList<quint32> video = tagTimestamps(flv, 9);
        for (int i = 2; i < video.size(); ++i)
            QVERIFY2(video[i] > video[i - 1] && video[i] - video[i - 1] < 200,
                     qPrintable(QStringLiteral("gap at %1").arg(video[i])));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.flv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(flv);
        out.close();
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_name,width,height,nb_read_frames"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
        QVERIFY(probe.waitForFinished(60000));
        const QString report = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(report.contains(QStringLiteral("h264,320,180")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("aac")), qPrintable(report));
        QVERIFY2(probe.readAllStandardError().isEmpty(), "ffprobe reported decoding errors");
        const int frames =
            report.section(QLatin1Char(','), 3, 3).section(QLatin1Char('\n'), 0, 0).toInt();
        QVERIFY2(frames > 8 * 15, qPrintable(report));
    }

    // A player asking for "bytes=0-" gets the live stream as a CDN gives it: 200, not a
    // partial answer without a range.
    void openEndedRangeGetsTheWholeStream()
    {
        StreamReader reader(sim.port(), 22637261, "Range: bytes=0-\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(reader.data.contains("\r\n\r\n"), 10000);
        QVERIFY2(reader.data.startsWith("HTTP/1.1 200 "), reader.data.left(40).constData());
        QTRY_VERIFY_WITH_TIMEOUT(reader.body().startsWith("FLV"), 10000);
    }

    // Over 10 s of wall time the media time received advances by 10 s, within 10%.
    void streamIsPacedInRealTime()
    {
        StreamReader reader(sim.port(), 22637261);
        QTRY_VERIFY_WITH_TIMEOUT(tagTimestamps(reader.body(), 9).size() > 10, 10000);
        QTest::qWait(1500); // past the initial burst
        QElapsedTimer clock;
        const quint32 before = tagTimestamps(reader.body(), 9).last();
        clock.start();
        QTest::qWait(10000);
        const quint32 after = tagTimestamps(reader.body(), 9).last();
        const double ratio = double(after - before) / double(clock.elapsed());
        QVERIFY2(ratio > 0.9 && ratio < 1.1, qPrintable(QString::number(ratio)));
    }

    void commentPacketsAndBundles()
    {
        QWebSocket socket;
        QSignalSpy received(&socket, &QWebSocket::binaryMessageReceived);
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(sim.danmakuUrl()));
        QVERIFY(connected.wait(5000));
        const QByteArray joinBody = "{\"roomid\":22637261}";
        const QByteArray join =
            comments::framedPacket(comments::kVersionSent, comments::kOperationJoin, joinBody);
        socket.sendBinaryMessage(join);
        QVERIFY(received.wait(5000));
        Packet reply = splitPackets(received.takeFirst()[0].toByteArray()).value(0);
        QCOMPARE(reply.operation, comments::kOperationJoinReply);

        socket.sendBinaryMessage(
            comments::framedPacket(comments::kVersionSent, comments::kOperationHeartbeat, {}));
        QVERIFY(received.wait(5000));
        reply = splitPackets(received.takeFirst()[0].toByteArray()).value(0);
        QCOMPARE(reply.operation, comments::kOperationHeartbeatReply);
        QCOMPARE(reply.body.size(), 4);

        const json pushed = sim.push(22637261,
                                     {{{"danmu", "x"}},
                                      {{"superchat", {{"price", 30}, {"message", "hello"}}}},
                                      {{"noise", 1}}},
                                     true);
        QCOMPARE(pushed["connections"].get<int>(), 1);
        QVERIFY(received.wait(5000));
        const QList<Packet> outer = splitPackets(received.takeFirst()[0].toByteArray());
        QCOMPARE(outer.size(), 1);
        QCOMPARE(outer[0].version, quint16(2));
        const QList<Packet> inner = splitPackets(zlibInflate(outer[0].body));
        QCOMPARE(inner.size(), 3);
        for (const Packet &p : inner)
            QCOMPARE(p.version, quint16(0));
        const json danmu = json::parse(inner[0].body.toStdString());
        QCOMPARE(danmu["cmd"].get<std::string>(), "DANMU_MSG");
        QCOMPARE(danmu["info"][1].get<std::string>(), "x");
        const json sc = json::parse(inner[1].body.toStdString());
        QCOMPARE(sc["data"]["price"].get<int>(), 30);
        QCOMPARE(sc["data"]["message"].get<std::string>(), "hello");
        QCOMPARE(json::parse(inner[2].body.toStdString())["cmd"].get<std::string>(), "SEND_GIFT");

        const json conns = sim.control("GET", QStringLiteral("/_sim/connections"));
        const json &mine = conns["connections"].back();
        QCOMPARE(mine["room"].get<qint64>(), 22637261);
        QCOMPARE(QByteArray::fromStdString(mine["received"][0]["hex"].get<std::string>()),
                 join.toHex());
    }

private:
    LiveSim sim{scenario};
};

QTEST_GUILESS_MAIN(TestLiveSim)
#include "tst_livesim.moc"
