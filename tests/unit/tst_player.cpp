// Player rules that need no window: reading the room lookup and the texts it shows, the
// drag texts, the width rules of the control bar and the context menu's check marks.
#include "TestFiles.h"
#include "base/Error.h"
#include "player/PlayerRules.h"
#include "player/RoomLookup.h"
#include "player/Vlc.h"

#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

// Checks the free functions behind a player by giving each fixed input and comparing the whole
// result. Qt Test calls a slot named with the suffix _data first, then runs the slot of the same
// name once per row, so column names and types must match what that slot fetches. Room answers go
// through readRoomAnswer and then describeRoom, while drag texts go through readDropText, which
// reports malformed input by throwing base::Error. The fixture keeps no members, so the slots
// don't depend on each other's order.
class TestPlayer : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds an answer, the status known before it, and the three values describeRoom must
    // give. The previous status differs from row to row to tell a status read from the answer
    // apart from one carried over.
    void roomTexts_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("previous");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("uname");
        QTest::addColumn<int>("liveStatus");

        Json live =
            Json::parse(fixtureBytes("service-samples/api/getInfoByRoom.live.json").toStdString());
        // On failure QVERIFY returns from this function, so no row is built from an empty
        // document.
        QVERIFY(!live.is_null());
        const QString liveTitle = QString::fromStdString(live["data"]["room_info"]["title"]);
        const QString liveUname =
            QString::fromStdString(live["data"]["anchor_info"]["base_info"]["uname"]);
        // Previous is 0 and the expected status 1, so the row passes only if the status comes from
        // the answer.
        QTest::newRow("live") << QString::fromStdString(live.dump()) << 0 << liveTitle << liveUname
                              << 1;

        Json offline = Json::parse(
            fixtureBytes("service-samples/api/getInfoByRoom.offline.json").toStdString());
        // The + binds tighter than <<, so prefix and name go into one uname cell. The expected
        // status is read from the same sample, not from the previous 1.
        QTest::newRow("off air") << QString::fromStdString(offline.dump()) << 1
                                 << QString::fromStdString(offline["data"]["room_info"]["title"])
                                 << "（未开播）" +
                                        QString::fromStdString(
                                            offline["data"]["anchor_info"]["base_info"]["uname"])
                                 << offline["data"]["room_info"]["live_status"].get<int>();

        // With this code and empty data, the answer's own message becomes the title and the room
        // number stands in for the name. The number is the one roomTexts passes in, so the two
        // must change together.
        QTest::newRow("locked keeps the status")
            << R"({"code":19002005,"message":"房间已加密","ttl":1,"data":{}})" << 1 << "房间已加密"
            << "房号: 21452505" << 1;
        // Code 0 without room data means the room is missing: the message "0" is not shown and the
        // previous status stays.
        QTest::newRow("missing, data null")
            << R"({"code":0,"message":"0","data":null})" << 1 << "房间好像不见了-_-？"
            << "未定义" << 1;
        // The previous status is 0 here and 1 in the row above, so a fixed status could not
        // satisfy both.
        QTest::newRow("missing, data empty")
            << R"({"code":0,"message":"0","data":{}})" << 0 << "房间好像不见了-_-？"
            << "未定义" << 0;
    }

    void roomTexts()
    {
        QFETCH(QString, answer);
        QFETCH(int, previous);
        QFETCH(QString, title);
        QFETCH(QString, uname);
        QFETCH(int, liveStatus);
        const player::RoomTitle shown =
            player::describeRoom(player::readRoomAnswer(Json::parse(answer.toStdString())),
                                 QStringLiteral("21452505"), previous);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.uname, uname);
        QCOMPARE(shown.liveStatus, liveStatus);
    }

    // Every row is valid JSON with the wrong shape. Compare "no message" with the missing-room
    // rows of roomTexts: empty data is accepted there because a message comes with it.
    void malformedAnswersFail_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no message") << R"({"data":{}})";
        QTest::newRow("no data") << R"({"message":"0"})";
        QTest::newRow("no room_info") << R"({"message":"0","data":{"anchor_info":{}}})";
        // The status is the string "1": text that looks like a number is refused, not converted.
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
        // Only base::Error passes. An exception of the JSON library's own leaving readRoomAnswer
        // would fail the row.
        QVERIFY_EXCEPTION_THROWN(player::readRoomAnswer(Json::parse(answer.toStdString())),
                                 base::Error);
    }

    // libVLC 3 reads paths as UTF-8 whatever the system's code page: a program folder with
    // a non-ASCII name must reach it byte for byte.
    void libvlcPathIsUtf8()
    {
        const QString path = QStringLiteral("/tmp/直播 Quorvane/cache/1765767165/3.flv");
        // The escapes spell the UTF-8 bytes of the two Chinese characters. A hex escape takes in
        // every hex digit after it, so the space after \xad is what ends the last one.
        QCOMPARE(player::libvlcPath(path),
                 QByteArray("/tmp/\xe7\x9b\xb4\xe6\x92\xad Quorvane/cache/1765767165/3.flv"));
    }

    void topBarIsCutAfterTwentyCharacters()
    {
        // Slots count from 0 and the text from 1, so slot 2 shows as 3. The prefix takes 9
        // characters and the title 3, which stays under the limit.
        QCOMPARE(player::topBarText(2, QStringLiteral("短标题")),
                 QStringLiteral("    窗口3  短标题"));
        const QString cut =
            player::topBarText(15, QStringLiteral("一个非常非常非常长的直播间标题呀"));
        // The limit covers the whole text, not the title alone: four spaces, two characters, "16"
        // and two spaces make 10, which leaves 10 for the title.
        QCOMPARE(cut, QStringLiteral("    窗口16  一个非常非常非常长的"));
        QCOMPARE(cut.size(), 20);
        QCOMPARE(player::topBarText(16, QStringLiteral("x")), QStringLiteral("    窗口17  x"));
    }

    void amplifiedVolume()
    {
        QCOMPARE(player::amplifiedVolume(60, 4.0), 240);
        // 33 × 1.5 is 49.5 and gives 49, and 33 × 0.5 is 16.5 and gives 16: the fraction is
        // dropped, not rounded. The 240 above shows that the result isn't capped at 100.
        QCOMPARE(player::amplifiedVolume(33, 1.5), 49);
        QCOMPARE(player::amplifiedVolume(33, 0.5), 16);
        QCOMPARE(player::amplifiedVolume(100, 1.0), 100);
    }

    // A player whose room lookups keep failing through an outage of the service asks again
    // soon after the service is back, whatever the outage's length; a timer may fire up to
    // 5 % early, so an attempt due just after the end may fall inside it. An answer starts
    // the waits over from the shortest.
    void lookupRetriesFollowAnOutage_data()
    {
        QTest::addColumn<int>("outageMs");
        for (const int seconds : {1, 5, 14, 15, 29, 30, 31, 45, 60, 61, 120, 600})
            QTest::addRow("%d s", seconds) << seconds * 1000;
    }
    void lookupRetriesFollowAnOutage()
    {
        QFETCH(int, outageMs);
        constexpr int backWithinMs = 10000;
        player::RetryDelays delays(player::kFirstLookupRetryMs, player::kLastLookupRetryMs);
        qint64 attemptMs = 0; // the first lookup fails as the outage begins
        // Adds up waits until an attempt falls at or after the outage's end. Each wait is
        // shortened to 95 %, so 1000 ms counts as 950. The product comes before the division
        // because 95 / 100 alone is 0 in integers. A delay of 0 would keep the loop from ending.
        while (attemptMs < outageMs)
            attemptMs += delays.next() * 95 / 100;
        QVERIFY2(attemptMs - outageMs <= backWithinMs, qPrintable(QString::number(attemptMs)));
        // By now the waits may have grown, so this shows that a reset goes back to the first one.
        delays.reset();
        QCOMPARE(delays.next(), player::kFirstLookupRetryMs);
    }

    void dropTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<int>("senderId");
        // Kept as int to match the "kind" column; dropTexts casts the request's kind the same way
        // before comparing.
        const int room = player::DropRequest::Room;
        const int exchange = player::DropRequest::Exchange;
        const int nothing = player::DropRequest::Nothing;
        // A sender of -1 goes with every result that isn't an exchange.
        QTest::newRow("card") << "roomID:21452505" << room << "21452505" << -1;
        QTest::newRow("room piece ends at the next colon")
            << "roomID:123:456" << room << "123" << -1;
        // The marker is found in the middle of a text, and the space after the digits isn't part
        // of the room.
        QTest::newRow("another program's text") << "see roomID:77 " << room << "77" << -1;
        QTest::newRow("roomID wins over exchange") << "exchange roomID:5" << room << "5" << -1;
        QTest::newRow("embedded player") << "exchange:3:22637261" << exchange << "22637261" << 3;
        // Room "0" with slot 0 is a valid exchange, so neither zero may be taken for a missing
        // value.
        QTest::newRow("empty player") << "exchange:0:0" << exchange << "0" << 0;
        QTest::newRow("last slot") << "exchange:15:9" << exchange << "9" << 15;
        // This is what dragText gives for a floating player. It must read as Nothing and not
        // throw.
        QTest::newRow("floating player's empty text") << "" << nothing << "" << -1;
        QTest::newRow("plain text") << "hello:1:2" << nothing << "" << -1;
        QTest::newRow("case matters") << "RoomID:12" << nothing << "" << -1;
    }

    void dropTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, roomID);
        QFETCH(int, senderId);
        const player::DropRequest request = player::readDropText(text);
        QCOMPARE(int(request.kind), kind);
        QCOMPARE(request.roomID, roomID);
        QCOMPARE(request.senderId, senderId);
    }

    // These texts contain one of the two markers but break its format, and that throws. A text
    // with neither marker is merely Nothing, as in dropTexts.
    void malformedDropTextsFail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("roomID without colon") << "roomID 123";
        QTest::newRow("empty room") << "roomID:";
        QTest::newRow("room not digits") << "roomID:abc";
        QTest::newRow("room with sign") << "roomID:-5";
        QTest::newRow("exchange, no pieces") << "exchange";
        QTest::newRow("exchange, one piece") << "exchange:3";
        QTest::newRow("exchange, three pieces") << "exchange:3:5:7";
        QTest::newRow("exchange, id not a number") << "exchange:x:5";
        QTest::newRow("exchange, negative id") << "exchange:-1:5";
        // Sixteen is the first id past the accepted range of 0 to 15; the "last slot" row of
        // dropTexts holds the other side of that limit.
        QTest::newRow("exchange, floating id") << "exchange:16:5";
        // Too large for a 32-bit int, so the conversion itself has to be checked as well as the
        // range.
        QTest::newRow("exchange, id too large") << "exchange:99999999999:5";
        QTest::newRow("exchange, empty room") << "exchange:3:";
    }

    void malformedDropTextsFail()
    {
        QFETCH(QString, text);
        QVERIFY_EXCEPTION_THROWN(player::readDropText(text), base::Error);
    }

    void dragTextOfEmbeddedAndFloatingPlayers()
    {
        QCOMPARE(player::dragText(false, 3, QStringLiteral("22637261")),
                 QStringLiteral("exchange:3:22637261"));
        QCOMPARE(player::dragText(false, 0, QStringLiteral("0")), QStringLiteral("exchange:0:0"));
        // A floating player gives an empty text even though it has a room, so dropping it changes
        // nothing.
        QCOMPARE(player::dragText(true, 19, QStringLiteral("22637261")), QString());
        // What a player drags, another one reads back.
        const player::DropRequest back =
            player::readDropText(player::dragText(false, 7, QStringLiteral("55")));
        QCOMPARE(back.senderId, 7);
        QCOMPARE(back.roomID, QStringLiteral("55"));
    }

    // The widths come in pairs around each limit: at 350, 300, 250 and 200 a control is still
    // shown, and one pixel less hides it. They go in the order title, play, comment button,
    // slider.
    void barControlsByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("titleLabel");
        QTest::addColumn<bool>("play");
        QTest::addColumn<bool>("commentButton");
        QTest::addColumn<bool>("slider");
        QTest::newRow("350") << 350 << true << true << true << true;
        QTest::newRow("349") << 349 << false << true << true << true;
        QTest::newRow("300") << 300 << false << true << true << true;
        QTest::newRow("299") << 299 << false << false << true << true;
        QTest::newRow("250") << 250 << false << false << true << true;
        QTest::newRow("249") << 249 << false << false << false << true;
        QTest::newRow("200") << 200 << false << false << false << true;
        QTest::newRow("199") << 199 << false << false << false << false;
        QTest::newRow("0") << 0 << false << false << false << false;
    }

    void barControlsByWidth()
    {
        QFETCH(int, width);
        const player::BarControls shown = player::barControlsShown(width);
        // QTEST compares with the current row's column of that name, which is why only the width
        // is fetched.
        QTEST(shown.titleLabel, "titleLabel");
        QTEST(shown.play, "play");
        QTEST(shown.commentButton, "commentButton");
        QTEST(shown.slider, "slider");
    }

    void checkMarks()
    {
        using player::checkedChoice;
        // The result is the position in the list, so reordering the choices changes these numbers.
        QCOMPARE(checkedChoice(player::qualityChoices(), 400), 1);
        QCOMPARE(player::qualityChoices()[1].text, QStringLiteral("蓝光"));
        QCOMPARE(checkedChoice(player::qualityChoices(), 10000), 0);
        QCOMPARE(checkedChoice(player::qualityChoices(), 123), -1);
        QCOMPARE(checkedChoice(player::audioChoices(), 0), 0);
        QCOMPARE(checkedChoice(player::audioChoices(), 5), 1);
        QCOMPARE(checkedChoice(player::amplifyChoices(), 1.5), 2);
        QCOMPARE(checkedChoice(player::amplifyChoices(), 1.0), 1);
        // A value between two choices marks none of them: the match is exact, not the nearest. 1.5
        // and 1.0 have exact binary forms, so comparing them as floating point is reliable.
        QCOMPARE(checkedChoice(player::amplifyChoices(), 1.25), -1);
        QCOMPARE(checkedChoice(player::opacityChoices(), 40), 3);
        QCOMPARE(checkedChoice(player::opacityChoices(), 50), -1);
    }
};

// Runs the tests under a QCoreApplication, so a test that creates a widget doesn't belong in this
// class.
QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
