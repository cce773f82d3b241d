// Player rules that need no window: reading the room lookup and the texts it shows, the
// drag texts, the width rules of the control bar and the context menu's check marks.
#include "TestFiles.h"
#include "base/Error.h"
#include "base/FlvWholeTags.h"
#include "player/AutoQuality.h"
#include "player/PlaybackHealth.h"
#include "player/PlayerRules.h"
#include "player/RoomLookup.h"
#include "player/Vlc.h"

#include <QFile>
#include <QtTest>

// QTest::addColumn and QFETCH carry a CellState inside the meta-type system, so the cellStates
// table needs this declaration. It has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(player::CellState)

using Json = nlohmann::ordered_json;

namespace {

using player::CellState;

// Feeds a cell's health a script of steps separated by ";": "room <id>", "restart <ms>",
// "answer live|off|missing|locked", "sample <ms> <bytes> pic|nopic", "opened <ms>",
// "reconnected <ms>", "gaveup", "stopped".
void runHealthScript(player::PlaybackHealth &health, const QString &script)
{
    // Empty parts are skipped, so a row can append steps to a prefix that ends in ";" and an empty
    // script runs no step at all.
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString &verb = words.at(0);
        if (verb == QLatin1String("room")) {
            health.setRoom(words.at(1));
        } else if (verb == QLatin1String("restart")) {
            health.restart(words.at(1).toLongLong());
        } else if (verb == QLatin1String("answer")) {
            // "live" and "off" are both a found room and differ only in liveStatus; "missing" and
            // "locked" set the kind and leave the status 0. The name is filled in for all four,
            // which lets a test see whether the name of a room that was not found gets used.
            player::RoomAnswer answer;
            answer.uname = QStringLiteral("主播");
            answer.kind = words.at(1) == QLatin1String("missing")  ? player::RoomAnswer::Missing
                          : words.at(1) == QLatin1String("locked") ? player::RoomAnswer::Locked
                                                                   : player::RoomAnswer::Found;
            answer.liveStatus = words.at(1) == QLatin1String("live") ? 1 : 0;
            health.answered(answer);
        } else if (verb == QLatin1String("sample")) {
            health.sample(words.at(1).toLongLong(), words.at(2).toLongLong(),
                          words.at(3) == QLatin1String("pic"));
        } else if (verb == QLatin1String("opened")) {
            health.mediaOpened(words.at(1).toLongLong());
        } else if (verb == QLatin1String("reconnected")) {
            health.reconnected(words.at(1).toLongLong());
        } else if (verb == QLatin1String("gaveup")) {
            health.gaveUp();
        } else if (verb == QLatin1String("stopped")) {
            health.stopped();
        } else {
            // QFAIL marks the test as failed but returns only from this helper; the calling test
            // function still goes on to its own checks.
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
    }
}

// An FLV tag of the given type and time stamp with a few bytes of data, and its size field.
QByteArray flvTag(char type, quint32 timeMs)
{
    // Seven bytes keep the tag small: both the data size here and the whole tag's size below fit
    // in the low byte of their big-endian fields, so the upper bytes can be written as zeros.
    const QByteArray data(7, 'd');
    QByteArray tag;
    tag += type;
    // The length is given explicitly because a zero byte would otherwise end the string and leave
    // the field short.
    tag += QByteArray("\x00\x00", 2) + char(data.size());
    // The low 24 bits go first, highest byte leading, and the upper eight bits follow as a fourth
    // byte. 0x01000010 is therefore written as 00 00 10 01.
    tag += char(timeMs >> 16 & 0xff);
    tag += char(timeMs >> 8 & 0xff);
    tag += char(timeMs & 0xff);
    tag += char(timeMs >> 24 & 0xff);
    tag += QByteArray(3, '\0') + data;
    // Taken before the size field is appended, since that field counts the tag without itself: 1
    // type + 3 size + 4 time + 3 zero + 7 data = 18 bytes, 22 with the field.
    const int size = tag.size();
    tag += QByteArray("\x00\x00\x00", 3) + char(size);
    return tag;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name without the ending, which then runs once per row. QFETCH finds a column by the
// variable's name, so a renamed column must be renamed in both slots.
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

        // The expected title and name are read from the same sample as the answer, so replacing
        // the sample does not mean editing the row.
        Json live =
            Json::parse(fixtureBytes("service-samples/api/getInfoByRoom.live.json").toStdString());
        QVERIFY(!live.is_null());
        const QString liveTitle = QString::fromStdString(live["data"]["room_info"]["title"]);
        const QString liveUname =
            QString::fromStdString(live["data"]["anchor_info"]["base_info"]["uname"]);
        // The previous status is 0 and the expected one 1, which shows that a found room's status
        // comes from the answer and not from what was shown before.
        QTest::newRow("live") << QString::fromStdString(live.dump()) << 0 << liveTitle << liveUname
                              << 1;

        Json offline = Json::parse(
            fixtureBytes("service-samples/api/getInfoByRoom.offline.json").toStdString());
        QTest::newRow("off air") << QString::fromStdString(offline.dump()) << 1
                                 << QString::fromStdString(offline["data"]["room_info"]["title"])
                                 << "（未开播）" +
                                        QString::fromStdString(
                                            offline["data"]["anchor_info"]["base_info"]["uname"])
                                 << offline["data"]["room_info"]["live_status"].get<int>();

        // An encrypted room has no data to read: the service's message becomes the title, the room
        // number stands in for the name, and the status stays at the previous 1.
        QTest::newRow("locked keeps the status")
            << R"({"code":19002005,"message":"房间已加密","ttl":1,"data":{}})" << 1 << "房间已加密"
            << "房号: 21452505" << 1;
        // Null and empty data both mean a missing room. The two rows start from different
        // statuses, 1 and 0, and each gets its own back, so the status is carried over and not set
        // to a fixed value.
        QTest::newRow("missing, data null")
            << R"({"code":0,"message":"0","data":null})" << 1 << "房间好像不见了-_-？"
            << "未定义" << 1;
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
        // The room number must match the one in the locked row's expected name, the only row whose
        // text contains it.
        const player::RoomTitle shown =
            player::describeRoom(player::readRoomAnswer(Json::parse(answer.toStdString())),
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
        // Data that has something in it but lacks room_info is an error, whereas wholly empty data
        // is a missing room, as the rows of roomTexts show.
        QTest::newRow("no room_info") << R"({"message":"0","data":{"anchor_info":{}}})";
        // The string "1" is refused and not converted to a number. The two raw literals are joined
        // by the compiler into one JSON text.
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
        // Every row is valid JSON, so the exception comes from readRoomAnswer and not from the
        // parser, whose own exception type would not pass here.
        QVERIFY_EXCEPTION_THROWN(player::readRoomAnswer(Json::parse(answer.toStdString())),
                                 base::Error);
    }

    // libVLC 3 reads paths as UTF-8 whatever the system's code page: a program folder with
    // a non-ASCII name must reach it byte for byte.
    void libvlcPathIsUtf8()
    {
        const QString path = QStringLiteral("/tmp/直播 Quorvane/cache/1765767165/3.flv");
        // The expected bytes are spelled as escapes, so the check does not depend on how the
        // compiler encodes the source. The space after \xad also ends that escape; a hex digit in
        // its place would be taken into it.
        QCOMPARE(player::libvlcPath(path),
                 QByteArray("/tmp/\xe7\x9b\xb4\xe6\x92\xad Quorvane/cache/1765767165/3.flv"));
    }

    void topBarIsCutAfterTwentyCharacters()
    {
        // The window index counts from 0 and the text from 1. At 12 characters this text is under
        // the limit and stays whole.
        QCOMPARE(player::topBarText(2, QStringLiteral("短标题")),
                 QStringLiteral("    窗口3  短标题"));
        const QString cut =
            player::topBarText(15, QStringLiteral("一个非常非常非常长的直播间标题呀"));
        // The limit covers the whole text, not the title alone: 4 spaces, the 4 characters of the
        // window label and 2 more spaces leave 10 for the title. A one-digit window number would
        // leave 11.
        QCOMPARE(cut, QStringLiteral("    窗口16  一个非常非常非常长的"));
        QCOMPARE(cut.size(), 20);
        QCOMPARE(player::topBarText(16, QStringLiteral("x")), QStringLiteral("    窗口17  x"));
    }

    void amplifiedVolume()
    {
        // Amplifying may go past 100; the result is not capped there.
        QCOMPARE(player::amplifiedVolume(60, 4.0), 240);
        // The fraction is dropped, not rounded: 33 × 1.5 = 49.5 gives 49, and 33 × 0.5 = 16.5
        // gives 16.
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
        // Each wait is counted at 95 % of its length, the earliest the timer may fire, so a wait
        // of 10000 ms adds 9500. The loop stops at the first attempt at or after the outage's end
        // and relies on next() giving a positive wait; with 0 it would not end.
        while (attemptMs < outageMs)
            attemptMs += delays.next() * 95 / 100;
        QVERIFY2(attemptMs - outageMs <= backWithinMs, qPrintable(QString::number(attemptMs)));
        delays.reset();
        QCOMPARE(delays.next(), player::kFirstLookupRetryMs);
    }

    void dropTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<int>("senderId");
        // The kinds go into the table as plain ints, which spares the enum a meta-type
        // declaration; dropTexts converts the result the same way.
        const int room = player::DropRequest::Room;
        const int exchange = player::DropRequest::Exchange;
        const int nothing = player::DropRequest::Nothing;
        // A text that names only a room has no sending player, which senderId -1 stands for.
        QTest::newRow("card") << "roomID:21452505" << room << "21452505" << -1;
        QTest::newRow("room piece ends at the next colon")
            << "roomID:123:456" << room << "123" << -1;
        // The word may stand anywhere in the text, not just at its start, and the space after the
        // number does not become part of the room.
        QTest::newRow("another program's text") << "see roomID:77 " << room << "77" << -1;
        QTest::newRow("roomID wins over exchange") << "exchange roomID:5" << room << "5" << -1;
        QTest::newRow("embedded player") << "exchange:3:22637261" << exchange << "22637261" << 3;
        // Room 0 is a valid piece here: an empty player can be dragged too, and the exchange then
        // hands over its emptiness.
        QTest::newRow("empty player") << "exchange:0:0" << exchange << "0" << 0;
        QTest::newRow("last slot") << "exchange:15:9" << exchange << "9" << 15;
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

    void malformedDropTextsFail_data()
    {
        QTest::addColumn<QString>("text");
        // Once a text contains one of the two keywords it must be well formed. A broken one
        // throws, while a text with neither keyword is quietly read as Nothing in dropTexts.
        QTest::newRow("roomID without colon") << "roomID 123";
        QTest::newRow("empty room") << "roomID:";
        QTest::newRow("room not digits") << "roomID:abc";
        QTest::newRow("room with sign") << "roomID:-5";
        QTest::newRow("exchange, no pieces") << "exchange";
        QTest::newRow("exchange, one piece") << "exchange:3";
        QTest::newRow("exchange, three pieces") << "exchange:3:5:7";
        QTest::newRow("exchange, id not a number") << "exchange:x:5";
        QTest::newRow("exchange, negative id") << "exchange:-1:5";
        // Sender ids run from 0 to 15. Here 16 is the first one outside, and dropTexts accepts 15
        // as the last slot.
        QTest::newRow("exchange, floating id") << "exchange:16:5";
        // This number does not fit in a 32-bit int, so a failed conversion has to be noticed and
        // not passed on as some other id.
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
        // A floating player gives an empty text, which readDropText takes as Nothing, so dropping
        // it on another player changes nothing.
        QCOMPARE(player::dragText(true, 19, QStringLiteral("22637261")), QString());
        // What a player drags, another one reads back.
        const player::DropRequest back =
            player::readDropText(player::dragText(false, 7, QStringLiteral("55")));
        QCOMPARE(back.senderId, 7);
        QCOMPARE(back.roomID, QStringLiteral("55"));
    }

    void barControlsByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("titleLabel");
        QTest::addColumn<bool>("play");
        QTest::addColumn<bool>("commentButton");
        QTest::addColumn<bool>("slider");
        // The rows come in pairs around each limit. The limits 350, 300, 250 and 200 are
        // inclusive, and as the bar narrows it loses the title, the play button, the comment
        // button and the slider in that order.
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
        // QTEST compares with the column of the given name in the current row, so these four need
        // no QFETCH.
        QTEST(shown.titleLabel, "titleLabel");
        QTEST(shown.play, "play");
        QTEST(shown.commentButton, "commentButton");
        QTEST(shown.slider, "slider");
    }

