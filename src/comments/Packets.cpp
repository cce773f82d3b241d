#include "comments/Packets.h"

#include "base/Defaults.h"

#include <QDateTime>
#include <QLocale>
#include <QtEndian>
#include <simdjson.h>
#include <zlib.h>

#include <algorithm>
#include <brotli/decode.h>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace comments {
namespace {

QByteArray packet(quint32 operation, const QByteArray &body)
{
    return framedPacket(kVersionSent, operation, body);
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at data[0], or 0 when none starts there.
std::size_t validSequenceLength(const unsigned char *data, std::size_t size)
{
    const unsigned char lead = data[0];
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    if (size < length || data[1] < low || data[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(data[i]))
            return 0;
    }
    return length;
}

void appendValidUtf8(const char *data, std::size_t size, std::string &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t length = validSequenceLength(bytes + i, size - i);
        if (length == 0) {
            ++i;
            continue;
        }
        out.append(data + i, length);
        i += length;
    }
}

quint32 readLength(const char *data)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data));
}

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// A JSON reader keeps the last value of a member named twice; simdjson's lookup finds the
// first, so walk the members. Nothing when the value is not an object or has no such member.
std::optional<simdjson::dom::element> lastMemberIfAny(simdjson::dom::element value,
                                                      std::string_view key)
{
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<simdjson::dom::element> found;
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == key)
            found = field.value;
    }
    return found;
}

simdjson::dom::element lastMember(simdjson::dom::element value, std::string_view key)
{
    if (const std::optional<simdjson::dom::element> found = lastMemberIfAny(value, key))
        return *found;
    throw std::runtime_error("missing member " + std::string(key));
}

// The member's text, or nothing when it is missing or not text.
std::optional<std::string_view> textMember(simdjson::dom::element value, std::string_view key)
{
    const std::optional<simdjson::dom::element> member = lastMemberIfAny(value, key);
    std::string_view text;
    if (!member || member->get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return text;
}

// A JSON string of text that came from the service: quotes, backslashes and control
// characters escaped, every other byte as it is.
QByteArray jsonString(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The element at index of an array, or nothing when value is no array that long.
std::optional<simdjson::dom::element> entryIfAny(simdjson::dom::element value, std::size_t index)
{
    simdjson::dom::array array;
    simdjson::dom::element entry;
    if (value.get_array().get(array) != simdjson::SUCCESS ||
        array.at(index).get(entry) != simdjson::SUCCESS)
        return std::nullopt;
    return entry;
}

// A whole number as the service writes it; nothing for another type or one past int64.
std::optional<qint64> wholeNumber(std::optional<simdjson::dom::element> value)
{
    int64_t number = 0;
    if (!value || value->get_int64().get(number) != simdjson::SUCCESS)
        return std::nullopt;
    return qint64(number);
}

std::optional<std::string_view> textValue(std::optional<simdjson::dom::element> value)
{
    std::string_view found;
    if (!value || value->get_string().get(found) != simdjson::SUCCESS)
        return std::nullopt;
    return found;
}

// info: [[_, _, _, colour, sent ms, ...], text, [uid, name, ...], ...]
CommentRecord commentRecord(simdjson::dom::element info, const QString &text)
{
    CommentRecord record;
    record.text = text;
    if (const std::optional<simdjson::dom::element> meta = entryIfAny(info, 0)) {
        const std::optional<qint64> colour = wholeNumber(entryIfAny(*meta, 3));
        if (colour && *colour >= 0 && *colour <= 0xFFFFFF)
            record.colour = quint32(*colour);
        record.sentMs = wholeNumber(entryIfAny(*meta, 4)).value_or(0);
    }
    if (const std::optional<simdjson::dom::element> sender = entryIfAny(info, 2)) {
        record.uid = wholeNumber(entryIfAny(*sender, 0)).value_or(0);
        record.user = utf8(textValue(entryIfAny(*sender, 1)).value_or(std::string_view()));
    }
    record.receivedMs = QDateTime::currentMSecsSinceEpoch();
    return record;
}

// data: {"price", "message", "user_info": {"uname"}, ...}
CommentRecord paidRecord(simdjson::dom::element data, const QString &text, const QString &price)
{
    CommentRecord record;
    record.kind = CommentRecord::Kind::Paid;
    record.text = text;
    record.price = price;
    if (const std::optional<simdjson::dom::element> userInfo = lastMemberIfAny(data, "user_info"))
        record.user = utf8(textMember(*userInfo, "uname").value_or(std::string_view()));
    record.receivedMs = QDateTime::currentMSecsSinceEpoch();
    return record;
}

QString plainNumber(simdjson::dom::element value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return QString::number(qint64(int64_t(value)));
    case simdjson::dom::element_type::UINT64:
        return QString::number(quint64(uint64_t(value)));
    case simdjson::dom::element_type::DOUBLE:
        return QString::number(double(value), 'g', QLocale::FloatingPointShortest);
    default:
        throw std::runtime_error("price is not a number");
    }
}

} // namespace

