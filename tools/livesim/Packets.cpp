/*
 * Builds the bytes that are pushed to live-comment clients, both well-formed and broken on
 * purpose. The body functions make JSON commands, commandPacket turns one into text and frames it,
 * and bundle compresses framed packets into the body of a further packet. itemBytes sits on top:
 * it picks the builder by the key found in a control item. No state is kept between calls, and the
 * current time is passed in by the caller. Failed compression and unknown names are reported by
 * exceptions.
 */
#include "Packets.h"

#include "comments/PacketHeader.h"

#include <QtEndian>
#include <zlib.h>

#include <brotli/encode.h>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace livesim {

QByteArray packet(quint16 version, quint32 operation, const QByteArray &body)
{
    return comments::framedPacket(version, operation, body);
}

// Compact output with non-ASCII text left as UTF-8. Bytes that are not valid UTF-8 become U+FFFD,
// where the library's default would throw.
QByteArray dumpUtf8(const json &value)
{
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), int(text.size()));
}

// Version 0 marks a body of plain JSON, in contrast to the compressed versions 2 and 3.
QByteArray commandPacket(const json &body)
{
    return packet(0, OpCommand, dumpUtf8(body));
}

QByteArray zlibCompress(const QByteArray &data)
{
    // size works both ways: it goes in as the room in out, enough for the worst case, and comes
    // back as the length written. The resize below then drops the unused zero bytes, which would
    // otherwise be sent as part of the body.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(int(size));
    return out;
}

QByteArray brotliCompress(const QByteArray &data)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(std::size_t(data.size()));
    QByteArray out(int(size), '\0');
    // The size function returns 0 when the bound does not fit its type, so that counts as a
    // failure too.
    if (size == 0 || !BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                            BROTLI_MODE_GENERIC, std::size_t(data.size()),
                                            reinterpret_cast<const uint8_t *>(data.constData()),
                                            &size, reinterpret_cast<uint8_t *>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(int(size));
    return out;
}

Compression compressionNamed(const std::string &name)
{
    // The match is exact, so "Zlib" or an empty name throws.
    if (name == "zlib")
        return Compression::Zlib;
    if (name == "brotli")
        return Compression::Brotli;
    throw std::invalid_argument("unknown compression: " + name);
}

QByteArray bundle(const QByteArray &packets, int depth, Compression compression)
{
    QByteArray out = packets;
    // Each round compresses the whole framed result of the round before. With depth 2 the client
    // unpacks one bundle and finds another in it; with depth 0 or less the packets come back
    // unchanged.
    for (int i = 0; i < depth; ++i)
        out = packet(quint16(compression), OpCommand,
                     compression == Compression::Brotli ? brotliCompress(out) : zlibCompress(out));
    return out;
}

json danmuBody(const QString &text, qint64 nowMs, const std::string &cmdSuffix)
{
    // The comment's text is sent twice: here as content and again as the second element of info.
    // This object is not nested as JSON but written out to a string, which becomes the "extra"
    // value below.
    const json extra = {{"send_from_me", false},
                        {"mode", 0},
                        {"color", 16777215},
                        {"dm_type", 0},
                        {"font_size", 25},
                        {"player_mode", 1},
                        {"content", text.toStdString()},
                        {"user_hash", "197700816"},
                        {"emoticon_unique", ""},
                        {"recommend_score", 3}};
    // Clients find these values by position, so the order and the fillers matter. The time at
    // index 4 is in milliseconds, while "ts" further down is in seconds.
    json meta = json::array(
        {0, 1, 25, 16777215, nowMs, -1312973962, 0, "0bc8acd0", 0, 0, 0, "", 0, "{}", "{}"});
    // Appended as one object at index 15, after the 15 plain values.
    meta.push_back({{"extra", extra.dump()}, {"mode", 0}, {"show_player_type", 0}});
    return {
        {"cmd", "DANMU_MSG" + cmdSuffix},
        {"dm_v2", ""},
        {"info", json::array({meta,
                              text.toStdString(),
                              json::array({9920249, "观众甲", 0, 0, 0, 10000, 1, ""}),
                              json::array({21, "小牌子", "测试主播甲", 22637261, 1725515, "", 0}),
                              json::array({12, 0, 6406234, ">50000", 0}),
                              json::array({"", ""}),
                              0,
                              0,
                              nullptr,
                              {{"ts", nowMs / 1000}, {"ct", "2D3A8B0C"}},
                              0,
                              0,
                              nullptr,
                              nullptr,
                              0,
                              105})}};
}

