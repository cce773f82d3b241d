/*
 * Checks the bytes of outgoing join and heartbeat packets, and how incoming messages are unpacked,
 * bounded and turned into lines, room events and records. Data tables build messages from framed
 * packets, some wrapped in zlib or brotli bundles, and takeApart runs a fresh parser over a
 * message and gathers what its callbacks receive. Tests that need other handlers, or state carried
 * from one message to the next, build their own MessageParser. Within a message the last packet is
 * expected first. Two failures are kept apart: a false result when a message cannot be taken
 * apart, and a body error when one packet is dropped.
 */
#include "CommentPackets.h"
#include "RoomEventText.h"
#include "TestFiles.h"
#include "comments/Packets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <stdexcept>

using namespace comments;
using namespace testpackets;

namespace {

// Wraps the result of the previous turn again, so the number of bundle layers equals levels; with
// 0 the inner bytes come back unframed by any bundle.
QByteArray nested(const QByteArray &inner, int levels)
{
    QByteArray message = inner;
    for (int i = 0; i < levels; ++i)
        message = zlibBundle(message);
    return message;
}

// Bundles inside bundles, brotli at the innermost level, zlib around it, and so on.
QByteArray nestedMixed(const QByteArray &inner, int levels)
{
    // Turn 0 is the innermost wrap and uses brotli, turn 1 uses zlib. With 8 levels the outermost
    // layer is therefore zlib, with 9 it is brotli.
    QByteArray message = inner;
    for (int i = 0; i < levels; ++i)
        message = i % 2 == 0 ? brotliBundle(message) : zlibBundle(message);
    return message;
}

// What one run of the parser produced. Lines, errors and events go to separate lists in callback
// order, so the order between a line and an event is not recorded.
struct Outcome
{
    bool ok = false;
    QStringList lines;
    QStringList bodyErrors;
    QStringList events;
};

// Runs one message through a parser of its own, so no state passes between calls. The callbacks
// write into outcome by reference; it is declared before the parser and so outlives it. No record
// handler is set here; the record tests build their own parsers.
Outcome takeApart(const QByteArray &message, PacketLimits limits = {})
{
    Outcome outcome;
    MessageParser parser([&](const QString &line) { outcome.lines << line; },
                         [&] {
                             // The error callback gets no argument. The bare throw raises the
                             // exception being handled again so that its text can be read, which
                             // works only if the parser calls back from inside a catch block; with
                             // no active exception it would end the process. Exceptions not
                             // derived from std::exception pass through.
                             try {
                                 throw;
                             } catch (const std::exception &e) {
                                 outcome.bodyErrors << QString::fromUtf8(e.what());
                             }
                         },
                         [&](const RoomEvent &event) { outcome.events << roomEventText(event); },
                         limits);
    outcome.ok = parser.printDM(message);
    return outcome;
}

// Version 0 marks a body that is not compressed, and operation 5 is the one under which the parser
// reads commands.
QByteArray command(const QByteArray &body)
{
    return framedPacket(0, 5, body);
}

// A record as one comparable text: kind|text|user|uid|colour|sent ms|price.
QString recordText(const CommentRecord &record)
{
    // The time of receipt is left out because it depends on the clock; records() checks it against
    // a range instead. A comment has an empty price, so its text ends in a bar, as in
    // "comment|a|u|7|255|5|".
    return QStringList{record.kind == CommentRecord::Kind::Paid ? QStringLiteral("paid")
                                                                : QStringLiteral("comment"),
                       record.text,
                       record.user,
                       QString::number(record.uid),
                       QString::number(record.colour),
                       QString::number(record.sentMs),
                       record.price}
        .join(QLatin1Char('|'));
}

// The fixture's body with "info" replaced.
QByteArray danmuWithInfo(const QByteArray &info)
{
    // The value is pasted in as raw JSON, so a caller can pass wrong types or shapes, but must
    // pass valid JSON for the body to be readable at all.
    return command(R"({"cmd":"DANMU_MSG","info":)" + info + "}");
}

QByteArray paidWithData(const QByteArray &data)
{
    return command(R"({"cmd":"SUPER_CHAT_MESSAGE","data":)" + data + "}");
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name without the suffix, which then runs
// once per row. Renaming one of a pair without the other separates the test from its rows.
class TestCommentsPacket : public QObject
{
    Q_OBJECT
private slots:
    void joinPacket_data();
    void joinPacket();
    void tokenJoinPacket_data();
    void tokenJoinPacket();
    void joinPacketRefusesRoomsThatAreNotNumbers_data();
    void joinPacketRefusesRoomsThatAreNotNumbers();
    void heartbeatPacket();
    void lines_data();
    void lines();
    void commentCommands_data();
    void commentCommands();
    void roomEvents_data();
    void roomEvents();
    void roomEventsNeedTheirHandler();
    void malformedMessages_data();
    void malformedMessages();
    void unreadableBodies_data();
    void unreadableBodies();
    void bounds_data();
    void bounds();
    void brotliBombStopsAtTheBudget();
    void manySmallPacketsDoNotDeepenTheStack();
    void parserIsReusedAcrossMessages();
    void recordedMessages_data();
    void recordedMessages();
    void records_data();
    void records();
    void recordsOnlyWhileWanted();
    void dropInvalidUtf8_data();
    void dropInvalidUtf8();
};

void TestCommentsPacket::joinPacket_data()
{
    // Column names and types must match the QFETCH calls in the test exactly, as the lookup
    // happens by name at run time.
    QTest::addColumn<QString>("roomID");
    QTest::addColumn<QByteArray>("expected");
    // The header is 16 bytes, read big-endian: total length, header size 0x0010, version 1,
    // operation 7, then 1. The body {"roomid":0} has 12 bytes, and 16 + 12 = 28 = 0x1c, the first
    // field.
    QTest::newRow("room 0: 28 bytes")
        << QStringLiteral("0")
        << QByteArray::fromHex("0000001c001000010000000700000001") + "{\"roomid\":0}";
    QTest::newRow("five digits: 32 bytes")
        << QStringLiteral("21452")
        << QByteArray::fromHex("00000020001000010000000700000001") + "{\"roomid\":21452}";
    QTest::newRow("eight digits: 35 bytes")
        << QStringLiteral("22637261")
        << QByteArray::fromHex("00000023001000010000000700000001") + "{\"roomid\":22637261}";
}

void TestCommentsPacket::joinPacket()
{
    QFETCH(QString, roomID);
    QFETCH(QByteArray, expected);
    const QByteArray join = comments::joinPacket(roomID);
    QCOMPARE(join.toHex(' '), expected.toHex(' '));
    // 27 is the 16-byte header plus the 11 characters of {"roomid":} without the number. Each
    // digit adds one byte: five digits give 32.
    QCOMPARE(join.size(), 27 + roomID.size());
}

void TestCommentsPacket::tokenJoinPacket_data()
{
    QTest::addColumn<QString>("roomID");
    QTest::addColumn<qint64>("uid");
    QTest::addColumn<QByteArray>("buvid");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("body");
    // Bodies are compared byte for byte, so member order and the absence of spaces matter, not
    // just equal JSON. The room and uid are bare numbers, while the buvid and key are quoted.
    QTest::newRow("protocol version 3")
        << QStringLiteral("22637261") << qint64(0) << QByteArray("B7D2-infoc")
        << QByteArray("tok+en/=")
        << QByteArray(R"({"uid":0,"roomid":22637261,"protover":3,"buvid":"B7D2-infoc",)"
                      R"("platform":"web","type":2,"key":"tok+en/="})");
    QTest::newRow("logged in")
        << QStringLiteral("22637261") << qint64(100000001) << QByteArray("B7D2-infoc")
        << QByteArray("tok")
        << QByteArray(R"({"uid":100000001,"roomid":22637261,"protover":3,"buvid":"B7D2-infoc",)"
                      R"("platform":"web","type":2,"key":"tok"})");
    QTest::newRow("quotes, backslashes and control characters escaped")
        << QStringLiteral("1") << qint64(0) << QByteArray("a\"b") << QByteArray("c\\d\n")
        << QByteArray(R"({"uid":0,"roomid":1,"protover":3,"buvid":"a\"b",)"
                      R"("platform":"web","type":2,"key":"c\\d\u000a"})");
}

void TestCommentsPacket::tokenJoinPacket()
{
    QFETCH(QString, roomID);
    QFETCH(qint64, uid);
    QFETCH(QByteArray, buvid);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, body);
    const QByteArray join = comments::joinPacket(roomID, uid, buvid, key);
    // Body and header are compared apart, so a failure shows which half differs. The expected
    // length is taken from the expected body, not from the packet under test.
    QCOMPARE(join.mid(kHeaderSize), body);
    QCOMPARE(
        join.left(kHeaderSize).toHex(' '),
        packetHeader(quint32(kHeaderSize + body.size()), kVersionSent, kOperationJoin).toHex(' '));
}

