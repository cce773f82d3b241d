// The room status poller: the matching of the service's answers into records, and the
// poll loop against the local stand-in service.
#include "LiveSim.h"
#include "TestLog.h"
#include "roster/CollectLiverInfo.h"
#include "roster/LiverInfo.h"
#include "service/Endpoints.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using roster::RoomInfoList;
using roster::RoomInfoRecord;
using service::Json;

namespace {

// Builds an expected full record. The face and keyframe come from the user id by the same prefixes
// member() uses, so full("100", ...) gives "face-100" and "key-100" and equals what the answer's
// member with uid 100 must turn into. A prefix changed here has to change there too.
RoomInfoRecord full(const QString &uid, const QString &roomID, const QString &uname, int status,
                    const QString &title)
{
    RoomInfoRecord record;
    record.uid = uid;
    record.roomID = roomID;
    record.uname = uname;
    record.face = QStringLiteral("face-") + uid;
    record.liveStatus = status;
    record.keyframe = QStringLiteral("key-") + uid;
    record.title = title;
    return record;
}

// The expected short record: only the room id and perhaps a host name. The other fields keep the
// defaults of RoomInfoRecord, and since describe() prints the live status too, a short record that
// sets a different status fails the comparison.
RoomInfoRecord brief(const QString &roomID, const QString &uname)
{
    RoomInfoRecord record;
    record.roomID = roomID;
    record.uname = uname;
    return record;
}

// One room of the status answer, with the room id as a number and the user id as text. "online"
// has no counterpart in full(), so the answers also carry a member that the matching has to pass
// over.
Json member(qint64 room, const char *uid, const char *uname, int status, const char *title)
{
    return {{"room_id", room},       {"uid", uid},
            {"uname", uname},        {"face", std::string("face-") + uid},
            {"live_status", status}, {"keyframe", std::string("key-") + uid},
            {"title", title},        {"online", 5}};
}

// A status answer in the service's member order: 10010 comes first so that a comparison of
// texts by prefix would match room 1001 to it; room 1001 has two members, the first wins.
Json statusAnswer()
{
    Json data = Json::object();
    data["500"] = member(10010, "500", "前缀", 1, "不该匹配");
    data["300"] = member(1003, "300", "丙", 2, "轮播");
    data["100"] = member(1001, "100", "甲", 1, "直播中");
    data["200"] = member(1002, "200", "乙", 0, "未开播");
    // Repeats room 1001 after uid 100 has named it. If later members overwrote earlier ones, the
    // record for 1001 would carry uid 400 and the title "第二个".
    data["400"] = member(1001, "400", "后来者", 1, "第二个");
    return {{"code", 0}, {"data", data}};
}

// Turns records into text, one line each with the fields joined by "|", so that a failed
// comparison shows the differing values. A field not listed here is not compared, and null and
// empty texts look the same.
QString describe(const RoomInfoList &records)
{
    QStringList lines;
    for (const RoomInfoRecord &r : records)
        lines << QStringList{r.uid,      r.roomID, r.uname, r.face, QString::number(r.liveStatus),
                             r.keyframe, r.title}
                     .join(QLatin1Char('|'));
    return lines.join(QLatin1Char('\n'));
}

// Keeps the order of the records. A room id that is not a number becomes 0 and so fails the
// comparison instead of disappearing.
QList<qint64> roomsOf(const RoomInfoList &records)
{
    QList<qint64> rooms;
    for (const RoomInfoRecord &record : records)
        rooms << record.roomID.toLongLong();
    return rooms;
}

} // namespace