QByteArray joinPacket(const QString &roomID)
{
    if (!base::isDigits(roomID))
        throw std::invalid_argument("room ID is not a number: " + roomID.toStdString());
    return packet(kOperationJoin, QByteArrayLiteral("{\"roomid\":") + roomID.toLatin1() + '}');
}

QByteArray joinPacket(const QString &roomID, qint64 uid, const QByteArray &buvid,
                      const QByteArray &key)
{
    if (!base::isDigits(roomID))
        throw std::invalid_argument("room ID is not a number: " + roomID.toStdString());
    return packet(kOperationJoin,
                  QByteArrayLiteral("{\"uid\":") + QByteArray::number(uid) +
                      QByteArrayLiteral(",\"roomid\":") + roomID.toLatin1() +
                      QByteArrayLiteral(",\"protover\":3,\"buvid\":") + jsonString(buvid) +
                      QByteArrayLiteral(",\"platform\":\"web\",\"type\":2,\"key\":") +
                      jsonString(key) + '}');
}

QByteArray heartbeatPacket()
{
    return packet(kOperationHeartbeat, {});
}

std::string dropInvalidUtf8(const char *data, std::size_t size)
{
    std::string out;
    out.reserve(size);
    appendValidUtf8(data, size, out);
    return out;
}

struct MessageParser::Impl
{
    LineHandler onLine;
    BodyErrorHandler onBodyError;
    EventHandler onEvent;
    RecordHandler onRecord;
    const std::atomic<bool> *recordsWanted = nullptr;
    PacketLimits limits;
    std::size_t inflatedBudget = 0;
    // Per nesting depth: the packets of the byte string being handled, and the inflated
    // bytes it is made of (depth 0 is the received message itself).
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> packets;
    std::vector<std::string> inflated;
    std::string text; // a body as valid UTF-8, with simdjson's padding behind it
    simdjson::dom::parser parser;
    z_stream stream{};
    bool zlibReady = false;

    ~Impl()
    {
        if (zlibReady)
            inflateEnd(&stream);
    }

    bool takeApart(const char *data, std::size_t size, int depth);
    bool handlePacket(const char *data, std::size_t size, int depth);
    bool growWithinBudget(std::string &out, std::size_t produced) const;
    bool inflate(const char *data, std::size_t size, std::string &out);
    bool decodeBrotli(const char *data, std::size_t size, std::string &out);
    void handleBody(const char *data, std::size_t size);
    void handleCommand(simdjson::dom::element document);
    void emitRoomChange(simdjson::dom::element document);
    bool wantsRecords() const { return onRecord && (!recordsWanted || *recordsWanted); }
};