// The room number goes into the JSON unquoted, so it must consist of ASCII digits only. Anything
// else has to be refused before a packet is built.
void TestCommentsPacket::joinPacketRefusesRoomsThatAreNotNumbers_data()
{
    QTest::addColumn<QString>("roomID");
    QTest::newRow("empty") << QString();
    QTest::newRow("letters") << QStringLiteral("12a");
    // Pasted in unquoted, this text would close the room's value and add a second uid member to
    // the body.
    QTest::newRow("JSON injection") << QStringLiteral("1,\"uid\":2");
    QTest::newRow("space") << QStringLiteral("1 2");
    QTest::newRow("sign") << QStringLiteral("-1");
    // Unicode classes these characters as decimal digits, so a check based on QChar::isDigit would
    // let them through, although JSON numbers allow only ASCII digits.
    QTest::newRow("non-ASCII digits") << QStringLiteral("١٢٣");
}

void TestCommentsPacket::joinPacketRefusesRoomsThatAreNotNumbers()
{
    QFETCH(QString, roomID);
    // Both overloads must refuse the room with this exception type. In the second call the other
    // arguments are valid, so the room alone can be the cause.
    QVERIFY_EXCEPTION_THROWN(comments::joinPacket(roomID), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(comments::joinPacket(roomID, 0, "buvid", "key"),
                             std::invalid_argument);
}

void TestCommentsPacket::heartbeatPacket()
{
    // A length of 16 means a header with no body; the operation is 2 where a join has 7.
    QCOMPARE(comments::heartbeatPacket().toHex(' '),
             QByteArray("00 00 00 10 00 10 00 01 00 00 00 02 00 00 00 01"));
}

// Messages that can be taken apart, with their lines in the order they are handed out. That order
// is the reverse of the packets' order, and a bundle is unpacked at its own place in it.
void TestCommentsPacket::lines_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("lines");

    const QByteArray p1 = danmuPacket("P1"), p3 = danmuPacket("P3");
    const QByteArray p2 = zlibBundle(danmuPacket("Q1") + danmuPacket("Q2"));

    QTest::newRow("one comment") << danmuPacket("hello") << QStringList{QStringLiteral("hello")};
    QTest::newRow("comment then paid message: paid message first")
        << danmuPacket("first") + superChatPacket("30", "hello")
        << QStringList{paidLine(QStringLiteral("30"), QStringLiteral("hello")),
                       QStringLiteral("first")};
    // Walking back from the end gives P3, then the bundle from its own end, Q2 and Q1, then P1.
    // Reversing only the outer packets would give P3, Q1, Q2, P1.
    QTest::newRow("P1, P2 packed with Q1 Q2, P3")
        << p1 + p2 + p3
        << QStringList{QStringLiteral("P3"), QStringLiteral("Q2"), QStringLiteral("Q1"),
                       QStringLiteral("P1")};
    QTest::newRow("bundle of x, y, z")
        << zlibBundle(danmuPacket("x") + danmuPacket("y") + danmuPacket("z"))
        << QStringList{QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x")};
    QTest::newRow("stored (level 0) zlib stream")
        << zlibBundle(danmuPacket("stored"), 0) << QStringList{QStringLiteral("stored")};
    // qCompress puts a 4-byte length before the zlib stream, and mid(4) removes it because packets
    // carry the bare stream. The four bytes of "tail" lie inside the packet's length but after the
    // stream's own end mark.
    QTest::newRow("bytes after the zlib stream's end are ignored")
        << framedPacket(2, 5, qCompress(danmuPacket("z")).mid(4) + "tail")
        << QStringList{QStringLiteral("z")};
    QTest::newRow("version 1 comment ignored") << danmuPacket("v1", 1) << QStringList{};
    // An empty text still counts as a comment: the expected list holds one empty string, unlike
    // the empty list of the row before.
    QTest::newRow("version 0 empty comment emitted") << danmuPacket("") << QStringList{QString()};
    QTest::newRow("version 4 treated like 0")
        << danmuPacket("v4", 4) << QStringList{QStringLiteral("v4")};
    QTest::newRow("brotli bundle of x, y, z")
        << brotliBundle(danmuPacket("x") + danmuPacket("y") + danmuPacket("z"))
        << QStringList{QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x")};
    QTest::newRow("P1, P2 brotli with Q1 Q2, P3")
        << p1 + brotliBundle(danmuPacket("Q1") + danmuPacket("Q2")) + p3
        << QStringList{QStringLiteral("P3"), QStringLiteral("Q2"), QStringLiteral("Q1"),
                       QStringLiteral("P1")};
    // The quality is the encoder's choice and does not change how the stream is decoded, so both
    // extremes must give their line.
    QTest::newRow("brotli at quality 0 and at 11")
        << brotliBundle(danmuPacket("q0"), 0) + brotliBundle(danmuPacket("q11"), 11)
        << QStringList{QStringLiteral("q11"), QStringLiteral("q0")};
    // The nested bundle is the later packet inside its parent, so its line comes before "outer".
    // The next row swaps the two positions and so the lines as well.
    QTest::newRow("brotli inside zlib")
        << zlibBundle(danmuPacket("outer") + brotliBundle(danmuPacket("inner")))
        << QStringList{QStringLiteral("inner"), QStringLiteral("outer")};
    QTest::newRow("zlib inside brotli")
        << brotliBundle(zlibBundle(danmuPacket("inner")) + danmuPacket("outer"))
        << QStringList{QStringLiteral("outer"), QStringLiteral("inner")};
    QTest::newRow("suffixed comment in a brotli bundle")
        << brotliBundle(framedPacket(0, 5, R"({"cmd":"DANMU_MSG:4:0:2:2:2:0","info":[[0],"s"]})") +
                        danmuPacket("plain"))
        << QStringList{QStringLiteral("plain"), QStringLiteral("s")};
    QTest::newRow("bytes after the brotli stream's end are ignored")
        << framedPacket(3, 5, brotliStream(danmuPacket("b")) + "tail")
        << QStringList{QStringLiteral("b")};
    // JSON escapes arrive decoded, including the surrogate pair that forms one emoji, while the
    // spaces at both ends are kept: the text is not trimmed.
    QTest::newRow("text unchanged: spaces, escapes, CJK, emoji")
        << danmuPacket(R"(  a\"b\\c\n 弹幕 \ud83d\ude00 )")
        << QStringList{QStringLiteral("  a\"b\\c\n 弹幕 😀 ")};
    QTest::newRow("paid message, price 30")
        << superChatPacket("30", "hello")
        << QStringList{paidLine(QStringLiteral("30"), QStringLiteral("hello"))};
    QTest::newRow("paid message, fractional price, CJK")
        << superChatPacket("9.9", "你好")
        << QStringList{paidLine(QStringLiteral("9.9"), QStringLiteral("你好"))};
    // Chained QString::arg calls would treat a %1 inside the sender's text as a place to fill in.
    // Both markers must survive as plain text.
    QTest::newRow("paid message text with a %1 stays as sent")
        << superChatPacket("50", "%1 %2")
        << QStringList{paidLine(QStringLiteral("50"), QStringLiteral("%1 %2"))};
    QTest::newRow("other command ignored")
        << framedPacket(0, 5, R"({"cmd":"SEND_GIFT","data":{}})") << QStringList{};
    QTest::newRow("comment body under another operation ignored")
        << framedPacket(0, 3, R"({"cmd":"DANMU_MSG","info":[[0],"x"]})") << QStringList{};
    QTest::newRow("join reply and popularity ignored")
        << framedPacket(1, 8, R"({"code":0})") + framedPacket(1, 3, QByteArray::fromHex("00003039"))
        << QStringList{};
    // Both cmd and info occur twice. Acting on the first cmd would skip the packet as a gift, and
    // taking the first info would give "a", so the whole object has to be read before deciding.
    QTest::newRow("a member named twice keeps its last value")
        << framedPacket(
               0, 5, R"({"cmd":"SEND_GIFT","info":[[0],"a"],"cmd":"DANMU_MSG","info":[[0],"b"]})")
        << QStringList{QStringLiteral("b")};
    // The header claims 4096 bytes but far fewer are there. The length is cut to what is left,
    // unlike a length below 16, which fails the message.
    QTest::newRow("length past the end: the whole message is the packet")
        << packetWithLength(4096, 0, 5, R"({"cmd":"DANMU_MSG","info":[[0],"long"]})")
        << QStringList{QStringLiteral("long")};
    // The literal is split because a hex escape takes in every hex digit after it: "\xffb" would
    // be one escape. Dropped are a stray 0xff, an overlong slash, an encoded surrogate and a
    // sequence cut short by the closing quote.
    QTest::newRow("invalid UTF-8 inside a string is dropped, the rest parsed")
        << danmuPacket("a\xff"
                       "b\xc0\xaf"
                       "c\xed\xa0\x80"
                       "d\xe2\x82")
        << QStringList{QStringLiteral("abcd")};
}

void TestCommentsPacket::lines()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, lines);
    const Outcome outcome = takeApart(message);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.lines, lines);
    // Ignored packets must be skipped silently. Without this check, a row expecting no lines would
    // also pass when its body had failed to parse.
    QCOMPARE(outcome.bodyErrors, QStringList{});
}

