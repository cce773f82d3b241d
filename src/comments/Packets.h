#pragma once

#include "comments/CommentRecord.h"
#include "comments/PacketHeader.h"
#include "comments/RoomEvent.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// The live-comment packets the program sends and the parser of those it receives.
// Plain functions and one parser class: no Qt Network, no widgets, so the tests, the
// benchmark and the fuzzer call them directly.
namespace comments {

// The join packet for a room: {"roomid":<digits>} behind the header, 27 + n bytes for an
// n-digit room. Throws std::invalid_argument unless the room ID is one or more ASCII
// digits: it goes into the body as a bare JSON number, so nothing else may reach it.
QByteArray joinPacket(const QString &roomID);
// The join packet with the comment server's token, as the service's own web page joins:
// {"uid":<uid>,"roomid":<digits>,"protover":3,"buvid":"<buvid>","platform":"web","type":2,
// "key":"<key>"} behind the same header; uid is the logged-in account's, 0 without a login.
// Same room check as above.
QByteArray joinPacket(const QString &roomID, qint64 uid, const QByteArray &buvid,
                      const QByteArray &key);
// The 16-byte heartbeat packet, always the same bytes.
QByteArray heartbeatPacket();

// Copies text, leaving out every byte sequence that is not well-formed UTF-8 (overlong
// forms, surrogates, code points past U+10FFFF, stray or missing continuation bytes).
std::string dropInvalidUtf8(const char *data, std::size_t size);

// Bounds on what one received message may unfold into. A message past either bound is
// handled like any other message that cannot be taken apart.
struct PacketLimits
{
    int maxDepth = 8;                         // bundles inside bundles, zlib and brotli alike
    std::size_t maxInflatedBytes = 16u << 20; // all inflated bodies of one message
};

// Takes received messages apart into the lines for the player (printDM): packets are handled
// from the last to the first, and the packets inside a bundle (a version-2 zlib or a
// version-3 brotli body) likewise, at the bundle's place. Comments are the commands
// DANMU_MSG and DANMU_MSG:<anything>, which the service sends for the same comment.
// The room's state commands LIVE, PREPARING and ROOM_CHANGE (exactly these names) become
// room events, in the same order as the lines; a ROOM_CHANGE whose data.title is not text
// is dropped without a body error.
// Beside each line, a record handler gets the comment or paid message as a CommentRecord; a
// record whose text is missing goes with its line, other missing or mistyped members keep the
// record's defaults.
// One parser per thread; it keeps its buffers between messages.
class MessageParser
{
public:
    // Empty: comments and paid messages are skipped unread.
    using LineHandler = std::function<void(const QString &line)>;
    // Called inside the catch block of an operation-5 body that could not be read, so the
    // handler can log the error being handled. The packet is dropped and parsing goes on.
    using BodyErrorHandler = std::function<void()>;
    // Empty: room events are skipped unread.
    using EventHandler = std::function<void(const RoomEvent &event)>;
    using RecordHandler = std::function<void(const CommentRecord &record)>;

    MessageParser(LineHandler onLine, BodyErrorHandler onBodyError, EventHandler onEvent = {},
                  PacketLimits limits = {});
    ~MessageParser();
    MessageParser(const MessageParser &) = delete;
    MessageParser &operator=(const MessageParser &) = delete;

    // Records are made only while wanted is null or true: a reader that nobody asks for
    // records reads no more members than for its lines. Set before the first message.
    void setRecordHandler(RecordHandler onRecord, const std::atomic<bool> *wanted = nullptr);

    // False when the message cannot be taken apart: shorter than a header, a packet length
    // below 16, a zlib or brotli body that is not a whole valid stream, or past a bound. The
    // lines of the packets handled before the fault have been handed out already.
    bool printDM(const char *data, std::size_t size);
    bool printDM(const QByteArray &message) { return printDM(message.constData(), message.size()); }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace comments