json superChatBody(double price, const QString &message, qint64 nowMs)
{
    // A whole price is sent as an integer: 30.0 becomes 30, while 30.5 stays a fraction.
    json priceValue = price;
    if (price == double(qint64(price)))
        priceValue = qint64(price);
    // Seconds, rounded down: 1700000000500 ms gives a start_time of 1700000000 and an end_time of
    // 1700000060, which matches the "time" of 60.
    const qint64 now = nowMs / 1000;
    return {
        {"cmd", "SUPER_CHAT_MESSAGE"},
        {"data",
         {{"background_bottom_color", "#2A60B2"},
          {"background_color", "#EDF5FF"},
          {"background_price_color", "#7497CD"},
          {"dmscore", 120},
          {"end_time", now + 60},
          {"gift", {{"gift_id", 12000}, {"gift_name", "醒目留言"}, {"num", 1}}},
          {"id", 6522809},
          {"is_ranked", 1},
          {"message", message.toStdString()},
          {"message_font_color", "#A3F6FF"},
          {"message_trans", ""},
          {"price", priceValue},
          {"rate", 1000},
          {"start_time", now},
          {"time", 60},
          {"token", "7BED5681"},
          {"trans_mark", 0},
          {"ts", now},
          {"uid", 294094150},
          {"user_info",
           {{"face", "https://i1.hdslb.com/bfs/face/7a11b48e0a3055e220fa8b4c7d938cd4bcac2577.jpg"},
            {"guard_level", 3},
            {"uname", "观众乙"},
            {"user_level", 6}}}}},
        {"roomid", 6154037}};
}

// room must hold room_id, and for "title" also live_status, title, area and area_name: reading a
// missing key of a const json is not checked.
json roomEventBody(const std::string &event, const json &room, qint64 liveStartS)
{
    const qint64 roomId = room["room_id"].get<qint64>();
    // 18 digits like the service's, the same for every command of one session.
    const std::string liveKey = std::to_string(
        100000000000000000 + roomId % 100000000 * 1000000000 + liveStartS % 1000000000);
    // Room 6154037 with a start of 1700000000 gives the live key 106154037700000000. The
    // remainders keep the sum below 200000000000000000, so it has 18 digits for large ids too. The
    // start is added here in full, not as a remainder.
    const std::string subSessionKey = liveKey + "sub_time:" + std::to_string(liveStartS);
    if (event == "live")
        return {{"cmd", "LIVE"},          {"live_key", liveKey},
                {"voice_background", ""}, {"sub_session_key", subSessionKey},
                {"live_platform", "pc"},  {"live_model", 0},
                {"roomid", roomId},       {"live_time", liveStartS}};
    if (event == "off")
        return {{"cmd", "PREPARING"}, {"roomid", std::to_string(roomId)}};
    if (event == "title") {
        // A title can change while the room is off air; there is no session then, so the keys are
        // sent as "0" and an empty text.
        const bool live = room["live_status"].get<int>() == 1;
        return {{"cmd", "ROOM_CHANGE"},
                {"data",
                 {{"title", room["title"]},
                  {"area_id", room["area"]},
                  {"parent_area_id", room["area"]},
                  {"area_name", room["area_name"]},
                  {"parent_area_name", room["area_name"]},
                  {"live_key", live ? liveKey : "0"},
                  {"sub_session_key", live ? subSessionKey : ""}}}};
    }
    throw std::invalid_argument("unknown room event: " + event);
}

json noiseBody(int index, qint64 nowMs)
{
    // The index wraps around, so 5 gives the gift again. The default takes remainder 3 and also
    // negative ones, such as -1.
    switch (index % 4) {
    case 0:
        return {{"cmd", "INTERACT_WORD"},
                {"data",
                 {{"msg_type", 1},
                  {"roomid", 24143902},
                  {"timestamp", nowMs / 1000},
                  {"uid", 335979315},
                  {"uname", "观众乙"},
                  {"uname_color", ""}}}};
    case 1:
        return {{"cmd", "SEND_GIFT"},
                {"data",
                 {{"action", "投喂"},
                  {"giftId", 31036},
                  {"giftName", "小花花"},
                  {"num", 1},
                  {"price", 100},
                  {"timestamp", nowMs / 1000},
                  {"uid", 510149209},
                  {"uname", "观众丙"}}}};
    case 2:
        return {{"cmd", "ONLINE_RANK_COUNT"},
                {"data",
                 {{"count", 1084},
                  {"count_text", "1084"},
                  {"online_count", 1084},
                  {"online_count_text", "1084"}}}};
    default:
        return {{"cmd", "WATCHED_CHANGE"},
                {"data", {{"num", 17903}, {"text_small", "1.7万"}, {"text_large", "1.7万人看过"}}}};
    }
}