// A comment is DANMU_MSG, alone or followed by a colon and any suffix; nothing else that
// merely starts like it.
void TestCommentsPacket::commentCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("comment");
    QTest::newRow("plain") << QByteArray("DANMU_MSG") << true;
    QTest::newRow("the service's suffix") << QByteArray("DANMU_MSG:4:0:2:2:2:0") << true;
    QTest::newRow("other suffix") << QByteArray("DANMU_MSG:x") << true;
    QTest::newRow("colon alone") << QByteArray("DANMU_MSG:") << true;
    QTest::newRow("letter after it") << QByteArray("DANMU_MSGX") << false;
    QTest::newRow("underscore after it") << QByteArray("DANMU_MSG_x:1") << false;
    QTest::newRow("space before the colon") << QByteArray("DANMU_MSG :1") << false;
    QTest::newRow("shorter") << QByteArray("DANMU_MS") << false;
    QTest::newRow("lower case") << QByteArray("danmu_msg:4") << false;
    QTest::newRow("prefixed") << QByteArray("XDANMU_MSG:4") << false;
    QTest::newRow("leading space") << QByteArray(" DANMU_MSG") << false;
    // An empty cmd is still a string, so the packet counts as another command and is ignored. A
    // missing cmd is a body error instead, as unreadableBodies_data has it.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestCommentsPacket::commentCommands()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, comment);
    // The info is complete and valid in every row, so the command name alone decides whether the
    // line appears.
    const Outcome outcome = takeApart(
        framedPacket(0, 5, R"({"cmd":")" + command + R"(","info":[[0,1,25],"text",[7,"u"]]})"));
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.bodyErrors, QStringList{});
    QCOMPARE(outcome.lines, comment ? QStringList{QStringLiteral("text")} : QStringList{});
}

