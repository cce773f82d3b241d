// The service operations and the live-comment worker against the stand-in service in strict
// mode, which refuses what today's service refuses: unsigned or wrongly signed queries,
// requests without the buvid cookies, and comment joins without the room's token.
#include "Failure.h"
#include "LiveSim.h"
#include "base/log.h"
#include "comments/CommentConnection.h"
#include "comments/Packets.h"
#include "service/ApiRequests.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"
#include "service/StreamSources.h"
#include "service/WebId.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using service::Json;

namespace {

constexpr qint64 kRoom = 22637261;
const char *const kRoomInfo = "/xlive/web-room/v1/index/getInfoByRoom";
const char *const kDanmuInfo = "/xlive/web-room/v1/index/getDanmuInfo";
const char *const kNav = "/x/web-interface/nav";
const char *const kHotList = "/xlive/web-interface/v1/second/getList";
const char *const kLivePage = "/lol";

QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

class TestWbiLive : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LiveSim> m_sim;
    Json m_strict; // livesim's keys and cookies

    Json requestsTo(const char *path)
    {
        return m_sim->requests(QString::fromLatin1(path))["requests"];
    }

    Json connections(qint64 room)
    {
        Json found = Json::array();
        const Json answer = m_sim->control("GET", QStringLiteral("/_sim/connections"));
        for (const Json &c : answer["connections"])
            if (c["room"] == room)
                found.push_back(c);
        return found;
    }

    void setFault(const char *path, const Json &fault)
    {
        m_sim->control("POST", QStringLiteral("/_sim/faults"), {{"path", path}, {"fault", fault}});
    }

    void setStrict(const Json &members)
    {
        m_sim->control("POST", QStringLiteral("/_sim/strict"), members);
    }