    void cellStates_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<CellState>("state");
        const QString live = QStringLiteral("room 5;restart 0;answer live;");
        // The shared start for many rows: the last picture and the last growth in bytes are both
        // at 1000 ms, and the waits below are counted from there.
        const QString playing = live + QStringLiteral("opened 500;sample 1000 100 pic;");
        QTest::addRow("no room") << QString() << qint64(0) << false << CellState::Empty;
        QTest::addRow("room stopped")
            << playing + QStringLiteral("room 0") << qint64(1000) << false << CellState::Empty;
        // Even after 20 s this is still connecting, because no media was opened; the 15 s limit on
        // a missing picture runs from the opening, not from the restart.
        QTest::addRow("lookup pending") << QStringLiteral("room 5;restart 0") << qint64(20000)
                                        << false << CellState::Connecting;
        QTest::addRow("off air") << QStringLiteral("room 5;restart 0;answer off") << qint64(0)
                                 << false << CellState::OffAir;
        QTest::addRow("missing after live") << playing + QStringLiteral("answer missing")
                                            << qint64(1000) << false << CellState::Missing;
        QTest::addRow("locked") << QStringLiteral("room 5;answer locked") << qint64(0) << false
                                << CellState::Locked;
        QTest::addRow("new room forgets the answer") << QStringLiteral("room 5;answer off;room 6")
                                                     << qint64(0) << false << CellState::Connecting;
        QTest::addRow("waiting for data") << live << qint64(9000) << false << CellState::Connecting;
        QTest::addRow("playing") << playing << qint64(1500) << false << CellState::Picture;
        // The picture was last seen at 1000, so at 3900 it has been gone for 2900 ms, just short
        // of the limit. The sample at 2000 does not start the count anew.
        QTest::addRow("rebuild gap under 3 s") << playing + QStringLiteral("sample 2000 200 nopic")
                                               << qint64(3900) << false << CellState::Picture;
        // The byte count keeps growing, so only the picture's absence counts: 4000 - 1000 = 3000
        // ms, and the limit itself already means reconnecting.
        QTest::addRow("picture gone 3 s, data flows")
            << playing + QStringLiteral("sample 2000 200 nopic;sample 4000 300 nopic")
            << qint64(4000) << false << CellState::Reconnecting;
        // The bytes stand at 100 from 1000 to 5000, a stall of 4 s. The next row makes it 5 s, and
        // then even a picture still on show no longer counts as playing.
        QTest::addRow("no data 4 s, picture frozen")
            << playing + QStringLiteral("sample 5000 100 pic") << qint64(5000) << false
            << CellState::Picture;
        QTest::addRow("no data 5 s, picture frozen")
            << playing + QStringLiteral("sample 6000 100 pic") << qint64(6000) << false
            << CellState::Reconnecting;
        // A reconnect made by the player itself does not wipe what was seen before, so the cell
        // keeps saying reconnecting. A restart does wipe it, as "user reload forgets the picture"
        // shows.
        QTest::addRow("reconnect reload keeps the stall")
            << playing + QStringLiteral("reconnected 4000;sample 6000 100 nopic") << qint64(6000)
            << false << CellState::Reconnecting;
        QTest::addRow("data back, picture not yet")
            << playing +
                   QStringLiteral("sample 7000 100 nopic;reconnected 7000;sample 8000 900 nopic")
            << qint64(8000) << false << CellState::Reconnecting;
        QTest::addRow("data and picture back")
            << playing + QStringLiteral("sample 7000 100 nopic;sample 8000 900 pic") << qint64(8000)
            << false << CellState::Picture;
        // The picture has been gone for 8 s, but a paused player is expected to stand still, so no
        // fault is shown.
        QTest::addRow("paused by the user")
            << playing + QStringLiteral("sample 2000 200 nopic;sample 9000 300 nopic")
            << qint64(9000) << true << CellState::Picture;
        QTest::addRow("user reload forgets the picture")
            << playing + QStringLiteral("restart 2000") << qint64(9000) << false
            << CellState::Connecting;
        QTest::addRow("watchdog gave up")
            << live + QStringLiteral("opened 500;gaveup;sample 1000 100 nopic") << qint64(1000)
            << false << CellState::Unplayable;
        // A picture that arrives after all overrides the give-up, so Unplayable is not final.
        QTest::addRow("picture after a give-up")
            << live + QStringLiteral("gaveup;sample 1000 100 pic") << qint64(1000) << false
            << CellState::Picture;
        QTest::addRow("opened 14 s without a picture")
            << live + QStringLiteral("opened 1000;sample 15000 900 nopic") << qint64(15000) << false
            << CellState::Connecting;
        // The 15 s run from the opening at 1000 and are reached at 16000. Bytes arriving do not
        // help: data that never becomes a picture counts as unplayable.
        QTest::addRow("opened 15 s without a picture")
            << live + QStringLiteral("opened 1000;sample 16000 900 nopic") << qint64(16000) << false
            << CellState::Unplayable;
        // Opening again starts a new 15 s wait, 2000 to 17000. The picture from before the
        // reopening does not soften the result to reconnecting.
        QTest::addRow("reopened after a picture, none since")
            << playing + QStringLiteral("opened 2000;sample 17000 900 nopic") << qint64(17000)
            << false << CellState::Unplayable;
        QTest::addRow("cache not writable") << playing + QStringLiteral("stopped") << qint64(1000)
                                            << false << CellState::Unplayable;
    }
    // Why a cell shows no moving picture, from what its player saw.
    void cellStates()
    {
        QFETCH(QString, script);
        QFETCH(qint64, at);
        QFETCH(bool, paused);
        player::PlaybackHealth health;
        // The state may be asked for at a time later than the last step, so rows can let time pass
        // without a new sample.
        runHealthScript(health, script);
        QTEST(health.state(at, paused), "state");
    }

    void cellTextsNameTheRoom()
    {
        player::PlaybackHealth health;
        runHealthScript(health, QStringLiteral("room 5"));
        QCOMPARE(health.name(), QStringLiteral("房间 5"));
        // The script's answer carries a name here too, yet the room number stays: only a room that
        // was found gives the cell its name.
        runHealthScript(health, QStringLiteral("answer missing"));
        QCOMPARE(health.name(), QStringLiteral("房间 5"));
        runHealthScript(health, QStringLiteral("answer off"));
        QCOMPARE(health.name(), QStringLiteral("主播"));
        QCOMPARE(player::cellNoticeText(CellState::OffAir, health.name()),
                 QStringLiteral("未开播\n主播"));
        QCOMPARE(player::cellNoticeText(CellState::Picture, health.name()), QString());
    }

    // The status line: the rate of the last second, the buffer and the reconnects of the last
    // ten minutes.
    void statusLineCounts()
    {
        player::PlaybackHealth health;
        // 1024 bytes in 500 ms make 2048 bytes per second; the rate is scaled to a full second.
        runHealthScript(health, QStringLiteral("room 5;sample 0 0 nopic;sample 500 1024 pic"));
        QCOMPARE(health.bytesPerSecond(), qint64(2048));
        runHealthScript(health, QStringLiteral("reconnected 1000;reconnected 2000"));
        // A reconnect counts while it is less than 600000 ms old. The one at 1000 is 599999 ms old
        // at 600999 and drops out at 601000; the one at 2000 drops out at 602000.
        QCOMPARE(health.reconnects(600999), 2);
        QCOMPARE(health.reconnects(601000), 1);
        QCOMPARE(health.reconnects(602000), 0);
        // The reconnect at 603000 would still be inside the ten minutes, so the 0 below comes from
        // the change of room.
        runHealthScript(health, QStringLiteral("reconnected 603000;room 6"));
        QCOMPARE(health.reconnects(603000), 0);

        // Units step by 1024 and the buffer is given in milliseconds: 1840 becomes 1.8 s. Below, 3
        // MB and 200 KB make about 3.195, shown as 3.2, and a buffer of -1 means unknown and is
        // shown as dashes.
        QCOMPARE(player::playbackStatusText(2048, 1840, 3),
                 QStringLiteral("2 KB/s  缓冲 1.8 s  重连 3"));
        QCOMPARE(player::playbackStatusText(3 * 1024 * 1024 + 200 * 1024, -1, 0),
                 QStringLiteral("3.2 MB/s  缓冲 --  重连 0"));
    }

    // The media time an FLV download spans, from its whole audio and video tags' time stamps
    // (the fourth byte is the upper eight bits); nothing for data that is not FLV.
    void flvSpan()
    {
        // Nine bytes of FLV header and the four-byte zero size field that precedes the first tag.
        // The length 13 is needed because the text contains zero bytes.
        const QByteArray header("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
        // A script tag's time stamp is not the media's.
        const QByteArray stream = header + flvTag(18, 0) + flvTag(9, 0x00fffff0) +
                                  flvTag(8, 0x01000010) + flvTag(9, 0x01000020);
        base::FlvWholeTags tags;
        tags.add(stream.constData(), header.size());
        // The header alone has no time stamp, so the span is -1, not 0.
        QCOMPARE(tags.spanMs(), qint64(-1));
        // The last tag is not whole yet.
        tags.add(stream.constData() + header.size(), stream.size() - header.size() - 1);
        // 0x01000010 - 0x00fffff0 = 0x20. The two stamps lie on either side of the 24-bit limit,
        // so dropping the fourth byte would break this, as would counting the script tag's 0.
        QCOMPARE(tags.spanMs(), qint64(0x20));
        // The one byte held back is the end of the last tag's size field; with it the tag is whole
        // and the span grows to 0x01000020 - 0x00fffff0 = 0x30.
        tags.add(stream.constData() + stream.size() - 1, 1);
        QCOMPARE(tags.spanMs(), qint64(0x30));

        // Time that starts again spans from there.
        const QByteArray again = flvTag(9, 500) + flvTag(8, 900);
        // 500 lies before the last stamp, so the span starts over there: 900 - 500 = 400.
        tags.add(again.constData(), again.size());
        QCOMPARE(tags.spanMs(), qint64(400));

        base::FlvWholeTags other;
        other.add("GARBAGE GARBAGE", 15);
        QCOMPARE(other.spanMs(), qint64(-1));
    }

    void checkMarks()
    {
        using player::checkedChoice;
        // The -1 passed in is the value of the automatic quality, found at index 0. A -1 that
        // comes back means that no entry has the value, and no check mark is set.
        QCOMPARE(checkedChoice(player::qualityChoices(), -1), 0);
        QCOMPARE(player::qualityChoices()[0].text, QStringLiteral("自动"));
        QCOMPARE(checkedChoice(player::qualityChoices(), 400), 2);
        QCOMPARE(player::qualityChoices()[2].text, QStringLiteral("蓝光"));
        QCOMPARE(checkedChoice(player::qualityChoices(), 10000), 1);
        QCOMPARE(checkedChoice(player::qualityChoices(), 123), -1);
        QCOMPARE(checkedChoice(player::audioChoices(), 0), 0);
        QCOMPARE(checkedChoice(player::audioChoices(), 5), 1);
        QCOMPARE(checkedChoice(player::amplifyChoices(), 1.5), 2);
        QCOMPARE(checkedChoice(player::amplifyChoices(), 1.0), 1);
        // Only an exact value gets a mark; 1.25 lies between two amounts and is not drawn to the
        // nearest one.
        QCOMPARE(checkedChoice(player::amplifyChoices(), 1.25), -1);
        QCOMPARE(checkedChoice(player::opacityChoices(), 40), 3);
        QCOMPARE(checkedChoice(player::opacityChoices(), 50), -1);
    }

    // The automatic quality by the cell's height in physical pixels, the quality playing and
    // the heights libVLC reported ("quality:height" pairs).
    void autoQualityFits_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<int>("chosen");
        const QStringList none;
        QTest::newRow("4x4 cell of a 1080p screen") << 250 << 0 << none << 80;
        QTest::newRow("exactly 360") << 360 << 0 << none << 80;
        QTest::newRow("one pixel above 360") << 361 << 0 << none << 150;
        QTest::newRow("2x2 cell") << 520 << 0 << none << 250;
        QTest::newRow("full screen 1080p") << 1080 << 0 << none << 400;
        QTest::newRow("taller than any picture") << 2160 << 0 << none << 400;
        QTest::newRow("nothing shown yet") << 0 << 0 << none << 80;
        // A quality that is already playing has leeway, so small changes of the cell do not cause
        // switches. Quality 150 is usually above 465 lines and below 500: a cell of 350 allows 525
        // and keeps it, one of 310 allows only 465 and steps down.
        QTest::newRow("kept up to 1.5x the cell") << 350 << 150 << none << 150;
        QTest::newRow("down above 1.5x the cell") << 310 << 150 << none << 80;
        QTest::newRow("up when smaller than the cell") << 500 << 150 << none << 250;
        QTest::newRow("source kept when nothing is higher") << 2160 << 10000 << none << 10000;
        QTest::newRow("a quality that brings more than usual")
            << 300 << 80 << QStringList{"80:1080"} << 80;
        // A reported height replaces the usual one: 80 usually brings 360 and would fill this
        // cell, but it brought 180.
        QTest::newRow("a smaller picture than usual steps up")
            << 300 << 80 << QStringList{"80:180"} << 150;
        QTest::newRow("nothing high enough: the highest seen")
            << 1000 << 10000 << QStringList{"80:180", "150:180", "250:180", "400:180", "10000:180"}
            << 10000;
        // 150 brought the same 180 lines as 80, so the room seems to have one size and climbing on
        // to 250 would be a useless switch.
        QTest::newRow("a step up that brought no more ends the climb")
            << 300 << 150 << QStringList{"80:180", "150:180"} << 150;
        // 180 is above 1.5 × 100, so the step down is due, and as both qualities bring the same
        // height the lowest is enough.
        QTest::newRow("one size: the lowest quality once it fits")
            << 100 << 150 << QStringList{"80:180", "150:180"} << 80;
        QTest::newRow("a higher picture at a higher quality goes on")
            << 500 << 150 << QStringList{"80:180", "150:360"} << 250;
        QTest::newRow("an unknown code playing") << 250 << 123 << none << 80;
    }

    void autoQualityFits()
    {
        QFETCH(int, cell);
        QFETCH(int, current);
        QFETCH(QStringList, seen);
        QFETCH(int, chosen);
        player::QualityFit fit;
        // The heights must be reported before the choice. Each pair is new to the fresh object, so
        // seen() returns true for it.
        for (const QString &pair : seen)
            QVERIFY(fit.seen(pair.section(':', 0, 0).toInt(), pair.section(':', 1).toInt()));
        QCOMPARE(fit.choose(cell, current), chosen);
        // A choice made is kept by the next decision on the same cell.
        QCOMPARE(fit.choose(cell, chosen), chosen);
    }

    void autoQualityForgetsTheRoomsHeights()
    {
        player::QualityFit fit;
        QVERIFY(fit.seen(80, 1080));
        // seen() tells whether something changed: a repeated height does not, and neither does 0,
        // which leaves the 1080 in place.
        QVERIFY(!fit.seen(80, 1080));
        QVERIFY(!fit.seen(80, 0));
        QCOMPARE(fit.heightOf(80), 1080);
        fit.forget();
        // Without a report, quality 80 falls back to its usual 360 lines.
        QCOMPARE(fit.heightOf(80), 360);
    }

    // Switches come one player at a time, 250 ms apart, and each player's 10 s apart.
    void switchPacing()
    {
        player::SwitchPacing pacing;
        // The first argument is the present time, the second the player's own last switch, or -1
        // if it had none. The result is the time reserved, and later calls queue behind it.
        QCOMPARE(pacing.reserve(1000, -1), qint64(1000));
        QCOMPARE(pacing.reserve(1000, -1), qint64(1250));
        // Asked at 1100, but the last reservation is 1250, so the next free time is 1500. By 5000
        // the queue has run out and the switch can happen at once.
        QCOMPARE(pacing.reserve(1100, -1), qint64(1500));
        QCOMPARE(pacing.reserve(5000, -1), qint64(5000));
        // This player switched at 1000 and must wait until 11000. That reservation holds back
        // others too, so the next request at 11000 gets 11250.
        QCOMPARE(pacing.reserve(6000, 1000), qint64(11000));
        QCOMPARE(pacing.reserve(11000, -1), qint64(11250));
    }

    void decoderLoadByArea_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("skipLoopFilter");
        QTest::addColumn<QStringList>("options");
        const QStringList small{QStringLiteral(":avcodec-threads=1"),
                                QStringLiteral(":avcodec-skiploopfilter=4")};
        QTest::newRow("4x4 cell") << QSize(480, 270) << 1 << true << small;
        QTest::newRow("3x3 cell") << QSize(640, 360) << 1 << true << small;
        // 960 × 540 is exactly a quarter of the 1920 × 1080 screen and still gets one thread, but
        // the loop filter stays on. One pixel more in width, in the next row, and nothing is
        // limited.
        QTest::newRow("2x2 cell") << QSize(960, 540) << 1 << false
                                  << QStringList{QStringLiteral(":avcodec-threads=1")};
        QTest::newRow("larger than a quarter") << QSize(961, 540) << 0 << false << QStringList{};
        QTest::newRow("full screen") << QSize(1920, 1080) << 0 << false << QStringList{};
        QTest::newRow("no size yet") << QSize(0, 0) << 0 << false << QStringList{};
    }

    void decoderLoadByArea()
    {
        QFETCH(QSize, area);
        QFETCH(int, threads);
        QFETCH(bool, skipLoopFilter);
        QFETCH(QStringList, options);
        const player::DecoderLoad load = player::decoderLoadFor(area, QSize(1920, 1080));
        QCOMPARE(load.threads, threads);
        QCOMPARE(load.skipLoopFilter, skipLoopFilter);
        QCOMPARE(player::decoderOptions(load), options);
        // Without a screen size there is nothing to measure the area against, so whatever the
        // area, the load is the default one.
        QCOMPARE(player::decoderLoadFor(area, QSize()), player::DecoderLoad{});
    }

    // Totals add the media one after another; a stopped media player's zero counts lose none.
    void playbackTotalsOverReloads()
    {
        player::PlaybackTotals totals;
        // Counts only grow within one medium, so its highest values stand: the zeros in between
        // neither lower them nor make 330 add to 300. Medium 1 gives 330 pictures and 440 audio,
        // medium 2 adds 30 and 40, in all 360 and 480.
        totals.sample(1, {300, 2, 400, 1});
        totals.sample(1, {0, 0, 0, 0});
        totals.sample(1, {330, 2, 440, 1});
        totals.sample(2, {30, 0, 40, 0});
        const player::PlaybackTotals::Counts counts = totals.totals();
        QCOMPARE(counts.shownPictures, qint64(360));
        QCOMPARE(counts.lostPictures, qint64(2));
        QCOMPARE(counts.playedAudio, qint64(480));
        QCOMPARE(counts.lostAudio, qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