// The service's real bodies and the shapes it varies; lines and events keep the order of the
// packets (last first).
void TestCommentsPacket::roomEvents_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("lines");

    const QByteArray live =
        command("{\"cmd\":\"LIVE\",\"live_key\":\"483829012447594914\",\"voice_background\":\"\","
                "\"sub_session_key\":\"483829012447594914sub_time:1683543826\",\"live_platform\":"
                "\"pc\",\"live_model\":0,\"roomid\":22637261,\"live_time\":1683543826}");
    const QByteArray change = command(
        "{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"title\":\"新标题 \\\"引号\\\"\",\"area_id\":371,"
        "\"parent_area_id\":9,\"area_name\":\"虚拟日常\",\"parent_area_name\":\"虚拟主播\","
        "\"live_key\":\"0\",\"sub_session_key\":\"\"}}");
    // The text holds the title and area_name; parent_area_name is not part of it. The escaped
    // quotes in the title arrive decoded.
    const QString changed = QStringLiteral("change|新标题 \"引号\"|虚拟日常");

    QTest::newRow("LIVE, room as a number")
        << live << QStringList{QStringLiteral("live")} << QStringList{};
    // The room comes as a number in one body and as text in another, so the event must not depend
    // on its type, or even on its presence, as the next row shows.
    QTest::newRow("LIVE, room as text") << command("{\"cmd\":\"LIVE\",\"roomid\":\"22637261\"}")
                                        << QStringList{QStringLiteral("live")} << QStringList{};
    QTest::newRow("LIVE without any other member")
        << command("{\"cmd\":\"LIVE\"}") << QStringList{QStringLiteral("live")} << QStringList{};
    // Repeats are not merged by the parser: two packets give two events, and joining them is left
    // to whoever receives them.
    QTest::newRow("the service's two LIVE for one go-live")
        << live + live << QStringList{QStringLiteral("live"), QStringLiteral("live")}
        << QStringList{};
    QTest::newRow("PREPARING, room as text")
        << command("{\"cmd\":\"PREPARING\",\"roomid\":\"22637261\"}")
        << QStringList{QStringLiteral("preparing")} << QStringList{};
    QTest::newRow("ROOM_CHANGE") << change << QStringList{changed} << QStringList{};
    // Only the title is required. An area name of another type becomes empty, which leaves the
    // trailing bar in "change|t|".
    QTest::newRow("ROOM_CHANGE without an area name")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"title\":\"t\",\"area_name\":5}}")
        << QStringList{QStringLiteral("change|t|")} << QStringList{};
    // The second data object replaces the first as a whole, so the first one's numeric title does
    // no harm. Inside the second, title "b" replaces "a".
    QTest::newRow("ROOM_CHANGE, a member named twice keeps its last value")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"title\":1},"
                   "\"data\":{\"title\":\"a\",\"title\":\"b\",\"area_name\":\"x\"}}")
        << QStringList{QStringLiteral("change|b|x")} << QStringList{};
    QTest::newRow("ROOM_CHANGE, invalid UTF-8 in the title dropped")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"title\":\"a\xff"
                   "b\"}}")
        << QStringList{QStringLiteral("change|ab|")} << QStringList{};
    // A change without a text title gives no event and no body error either. This differs from
    // comments and paid messages, where a missing text is reported as an error.
    QTest::newRow("ROOM_CHANGE, title a number: dropped")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"title\":5,\"area_name\":\"x\"}}")
        << QStringList{} << QStringList{};
    QTest::newRow("ROOM_CHANGE, title null: dropped")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"title\":null}}") << QStringList{}
        << QStringList{};
    QTest::newRow("ROOM_CHANGE without a title: dropped")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":{\"area_name\":\"x\"}}") << QStringList{}
        << QStringList{};
    QTest::newRow("ROOM_CHANGE, data an array: dropped")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"data\":[\"title\"]}") << QStringList{}
        << QStringList{};
    QTest::newRow("ROOM_CHANGE without data: dropped")
        << command("{\"cmd\":\"ROOM_CHANGE\",\"title\":\"t\"}") << QStringList{} << QStringList{};
    // Only DANMU_MSG may carry a colon and suffix; the names of room events must match in full.
    QTest::newRow("suffixed LIVE is another command")
        << command("{\"cmd\":\"LIVE:1\"}") << QStringList{} << QStringList{};
    QTest::newRow("lower case is another command")
        << command("{\"cmd\":\"live\"}") << QStringList{} << QStringList{};
    QTest::newRow("similar commands of the service")
        << command("{\"cmd\":\"ROOM_REAL_TIME_MESSAGE_UPDATE\",\"data\":{}}") +
               command("{\"cmd\":\"LIVE_INTERACTIVE_GAME\",\"data\":{}}") +
               command("{\"cmd\":\"PREPARING_X\"}")
        << QStringList{} << QStringList{};
    QTest::newRow("under another operation ignored")
        << framedPacket(0, 3, "{\"cmd\":\"LIVE\"}") << QStringList{} << QStringList{};
    // Packets are handled from "after" back to "before". The change therefore precedes the live
    // event in one list, and "after" precedes "before" in the other.
    QTest::newRow("events and comments in one brotli bundle, last first")
        << brotliBundle(danmuPacket("before") + live + change + danmuPacket("after"))
        << QStringList{changed, QStringLiteral("live")}
        << QStringList{QStringLiteral("after"), QStringLiteral("before")};
    QTest::newRow("event in a zlib bundle beside a paid message")
        << zlibBundle(command("{\"cmd\":\"PREPARING\",\"roomid\":\"1\"}") +
                      superChatPacket("30", "sc"))
        << QStringList{QStringLiteral("preparing")}
        << QStringList{paidLine(QStringLiteral("30"), QStringLiteral("sc"))};
}

void TestCommentsPacket::roomEvents()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, events);
    QFETCH(QStringList, lines);
    const Outcome outcome = takeApart(message);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.events, events);
    QCOMPARE(outcome.lines, lines);
    QCOMPARE(outcome.bodyErrors, QStringList{});
}

