// The add-room dialog's rules and its three list fetches, against the local stand-in service.
#include "LiveSim.h"
#include "StopsTask.h"
#include "TestLog.h"
#include "base/Error.h"
#include "roster/AddRoomRules.h"
#include "roster/DownloadVTBList.h"
#include "roster/GetFollows.h"
#include "roster/GetHotLiver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace roster;
using Json = nlohmann::ordered_json;

namespace {

QStringList keysOf(const config::RoomMap &map)
{
    return map.keys();
}

} // namespace

class RosterAddRoom : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_appDir;
    TestLog m_log;
    // Rooms of known hosts (one title with markup), 120 generated live rooms in the first
    // area and three in the second, a user following 600 accounts (the 126 room hosts first),
    // one with a hidden list, and a list page of two virtual streamers.
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/addroom.json")};

    // Messages of the ERROR records written since the last call.
    QStringList errors()
    {
        QStringList found;
        for (const QString &record : m_log.records()) {
            if (record.startsWith(QStringLiteral("ERROR ")))
                found << record.mid(6);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_log.open(m_appDir.path()));
        QVERIFY(m_sim.startAsService());
    }

    void init()
    {
        m_sim.useAsService();
        m_sim.reset();
        m_log.skip();
    }

    void roomTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rooms");
        QTest::newRow("two spaces") << "123  456" << QStringList{"123", "456"};
        QTest::newRow("letters dropped") << "12a 34" << QStringList{"34"};
        QTest::newRow("tabs and ends") << "\t123\t456 \n" << QStringList{"123", "456"};
        QTest::newRow("repeat keeps first place") << "5 7 5 9 7" << QStringList{"5", "7", "9"};
        QTest::newRow("signs, points, wide digits") << "+12 -3 1.5 ４５ 0" << QStringList{"0"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blank") << "  \t " << QStringList{};
    }
    void roomTokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rooms);
        const config::RoomMap map = roster::roomTokens(text);
        QCOMPARE(keysOf(map), rooms);
        for (const auto &entry : map)
            QVERIFY2(!entry.second, qPrintable(entry.first));
    }

    void withRoomID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty edit") << ""
                                    << "123"
                                    << " 123";
        QTest::newRow("appended") << "456"
                                  << "123"
                                  << "456 123";
        QTest::newRow("already there") << "456 123"
                                       << "123"
                                       << "456 123";
        QTest::newRow("inside a longer number") << "91234"
                                                << "123"
                                                << "91234";
    }
    void withRoomID()
    {
        QFETCH(QString, text);
        QFETCH(QString, roomID);
        QFETCH(QString, result);
        QCOMPARE(roster::withRoomID(text, roomID), result);
    }

    // Lines stripped, an empty line three empty fields, reading stops at a short line.
    void vtbFile()
    {
        VtbFile good = parseVtbFile(QStringLiteral(" 甲,111,个人势\r\n\n乙,222,箱,多余\n"));
        QCOMPARE(good.lineCount, 3);
        QVERIFY(good.error.isEmpty());
        QCOMPARE(good.rows,
                 (QList<QStringList>{
                     {"甲", "111", "个人势"}, {"", "", ""}, {"乙", "222", "箱", "多余"}}));

        VtbFile bad = parseVtbFile(QStringLiteral("甲,111,个人势\n乙,222\n丙,333,箱"));
        QCOMPARE(bad.lineCount, 3);
        QVERIFY(!bad.error.isEmpty());
        QCOMPARE(bad.rows, (QList<QStringList>{{"甲", "111", "个人势"}}));

        QCOMPARE(parseVtbFile(QString()).lineCount, 0);
    }

    // Cells between the first ">" and the next "<" or ">"; a broken row fails the page.
    void vtbPage()
    {
        const QString page = QStringLiteral(
            "<table>\n<tr>\n<td class=\"blob-num js-line-number\"></td>\n<td>甲</td>\n"
            "<td class=\"x\">111</td>\n<td>个人>势</td>\n</tr>\n<tr>\n"
            "<td class=\"blob-num js-line-number\"></td>\n<td></td>\n<td>222\n<td>箱</td>\n");
        QCOMPARE(parseVtbPage(page), (QStringList{"甲,111,个人\n", ",222,箱\n"}));
        QCOMPARE(parseVtbPage(QStringLiteral("<html>\n<p>nothing</p>\n")), QStringList());
        QVERIFY_EXCEPTION_THROWN(
            parseVtbPage(QStringLiteral("blob-num js-line-number\n<td>a</td>\nb\n<td>c</td>\n")),
            base::Error);
        QVERIFY_EXCEPTION_THROWN(
            parseVtbPage(QStringLiteral("blob-num js-line-number\n<td>a</td>\n<td>b</td>\n")),
            base::Error);
    }

    // Five areas in the order 9, 2, 3, 6, 1, pages 1 to 5 each; rows as the service gives them.
    void hotListsInAreaOrder()
    {
        GetHotLiver fetch(nullptr, 0);
        StopsTask stops(fetch);
        QSignalSpy summary(&fetch, &GetHotLiver::roomInfoSummary);
        fetch.startFetch();
        QVERIFY(summary.wait(30000));
        QVERIFY(fetch.wait(10000));
        QCOMPARE(summary.count(), 1);

        const auto lists = summary.at(0).at(0).value<QList<LiverRows>>();
        QCOMPARE(lists.size(), 5);
        QCOMPARE(lists[0].size(), 120);
        QCOMPARE(lists[0][0], (LiverRow{"热门主播9-1", lists[0][0].title, "40090001"}));
        QCOMPARE(lists[0][119].roomID, QStringLiteral("40090120"));
        QCOMPARE(lists[1].size(), 3);
        QCOMPARE(lists[2], (LiverRows{{"测试主播甲", "<b>不是粗体</b>", "22637261"}}));
        QCOMPARE(lists[3].size(), 0);
        QCOMPARE(lists[4], (LiverRows{{"哔哩哔哩直播", "研究社", "5440"}}));

        const Json requests =
            m_sim.requestsTo(QStringLiteral("/xlive/web-interface/v1/second/getList"));
        QCOMPARE(int(requests.size()), 25);
        QStringList asked;
        for (const Json &r : requests)
            asked << QString::fromStdString(r["query"]["parent_area_id"].get<std::string>() + "/" +
                                            r["query"]["page"].get<std::string>());
        QCOMPARE(asked.mid(0, 6), (QStringList{"9/1", "9/2", "9/3", "9/4", "9/5", "2/1"}));
        QCOMPARE(asked.last(), QStringLiteral("1/5"));
        QCOMPARE(QString::fromStdString(requests[0]["query"]["platform"].get<std::string>()),
                 QStringLiteral("web"));
        QVERIFY(errors().isEmpty());
    }

    // A page failing after others succeeded loses every list; one record, no uncaught error.
    void failedPageLosesAll()
    {
        GetHotLiver fetch(nullptr, 50);
        StopsTask stops(fetch);
        QSignalSpy summary(&fetch, &GetHotLiver::roomInfoSummary);
        fetch.startFetch();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_sim.requestsTo(QStringLiteral("/xlive/web-interface/v1/second/getList")).size() >= 7,
            20000);
        m_sim.setPathFault(QStringLiteral("/xlive/web-interface/v1/second/getList"),
                           {{"not_json", true}});
        QVERIFY(fetch.wait(30000));
        QCOMPARE(summary.count(), 0);
        QCOMPARE(errors(), QStringList{QStringLiteral("房间信息获取失败")});
        QVERIFY(m_sim.requestsTo(QStringLiteral("/xlive/web-interface/v1/second/getList")).size() <
                25);
    }

    // A cancel during the first page: no second page is asked for and nothing is reported; a
    // later start fetches again.
    void cancelBeforePage()
    {
        GetHotLiver fetch(nullptr, 400);
        StopsTask stops(fetch);
        QSignalSpy summary(&fetch, &GetHotLiver::roomInfoSummary);
        const QString path = QStringLiteral("/xlive/web-interface/v1/second/getList");
        fetch.startFetch();
        QTRY_VERIFY_WITH_TIMEOUT(m_sim.requestsTo(path).size() == 1, 20000);
        fetch.cancel();
        QVERIFY(fetch.wait(10000));
        QCOMPARE(summary.count(), 0);
        QCOMPARE(m_sim.requestsTo(path).size(), std::size_t(1));
        QVERIFY(errors().isEmpty());

        // Cancelled before it began, then started: the new fetch is not cancelled.
        fetch.cancel();
        m_sim.clearRequests();
        fetch.startFetch();
        QTRY_VERIFY_WITH_TIMEOUT(m_sim.requestsTo(path).size() >= 2, 20000);
    }

    // 600 follows: pages of 50 until the first empty one, so every account is seen.
    void followsOfSixHundred()
    {
        GetFollows fetch;
        StopsTask stops(fetch);
        QSignalSpy summary(&fetch, &GetFollows::roomInfoSummary);
        fetch.setUID(QStringLiteral("600"));
        fetch.start();
        QVERIFY(summary.wait(30000));
        QVERIFY(fetch.wait(10000));

        const Json pages = m_sim.requestsTo(QStringLiteral("/x/relation/followings"));
        QStringList asked;
        for (const Json &r : pages)
            asked << QString::fromStdString(r["query"]["pn"].get<std::string>());
        QStringList expected;
        for (int page = 1; page <= 13; ++page)
            expected << QString::number(page);
        QCOMPARE(asked, expected);

        const Json status =
            m_sim.requestsTo(QStringLiteral("/room/v1/Room/get_status_info_by_uids"));
        QCOMPARE(int(status.size()), 1);
        const Json uids = Json::parse(status[0]["body"].get<std::string>())["uids"];
        std::set<qint64> ids;
        for (const Json &uid : uids)
            ids.insert(uid.get<qint64>());
        QCOMPARE(int(uids.size()), 600);
        QCOMPARE(int(ids.size()), 600);
        // Hosts are the first 126 accounts; the last one is there too.
        QVERIFY(ids.count(700000000 + 599 - 126));

        // Every room host has a row, in the order the accounts came.
        const auto rows = summary.at(0).at(0).value<LiverRows>();
        QCOMPARE(rows.size(), 126);
        QCOMPARE(rows[0], (LiverRow{"测试主播甲", "<b>不是粗体</b>", "22637261"}));
        QCOMPARE(rows[3].roomID, QStringLiteral("40090001"));
        QVERIFY(errors().isEmpty());
    }

    // No user id and nobody logged in: the service is not asked, the dialog is told why.
    void followsWithoutUserOrLogin()
    {
        GetFollows fetch;
        StopsTask stops(fetch);
        QSignalSpy summary(&fetch, &GetFollows::roomInfoSummary);
        QSignalSpy loginNeeded(&fetch, &GetFollows::loginNeeded);
        fetch.setUID(QString());
        fetch.start();
        QVERIFY(fetch.wait(10000));
        QCOMPARE(loginNeeded.count(), 1);
        QCOMPARE(summary.count(), 0);
        QVERIFY(m_sim.requestsTo(QStringLiteral("/x/relation/followings")).empty());
    }

    // A hidden list, an unknown user (no follows) and no connection: one record each, no
    // uncaught error, nothing reported.
    void followsFailing_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("record");
        QTest::newRow("hidden list") << "42" << true << "关注列表获取失败";
        QTest::newRow("no follows") << "7" << true << "未获取到有效房号列表或房号列表为空";
        QTest::newRow("no connection") << "600" << false << "关注列表获取失败";
    }
    void followsFailing()
    {
        QFETCH(QString, uid);
        QFETCH(bool, reachable);
        QFETCH(QString, record);
        if (!reachable)
            LiveSim::useUnreachableService();
        GetFollows fetch;
        StopsTask stops(fetch);
        QSignalSpy summary(&fetch, &GetFollows::roomInfoSummary);
        fetch.setUID(uid);
        fetch.start();
        QVERIFY(fetch.wait(30000));
        QCOMPARE(summary.count(), 0);
        QCOMPARE(errors(), QStringList{record});
        QVERIFY(!m_log.text().contains(QStringLiteral("UNCAUGHT")));
    }

    // The list page of the stand-in service read into list-file lines; a failed page reports
    // the failure instead.
    void vtbDownload()
    {
        DownloadVTBList download;
        StopsTask stops(download);
        QSignalSpy lines(&download, &DownloadVTBList::vtbList);
        QSignalSpy failed(&download, &DownloadVTBList::vtbListFailed);
        download.start();
        QVERIFY(download.wait(30000));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(lines.count(), 1);
        QCOMPARE(lines.at(0).at(0).toStringList(),
                 (QStringList{"甲,乙,111,个人势\n", "丙,222,箱\n"}));
        const Json request = m_sim.requestsTo(QStringLiteral("/vtb.csv"));
        QCOMPARE(int(request.size()), 1);
        QVERIFY(QString::fromStdString(request[0]["headers"]["User-Agent"].get<std::string>())
                    .contains(QStringLiteral("Chrome/87.0.4280.141")));

        m_sim.setPathFault(QStringLiteral("/vtb.csv"), {{"http_status", 500}});
        download.start();
        QVERIFY(download.wait(30000));
        QCOMPARE(lines.count(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(errors(), QStringList{QStringLiteral("vtbs 列表获取失败")});
    }
};

QTEST_GUILESS_MAIN(RosterAddRoom)
#include "tst_roster_addroom.moc"