QByteArray malformedMessage(const QString &kind, int depth)
{
    if (kind == QLatin1String("short_length")) {
        QByteArray p = commandPacket(danmuBody(QStringLiteral("short"), 0));
        // Overwrites the length in the first four bytes with 12, less than the 16 bytes of the
        // header itself.
        qToBigEndian<quint32>(12, p.data());
        return p;
    }
    // In this kind and the next, the frame is correct and only the body fails to decompress.
    if (kind == QLatin1String("bad_zlib"))
        return packet(2, OpCommand, QByteArray("this is not a zlib stream"));
    if (kind == QLatin1String("bad_brotli"))
        return packet(3, OpCommand, QByteArray("this is not a brotli stream"));
    if (kind == QLatin1String("truncated_brotli")) {
        QByteArray whole =
            bundle(commandPacket(danmuBody(QStringLiteral("cut"), 0)), 1, Compression::Brotli);
        // Cuts the end of the compressed stream, then writes the new total into the header.
        // Without that, the length would promise four more bytes than are sent, and the framing
        // would be wrong instead of the brotli data.
        whole.chop(4);
        qToBigEndian<quint32>(quint32(whole.size()), whole.data());
        return whole;
    }
    if (kind == QLatin1String("bad_utf8")) {
        // "ab", two bytes that are no UTF-8, "cd" inside the comment text.
        QByteArray body = dumpUtf8(danmuBody(QStringLiteral("ab@@cd"), 0));
        // Done on the finished text, because dumpUtf8 would have replaced the bad bytes. Both
        // copies of the comment text are changed. The literal is split since "\xfecd" would be
        // read as one long hex escape.
        body.replace("ab@@cd", QByteArray("ab\xff\xfe"
                                          "cd"));
        return packet(0, OpCommand, body);
    }
    // The only kind that uses depth; the layers are zlib.
    if (kind == QLatin1String("deep_nesting"))
        return bundle(commandPacket(danmuBody(QStringLiteral("deep"), 0)), depth);
    throw std::invalid_argument("unknown malformed kind: " + kind.toStdString());
}

// The first key that matches decides, in the order of the tests below; further kinds in the same
// item are ignored. An item that is not an object contains no key and so ends in the exception at
// the bottom.
QByteArray itemBytes(const json &item, qint64 nowMs)
{
    if (item.contains("danmu"))
        return commandPacket(danmuBody(QString::fromStdString(item["danmu"].get<std::string>()),
                                       nowMs, item.value("cmd_suffix", std::string())));
    if (item.contains("superchat")) {
        // Both fields are optional: without them the price is 30 and the message empty.
        const json &sc = item["superchat"];
        return commandPacket(superChatBody(sc.value("price", 30.0),
                                           QString::fromStdString(sc.value("message", "")), nowMs));
    }
    if (item.contains("noise"))
        return commandPacket(noiseBody(item["noise"].get<int>(), nowMs));
    if (item.contains("json"))
        return commandPacket(item["json"]);
    if (item.contains("packet")) {
        // body_hex wins over body when both are given. The header is still built by packet, so the
        // length is right even with an odd version or operation.
        const json &p = item["packet"];
        const QByteArray body =
            p.contains("body_hex")
                ? QByteArray::fromHex(QByteArray::fromStdString(p["body_hex"].get<std::string>()))
                : QByteArray::fromStdString(p.value("body", ""));
        return packet(p.value("version", quint16(0)), p.value("operation", quint32(OpCommand)),
                      body);
    }
    // Sent without any header being added, so the hex digits have to spell out the header as well
    // if one is wanted.
    if (item.contains("hex"))
        return QByteArray::fromHex(QByteArray::fromStdString(item["hex"].get<std::string>()));
    if (item.contains("malformed"))
        return malformedMessage(QString::fromStdString(item["malformed"].get<std::string>()),
                                item.value("depth", 64));
    throw std::invalid_argument("unknown push item: " + item.dump());
}

} // namespace livesim