// A parser made without one of the two handlers skips what that handler would be given and
// still hands out the rest.
void TestCommentsPacket::roomEventsNeedTheirHandler()
{
    const QByteArray message = danmuPacket("line") + command("{\"cmd\":\"LIVE\"}");
    QStringList lines;
    int bodyErrors = 0;
    // The event handler is left out, so the LIVE packet in the same message must pass without a
    // call and without failing the message.
    MessageParser linesOnly([&](const QString &line) { lines << line; }, [&] { ++bodyErrors; });
    QVERIFY(linesOnly.printDM(message));
    QCOMPARE(lines, QStringList{QStringLiteral("line")});

    QStringList events;
    // Comments are not even read: a broken one is no error either.
    MessageParser eventsOnly(
        {}, [&] { ++bodyErrors; }, [&](const RoomEvent &event) { events << roomEventText(event); });
    // With a line handler, an info of 5 would be a body error. The LIVE packet is the last of the
    // three, and its event still arrives.
    QVERIFY(eventsOnly.printDM(command("{\"cmd\":\"DANMU_MSG\",\"info\":5}") + message));
    QCOMPARE(events, QStringList{QStringLiteral("live")});
    // Both parsers count into this one variable, so zero covers the run without an event handler
    // as well as the run without a line handler.
    QCOMPARE(bodyErrors, 0);
}

// The message cannot be taken apart: the receive loop ends. Lines of packets handled before
// the fault (those later in the string) have been handed out.
void TestCommentsPacket::malformedMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("linesBefore");
    const QByteArray good = danmuPacket("good");
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // One byte less than a header, so not even the fixed fields can be read in full.
    QTest::newRow("15 bytes") << good.left(15) << QStringList{};
    QTest::newRow("length 0") << packetWithLength(0, 0, 5, "{}") << QStringList{};
    QTest::newRow("length 15") << packetWithLength(15, 0, 5, "{}") << QStringList{};
    // All packet boundaries in a string are checked before any packet is handled. The stray bytes
    // follow a good packet, yet its line must not come out.
    QTest::newRow("packet then 10 stray bytes: remainder fails first")
        << good + QByteArray(10, 'x') << QStringList{};
    QTest::newRow("packet then a length below 16")
        << good + packetWithLength(8, 0, 5, "{}") << QStringList{};
    // The boundaries are fine here and only the body is bad. The good packet comes later in the
    // string, is handled first and has given its line by the time unpacking fails.
    QTest::newRow("zlib body that is not zlib, comment after it")
        << framedPacket(2, 5, "not a zlib stream") + good << QStringList{QStringLiteral("good")};
    // A zlib stream ends with a 4-byte checksum, so losing 3 bytes may leave all the text
    // decodable. A stream that does not reach its end must still fail, before any line from it is
    // handed out.
    QTest::newRow("truncated zlib stream")
        << framedPacket(2, 5, qCompress(good).mid(4).chopped(3)) << QStringList{};
    QTest::newRow("empty zlib body") << framedPacket(2, 5, {}) << QStringList{};
    QTest::newRow("zlib stream of nothing")
        << framedPacket(2, 5, qCompress({}).mid(4)) << QStringList{};
    // The boundary check applies inside a bundle too: five bytes cannot hold a header, so the good
    // packet before them gives no line.
    QTest::newRow("bundle holding a short packet")
        << zlibBundle(good + QByteArray(5, '\0')) << QStringList{};
    QTest::newRow("brotli body that is not brotli, comment after it")
        << framedPacket(3, 5, "not a brotli stream") + good << QStringList{QStringLiteral("good")};
    QTest::newRow("truncated brotli stream")
        << framedPacket(3, 5, brotliStream(good).chopped(3)) << QStringList{};
    QTest::newRow("brotli stream without its last byte")
        << framedPacket(3, 5, brotliStream(good).chopped(1)) << QStringList{};
    QTest::newRow("brotli stream with a flipped byte") << [&] {
        // Brotli has no checksum, so damage is noticed only where it breaks the format or the
        // packets inside. Another text length, quality or position changes which byte is hit, and
        // the stream might then still decode.
        QByteArray stream = brotliStream(danmuPacket(QByteArray(200, 'a')), 0);
        stream[stream.size() / 2] = char(stream[stream.size() / 2] ^ 0x5a);
        return framedPacket(3, 5, stream);
    }() << QStringList{};
    QTest::newRow("empty brotli body") << framedPacket(3, 5, {}) << QStringList{};
    QTest::newRow("brotli stream of nothing")
        << framedPacket(3, 5, brotliStream({})) << QStringList{};
    QTest::newRow("brotli bundle holding a short packet")
        << brotliBundle(good + QByteArray(5, '\0')) << QStringList{};
    // "good" is handled before the broken body beside it, so its line is out. The inner failure
    // then fails the outer message too, not just the bundle.
    QTest::newRow("zlib bundle holding a broken brotli body")
        << zlibBundle(framedPacket(3, 5, "garbage") + good) << QStringList{QStringLiteral("good")};
}

void TestCommentsPacket::malformedMessages()
{
    // The expected lines are compared even though the message fails, which pins down how far the
    // parser got before it stopped.
    QFETCH(QByteArray, message);
    QFETCH(QStringList, linesBefore);
    const Outcome outcome = takeApart(message);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.lines, linesBefore);
}

// The packet is dropped with one error; the packets before it (handled after it) still count.
void TestCommentsPacket::unreadableBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("DANMU_MSG");
    // The object's closing brace is missing, so a complete-looking comment inside must not be
    // used.
    QTest::newRow("truncated JSON") << QByteArray(R"({"cmd":"DANMU_MSG","info":[[0],"x")");
    QTest::newRow("array") << QByteArray(R"(["DANMU_MSG"])");
    QTest::newRow("no cmd") << QByteArray(R"({"info":[[0],"x"]})");
    QTest::newRow("cmd not a string") << QByteArray(R"({"cmd":5})");
    QTest::newRow("no info") << QByteArray(R"({"cmd":"DANMU_MSG"})");
    QTest::newRow("info too short") << QByteArray(R"({"cmd":"DANMU_MSG","info":[[0]]})");
    QTest::newRow("info[1] a number") << QByteArray(R"({"cmd":"DANMU_MSG","info":[[0],5]})");
    // A member named "1" is not element 1: info has to be an array.
    QTest::newRow("info an object") << QByteArray(R"({"cmd":"DANMU_MSG","info":{"1":"x"}})");
    QTest::newRow("no data") << QByteArray(R"({"cmd":"SUPER_CHAT_MESSAGE"})");
    // The price must be a JSON number; a numeric string is not converted, and the whole paid
    // message is dropped.
    QTest::newRow("price a string")
        << QByteArray(R"({"cmd":"SUPER_CHAT_MESSAGE","data":{"price":"30","message":"m"}})");
    QTest::newRow("no message") << QByteArray(
        R"({"cmd":"SUPER_CHAT_MESSAGE","data":{"price":30}})");
    // A bare header under operation 5 is an error because a command is expected there. Under
    // operation 3 the same empty body is simply ignored.
    QTest::newRow("empty body") << QByteArray();
}

