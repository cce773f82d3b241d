// Player rules that need no window: reading the room lookup and the texts it shows.
#include "app/ReportException.h"
#include "player/PlayerRules.h"
#include "player/RoomLookup.h"

#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

Json fixture(const char *name)
{
    QFile file(QStringLiteral(QUORVANE_FIXTURES_DIR "/service-samples/api/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Json::parse(file.readAll().toStdString());
}

} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT

private slots:
    void roomTexts_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("previous");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("uname");
        QTest::addColumn<int>("liveStatus");

        Json live = fixture("getInfoByRoom.live.json");
        QVERIFY(!live.is_null());
        const QString liveTitle = QString::fromStdString(live["data"]["room_info"]["title"]);
        const QString liveUname =
            QString::fromStdString(live["data"]["anchor_info"]["base_info"]["uname"]);
        QTest::newRow("live") << QString::fromStdString(live.dump()) << 0 << liveTitle
                              << liveUname << 1;

        Json offline = fixture("getInfoByRoom.offline.json");
        QTest::newRow("off air")
            << QString::fromStdString(offline.dump()) << 1
            << QString::fromStdString(offline["data"]["room_info"]["title"])
            << "（未开播）" + QString::fromStdString(offline["data"]["anchor_info"]["base_info"]["uname"])
            << offline["data"]["room_info"]["live_status"].get<int>();

        QTest::newRow("locked keeps the status")
            << R"({"code":19002005,"message":"房间已加密","ttl":1,"data":{}})" << 1
            << "房间已加密" << "房号: 21452505" << 1;
        QTest::newRow("missing, data null") << R"({"code":0,"message":"0","data":null})" << 1
                                            << "房间好像不见了-_-？" << "未定义" << 1;
        QTest::newRow("missing, data empty") << R"({"code":0,"message":"0","data":{}})" << 0
                                             << "房间好像不见了-_-？" << "未定义" << 0;
    }

    void roomTexts()
    {
        QFETCH(QString, answer);
        QFETCH(int, previous);
        QFETCH(QString, title);
        QFETCH(QString, uname);
        QFETCH(int, liveStatus);
        const player::RoomTitle shown = player::describeRoom(
            player::readRoomAnswer(Json::parse(answer.toStdString())),
            QStringLiteral("21452505"), previous);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.uname, uname);
        QCOMPARE(shown.liveStatus, liveStatus);
    }

    void malformedAnswersFail_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no message") << R"({"data":{}})";
        QTest::newRow("no data") << R"({"message":"0"})";
        QTest::newRow("no room_info") << R"({"message":"0","data":{"anchor_info":{}}})";
        QTest::newRow("status not a number")
            << R"({"message":"0","data":{"room_info":{"live_status":"1","title":"t"},)"
               R"("anchor_info":{"base_info":{"uname":"u"}}}})";
        QTest::newRow("uname null")
            << R"({"message":"0","data":{"room_info":{"live_status":1,"title":"t"},)"
               R"("anchor_info":{"base_info":{"uname":null}}}})";
        QTest::newRow("not an object") << R"([1,2])";
    }

    void malformedAnswersFail()
    {
        QFETCH(QString, answer);
        QVERIFY_EXCEPTION_THROWN(player::readRoomAnswer(Json::parse(answer.toStdString())),
                                 app::Error);
    }

    void topBarIsCutAfterTwentyCharacters()
    {
        QCOMPARE(player::topBarText(2, QStringLiteral("短标题")), QStringLiteral("    窗口3  短标题"));
        const QString cut = player::topBarText(15, QStringLiteral("一个非常非常非常长的直播间标题呀"));
        QCOMPARE(cut, QStringLiteral("    窗口16  一个非常非常非常长的"));
        QCOMPARE(cut.size(), 20);
        QCOMPARE(player::topBarText(16, QStringLiteral("x")), QStringLiteral("    窗口17  x"));
    }

    void amplifiedVolume()
    {
        QCOMPARE(player::amplifiedVolume(60, 4.0), 240);
        QCOMPARE(player::amplifiedVolume(33, 1.5), 49);
        QCOMPARE(player::amplifiedVolume(33, 0.5), 16);
        QCOMPARE(player::amplifiedVolume(100, 1.0), 100);
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