MessageParser::MessageParser(LineHandler onLine, BodyErrorHandler onBodyError, EventHandler onEvent,
                             PacketLimits limits)
    : d(std::make_unique<Impl>())
{
    d->onLine = std::move(onLine);
    d->onBodyError = std::move(onBodyError);
    d->onEvent = std::move(onEvent);
    d->limits = limits;
    d->packets.resize(std::size_t(std::max(limits.maxDepth, 0)) + 1);
    d->inflated.resize(d->packets.size());
}

MessageParser::~MessageParser() = default;

void MessageParser::setRecordHandler(RecordHandler onRecord, const std::atomic<bool> *wanted)
{
    d->onRecord = std::move(onRecord);
    d->recordsWanted = wanted;
}

bool MessageParser::printDM(const char *data, std::size_t size)
{
    d->inflatedBudget = d->limits.maxInflatedBytes;
    return d->takeApart(data, size, 0);
}

// The bytes after a packet's length form a byte string of their own that is handled before
// the packet itself. Splitting front to back first and then handling the packets back to
// front gives that order without a call level per packet; a fault found while splitting is
// one that the remainder-first order meets before it hands out any line of this string.
bool MessageParser::Impl::takeApart(const char *data, std::size_t size, int depth)
{
    auto &found = packets[std::size_t(depth)];
    found.clear();
    std::size_t offset = 0;
    for (;;) {
        const std::size_t rest = size - offset;
        if (rest < std::size_t(kHeaderSize))
            return false;
        const quint32 length = readLength(data + offset);
        if (length < quint32(kHeaderSize))
            return false;
        if (rest <= length) { // a length past the end takes the whole rest
            found.emplace_back(offset, rest);
            break;
        }
        found.emplace_back(offset, length);
        offset += length;
    }
    // handlePacket refills deeper levels only, so this level's list stays intact.
    for (std::size_t i = found.size(); i-- > 0;) {
        if (!handlePacket(data + found[i].first, found[i].second, depth))
            return false;
    }
    return true;
}

bool MessageParser::Impl::handlePacket(const char *data, std::size_t size, int depth)
{
    const auto *header = reinterpret_cast<const uchar *>(data);
    const quint16 version = qFromBigEndian<quint16>(header + 6);
    const quint32 operation = qFromBigEndian<quint32>(header + 8);
    const char *body = data + kHeaderSize;
    const std::size_t bodySize = size - kHeaderSize;

    if (version == kVersionZlib || version == kVersionBrotli) {
        if (depth >= limits.maxDepth)
            return false;
        std::string &out = inflated[std::size_t(depth) + 1];
        const bool whole = version == kVersionZlib ? inflate(body, bodySize, out)
                                                   : decodeBrotli(body, bodySize, out);
        if (!whole)
            return false;
        return takeApart(out.data(), out.size(), depth + 1);
    }
    if (version != kVersionIgnored && operation == kOperationMessage)
        handleBody(body, bodySize);
    return true;
}

// Makes room behind the produced bytes: doubling, but never past one byte over the message's
// remaining budget, which is room enough to see that the budget is exceeded. False when
// that byte is taken already.
bool MessageParser::Impl::growWithinBudget(std::string &out, std::size_t produced) const
{
    const std::size_t next =
        std::min<std::size_t>(std::max<std::size_t>(produced * 2, 16384), inflatedBudget + 1);
    if (next <= produced)
        return false;
    out.resize(next);
    return true;
}

// A zlib stream (RFC 1950); bytes after its end are ignored. Fails on a broken or truncated
// stream and when the message's inflated bytes would pass the budget.
bool MessageParser::Impl::inflate(const char *data, std::size_t size, std::string &out)
{
    if (size > UINT_MAX)
        return false;
    // One stream for the parser's life: a reset keeps its state and 32 KiB window allocated.
    if (!zlibReady) {
        if (inflateInit(&stream) != Z_OK)
            return false;
        zlibReady = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(size);

    std::size_t produced = 0;
    int result = Z_OK;
    out.clear();
    for (;;) {
        if (produced == out.size() && !growWithinBudget(out, produced))
            break;
        const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef *>(&out[produced]);
        stream.avail_out = uInt(room);
        result = ::inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (result == Z_STREAM_END)
            break;
        if (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0))
            continue;
        break;
    }
    if (result != Z_STREAM_END || produced > inflatedBudget)
        return false;
    inflatedBudget -= produced;
    out.resize(produced);
    return true;
}