void TestCommentsPacket::unreadableBodies()
{
    QFETCH(QByteArray, body);
    // The unreadable packet is placed last so that it is handled first; "before" then appears only
    // if the parser goes on after the error.
    const Outcome outcome = takeApart(danmuPacket("before") + framedPacket(0, 5, body));
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.bodyErrors.size(), 1);
    QCOMPARE(outcome.lines, QStringList{QStringLiteral("before")});
}

// Each limit is tested at the last value that passes and the first that fails, using the default
// PacketLimits.
void TestCommentsPacket::bounds_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("lineCount");
    const QByteArray leaf = danmuPacket("deep");
    // Only bundles count towards the depth: eight of them around the comment still pass, although
    // the comment lies below the eighth.
    QTest::newRow("8 nested bundles") << nested(leaf, 8) << true << 1;
    QTest::newRow("9 nested bundles") << nested(leaf, 9) << false << 0;
    QTest::newRow("8 nested brotli and zlib bundles") << nestedMixed(leaf, 8) << true << 1;
    QTest::newRow("9 nested brotli and zlib bundles") << nestedMixed(leaf, 9) << false << 0;
    // Layers of brotli alone must count as well, not only changes from one format to the other.
    // The lambda runs at once and its result is the row's message.
    QTest::newRow("9 nested brotli bundles") << [&] {
        QByteArray message = leaf;
        for (int i = 0; i < 9; ++i)
            message = brotliBundle(message);
        return message;
    }() << false << 0;

    // A packet of exactly the given length: a header and zero bytes (an ignored operation).
    auto zeros = [](int length) {
        // The length includes the 16-byte header, so it must be at least 16. Since the packet
        // fills the bundle exactly, length is also the number of bytes the bundle unpacks to.
        return packetWithLength(quint32(length), 0, 3, QByteArray(length - 16, '\0'));
    };
    // 16 << 20 is 16,777,216 bytes. That total is still allowed, and one byte more fails. No line
    // is expected because the packet's operation is ignored.
    QTest::newRow("16 MiB inflated") << zlibBundle(zeros(16 << 20)) << true << 0;
    QTest::newRow("16 MiB + 1 inflated") << zlibBundle(zeros((16 << 20) + 1)) << false << 0;
    // The budget is per message, not per bundle.
    QTest::newRow("two bundles of 9 MiB")
        << zlibBundle(zeros(9 << 20)) + zlibBundle(zeros(9 << 20) + leaf) << false << 1;
    QTest::newRow("brotli: 16 MiB decoded") << brotliBundle(zeros(16 << 20)) << true << 0;
    QTest::newRow("brotli: 16 MiB + 1 decoded")
        << brotliBundle(zeros((16 << 20) + 1)) << false << 0;
    // The zlib bundle is last, so it is unpacked first: about 9 MiB, and its comment gives the one
    // line. The brotli bundle would bring the total to 18 MiB, past 16, so both formats must draw
    // on one budget.
    QTest::newRow("brotli and zlib bundles of 9 MiB")
        << brotliBundle(zeros(9 << 20)) + zlibBundle(zeros(9 << 20) + leaf) << false << 1;
    QTest::newRow("zlib and brotli bundles of 9 MiB")
        << zlibBundle(zeros(9 << 20)) + brotliBundle(zeros(9 << 20) + leaf) << false << 1;
    // The outer bundle uses 9 MiB plus the small compressed body, and the inner one asks for 9 MiB
    // more. The budget is shared by all depths, not renewed for a nested bundle.
    QTest::newRow("brotli of 9 MiB inside zlib beside 9 MiB")
        << zlibBundle(zeros(9 << 20) + brotliBundle(zeros(9 << 20))) << false << 0;
}

void TestCommentsPacket::bounds()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, ok);
    QFETCH(int, lineCount);
    const Outcome outcome = takeApart(message);
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.lines.size(), lineCount);
}

// A few kilobytes of brotli that stand for a gigabyte: decoding stops at the budget, and a
// smaller budget stops it sooner.
void TestCommentsPacket::brotliBombStopsAtTheBudget()
{
    const QByteArray bomb = framedPacket(3, 5, brotliOfZeros(qint64(1) << 30));
    // Makes sure the packet as received is small, below 1 MiB, so the refusal below can only come
    // from its decoded size.
    QVERIFY2(bomb.size() < (1 << 20), qPrintable(QString::number(bomb.size())));
    QVERIFY(!takeApart(bomb).ok);
    // The limits are the bundle depth, 8, and the number of unpacked bytes allowed per message,
    // 4096.
    QVERIFY(!takeApart(bomb, PacketLimits{8, 4096}).ok);
    // The budget is a parameter: what fits the default need not fit a smaller one.
    const QByteArray small = brotliBundle(danmuPacket(QByteArray(5000, 'a')));
    // Five thousand letters plus the JSON around them decode to more than 4096 bytes but far less
    // than 16 MiB. The same packet therefore passes here and fails under the smaller budget.
    QVERIFY(takeApart(small).ok);
    QVERIFY(!takeApart(small, PacketLimits{8, 4096}).ok);
}

// 1 MiB of 16-byte packets is 65,536 packets; taken apart one call level per remainder it
// overflows the stack.
void TestCommentsPacket::manySmallPacketsDoNotDeepenTheStack()
{
    // The names tell when the lines come out, not where the packets stand: "last" is at the front
    // of the message and so is handed out last.
    QByteArray message = danmuPacket("last") + danmuPacket("first");
    // A header alone, 16 bytes, under an operation that is ignored, so these packets add work but
    // no lines or errors.
    const QByteArray empty = framedPacket(0, 3, {});
    // 65,536 packets of 16 bytes are exactly 1 << 20 bytes; reserving them up front avoids
    // repeated copying while the message grows.
    message.reserve(message.size() + (1 << 20));
    for (int i = 0; i < 65536; ++i)
        message += empty;
    message += danmuPacket("tail");
    const Outcome outcome = takeApart(message);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.lines, (QStringList{QStringLiteral("tail"), QStringLiteral("first"),
                                         QStringLiteral("last")}));
    // Runs the same packets through the path for unpacked bundles, which must not recurse per
    // packet either. At little more than 1 MiB they stay well inside the budget.
    QVERIFY(takeApart(zlibBundle(message)).ok);
}