// The first tests call recordsOf() and userIdsOf() directly with answers built in memory; from
// realPass() on, a running CollectLiverInfo polls m_sim. The log and the service are shared by all
// tests, so each one counts on init() for a fresh start.
class TestRosterPoller : public QObject
{
    Q_OBJECT

private:
    // Declared before the log that is opened in it, so it is destroyed after the log.
    QTemporaryDir m_dir;
    TestLog m_log;
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};

    // Only the ERROR records, with their prefix kept. Reading uses the records up, so a second
    // call sees just what was written in between.
    QStringList errors()
    {
        return m_log.records().filter(QRegularExpression(QStringLiteral("^ERROR ")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_log.open(m_dir.path()));
        QVERIFY(m_sim.startAsService());
        // The poller is constructed without an address and relies on the configured endpoints. A
        // failure here makes Qt Test skip the test functions, so none of them polls some other
        // service.
        QCOMPARE(service::endpoints().liveApi, m_sim.serviceUrl());
    }

    // Qt Test runs this before each test function and each data row. Tests leave faults behind and
    // look at request number 0 or at exact request counts, which works only after this reset.
    void init()
    {
        m_sim.reset();
        m_log.skip();
    }

    void matching_data()
    {
        QTest::addColumn<QList<qint64>>("rooms");
        QTest::addColumn<RoomInfoList>("expected");
        QTest::addColumn<QStringList>("errors");

        const RoomInfoRecord first = full("100", "1001", "甲", 1, "直播中");
        QTest::newRow("full records for every live status, in list order")
            << QList<qint64>{1003, 1001, 1002}
            << RoomInfoList{full("300", "1003", "丙", 2, "轮播"), first,
                            full("200", "1002", "乙", 0, "未开播")}
            << QStringList();
        // The text "0001001" converts to 1001. The list names 1001 before 10010 while the answer
        // has them the other way round, so this row also shows that the records follow the list.
        QTest::newRow("numeric match, first member wins, leading zeros dropped")
            << QList<qint64>{QStringLiteral("0001001").toLongLong(), 10010}
            << RoomInfoList{first, full("500", "10010", "前缀", 1, "不该匹配")} << QStringList();
        // The 200x rooms are not in the status answer, so each goes through the room lookup. A
        // null, incomplete or empty answer still gives a record, just without a name, and logs
        // nothing.
        QTest::newRow("short records with and without a host name")
            << QList<qint64>{2001, 2002, 2003, 2005, 1002}
            << RoomInfoList{brief("2001", "短号主播"), brief("2002", {}), brief("2003", {}),
                            brief("2005", {}), full("200", "1002", "乙", 0, "未开播")}
            << QStringList();
        // Three rooms give one record and two errors. A name of the wrong type counts as a failed
        // lookup and drops room 2006, unlike a name that is absent, which leaves a short record.
        QTest::newRow("a failed room lookup costs only that room")
            << QList<qint64>{2004, 2001, 2006} << RoomInfoList{brief("2001", "短号主播")}
            << QStringList{QStringLiteral("ERROR room 2004 unreachable"),
                           QStringLiteral("ERROR data.anchor_info.base_info.uname is number, "
                                          "not a text")};
    }

    void matching()
    {
        QFETCH(QList<qint64>, rooms);
        QFETCH(RoomInfoList, expected);
        QFETCH(QStringList, errors);
        // Takes the place of the room information request. The return type has to be spelled out
        // because the braced lists below have no type to deduce.
        const auto roomInfoOf = [](qint64 room) -> Json {
            const Json named = {{"anchor_info", {{"base_info", {{"uname", "短号主播"}}}}}};
            switch (room) {
            case 2001:
                return {{"code", 0}, {"data", named}};
            case 2002: // locked or missing: data null
                return {{"code", 19002005}, {"message", "房间已加密"}, {"data", nullptr}};
            case 2003: // the path is missing
                return {{"code", 0}, {"data", {{"room_info", {{"room_id", 2003}}}}}};
            case 2005: // empty data
                return {{"code", 0}, {"data", Json::array()}};
            case 2006:
                return {{"data", {{"anchor_info", {{"base_info", {{"uname", 7}}}}}}}};
            default:
                // Reached by 2004 on purpose, but also by any room that should have matched the
                // status answer: a wrongly missed 1001 would log an error here and fail its row.
                throw base::Error(QStringLiteral("room %1 unreachable").arg(room));
            }
        };
        const RoomInfoList records = roster::recordsOf(rooms, statusAnswer(), roomInfoOf);
        QCOMPARE(describe(records), describe(expected));
        // The fetched list hides the method errors() in this function. All records are compared,
        // not only errors, so an unexpected warning fails the row as well.
        QCOMPARE(m_log.records(), errors);
    }

    // An answer without any room gives no records at all, not short ones. Neither 1001 nor 2001
    // may be looked up, whether the data is an empty object, null or an empty array.
    void emptyStatusMapGivesNothing()
    {
        int lookups = 0;
        const auto roomInfoOf = [&lookups](qint64) {
            ++lookups;
            return Json{{"data", nullptr}};
        };
        for (const Json &data : {Json::object(), Json(), Json::array()}) {
            const Json answer = {{"code", 0}, {"data", data}};
            QVERIFY(roster::recordsOf({1001, 2001}, answer, roomInfoOf).isEmpty());
        }
        QCOMPARE(lookups, 0);
    }

    void unreadableAnswersFailThePoll()
    {
        const auto noLookup = [](qint64) -> Json { throw base::Error(QStringLiteral("no")); };
        // Returns the message of the error, or a null text when nothing was thrown, so a missing
        // exception shows up as a failed comparison.
        const auto failure = [&](const Json &answer) {
            try {
                roster::recordsOf({1001}, answer, noLookup);
            } catch (const base::Error &error) {
                return QString::fromUtf8(error.what());
            }
            return QString();
        };
        Json textRoom = statusAnswer();
        // The poll asks for 1001 only, yet the broken member belongs to room 1002: every member is
        // checked, and one unreadable member fails the whole poll instead of being skipped.
        textRoom["data"]["200"]["room_id"] = "1002";
        QCOMPARE(failure(textRoom), "data.200.room_id is string, not a whole number");
        Json noTitle = statusAnswer();
        noTitle["data"]["300"].erase("title");
        QCOMPARE(failure(noTitle), "data.300 has no member title");
        QCOMPARE(failure(Json{{"code", 0}}), "status by user ids answer has no member data");
        QCOMPARE(failure(Json{{"data", "busy"}}),
                 "status by user ids answer's data is string, not an object");

        // A restart's abort is not a lookup failure: the whole poll is abandoned.
        const auto stopped = [](qint64) -> Json { throw service::Stopped(QStringLiteral("s")); };
        // Room 2001 is missing from the status answer, which forces the lookup. With 1001 the
        // lambda would not be called and nothing would be thrown.
        QVERIFY_EXCEPTION_THROWN(roster::recordsOf({2001}, statusAnswer(), stopped),
                                 service::Stopped);
        // recordsOf() logs only failed lookups. An error that fails the poll is left to the
        // caller, which keeps it to a single record in statusFaultLogsOneError().
        QVERIFY(m_log.records().isEmpty());
    }

    void userIds()
    {
        // User ids are passed on in the type the service gave them: the number stays a number and
        // the text keeps its quotes in the dump.
        const Json answer = {
            {"data", {{"23058", {{"uid", 11153765}}}, {"5440", {{"uid", "9617619"}}}}}};
        QCOMPARE(QString::fromStdString(roster::userIdsOf(answer).dump()),
                 R"([11153765,"9617619"])");
        QCOMPARE(roster::userIdsOf(Json{{"data", Json::array()}}).size(), 0u);
        // A room without a uid is an error, not a room to leave out.
        QVERIFY_EXCEPTION_THROWN(roster::userIdsOf(Json{{"data", {{"1", {{"roomid", 1}}}}}}),
                                 base::Error);
    }

    void realPass()
    {
        // 3 is the short number of 23058: the status answer names the room by its full number,
        // so 3 gets a short record from the room information.
        roster::CollectLiverInfo poller({5440, 22637261, 3, 777, 999, 23058});
        // Connected before the start, so that a quick first result cannot be missed.
        QSignalSpy spy(&poller, &roster::CollectLiverInfo::liverInfo);
        poller.start();
        QVERIFY(spy.wait(10000));
        const auto records = spy.at(0).at(0).value<QList<RoomInfoRecord>>();
        QCOMPARE(roomsOf(records), (QList<qint64>{5440, 22637261, 3, 777, 999, 23058}));

        QCOMPARE(records[0].uid, "9617619");
        QCOMPARE(records[0].liveStatus, 2);
        QCOMPARE(records[0].title, "快乐运动研究社");
        QCOMPARE(records[1].uid, "672328094");
        QCOMPARE(records[1].uname, "测试主播甲");
        QCOMPARE(records[1].liveStatus, 1);
        QVERIFY(records[1].face.startsWith(m_sim.serviceUrl() + "/bfs/face/"));
        QVERIFY(records[1].keyframe.startsWith(m_sim.serviceUrl() + "/bfs/live-key-frame/"));
        QCOMPARE(describe({records[2], records[3], records[4]}),
                 describe({brief("3", "3号直播间"), brief("777", {}), brief("999", {})}));
        QCOMPARE(records[5].uid, "11153765");
        QCOMPARE(records[5].liveStatus, 0);

        // The request carries the list unchanged and in order; the short number 3 is not replaced
        // by 23058 beforehand.
        QCOMPARE(QString::fromStdString(
                     m_sim.requestsTo("/room/v2/Room/get_by_ids")[0]["body"].get<std::string>()),
                 R"({"ids":[5440,22637261,3,777,999,23058]})");
        QCOMPARE(m_sim.requestsTo("/room/v1/Room/get_status_info_by_uids").size(), 1u);
        QStringList looked;
        for (const Json &request : m_sim.requestsTo("/xlive/web-room/v1/index/getInfoByRoom"))
            looked << QString::fromStdString(request["query"]["room_id"].get<std::string>());
        // One lookup for each room the status answer did not name, in list order. 5440, 22637261
        // and 23058 were matched and cost no extra request.
        QCOMPARE(looked, (QStringList{"3", "777", "999"}));
        QCOMPARE(errors(), QStringList());
    }

    void emptyListSendsBothCalls()
    {
        // The short pause of 100 ms lets a second poll come within the time limit below.
        roster::CollectLiverInfo poller({}, 100);
        QSignalSpy spy(&poller, &roster::CollectLiverInfo::liverInfo);
        poller.start();
        // The second poll's request shows that the first one has finished.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_sim.requestsTo("/room/v1/Room/get_status_info_by_uids").size() >= 2, 10000);
        poller.stopLoop();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(QString::fromStdString(
                     m_sim.requestsTo("/room/v2/Room/get_by_ids")[0]["body"].get<std::string>()),
                 R"({"ids":[]})");
        QCOMPARE(QString::fromStdString(
                     m_sim.requestsTo("/room/v1/Room/get_status_info_by_uids")[0]["body"]
                         .get<std::string>()),
                 R"({"uids":[]})");
        QCOMPARE(errors(), QStringList());
    }

    void statusFaultLogsOneError_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("excerpt");
        QTest::newRow("HTTP 500") << QByteArray(R"({"http_status": 500})")
                                  << QStringLiteral("(HTTP status 500)");
        QTest::newRow("not JSON") << QByteArray(R"({"not_json": true})")
                                  << QStringLiteral("(HTTP status 200): <html><body>upstream");
    }

    void statusFaultLogsOneError()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, excerpt);
        // The fault hits only the second of the poll's calls, so the user ids are still fetched
        // normally.
        m_sim.setPathFault("/room/v1/Room/get_status_info_by_uids",
                           Json::parse(fault.toStdString()));
        // Room 777 would need a lookup if the poll went on, which the request count at the end
        // rules out. The default pause of a minute keeps a second poll, and a second error, out of
        // the 10 s wait.
        roster::CollectLiverInfo poller({22637261, 777});
        QSignalSpy spy(&poller, &roster::CollectLiverInfo::liverInfo);
        poller.start();
        QStringList found;
        // Accumulated: QTRY evaluates its condition once more after it holds.
        QTRY_VERIFY_WITH_TIMEOUT(!(found += m_log.fullRecords()).isEmpty(), 10000);
        QCOMPARE(found.size(), 1);
        QVERIFY2(
            found[0].startsWith(
                QStringLiteral("ERROR status by user ids answer is not a JSON object ") + excerpt),
            qPrintable(found[0]));
        QVERIFY2(!found[0].contains(QLatin1Char('\n')), "no stack trace");
        poller.stopLoop();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(m_sim.requestsTo("/xlive/web-room/v1/index/getInfoByRoom").size(), 0u);
        // The one error was already read into found, so whatever appears here was logged in
        // addition to it.
        QCOMPARE(m_log.records(), QStringList());
    }

    void listChangeWaitsForThePause()
    {
        const int pauseMs = 2000;
        roster::CollectLiverInfo poller({22637261}, pauseMs);
        QSignalSpy spy(&poller, &roster::CollectLiverInfo::liverInfo);
        poller.start();
        QVERIFY(spy.wait(10000));
        QElapsedTimer sincePoll;
        // Starts when the result reaches the test, slightly after the poller may have begun its
        // pause. The check below therefore allows 100 ms less, 1900 ms instead of 2000.
        sincePoll.start();
        poller.setRoomIDList({23058, 5440});
        QVERIFY(spy.wait(10000));
        QVERIFY2(sincePoll.elapsed() >= pauseMs - 100,
                 qPrintable(QString::number(sincePoll.elapsed())));
        QCOMPARE(roomsOf(spy.at(0).at(0).value<RoomInfoList>()), QList<qint64>{22637261});
        QCOMPARE(roomsOf(spy.at(1).at(0).value<RoomInfoList>()), (QList<qint64>{23058, 5440}));
        // Two polls in all: setting the list did not trigger one of its own.
        QCOMPARE(m_sim.requestsTo("/room/v2/Room/get_by_ids").size(), 2u);
    }

    void restartTakesEffectAtOnce()
    {
        roster::CollectLiverInfo poller({22637261}); // the real minute-long pause
        QSignalSpy spy(&poller, &roster::CollectLiverInfo::liverInfo);
        poller.start();
        QVERIFY(spy.wait(10000));
        poller.setRoomIDList({5440});
        // Without this the new list would wait out the minute, far beyond the 10 s the next line
        // allows.
        poller.restart();
        QVERIFY(spy.wait(10000));
        QCOMPARE(roomsOf(spy.at(1).at(0).value<RoomInfoList>()), QList<qint64>{5440});

        // A restart during a waiting request abandons that poll without a result: the slow
        // poll's list never reports, the next one does at once.
        m_sim.setPathFault("/room/v1/Room/get_status_info_by_uids", {{"delay_ms", 1500}});
        poller.setRoomIDList({23058});
        poller.restart();
        // The third status request is the slow one, after one for each finished poll. Waiting
        // until it has arrived makes sure that the restart below meets a request in progress.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_sim.requestsTo("/room/v1/Room/get_status_info_by_uids").size() == 3, 10000);
        // Cleared before the restart, or the next poll would be delayed as well.
        m_sim.clearFaults();
        poller.setRoomIDList({777, 22637261});
        poller.restart();
        QVERIFY(spy.wait(10000));
        // Results came for the first, second and fourth list; the one for 23058 never reported.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(roomsOf(spy.at(2).at(0).value<RoomInfoList>()), (QList<qint64>{777, 22637261}));
        QCOMPARE(errors(), QStringList());
    }

    void stopEndsAWaitingRequest()
    {
        m_sim.setPathFault("/room/v2/Room/get_by_ids", {{"delay_ms", 3000}});
        // Held by pointer so that the test chooses the moment of destruction and can time it.
        auto poller = std::make_unique<roster::CollectLiverInfo>(QList<qint64>{22637261});
        QSignalSpy spy(poller.get(), &roster::CollectLiverInfo::liverInfo);
        poller->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_sim.requestsTo("/room/v2/Room/get_by_ids").size() == 1, 10000);
        QElapsedTimer clock;
        clock.start();
        poller.reset(); // the destructor ends the loop
        // The answer is held back for 3000 ms, so a destructor that waited for it would take well
        // over this limit.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(errors(), QStringList());
    }
};

// Runs with a QCoreApplication: the waits get their event loop, and no display is needed.
QTEST_GUILESS_MAIN(TestRosterPoller)
#include "tst_roster_poller.moc"
