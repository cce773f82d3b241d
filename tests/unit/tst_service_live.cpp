// The service operations on the wire, against the local stand-in service.
#include "Failure.h"
#include "LiveSim.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"
#include "service/StreamSources.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using service::Json;

namespace {

// A value that is not a string comes back as a visible marker instead of making get<std::string>()
// throw, so a failed comparison shows what arrived: the number 5 gives "(not a text: 5)".
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QStringLiteral("(not a text: %1)").arg(value.dump().c_str());
}

} // namespace

// The slots share one simulator, made in initTestCase. Between slots, init clears the request log
// but calls nothing that takes back faults or room changes. A slot that plants one must therefore
// undo it itself, and before its checks, because a failing QCOMPARE or QVERIFY returns from the
// slot at once.
class TestServiceLive : public QObject
{
    Q_OBJECT

private:
    // Declared before m_sim, so the simulator is destroyed while the folder with its scenario
    // still exists.
    QTemporaryDir m_dir;
    std::unique_ptr<LiveSim> m_sim;

    // The one request logged for a path since the log was last cleared.
    Json onlyRequest(const QString &path)
    {
        // Zero or several requests yield a null Json and a warning with the count, so the caller's
        // comparison cannot pass on an arbitrarily picked entry.
        const Json list = m_sim->requestsTo(path);
        if (list.size() != 1)
            qWarning("%d requests to %s", int(list.size()), qPrintable(path));
        return list.size() == 1 ? list[0] : Json();
    }

private slots:
    void initTestCase()
    {
        QFile scenario(m_dir.filePath("scenario.json"));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        // The later expectations are computed from these numbers. Room 22637261 is live and also
        // answers to 3, 23058 is offline and 5440 is locked. The 45 of hot_fill fill area 9, and
        // 120 follows make two pages of 50 and a third of 20.
        scenario.write(R"({"rooms": [
            {"room_id": 22637261, "short_id": 3, "uid": 672328094, "uname": "测试主播甲",
             "title": "标题甲", "live_status": 1},
            {"room_id": 23058, "uid": 11153765, "uname": "主播乙", "title": "标题乙",
             "live_status": 0},
            {"room_id": 5440, "uid": 9617619, "locked": true}],
          "hot_fill": {"9": 45},
          "follows": {"672328094": 120}})");
        // QFile buffers its writes, so the file has to be closed before the simulator is given its
        // name.
        scenario.close();
        m_sim = std::make_unique<LiveSim>(scenario.fileName());
        QVERIFY(m_sim->startAsService());
        // The later slots pass no server address to the service functions, so this check ensures
        // that the live API calls go to the simulator.
        QCOMPARE(service::endpoints().liveApi, m_sim->serviceUrl());
    }

    // QtTest runs this before each slot and each data row, which lets onlyRequest count from zero.
    void init() { m_sim->clearRequests(); }

    void streamAddress()
    {
        std::atomic<bool> goOn{true};
        const Json answer = service::streamAddress("22637261", 250, goOn);
        // value(0) gives an empty text for an empty list, so an answer without addresses fails the
        // check instead of indexing out of range.
        QVERIFY(
            service::flvAddresses(answer).value(0).startsWith(m_sim->serviceUrl() + "/live-bvc/"));
        const Json request = onlyRequest("/room/v1/Room/playUrl");
        // Comparing the whole dumped query also catches an additional parameter. The quality goes
        // in as the number 250 and must arrive as the text "250".
        QCOMPARE(QString::fromStdString(request["query"].dump()),
                 R"({"cid":"22637261","platform":"web","qn":"250"})");
        QCOMPARE(text(request["method"]), "GET");
    }

    void roomInformation()
    {
        const Json live = service::roomInfo("22637261");
        const Json &info = live["data"]["room_info"];
        QCOMPARE(info["room_id"].get<qint64>(), 22637261);
        QCOMPARE(info["live_status"].get<int>(), 1);
        QCOMPARE(text(info["title"]), "标题甲");
        QCOMPARE(text(live["data"]["anchor_info"]["base_info"]["uname"]), "测试主播甲");
        QCOMPARE(QString::fromStdString(
                     onlyRequest("/xlive/web-room/v1/index/getInfoByRoom")["query"].dump()),
                 R"({"room_id":"22637261"})");

        // The short number finds the room; locked and missing rooms are answers, not failures.
        QCOMPARE(service::roomInfo("3")["data"]["room_info"]["room_id"].get<qint64>(), 22637261);
        // A locked room's answer has a message and data that counts as empty, whereas the unknown
        // room 777 has null data.
        const Json locked = service::roomInfo("5440");
        QCOMPARE(text(locked["message"]), "房间已加密");
        QVERIFY(service::isEmptyValue(locked["data"]));
        QVERIFY(service::roomInfo("777")["data"].is_null());
    }

    void roomsAndStatus()
    {
        // The ids go in as texts, but the body must hold numbers, in the order given.
        const Json rooms = service::roomsByIds({"23058", "22637261"});
        QCOMPARE(text(onlyRequest("/room/v2/Room/get_by_ids")["body"]),
                 R"({"ids":[23058,22637261]})");
        // The user ids are collected as the JSON values received, in the order the answer lists
        // its rooms, and the body check below depends on both.
        Json uids = Json::array();
        for (const auto &[key, value] : rooms["data"].items())
            uids.push_back(value["uid"]);
        QCOMPARE(uids.size(), 2u);

        const Json status = service::statusByUids(uids);
        QCOMPARE(text(onlyRequest("/room/v1/Room/get_status_info_by_uids")["body"]),
                 R"({"uids":[11153765,672328094]})");
        // The status answer is keyed by the user id written as text, although the ids were sent as
        // numbers.
        const Json &entry = status["data"]["672328094"];
        QCOMPARE(entry["room_id"].get<qint64>(), 22637261);
        QCOMPARE(entry["live_status"].get<int>(), 1);
        for (const char *key : {"title", "uname", "face", "keyframe"})
            QVERIFY2(entry[key].is_string(), key);

        // User ids go out as received, texts stay texts.
        m_sim->clearRequests();
        // The log was cleared first because the earlier status call went to the same path, and
        // onlyRequest accepts just one entry.
        service::statusByUids(Json::array({"11153765"}));
        QCOMPARE(text(onlyRequest("/room/v1/Room/get_status_info_by_uids")["body"]),
                 R"({"uids":["11153765"]})");
    }

    void hotListPages()
    {
        const Json page2 = service::hotList(9, 2);
        QCOMPARE(page2["data"]["list"].size(), 16u); // 45 made + the live room, 30 a page
        const Json &row = page2["data"]["list"][0];
        QVERIFY(row["roomid"].is_number());
        QVERIFY(row["uname"].is_string() && row["title"].is_string());
        // With the access_id of the live page that the hot list fetched first.
        const Json query = onlyRequest("/xlive/web-interface/v1/second/getList")["query"];
        const QString webId = text(query["w_webid"]);
        QVERIFY(!webId.isEmpty());
        // One page fetch must be enough to obtain the id used in the list request.
        QCOMPARE(int(m_sim->requestsTo(QStringLiteral("/lol")).size()), 1);
        QCOMPARE(
            QString::fromStdString(query.dump()),
            QStringLiteral(R"({"page":"2","parent_area_id":"9","platform":"web","w_webid":"%1"})")
                .arg(webId));
    }

    // The follow list names its own Accept-Encoding; the service then sends gzip, which Qt
    // leaves to us.
    void followListIsDecoded()
    {
        const Json desc = service::followList("672328094", 1, "desc");
        // Page 3 of 120 follows at 50 a page starts after 100 and so holds the remaining 20.
        const Json asc = service::followList("672328094", 3, "asc");
        QCOMPARE(desc["data"]["list"].size(), 50u);
        QCOMPARE(asc["data"]["list"].size(), 20u);
        QVERIFY(desc["data"]["list"][0]["mid"].is_number());

        // The log keeps the order of the calls: entry 0 is the "desc" request and entry 1 the
        // "asc" one.
        const Json requests = m_sim->requestsTo("/x/relation/followings");
        QCOMPARE(requests.size(), 2u);
        QCOMPARE(QString::fromStdString(requests[1]["query"].dump()),
                 R"({"jsonp":"jsonp","order":"asc","pn":"3","ps":"50","vmid":"672328094"})");
        const Json &headers = requests[0]["headers"];
        const QList<QPair<QString, QString>> expected = {
            {"Connection", "close"},
            {"User-Agent", QString::fromLatin1(service::apiUserAgent())},
            {"DNT", "1"},
            {"Accept", "*/*"},
            {"Sec-Fetch-Site", "same-site"},
            {"Sec-Fetch-Mode", "no-cors"},
            {"Sec-Fetch-Dest", "script"},
            {"Referer", m_sim->serviceUrl()},
            {"Accept-Encoding", "gzip, deflate"},
            {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"}};
        for (const auto &header : expected)
            QCOMPARE(text(headers[header.first.toStdString()]), header.second);
        // The loop above proves that the ten expected headers are there. Comparing the counts then
        // proves that nothing else was sent, apart from Host, which is taken out first because the
        // list does not contain it.
        QStringList names;
        for (const auto &[name, value] : headers.items())
            names << QString::fromStdString(name);
        names.removeOne("Host");
        QCOMPARE(names.size(), expected.size());

        // A user id reaches the service as one query value, whatever it holds.
        service::followList("1&pn=9", 1, "desc");
        // Entry 2 is the third call, as the log was not cleared in between. Without escaping, the
        // ampersand would split the value into vmid=1 and a second pn.
        QCOMPARE(text(m_sim->requestsTo("/x/relation/followings")[2]["query"]["vmid"]), "1&pn=9");
    }

    void pictures()
    {
        const Json status = service::statusByUids(Json::array({672328094}));
        const QString face = text(status["data"]["672328094"]["face"]);
        const QByteArray small = service::picture(service::faceAddress(face));
        // FF D8 are the bytes that start a JPEG file.
        QVERIFY(small.startsWith("\xFF\xD8"));
        // The path asked for is just the beginning of the one logged. The size suffix is not in
        // the call here, so it has to come from faceAddress.
        QVERIFY(onlyRequest("/bfs/face/")["path"].get<std::string>().find("@100w_100h.jpg") !=
                std::string::npos);
        QVERIFY(errorOf([] {
                    service::picture("file:///etc/hostname");
                }).startsWith("not a web address"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        // The status is 200 here, so the body alone has to cause the error, and the message must
        // quote its beginning.
        QTest::newRow("not JSON") << "/xlive/web-room/v1/index/getInfoByRoom"
                                  << QByteArray(R"({"not_json": true})") << "error"
                                  << "room information answer is not a JSON object (HTTP status "
                                     "200): <html><body>upstream busy";
        QTest::newRow("HTTP 500") << "/xlive/web-room/v1/index/getInfoByRoom"
                                  << QByteArray(R"({"http_status": 500})") << "error"
                                  << "room information answer is not a JSON object (HTTP status "
                                     "500)";
        // No exception is expected, so the type must stay empty. The empty expected text matches
        // any message, which leaves the type comparison to decide this row.
        QTest::newRow("slow, within the time-out")
            << "/xlive/web-room/v1/index/getInfoByRoom" << QByteArray(R"({"delay_ms": 1500})")
            << QString() << QString();
    }
    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, fault);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        m_sim->setPathFault(path, Json::parse(fault.toStdString()));
        QString thrown;
        const QString message = errorOf([] { service::roomInfo("22637261"); }, &thrown);
        // The fault is removed before the checks, so a failing row cannot pass it on to the next.
        m_sim->clearFaults();
        QCOMPARE(thrown, type);
        QVERIFY2(message.startsWith(expected), qPrintable(message));
    }

    void boundedOperationsTimeOut()
    {
        // The answer is held back 5000 ms beyond the limit. With the limit of 10000 ms named in
        // the message, it would come after 15000 ms, outside the accepted window of 10000 to 13000
        // ms, so a late answer cannot pass for a time-out.
        m_sim->setPathFault("/xlive/web-interface/v1/second/getList",
                            {{"delay_ms", service::boundedTimeoutMs + 5000}});
        QElapsedTimer clock;
        clock.start();
        QString thrown;
        const QString message = errorOf([] { service::hotList(9, 1); }, &thrown);
        const qint64 elapsed = clock.elapsed();
        m_sim->clearFaults();
        QCOMPARE(thrown, "error");
        QVERIFY2(message.contains("timed out after 10000 ms"), qPrintable(message));
        QVERIFY2(elapsed >= service::boundedTimeoutMs && elapsed < service::boundedTimeoutMs + 3000,
                 qPrintable(QString::number(elapsed)));
    }

    // The stream-address lookup waits without bound; only the go-on flag ends it.
    void stopEndsAStalledLookup()
    {
        m_sim->setRoom(22637261, {{"fault", {{"delay_ms", 20000}}}});
        std::atomic<bool> goOn{true};
        QElapsedTimer clock;
        qint64 stoppedAt = 0;
        // The timer belongs to this thread, so it can fire only if the lookup keeps an event loop
        // running while it waits. If the lookup blocked the thread, stoppedAt would still be 0 at
        // the checks. The clock may be started after the timer is armed, since the callback cannot
        // run before that loop does.
        QTimer::singleShot(1000, [&] {
            goOn = false;
            stoppedAt = clock.elapsed();
        });
        clock.start();
        QString thrown;
        errorOf([&] { service::streamAddress("22637261", 10000, goOn); }, &thrown);
        const qint64 elapsed = clock.elapsed();
        // An empty fault object replaces the delay before the checks, as later slots may use the
        // same room.
        m_sim->setRoom(22637261, {{"fault", Json::object()}});
        QCOMPARE(thrown, "stopped");
        QVERIFY(stoppedAt >= 1000);
        // About 19000 ms of the delay are left when the flag falls, so ending within 500 ms shows
        // that the flag ended the lookup and not the answer.
        QVERIFY2(elapsed - stoppedAt < 500, qPrintable(QString::number(elapsed - stoppedAt)));
    }

    void noConnection()
    {
        service::HttpRequest request;
        // Port 1 on the loopback address normally has no listener, so the connection is refused.
        // The type must then be "connection", distinct from the "error" of an unusable answer.
        // Only the start of the message is compared, because the reason after it depends on the
        // system.
        request.url = QUrl("http://127.0.0.1:1/room/v1/Room/playUrl");
        QString thrown;
        const QString message = errorOf([&] { service::fetch(request); }, &thrown);
        QCOMPARE(thrown, "connection");
        QVERIFY2(message.startsWith("request to http://127.0.0.1:1/room/v1/Room/playUrl failed: "),
                 qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestServiceLive)
#include "tst_service_live.moc"