void TestCommentsPacket::parserIsReusedAcrossMessages()
{
    QStringList lines;
    MessageParser parser([&](const QString &line) { lines << line; }, {});
    // A failed message leaves no state behind, and the inflate budget starts anew.
    const QByteArray big =
        zlibBundle(packetWithLength(12 << 20, 0, 3, QByteArray((12 << 20) - 16, 0)));
    // Each message unpacks to 12 MiB. Two would need 24 MiB, more than the 16 MiB allowed, so the
    // second call passes only if the count restarts.
    QVERIFY(parser.printDM(big));
    QVERIFY(parser.printDM(big));
    QVERIFY(!parser.printDM(framedPacket(2, 5, "broken")));
    QVERIFY(parser.printDM(zlibBundle(danmuPacket("a") + danmuPacket("b"))));
    // A brotli stream cut short leaves its decoder in the middle of the data; the brotli messages
    // further down show that nothing of it is carried over.
    QVERIFY(!parser.printDM(framedPacket(3, 5, brotliStream(danmuPacket("cut")).chopped(2))));
    QVERIFY(parser.printDM(danmuPacket("c")));
    const QByteArray bigBrotli =
        brotliBundle(packetWithLength(12 << 20, 0, 3, QByteArray((12 << 20) - 16, 0)));
    QVERIFY(parser.printDM(bigBrotli));
    QVERIFY(parser.printDM(bigBrotli));
    QVERIFY(parser.printDM(brotliBundle(danmuPacket("d"))));
    // The reversal applies within a message only: "b" comes before "a", while lines of different
    // messages follow the order of the calls. "cut" must not appear.
    QCOMPARE(lines, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c"),
                                 QStringLiteral("d")}));
}

void TestCommentsPacket::recordedMessages_data()
{
    QTest::addColumn<QString>("path");
    // The macro must be a string literal, since it is joined with "/comments" at compile time.
    const QDir dir(QStringLiteral(QUORVANE_FIXTURES_DIR "/comments"));
    const QStringList names = dir.entryList({QStringLiteral("*.bin")}, QDir::Files);
    // A wrong directory gives an empty list rather than an error. This check turns that into a
    // failure, so the recordings cannot drop out of the test unnoticed.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void TestCommentsPacket::recordedMessages()
{
    QFETCH(QString, path);
    QFile message(path);
    QVERIFY(message.open(QIODevice::ReadOnly));
    // Removing the 4 characters of ".bin" leads to the file beside it: "x.bin" is checked against
    // "x.lines.json".
    QFile expected(path.chopped(4) + QStringLiteral(".lines.json"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QStringList lines;
    // JSON that cannot be parsed yields an empty array here, not an error; the comparison below
    // then fails unless the recording gives no lines either.
    const QJsonArray expectedLines = QJsonDocument::fromJson(expected.readAll()).array();
    for (const QJsonValue &line : expectedLines)
        lines << line.toString();

    const Outcome outcome = takeApart(message.readAll());
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.lines, lines);
    QCOMPARE(outcome.bodyErrors, QStringList{});
}

// Each row gives raw bytes and what must be left of them. Invalid sequences vanish without a
// replacement character, and valid ones stay byte for byte.
void TestCommentsPacket::dropInvalidUtf8_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("valid, 1 to 4 bytes") << QByteArray("a\xc3\xa9\xe5\xbc\xb9\xf0\x9f\x98\x80")
                                         << QByteArray("a\xc3\xa9\xe5\xbc\xb9\xf0\x9f\x98\x80");
    QTest::newRow("stray continuation") << QByteArray("a\x80"
                                                      "b")
                                        << QByteArray("ab");
    // Three spellings of the slash, in two, three and four bytes, where UTF-8 allows only the
    // single byte 0x2f.
    QTest::newRow("overlong") << QByteArray("a\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf"
                                            "b")
                              << QByteArray("ab");
    QTest::newRow("surrogate") << QByteArray("a\xed\xa0\x80"
                                             "b")
                               << QByteArray("ab");
    // f4 90 80 80 would be U+110000, one past the last code point, and f5 can start no valid
    // sequence.
    QTest::newRow("past U+10FFFF") << QByteArray("a\xf4\x90\x80\x80\xf5\x80"
                                                 "b")
                                   << QByteArray("ab");
    // The first two bytes announce a third that never comes. The next e2 must be taken as a new
    // start; skipping three bytes blindly would destroy the valid character after it.
    QTest::newRow("truncated then valid")
        << QByteArray("\xe2\x82\xe2\x82\xac") << QByteArray("\xe2\x82\xac");
    QTest::newRow("truncated at the end") << QByteArray("a\xf0\x9f\x98") << QByteArray("a");
    QTest::newRow("0xff 0xfe") << QByteArray("\xff\xfe"
                                             "a")
                               << QByteArray("a");
}

void TestCommentsPacket::dropInvalidUtf8()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // The length is passed along with the pointer, so the end of the input does not depend on a
    // terminating zero.
    const std::string cleaned =
        comments::dropInvalidUtf8(input.constData(), std::size_t(input.size()));
    QCOMPARE(QByteArray::fromStdString(cleaned).toHex(' '), output.toHex(' '));
}

