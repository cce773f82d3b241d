#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <string>

// The live-comment packet format: a 16-byte big-endian header (length, header length 16,
// version, operation, sequence) followed by the body.
namespace livesim {

using json = nlohmann::ordered_json;

enum Operation : quint32 {
    OpHeartbeat = 2,
    OpHeartbeatReply = 3,
    OpCommand = 5,
    OpJoin = 7,
    OpJoinReply = 8,
};

// How a bundle is compressed: the version of its packet.
enum class Compression : quint16 {
    Zlib = 2,
    Brotli = 3,
};

QByteArray packet(quint16 version, quint32 operation, const QByteArray &body);
QByteArray commandPacket(const json &body);
// A bundle packet (version 2, zlib, or version 3, brotli) whose body is the compressed
// `packets`, wrapped `depth` times.
QByteArray bundle(const QByteArray &packets, int depth = 1,
                  Compression compression = Compression::Zlib);
QByteArray zlibCompress(const QByteArray &data);
QByteArray brotliCompress(const QByteArray &data);
// "zlib" or "brotli"; throws std::invalid_argument otherwise.
Compression compressionNamed(const std::string &name);

// A comment; its command is DANMU_MSG followed by cmdSuffix (the service also sends
// suffixed forms such as "DANMU_MSG:" and a list of numbers).
json danmuBody(const QString &text, qint64 nowMs, const std::string &cmdSuffix = {});
json superChatBody(double price, const QString &message, qint64 nowMs);
// A room's state command as the service sends it, for the event "live" (LIVE: roomid a
// number, live_time the session's start in unix seconds), "off" (PREPARING: roomid as text)
// or "title" (ROOM_CHANGE: the room's title and area). liveStartS is when the room's session
// began, in unix seconds; the session's keys are made from it and the room.
json roomEventBody(const std::string &event, const json &room, qint64 liveStartS);
// Commands that viewers' clients must ignore (entries, gifts, counters), chosen by index.
json noiseBody(int index, qint64 nowMs);

// A message that breaks the protocol on purpose. Kinds: short_length, bad_zlib, bad_brotli,
// truncated_brotli, bad_utf8, deep_nesting (depth from `depth`). Throws std::invalid_argument
// otherwise.
QByteArray malformedMessage(const QString &kind, int depth = 64);

// One control-request item ({"danmu": text, "cmd_suffix": suffix}, {"superchat": {...}}, {"noise":
// n},
// {"json": {...}}, {"packet": {"version", "operation", "body_hex"|"body"}},
// {"hex": raw bytes}, {"malformed": kind}) as the bytes of one or more packets.
QByteArray itemBytes(const json &item, qint64 nowMs);

QByteArray dumpUtf8(const json &value);

} // namespace livesim