// A brotli stream (RFC 7932), decoded piece by piece into a buffer that grows only within
// the budget, so a small stream that unfolds into gigabytes stops at the budget. Bytes after
// its end are ignored, as behind a zlib stream. Fails on a broken or truncated stream and
// when the message's decoded bytes would pass the budget.
bool MessageParser::Impl::decodeBrotli(const char *data, std::size_t size, std::string &out)
{
    // The decoder of this library version has no reset: one instance per stream.
    const std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState *)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return false;
    std::size_t availableIn = size;
    const auto *nextIn = reinterpret_cast<const std::uint8_t *>(data);

    std::size_t produced = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_ERROR;
    out.clear();
    for (;;) {
        if (produced == out.size() && !growWithinBudget(out, produced))
            break;
        std::size_t availableOut = out.size() - produced;
        auto *nextOut = reinterpret_cast<std::uint8_t *>(&out[produced]);
        result = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut,
                                               &nextOut, nullptr);
        produced = out.size() - availableOut;
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            break;
    }
    if (result != BROTLI_DECODER_RESULT_SUCCESS || produced > inflatedBudget)
        return false;
    inflatedBudget -= produced;
    out.resize(produced);
    return true;
}

void MessageParser::Impl::handleBody(const char *data, std::size_t size)
{
    try {
        text.clear();
        if (simdjson::validate_utf8(data, size))
            text.append(data, size);
        else
            appendValidUtf8(data, size, text);
        const std::size_t length = text.size();
        text.resize(length + simdjson::SIMDJSON_PADDING);
        handleCommand(parser.parse(text.data(), length, false));
    } catch (const std::exception &) {
        if (onBodyError)
            onBodyError();
    }
}

void MessageParser::Impl::handleCommand(simdjson::dom::element document)
{
    const std::string_view command = lastMember(document, "cmd").get_string();
    if (command == "LIVE" || command == "PREPARING" || command == "ROOM_CHANGE") {
        if (!onEvent)
            return;
        if (command == "ROOM_CHANGE")
            emitRoomChange(document);
        else
            onEvent(
                {command == "LIVE" ? RoomEvent::Kind::Live : RoomEvent::Kind::Preparing, {}, {}});
        return;
    }
    const bool records = wantsRecords();
    if (!onLine && !records)
        return;
    // The service also sends comments as DANMU_MSG followed by a colon and a suffix.
    if (command == "DANMU_MSG" || command.substr(0, 10) == "DANMU_MSG:") {
        const simdjson::dom::element info = lastMember(document, "info");
        const QString comment = utf8(info.at(1).get_string());
        if (onLine)
            onLine(comment);
        if (records)
            onRecord(commentRecord(info, comment));
    } else if (command == "SUPER_CHAT_MESSAGE") {
        const simdjson::dom::element data = lastMember(document, "data");
        const QString price = plainNumber(lastMember(data, "price"));
        const QString message = utf8(lastMember(data, "message").get_string());
        if (onLine)
            onLine(QStringLiteral("\nSC: ¥") + price + QStringLiteral("\n【") + message +
                   QStringLiteral("】\n"));
        if (records)
            onRecord(paidRecord(data, message, price));
    }
}

void MessageParser::Impl::emitRoomChange(simdjson::dom::element document)
{
    const std::optional<simdjson::dom::element> data = lastMemberIfAny(document, "data");
    const std::optional<std::string_view> title = data ? textMember(*data, "title") : std::nullopt;
    if (!title)
        return;
    onEvent({RoomEvent::Kind::RoomChange, utf8(*title),
             utf8(textMember(*data, "area_name").value_or(std::string_view()))});
}

} // namespace comments