// What a comment file keeps of a comment or paid message; a mistyped or missing member other
// than the text leaves its default, a record without its text goes with its line.
void TestCommentsPacket::records_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("bodyErrors");

    // The fixture supplies only the body; command() adds the header, so a saved body can be tested
    // as a packet.
    QTest::newRow("the service's comment")
        << command(fixtureBytes(QStringLiteral("comments/danmu_msg.json")))
        << QStringList{QStringLiteral(
               "comment|白花300块[热]|观众甲|6088969|9920249|1723979200649|")}
        << 0;
    QTest::newRow("the service's paid message")
        << command(fixtureBytes(QStringLiteral("comments/super_chat_message.json")))
        << QStringList{QStringLiteral(
               "paid|主播完美预测自己第一个出局，这就是高玩吗|观众乙|0|16777215|0|30")}
        << 0;
    // Shows where the fields come from: info[0][3] is the colour 255, info[0][4] the sending time
    // 5, info[1] the text, info[2][0] the uid 7 and info[2][1] the name. A paid message takes its
    // name from user_info and keeps the default uid, colour and time.
    QTest::newRow("comment and paid message in a bundle, in the lines' order")
        << zlibBundle(danmuWithInfo(R"([[0,1,25,255,5],"a",[7,"u"]])") +
                      paidWithData(R"({"price":9.9,"message":"b","user_info":{"uname":"v"}})"))
        << QStringList{QStringLiteral("paid|b|v|0|16777215|0|9.9"),
                       QStringLiteral("comment|a|u|7|255|5|")}
        << 0;
    // The defaults are an empty name, uid 0, colour 16777215, which is 0xFFFFFF, and time 0.
    QTest::newRow("comment without meta and sender")
        << danmuWithInfo(R"([[0],"t"])") << QStringList{QStringLiteral("comment|t||0|16777215|0|")}
        << 0;
    // Values are not converted: "9" does not become uid 9, and 1.5 is not rounded to a time. Each
    // falls back on its own, and the text is still recorded.
    QTest::newRow("comment whose members have other types")
        << danmuWithInfo(R"([[0,1,25,"red",1.5],"t",["9",7]])")
        << QStringList{QStringLiteral("comment|t||0|16777215|0|")} << 0;
    QTest::newRow("meta and sender that are no arrays")
        << danmuWithInfo(R"([{"3":1},"t",{"0":5}])")
        << QStringList{QStringLiteral("comment|t||0|16777215|0|")} << 0;
    // 16777216 is one above the highest colour. Just the colour returns to its default; the uid,
    // name and time beside it are kept.
    QTest::newRow("colour past 0xFFFFFF and below 0")
        << danmuWithInfo(R"([[0,1,25,16777216,1],"a",[1,"u"]])") +
               danmuWithInfo(R"([[0,1,25,-1,1],"b",[1,"u"]])")
        << QStringList{QStringLiteral("comment|b|u|1|16777215|1|"),
                       QStringLiteral("comment|a|u|1|16777215|1|")}
        << 0;
    // The number is 2^64 - 1. Squeezed into a signed 64-bit value it would wrap to -1; the default
    // 0 is expected instead, while the valid colour 1 stays.
    QTest::newRow("uid and time past int64")
        << danmuWithInfo(R"([[0,1,25,1,18446744073709551615],"t",[18446744073709551615,"u"]])")
        << QStringList{QStringLiteral("comment|t|u|0|1|0|")} << 0;
    QTest::newRow("comment text that is no text: no record, as no line")
        << danmuWithInfo(R"([[0,1,25,1,1],5,[1,"u"]])") << QStringList{} << 1;
    QTest::newRow("comment without info")
        << command(R"({"cmd":"DANMU_MSG"})") << QStringList{} << 1;
    QTest::newRow("paid message without user_info")
        << paidWithData(R"({"price":30,"message":"m"})")
        << QStringList{QStringLiteral("paid|m||0|16777215|0|30")} << 0;
    QTest::newRow("paid message with a name that is no text")
        << paidWithData(R"({"price":30,"message":"m","user_info":{"uname":[1]}})")
        << QStringList{QStringLiteral("paid|m||0|16777215|0|30")} << 0;
    // A price has no default, unlike the name: without it the record and the line are both
    // dropped, with one error.
    QTest::newRow("paid message without price")
        << paidWithData(R"({"message":"m"})") << QStringList{} << 1;
    QTest::newRow("paid message whose message is no text")
        << paidWithData(R"({"price":1,"message":null})") << QStringList{} << 1;
}

void TestCommentsPacket::records()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, records);
    QFETCH(int, bodyErrors);
    QStringList got;
    int errors = 0;
    int lines = 0;
    // Taken before parsing, so each record's time of receipt must lie between this moment and the
    // one at which the handler runs.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    MessageParser parser([&](const QString &) { ++lines; }, [&] { ++errors; });
    parser.setRecordHandler([&](const CommentRecord &record) {
        got << recordText(record);
        // A failing QVERIFY returns from the lambda only. The test is still marked as failed, but
        // parsing and the comparisons below go on.
        QVERIFY(record.receivedMs >= before &&
                record.receivedMs <= QDateTime::currentMSecsSinceEpoch());
    });
    QVERIFY(parser.printDM(message));
    QCOMPARE(got, records);
    QCOMPARE(errors, bodyErrors);
    // One line per record: a body that is refused must give neither, and an accepted one must give
    // both.
    QCOMPARE(lines, records.size());

    // A listener has no lines to give, and gets the same records.
    QStringList alone;
    // The empty line handler must not switch comments off here, as it does for a parser with only
    // an event handler: a record handler is reason enough to read them.
    MessageParser listener({}, [] {});
    listener.setRecordHandler([&](const CommentRecord &record) { alone << recordText(record); });
    QVERIFY(listener.printDM(message));
    QCOMPARE(alone, records);
}

// The flag switches records on and off between messages of one parser; the lines go on.
void TestCommentsPacket::recordsOnlyWhileWanted()
{
    // The parser is given the flag's address, not its value, so the flag has to outlive the
    // parser; declaring it first ensures that.
    std::atomic<bool> wanted{false};
    QStringList lines, records;
    MessageParser parser([&](const QString &line) { lines << line; }, [] {});
    parser.setRecordHandler([&](const CommentRecord &record) { records << record.text; }, &wanted);
    QVERIFY(parser.printDM(danmuPacket("one")));
    wanted = true;
    // Both bodies are read while the flag is set. Records follow the lines' order, so "three"
    // comes before "two".
    QVERIFY(parser.printDM(danmuPacket("two") + superChatPacket("5", "three")));
    wanted = false;
    QVERIFY(parser.printDM(danmuPacket("four")));
    QCOMPARE(lines, (QStringList{QStringLiteral("one"),
                                 paidLine(QStringLiteral("5"), QStringLiteral("three")),
                                 QStringLiteral("two"), QStringLiteral("four")}));
    // "one" and "four" are missing because the flag was off when they were parsed. They are not
    // kept back and delivered later.
    QCOMPARE(records, (QStringList{QStringLiteral("three"), QStringLiteral("two")}));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// here because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommentsPacket)
#include "tst_comment_packets.moc"