    // Other keys at the service: the ones the program holds are outdated from now on.
    void rotateKeys(const char *img, const char *sub)
    {
        m_sim->control("POST", QStringLiteral("/_sim/strict"),
                       {{"img_key", img}, {"sub_key", sub}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("logs")));
        QVERIFY(base::init_log(m_dir.path()));
        QFile scenario(m_dir.filePath("scenario.json"));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        // The signing rules alone: the follow list answers without a login here.
        scenario.write(R"({"strict": {"enabled": true, "login_required": false}, "rooms": [
            {"room_id": 22637261, "short_id": 3, "uid": 672328094, "uname": "测试主播甲",
             "title": "标题甲", "live_status": 1}],
          "hot_fill": {"9": 5},
          "follows": {"672328094": 3}})");
        scenario.close();
        m_sim = std::make_unique<LiveSim>(scenario.fileName());
        QVERIFY(m_sim->start());
        m_sim->useAsService();
        m_strict = m_sim->control("GET", QStringLiteral("/_sim/strict"));
        QVERIFY(m_strict["enabled"].get<bool>());
    }

    void init()
    {
        m_sim->clearFaults();
        m_sim->clearRequests();
        service::forgetCommentServers();
    }

    // Keys and cookies come once for all operations; every API request carries the cookies
    // and a current browser, every GET a valid signature, and none is refused.
    void everyOperationIsAccepted()
    {
        std::atomic<bool> goOn{true};
        QVERIFY(service::flvAddresses(service::streamAddress("22637261", 10000, goOn))
                    .value(0)
                    .startsWith(m_sim->serviceUrl()));
        QCOMPARE(service::roomInfo("3")["data"]["room_info"]["room_id"].get<qint64>(), kRoom);
        QCOMPARE(service::roomsByIds({"22637261"})["data"].size(), 1u);
        QCOMPARE(service::statusByUids(Json::array({672328094}))["data"].size(), 1u);
        QVERIFY(!service::hotList(9, 1)["data"]["list"].empty());
        QCOMPARE(service::followList("672328094", 1, "desc")["data"]["list"].size(), 3u);
        service::danmakuServerOf(service::danmuInfo("22637261"));

        const Json all = m_sim->requests()["requests"];
        QStringList paths;
        for (const Json &r : all) {
            paths << text(r["path"]);
            QVERIFY2(!r.contains("refused"),
                     qPrintable(text(r["path"]) + ": " + text(r.value("refused", Json()))));
            if (r["path"] == kNav || r["path"] == "/x/frontend/finger/spi" ||
                r["path"] == kLivePage)
                continue;
            const QString cookie = text(r["headers"]["Cookie"]);
            // As sent; the stand-in records header values percent-decoded.
            QCOMPARE(cookie, QUrl::fromPercentEncoding(
                                 QStringLiteral("buvid3=%1; buvid4=%2")
                                     .arg(text(m_strict["buvid3"]), text(m_strict["buvid4"]))
                                     .toUtf8()));
            if (r["method"] == "GET")
                QVERIFY(r["query"].contains("wts") && r["query"].contains("w_rid"));
            QCOMPARE(text(r["headers"]["User-Agent"]),
                     QString::fromLatin1(service::apiUserAgent()));
        }
        // Fetched by the first operation of this process, never again.
        QCOMPARE(paths.count(QLatin1String(kNav)), 1);
        QCOMPARE(paths.count(QStringLiteral("/x/frontend/finger/spi")), 1);
    }

    // A value with spaces, the marks the signature leaves out and non-ASCII text: the
    // stand-in checks the signature over what it decoded, so both sides must agree.
    void awkwardValuesAreSignedAsSent()
    {
        service::followList(QStringLiteral("6723 it's (x)*!弹幕"), 1, "desc");
        const Json request = requestsTo("/x/relation/followings")[0];
        QVERIFY2(!request.contains("refused"), request.dump().c_str());
        QCOMPARE(text(request["query"]["vmid"]), QStringLiteral("6723 its x弹幕"));
    }

    // The service changed its keys: the refused request makes one new fetch and one retry.
    void refusedRequestRefreshesKeysOnce()
    {
        rotateKeys("0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210");
        QCOMPARE(text(service::roomInfo("22637261")["data"]["room_info"]["title"]), "标题甲");
        const Json tries = requestsTo(kRoomInfo);
        QCOMPARE(tries.size(), 2u);
        QCOMPARE(text(tries[0]["refused"]), "wrong signature");
        QVERIFY(!tries[1].contains("refused"));
        QCOMPARE(requestsTo(kNav).size(), 1u);
        // The new keys serve the next requests without another fetch.
        service::roomInfo("22637261");
        QCOMPARE(requestsTo(kRoomInfo).size(), 3u);
        QCOMPARE(requestsTo(kNav).size(), 1u);
    }

    // Sixteen workers meet the new keys at once: one fetch serves them all.
    void workersShareOneRefresh()
    {
        rotateKeys("11112222333344445555666677778888", "99990000aaaabbbbccccddddeeeeffff");
        std::vector<std::unique_ptr<QThread>> workers;
        std::atomic<int> answered{0};
        for (int i = 0; i < 16; ++i) {
            workers.emplace_back(QThread::create([&answered] {
                try {
                    if (service::roomInfo("22637261")["data"]["room_info"]["room_id"] == kRoom)
                        ++answered;
                } catch (const std::exception &error) {
                    qWarning("%s", error.what());
                }
            }));
            workers.back()->start();
        }
        for (auto &worker : workers)
            QVERIFY(worker->wait(30000));
        QCOMPARE(answered.load(), 16);
        QCOMPARE(requestsTo(kNav).size(), 1u);
    }

    // Still refused after the new keys: the operation fails as any failed answer does.
    void secondRefusalFailsTheOperation()
    {
        setFault(kRoomInfo, {{"risk_control", true}});
        QCOMPARE(errorOf([] { service::roomInfo("22637261"); }),
                 "room information refused by the service's risk control (code -352)");
        QCOMPARE(requestsTo(kRoomInfo).size(), 2u);
        QCOMPARE(requestsTo(kNav).size(), 1u);
    }

    // Without keys or cookies from the service, requests go out in the plain form.
    void withoutKeysRequestsGoUnsigned()
    {
        m_sim->control("POST", QStringLiteral("/_sim/strict"), {{"enabled", false}});
        setFault(kNav, {{"http_status", 500}});
        setFault("/x/frontend/finger/spi", {{"not_json", true}});
        service::forgetBrowserIdentity();
        service::roomInfo("22637261");
        service::roomInfo("22637261");
        m_sim->control("POST", QStringLiteral("/_sim/strict"), {{"enabled", true}});
        service::forgetBrowserIdentity();
        const Json tries = requestsTo(kRoomInfo);
        QCOMPARE(tries.size(), 2u);
        QCOMPARE(QString::fromStdString(tries[1]["query"].dump()), R"({"room_id":"22637261"})");
        QVERIFY(!tries[1]["headers"].contains("Cookie"));
        QCOMPARE(requestsTo(kNav).size(), 1u); // a failed fetch is not repeated for each request
    }

    // The hot list carries the access_id of the live page as w_webid, signed with the rest;
    // the page is fetched once for the requests that follow, in either form of render data.
    void hotListCarriesTheWebId_data()
    {
        QTest::addColumn<bool>("encoded");
        QTest::newRow("render data") << false;
        QTest::newRow("encoded render data") << true;
    }
    void hotListCarriesTheWebId()
    {
        QFETCH(bool, encoded);
        setStrict({{"webid_page_encoded", encoded}});
        service::forgetWebId();
        QVERIFY(!service::hotList(9, 1)["data"]["list"].empty());
        QVERIFY(!service::hotList(9, 1)["data"]["list"].empty());
        setStrict({{"webid_page_encoded", false}});
        const Json tries = requestsTo(kHotList);
        QCOMPARE(tries.size(), 2u);
        const QString webId = text(tries[0]["query"]["w_webid"]);
        QVERIFY2(webId.startsWith(QLatin1String("sim.")), qPrintable(webId));
        for (const Json &r : tries) {
            QVERIFY2(!r.contains("refused"), r.dump().c_str());
            QCOMPARE(text(r["query"]["w_webid"]), webId);
        }
        const Json pages = requestsTo(kLivePage);
        QCOMPARE(pages.size(), 1u);
        QVERIFY(pages[0]["index"].get<qint64>() < tries[0]["index"].get<qint64>());
    }

    // The service refuses the kept w_webid: the refused request fetches the page
    // again before its one retry, and the new value serves the requests after it.
    void refusedWebIdIsFetchedAgain()
    {
        service::hotList(9, 1);
        m_sim->clearRequests();
        setStrict({{"webid_ttl_s", 0}});
        QCOMPARE(errorOf([] { service::hotList(9, 1); }),
                 "hot list refused by the service's risk control (code -352)");
        setStrict({{"webid_ttl_s", 10800}});
        const Json tries = requestsTo(kHotList);
        const Json pages = requestsTo(kLivePage);
        QCOMPARE(tries.size(), 2u);
        QCOMPARE(pages.size(), 1u);
        QCOMPARE(text(tries[0]["refused"]), "w_webid expired");
        QCOMPARE(text(tries[1]["refused"]), "w_webid expired");
        QVERIFY(tries[0]["index"].get<qint64>() < pages[0]["index"].get<qint64>());
        QVERIFY(pages[0]["index"].get<qint64>() < tries[1]["index"].get<qint64>());
        QVERIFY(text(tries[0]["query"]["w_webid"]) != text(tries[1]["query"]["w_webid"]));

        QVERIFY(!service::hotList(9, 1)["data"]["list"].empty());
        const Json after = requestsTo(kHotList);
        QCOMPARE(after.size(), 3u);
        QVERIFY(!after[2].contains("refused"));
        QCOMPARE(text(after[2]["query"]["w_webid"]), text(tries[1]["query"]["w_webid"]));
        QCOMPARE(requestsTo(kLivePage).size(), 1u);
    }

    // A page without the value: the hot list goes without the member, is refused for it, and
    // the retry fetches the page again.
    void missingWebIdIsRefused()
    {
        setFault(kLivePage, {{"http_status", 500}});
        service::forgetWebId();
        QVERIFY(!errorOf([] { service::hotList(9, 1); }).isEmpty());
        const Json tries = requestsTo(kHotList);
        QCOMPARE(tries.size(), 2u);
        QVERIFY(!tries[0]["query"].contains("w_webid"));
        QCOMPARE(text(tries[0]["refused"]), "w_webid missing");
        QCOMPARE(requestsTo(kLivePage).size(), 2u);
        m_sim->clearFaults();
        service::forgetWebId();
        QVERIFY(!service::hotList(9, 1)["data"]["list"].empty());
    }

    // Code 0 with a voucher in place of the data is a refusal like -352: one new fetch of the
    // keys, one retry, then the operation fails.
    void voucherIsARefusal_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("code -352") << "risk_control";
        QTest::newRow("code 0 with a voucher") << "voucher";
    }
    void voucherIsARefusal()
    {
        QFETCH(QString, fault);
        setFault(kRoomInfo, {{fault.toStdString(), true}});
        QCOMPARE(errorOf([] { service::roomInfo("22637261"); }),
                 "room information refused by the service's risk control (code -352)");
        QCOMPARE(requestsTo(kRoomInfo).size(), 2u);
        QCOMPARE(requestsTo(kNav).size(), 1u);
        QVERIFY(requestsTo(kNav)[0]["index"].get<qint64>() >
                requestsTo(kRoomInfo)[0]["index"].get<qint64>());
    }

    // A room's comment server is asked once for the lookups that follow soon after, and a
    // failed answer is not kept.
    void commentServerIsKept()
    {
        setFault(kDanmuInfo, {{"risk_control", true}});
        QVERIFY(!errorOf([] { service::danmuInfo("22637261"); }).isEmpty());
        m_sim->clearFaults();
        const Json first = service::danmuInfo("22637261");
        const Json again = service::danmuInfo("22637261");
        QCOMPARE(again["data"]["token"], first["data"]["token"]);
        QCOMPARE(requestsTo(kDanmuInfo).size(), 3u);
        service::forgetCommentServers();
        QVERIFY(service::danmuInfo("22637261")["data"]["token"] != first["data"]["token"]);
        QCOMPARE(requestsTo(kDanmuInfo).size(), 4u);
    }

    // The worker asks for the room's comment server and joins with its token; the strict
    // server lets it in and its comments arrive.
    void commentsJoinWithTheToken()
    {
        comments::CommentConnection worker(QStringLiteral("0"));
        QStringList lines;
        connect(&worker, &comments::CommentConnection::message, this,
                [&lines](const QString &line) { lines << line; });
        worker.setRoomID(QStringLiteral("22637261"));
        worker.start();
        QTRY_COMPARE(connections(kRoom).size(), 1u);
        QCOMPARE(m_sim->push(kRoom, {{{"danmu", "令牌有效"}}})["connections"].get<int>(), 1);
        QTRY_COMPARE(lines, QStringList{QStringLiteral("令牌有效")});
        // Joined with protocol version 3, it gets brotli bundles and reads them.
        const Json bundled = m_sim->push(kRoom, {{{"danmu", "甲"}}, {{"danmu", "乙"}}}, true);
        QCOMPARE(text(bundled["hex"]).mid(12, 4), QStringLiteral("0003"));
        QTRY_COMPARE(lines, (QStringList{QStringLiteral("令牌有效"), QStringLiteral("乙"),
                                         QStringLiteral("甲")}));

        // Strict mode checks the handshake too: the worker's passed.
        const Json c = connections(kRoom)[0];
        QVERIFY(c["open"].get<bool>() && !c["refused"].get<bool>());
        QCOMPARE(text(c["refusal"]), QString());
        QCOMPARE(c["protover"].get<int>(), 3);
        const QByteArray join =
            QByteArray::fromHex(QByteArray::fromStdString(c["received"][0]["hex"]));
        const Json body = Json::parse(join.mid(16).toStdString());
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"uid":0,"roomid":22637261,"protover":3,"buvid":"%1",)"
                                R"("platform":"web","type":2,"key":%2})")
                     .arg(text(m_strict["buvid3"]), QString::fromStdString(body["key"].dump())));
        QCOMPARE(join,
                 comments::joinPacket("22637261", 0, m_strict["buvid3"].get<std::string>().c_str(),
                                      QByteArray::fromStdString(body["key"].get<std::string>())));
        const Json lookup = requestsTo(kDanmuInfo);
        QCOMPARE(lookup.size(), 1u);
        QCOMPARE(text(lookup[0]["query"]["id"]), "22637261");
        QCOMPARE(text(lookup[0]["query"]["type"]), "0");
        worker.stop();
    }

    // The lookup fails: the join is the plain one of old, byte for byte (and today's server
    // turns it away, as it turns away every client that joins so).
    void failedLookupJoinsAsBefore()
    {
        setFault(kDanmuInfo, {{"http_status", 500}});
        comments::CommentConnection worker(QStringLiteral("0"));
        worker.setRoomID(QStringLiteral("22637261"));
        worker.start();
        QTRY_COMPARE(connections(kRoom).size(), 2u);
        const Json c = connections(kRoom)[1];
        QCOMPARE(text(c["received"][0]["hex"]),
                 QString::fromLatin1(comments::joinPacket("22637261").toHex()));
        QCOMPARE(text(c["received"][0]["hex"]),
                 QStringLiteral("00000023001000010000000700000001") +
                     QString::fromLatin1(QByteArray(R"({"roomid":22637261})").toHex()));
        QVERIFY(c["refused"].get<bool>());
        QTRY_VERIFY(worker.isFinished());
    }

    // A stop during a slow lookup ends the run at once, without a connection.
    void stopDuringTheLookup()
    {
        setFault(kDanmuInfo, {{"delay_ms", 20000}});
        comments::CommentConnection worker(QStringLiteral("0"));
        worker.setRoomID(QStringLiteral("22637261"));
        const std::size_t before = connections(kRoom).size();
        worker.start();
        QTRY_COMPARE(requestsTo(kDanmuInfo).size(), 1u);
        QElapsedTimer clock;
        clock.start();
        worker.stop();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(connections(kRoom).size(), before);
    }
};

QTEST_GUILESS_MAIN(TestWbiLive)
#include "tst_wbi_live.moc"
