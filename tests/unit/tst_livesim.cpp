// Checks of the local live service itself, where a fault would mislead every other test:
// answers follow the control requests, JSON answers are gzip-compressed when allowed, the
// stream decodes and is paced in real time across sample loops, a real-size room streams the
// size of the quality asked for, the HLS playlists slide and their segments join into one
// timeline, comment packets and bundles carry exactly what was pushed, and a QR-code login
// gives a session that the operations recognise.
#include "LiveSim.h"
#include "TestFiles.h"
#include "comments/PacketHeader.h"
#include "service/Wbi.h"

#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>
#include <zlib.h>

#include <brotli/decode.h>
#include <cstring>

using json = nlohmann::ordered_json;
// Registers the JSON type with Qt's meta-type system, which QtTest needs before a data table can
// have a column of it; flvAddresses_data declares one, and flvAddresses fetches it back.
Q_DECLARE_METATYPE(json)

namespace {

// The path is put together at compile time: the fixtures macro expands to a string literal, and
// neighbouring literals join into one before QStringLiteral builds the string.
const QString scenario = QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json");
// Strict mode with an account of its own and follow lists of it and of another user.
const QString loginScenario = QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/login.json");

// A raw HTTP GET that keeps the answer's headers and body apart (no decompression).
struct RawAnswer
{
    // Ends before the blank line, so the last header has no line end of its own. Code that looks
    // for a whole header line has to add one first, as routes() does.
    QByteArray head;
    QByteArray body;
};

// Sends one request on a fresh connection and blocks until the answer is complete. "Connection:
// close" makes the closing of the socket mark the end of the answer, so no length has to be
// parsed. That rules out the endless streams, for which StreamReader and statusOf exist. The body
// comes back as it was sent: a compressed one is still compressed.
RawAnswer rawRequest(quint16 port, const QByteArray &method, const QByteArray &target,
                     const QByteArray &extraHeaders, const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.waitForConnected(5000);
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
                 "\r\n" + body);
    QByteArray all;
    // Goes on until the peer closes or five seconds pass without a byte. The limit is per wait,
    // not for the whole answer, so a slow but steady answer is still read to its end.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    // Bytes that arrived together with the close are still in the socket's buffer after the loop
    // has ended, so they are fetched here; without this the tail of an answer could be lost.
    all += socket.readAll();
    // When nothing was received the search gives -1, and both parts come back empty. The outage
    // test relies on that to recognise a connection that was closed without an answer.
    const int split = all.indexOf("\r\n\r\n");
    return {all.left(split), all.mid(split + 4)};
}

RawAnswer rawGet(quint16 port, const QByteArray &target, const QByteArray &extraHeaders)
{
    return rawRequest(port, "GET", target, extraHeaders);
}

// Inflates a whole gzip answer in a single call. The result is empty for damaged or truncated
// input and for output beyond the buffer's 1 MiB, so a caller sees a failure as an empty document
// and not as a shortened one.
QByteArray gunzip(const QByteArray &data)
{
    z_stream z{};
    // Adding 16 to the window bits tells zlib to expect a gzip header and trailer. The bodies
    // inside comment packets are plain zlib streams, which this setting would reject; those go
    // through zlibInflate.
    inflateInit2(&z, 16 + MAX_WBITS);
    QByteArray out(1 << 20, '\0');
    // zlib's input pointer is not const unless the library is configured so, hence the const_cast;
    // inflate reads through it and does not write.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // Z_STREAM_END is the one result that says the end of the stream was reached and its checksum
    // matched. Any other code drops the partial output.
    out.resize(rc == Z_STREAM_END ? int(z.total_out) : 0);
    inflateEnd(&z);
    return out;
}

// Inflates the body of a version 2 bundle. Like gunzip it gives an empty array on failure or when
// the result is larger than 1 MiB, and splitPackets then finds no packets in it, which makes the
// calling test's count fail.
QByteArray zlibInflate(const QByteArray &data)
{
    QByteArray out(1 << 20, '\0');
    // Serves in both directions: it goes in as the room available and comes out as the number of
    // bytes written, which is why the buffer is cut to it afterwards.
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                   reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size())) != Z_OK)
        return {};
    out.resize(int(size));
    return out;
}

// Decodes the body of a version 3 bundle under the same contract as zlibInflate: the size goes in
// as capacity and comes out as length, and failure or output above 1 MiB gives an empty array.
QByteArray brotliDecode(const QByteArray &data)
{
    QByteArray out(1 << 20, '\0');
    std::size_t size = std::size_t(out.size());
    if (BrotliDecoderDecompress(
            std::size_t(data.size()), reinterpret_cast<const std::uint8_t *>(data.constData()),
            &size, reinterpret_cast<std::uint8_t *>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
        return {};
    out.resize(int(size));
    return out;
}

// A member of recorded request headers, whatever the case of its name.
std::string headerOf(const json &headers, const std::string &name)
{
    // Header names are case-insensitive in HTTP, so the recorded spelling is not relied on. The
    // first match wins. A header that was not sent gives an empty string, which strictHandshake
    // compares directly with its empty column for "not sent".
    for (const auto &[key, value] : headers.items())
        if (QByteArray::fromStdString(key).compare(QByteArray::fromStdString(name),
                                                   Qt::CaseInsensitive) == 0)
            return value.get<std::string>();
    return {};
}

// One packet of the comment protocol with its header decoded. The same layout is used for a
// message on the socket and for the packets packed inside a bundle, so splitPackets serves for
// both levels.
struct Packet
{
    // Counts the header as well as the body, as the wire format does.
    quint32 length;
    quint16 version;
    quint32 operation;
    QByteArray body;
};

// Cuts a byte string into the packets that follow one another in it. A bundle is read by two
// calls: one on the socket message, giving a single outer packet, and one on that packet's
// decompressed body, giving the comments. Trailing bytes that do not make a whole packet are left
// out, so callers compare the number of packets.
QList<Packet> splitPackets(const QByteArray &data)
{
    QList<Packet> out;
    const int headerSize = comments::kHeaderSize;
    for (int pos = 0; pos + headerSize <= data.size();) {
        const auto *p = data.constData() + pos;
        const quint32 length = qFromBigEndian<quint32>(p);
        // A length shorter than the header cannot be right, and a length of 0 would leave the
        // position where it is and loop for ever. A length that runs past the end means the packet
        // is cut off. Either way the packets found so far are returned.
        if (length < quint32(headerSize) || pos + int(length) > data.size())
            break;
        // The fields are big-endian: length at offset 0, version at 6, operation at 8. The body is
        // what the length leaves after the header, so a packet whose length equals the header size
        // has an empty body.
        out.append({length, qFromBigEndian<quint16>(p + 6), qFromBigEndian<quint32>(p + 8),
                    data.mid(pos + headerSize, int(length) - headerSize)});
        pos += int(length);
    }
    return out;
}

// Timestamps of the FLV tags in `data` (after the 13-byte file start), in order.
QList<quint32> tagTimestamps(const QByteArray &data, char type)
{
    QList<quint32> out;
    // The FLV file header takes 9 bytes and the first previous-tag-size field 4, so the first tag
    // starts at 13.
    int pos = 9 + 4;
    while (pos + 11 <= data.size()) {
        const auto *t = reinterpret_cast<const uchar *>(data.constData() + pos);
        // The payload size is a 24-bit big-endian number after the type byte: 00 01 2C gives 300.
        const int size = t[1] << 16 | t[2] << 8 | t[3];
        // A tag is an 11-byte header, the payload and a 4-byte size field. The callers read
        // streams that are still arriving, so the last tag may be incomplete; it is left out until
        // the next call sees it whole.
        if (pos + 11 + size + 4 > data.size())
            break;
        // The timestamp is stored out of order: bytes 4 to 6 hold the low 24 bits and byte 7 the
        // high 8. 00 1F 40 followed by 00 gives 8000 ms. Without the high byte, times would wrap
        // to 0 after about 4.6 hours.
        if (char(t[0]) == type)
            out.append(quint32(t[4]) << 16 | quint32(t[5]) << 8 | t[6] | quint32(t[7]) << 24);
        // With a payload of 300 bytes the next tag begins 315 bytes further on.
        pos += 11 + size + 4;
    }
    return out;
}

// The width and height that the onMetaData script tag at the start of an FLV states; an
// invalid size until that tag has arrived, 0 for a member it lacks.
QSize metadataSize(const QByteArray &flv)
{
    const int tagStart = 13; // file header and the first previous-tag-size field
    // Tag type 18 is script data. Too few bytes, another signature or another first tag gives a
    // default QSize, whose isValid() is false; streamSizeFollowsTheQuality polls on exactly that.
    if (flv.size() < tagStart + 11 || !flv.startsWith("FLV") || flv.at(tagStart) != char(18))
        return {};
    const auto *t = reinterpret_cast<const uchar *>(flv.constData() + tagStart);
    const int size = int(t[1]) << 16 | int(t[2]) << 8 | int(t[3]);
    // Waits for the whole tag. A half-arrived one could lack a member that is still on its way,
    // which would then be read as 0; and since 0 by 0 counts as a valid QSize, the caller's
    // polling would stop too early.
    if (flv.size() < tagStart + 11 + size)
        return {};
    const QByteArray script = flv.mid(tagStart + 11, size);
    // An AMF0 member: its name's 16-bit length, the name, type 0 (number), a 64-bit double.
    const auto number = [&script](const QByteArray &name) {
        // The key is the exact byte run in front of the value, so a name that merely occurs inside
        // other text does not match. For "width" it is 00 05, the five letters and 00: eight
        // bytes. The first 00 is the high byte of the name's length, the last one the type marker
        // for a number.
        QByteArray key(1, '\0');
        key += char(name.size()) + name + '\0';
        const int at = script.indexOf(key);
        if (at < 0 || at + key.size() + 8 > script.size())
            return 0;
        // The double is stored big-endian. Its bits are put in host order as an integer and then
        // copied into a double with memcpy, which is the defined way to reinterpret them; a
        // pointer cast would break the aliasing rules.
        const quint64 bits = qFromBigEndian<quint64>(script.constData() + at + key.size());
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return int(value);
    };
    return {number("width"), number("height")};
}

// Reads the stream of a room as it arrives, on the event loop.
class StreamReader : public QObject
{
public:
    // Reads the room's stream at the default quality code 10000 and hands over to the constructor
    // that takes a ready-made path.
    StreamReader(quint16 port, qint64 room, const QByteArray &extraHeaders = {})
        : StreamReader(port, streamTarget(room), extraHeaders)
    {
    }
    StreamReader(quint16 port, const QByteArray &target, const QByteArray &extraHeaders = {})
    {
        // Connected before the socket starts to connect, so no arrival goes unseen. Bytes are
        // gathered while the event loop runs, so a test has to wait with QTRY_ macros or qWait for
        // the data to grow; a plain sleep would receive nothing.
        connect(&socket, &QTcpSocket::readyRead, this, [this] { data += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(5000);
        // No "Connection: close" here: the stream is read for as long as the reader lives, and its
        // end shows as the closing zero-length chunk.
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    }
    // The path of a room's FLV stream at a quality, as the stream addresses name it.
    static QByteArray streamTarget(qint64 room, qint64 qn = 10000)
    {
        // Room 22637261 at the default quality gives
        // "/live-bvc/100001/live_22637261_bs_1_10000.flv".
        return "/live-bvc/100001/live_" + QByteArray::number(room) + "_bs_1_" +
               QByteArray::number(qn) + ".flv";
    }
    // The de-chunked body received so far.
    QByteArray body() const
    {
        // Takes the chunked transfer coding off everything received so far, starting from the
        // first byte on each call, since `data` keeps the raw answer. The result ends at a chunk
        // boundary, which need not be the end of an FLV tag; the tag readers cope with that.
        QByteArray out;
        // While the headers are still incomplete the search gives -1, the position becomes 3 and
        // the loop below is not entered, so the body is empty.
        int pos = data.indexOf("\r\n\r\n") + 4;
        while (pos > 3) {
            const int lineEnd = data.indexOf("\r\n", pos);
            if (lineEnd < 0)
                break;
            bool ok = false;
            // A chunk starts with its size in hexadecimal on a line of its own: "1f4" announces
            // 500 bytes.
            const int size = data.mid(pos, lineEnd - pos).toInt(&ok, 16);
            // Size 0 is the end marker of the stream. A chunk that has not arrived completely is
            // left for a later call.
            if (!ok || size == 0 || lineEnd + 2 + size > data.size())
                break;
            out += data.mid(lineEnd + 2, size);
            // Steps over the size line's end, the chunk and the line end behind it. If that lies
            // beyond what has arrived, the next search finds nothing and the loop stops.
            pos = lineEnd + 2 + size + 2;
        }
        return out;
    }
    // Public because tests look at its state directly, for instance to see that an outage closed
    // it.
    QTcpSocket socket;
    // The raw answer: status line, headers and chunk framing included. Tests that check the status
    // or the final chunk look here, those that want media call body().
    QByteArray data;
};

// The status a GET of the address gets: 0 when the connection is refused or nothing answers.
// Reads no further than the status line, so an endless stream does not hold it up.
int statusOf(const QString &address)
{
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(5000))
        return 0;
    // Path and query go out in their encoded form, since decoding them could change the address
    // under test. The connection is simply dropped when the function returns, whatever is still
    // being sent on it.
    socket.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() + '?' +
                 url.query(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray head;
    while (!head.contains("\r\n") && socket.waitForReadyRead(5000))
        head += socket.readAll();
    // "HTTP/1.1 " is nine characters long, so the three digits after it are the status: "HTTP/1.1
    // 404 Not Found" gives 404.
    return head.startsWith("HTTP/1.1 ") ? head.mid(9, 3).toInt() : 0;
}

// A live media playlist read back: its header values and its segments' names.
struct MediaPlaylist
{
    // The three status digits as text. Check this first: the lines of an error page are sorted
    // into the lists below just like those of a playlist.
    QByteArray status;
    // Stays -1 when the answer has no sequence line, which keeps that case apart from a fresh
    // stream's 0.
    qint64 sequence = -1;
    QList<QByteArray> tags; // every #EXT line but the segments' own
    // The text after "#EXTINF:" including its comma, such as "2.000,", so that the written form is
    // checked and not just the value.
    QList<QByteArray> durations;
    QList<QByteArray> segments;
};

// Fetches and sorts the playlist line by line. Entry i of the durations belongs to entry i of the
// segments, as an #EXTINF line comes before its segment's name.
MediaPlaylist readPlaylist(quint16 port, const QByteArray &dir)
{
    const RawAnswer answer = rawGet(port, dir + "/index.m3u8", {});
    MediaPlaylist out;
    out.status = answer.head.mid(9, 3);
    for (const QByteArray &raw : answer.body.split('\n')) {
        const QByteArray line = raw.trimmed();
        // The prefix is 22 characters long. The test after it is not an else, so this line is also
        // kept among the tags, where hlsPlaylistSlides expects it in fourth place.
        if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:"))
            out.sequence = line.mid(22).toLongLong();
        if (line.startsWith("#EXTINF:"))
            out.durations << line.mid(8);
        else if (line.startsWith('#'))
            out.tags << line;
        else if (!line.isEmpty())
            out.segments << line;
    }
    return out;
}

// The segment number in a name "seg<n>.<ext>".
qint64 segmentNumber(const QByteArray &name)
{
    // In "seg17.m4s" the dot is at index 5, so two characters are taken from index 3 and the
    // result is 17.
    return name.mid(3, name.indexOf('.') - 3).toLongLong();
}

// What ffprobe lets pass in joined segments: in MPEG-TS, a continuity counter that does not
// go on by one or a PCR that does not rise; in fragmented MP4, fragment sequence numbers that
// do not go on by one. Empty when there is none.
QString containerFault(const QByteArray &data, bool ts)
{
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    if (!ts) {
        qint64 last = -1;
        // Looks for the box type by its bytes instead of walking the box tree. After the four type
        // bytes come four of version and flags, so the sequence number sits 8 bytes after the
        // match.
        for (int at = data.indexOf("mfhd"); at >= 0; at = data.indexOf("mfhd", at + 4)) {
            const qint64 sequence = qFromBigEndian<quint32>(d + at + 8);
            if (last >= 0 && sequence != last + 1)
                return QStringLiteral("fragment %1 after %2").arg(sequence).arg(last);
            last = sequence;
        }
        // Input without a fragment counts as a fault; otherwise an empty or wrong download would
        // pass for continuous.
        return last < 0 ? QStringLiteral("no fragments") : QString();
    }
    // The last continuity counter seen per PID, because every elementary stream and table in a
    // transport stream counts on its own.
    QMap<int, int> counters;
    quint64 lastPcr = 0;
    // Transport stream packets are 188 bytes long, and joined segments keep that grid because each
    // consists of whole packets. A shift would make the PIDs and counters read here meaningless.
    for (int pos = 0; pos + 188 <= data.size(); pos += 188) {
        const uchar *p = d + pos;
        // The PID is 13 bits wide: the low five bits of byte 1 and all of byte 2. 41 00 gives 256;
        // the upper bits of byte 1 are flags and must be masked off.
        const int pid = (p[1] & 0x1f) << 8 | p[2];
        // Bit 0x10 says that the packet has a payload. The counter does not advance on packets
        // that carry an adaptation field alone, so those are not compared.
        if (p[3] & 0x10) {
            const int cc = p[3] & 15;
            // The counter has four bits, hence the modulo: 15 is followed by 0. The first packet
            // of a PID has nothing to be compared with and just sets the start.
            if (counters.contains(pid) && cc != (counters[pid] + 1) % 16)
                return QStringLiteral("PID %1 counter %2 after %3")
                    .arg(pid)
                    .arg(cc)
                    .arg(counters[pid]);
            counters[pid] = cc;
        }
        // A clock reference is present when there is an adaptation field (bit 0x20), it is at
        // least 7 bytes long (one of flags, six of PCR) and its PCR flag 0x10 is set. The length
        // test keeps payload bytes from being read as a clock.
        if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
            // Assembles the 33-bit base of the PCR, which ticks at 90 kHz; the 9-bit extension is
            // left out. A base that stands still counts as a fault too, so two references closer
            // than one tick would be reported.
            const quint64 pcr = quint64(p[6]) << 25 | quint64(p[7]) << 17 | quint64(p[8]) << 9 |
                                quint64(p[9]) << 1 | quint64(p[10] >> 7);
            if (pcr <= lastPcr)
                return QStringLiteral("PCR %1 after %2").arg(pcr).arg(lastPcr);
            lastPcr = pcr;
        }
    }
    // Zero still means that no clock was found, as a PCR has to be above the initial 0 to be
    // stored.
    return lastPcr == 0 ? QStringLiteral("no PCR") : QString();
}

// A member of an address's query as it is written there (still percent-encoded).
QByteArray queryMember(const QByteArray &address, const QByteArray &name)
{
    // The equals sign is part of the comparison, so a name that is just the beginning of another
    // member's name does not match. The value is not decoded, which lets it be compared with
    // cookies and sent back as one unchanged.
    for (const QByteArray &pair : address.mid(address.indexOf('?') + 1).split('&'))
        if (pair.startsWith(name + '='))
            return pair.mid(name.size() + 1);
    return {};
}

// An answer's Set-Cookie header values, in order.
QList<QByteArray> setCookies(const QByteArray &head)
{
    QList<QByteArray> out;
    // The head is split at line feeds, so each line still ends in a carriage return, which
    // trimmed() takes off. "Set-Cookie: " is 12 characters long.
    for (const QByteArray &line : head.split('\n'))
        if (line.startsWith("Set-Cookie: "))
            out << line.mid(12).trimmed();
    return out;
}

// Anchored at both ends: "[0-9a-f]{32}" refuses a text of 33 hex digits, although a plain search
// would find 32 of them in it.
bool matches(const QString &pattern, const QByteArray &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern))
        .match(QString::fromUtf8(text))
        .hasMatch();
}

// Logs the scenario's account in by a QR code, confirmed as the phone would; gives the
// session's SESSDATA as the poll answer's address carries it.
QByteArray logIn(LiveSim &sim)
{
    // The steps depend on their order: the code must exist before it can be confirmed, and the
    // session is created by the first poll after the confirmation. No scan is needed in between.
    // Every call adds one more session to the service.
    const json code = sim.control("GET", QStringLiteral("/x/passport-login/web/qrcode/generate"));
    const std::string key = code["data"]["qrcode_key"];
    sim.control("POST", QStringLiteral("/_sim/qr"), {{"action", "confirm"}, {"key", key}});
    const json poll =
        sim.control("GET", QStringLiteral("/x/passport-login/web/qrcode/poll?qrcode_key=%1")
                               .arg(QString::fromStdString(key)));
    // Still percent-encoded, which is the form the tests put into a Cookie header.
    return queryMember(QByteArray::fromStdString(poll["data"]["url"]), "SESSDATA");
}

// A GET of the operation as strict mode wants it: signed with the current keys, with the
// buvid cookies, and the login's SESSDATA when one is given.
RawAnswer strictGet(LiveSim &sim, const QByteArray &path, const service::wbi::Members &members,
                    const QByteArray &sessdata)
{
    // The keys and buvid values are read from the service for each request instead of being
    // written into the tests, so the signature fits what the service currently checks against.
    const json strict = sim.control("GET", QStringLiteral("/_sim/strict"));
    const auto text = [&](const char *name) {
        return QString::fromStdString(strict[name].get<std::string>());
    };
    // The signature covers the members and the current time, so it is made right before sending
    // and not kept for later requests.
    const QByteArray query = service::wbi::signedQuery(
        members, service::wbi::mixingKey(text("img_key"), text("sub_key")),
        QDateTime::currentSecsSinceEpoch());
    QByteArray cookie =
        "Cookie: buvid3=" + text("buvid3").toUtf8() + "; buvid4=" + text("buvid4").toUtf8();
    // Left out entirely for a request without a login; an empty SESSDATA cookie would be a
    // different case.
    if (!sessdata.isEmpty())
        cookie += "; SESSDATA=" + sessdata;
    return rawGet(sim.port(), path + '?' + query, cookie + "\r\n");
}

} // namespace

// The tests share one running service, and a room's state outlives the test that set it. A test
// therefore either puts back what it changed, uses a room number of its own or sets the state it
// needs at its start. A second service, `loginSim`, keeps the strict login checks apart from the
// others.
class TestLiveSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The rooms below are set through the running service, so it has to start first. A failed
        // check in initTestCase makes QtTest skip the test functions, which saves a long run of
        // misleading failures.
        QVERIFY(sim.start());
        // Outside the hot lists' area that the tests count.
        sim.setRoom(fmp4Room, {{"live_status", 1}, {"hls", "fmp4"}, {"area", 6}});
        sim.setRoom(tsRoom, {{"live_status", 1}, {"hls", "ts"}, {"area", 6}});
        sim.setRoom(offAirRoom, {{"live_status", 0}, {"hls", "ts"}, {"area", 6}});
        sim.setRoom(realRoom, {{"live_status", 1}, {"real_size", true}, {"area", 6}});
        QVERIFY(loginSim.start());
        // One login serves both data-driven tests on loginSim. Nothing here expires the sessions
        // of that service; the expiry cases of navFollowsTheLogin act on `sim`.
        loginSession = logIn(loginSim);
        QVERIFY(!loginSession.isEmpty());
    }
    // Strict mode is off unless a test turns it on.
    void cleanup() { sim.control("POST", QStringLiteral("/_sim/strict"), kStrictOff); }

    void roomAnswersFollowControlChanges()
    {
        // Follows one change through several answers. Each must show the new state at once, since
        // other tests set a room and then expect the program to see it.
        const QString info = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?room_id=%1");
        // Asked for by the short number 3, the room answers with its full number 23058, which the
        // calls below use.
        json a = sim.control("GET", info.arg(3));
        QCOMPARE(a["data"]["room_info"]["room_id"].get<qint64>(), 23058);
        QCOMPARE(a["data"]["room_info"]["live_status"].get<int>(), 0);

        sim.setRoom(23058, {{"live_status", 1}, {"title", "新标题"}, {"uname", "新主播"}});
        a = sim.control("GET", info.arg(23058));
        QCOMPARE(a["data"]["room_info"]["live_status"].get<int>(), 1);
        QCOMPARE(a["data"]["room_info"]["title"].get<std::string>(), "新标题");
        QCOMPARE(a["data"]["anchor_info"]["base_info"]["uname"].get<std::string>(), "新主播");
        // Asks about one known and one unknown user. The answer is keyed by user id and leaves out
        // the unknown one, hence a size of 1.
        const json status =
            sim.control("POST", QStringLiteral("/room/v1/Room/get_status_info_by_uids"),
                        {{"uids", {11153765, 999}}});
        QCOMPARE(status["data"].size(), size_t(1));
        QCOMPARE(status["data"]["11153765"]["title"].get<std::string>(), "新标题");
        // The stream address must point back at this service, or a player under test would go out
        // to the real one.
        const json play =
            sim.control("GET", QStringLiteral("/room/v1/Room/playUrl?cid=23058&qn=10000"));
        QVERIFY(QString::fromStdString(play["data"]["durl"][0]["url"].get<std::string>())
                    .startsWith(sim.serviceUrl() + QStringLiteral("/live-bvc/")));

        // A locked room and a deleted one both answer with null data; the message is what names
        // the locked case.
        sim.setRoom(23058, {{"locked", true}});
        a = sim.control("GET", info.arg(23058));
        QCOMPARE(a["message"].get<std::string>(), "房间已加密");
        QVERIFY(a["data"].is_null());
        sim.control("DELETE", QStringLiteral("/_sim/rooms/23058"));
        QVERIFY(sim.control("GET", info.arg(23058))["data"].is_null());

        // This fault takes the address list out of the answer altogether, which a client must tell
        // apart from an empty list.
        sim.setRoom(22637261, {{"fault", {{"no_durl", true}}}});
        QVERIFY(!sim.control("GET", QStringLiteral("/room/v1/Room/playUrl?cid=22637261"))["data"]
                     .contains("durl"));
        // A null takes the fault off again. The stream, HLS and comment tests further down use
        // this same room and need its addresses.
        sim.setRoom(22637261, {{"fault", nullptr}});
    }

    void requestsAreRecordedAndGzipped()
    {
        // Empties the record so that the counts below concern this request alone.
        sim.clearRequests();
        // The relation list is asked for with a gzip offer and one extra header. The offer decides
        // whether the answer may be compressed; the extra header shows that requests are recorded
        // as they came.
        const RawAnswer answer =
            rawGet(sim.port(), "/x/relation/followings?vmid=123&pn=1&ps=50&order=asc",
                   "Accept-Encoding: gzip, deflate\r\nDNT: 1\r\n");
        QVERIFY2(answer.head.contains("Content-Encoding: gzip"), answer.head.constData());
        // A failed gunzip gives an empty text, and parsing that throws, so a broken compression
        // cannot get past this line.
        const json follows = json::parse(gunzip(answer.body).toStdString());
        QCOMPARE(follows["data"]["list"][0]["mid"].get<qint64>(), 999); // ascending order
        QCOMPARE(follows["data"]["list"].size(), size_t(3));

        // The filter takes the beginning of a path, so "/x/relation" finds the request to
        // "/x/relation/followings".
        const json seen = sim.requestsTo(QStringLiteral("/x/relation"));
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0]["query"]["order"].get<std::string>(), "asc");
        QCOMPARE(seen[0]["headers"]["DNT"].get<std::string>(), "1");
    }

    void faultsShapeTheAnswer()
    {
        // The fault is set on a path prefix and applies to the longer operation path requested
        // below.
        sim.setPathFault(QStringLiteral("/xlive/web-interface"), {{"http_status", 500}});
        const RawAnswer failed = rawGet(
            sim.port(), "/xlive/web-interface/v1/second/getList?parent_area_id=9&page=1", {});
        QVERIFY(failed.head.startsWith("HTTP/1.1 500"));
        sim.setPathFault(QStringLiteral("/xlive/web-interface"), {{"not_json", true}});
        const RawAnswer notJson = rawGet(
            sim.port(), "/xlive/web-interface/v1/second/getList?parent_area_id=9&page=1", {});
        // With exceptions switched off the parser reports bad input as a discarded value, and that
        // is the outcome wanted here.
        QVERIFY(json::parse(notJson.body.toStdString(), nullptr, false).is_discarded());
        sim.clearFaults();
        const json page2 = sim.control(
            "GET",
            QStringLiteral("/xlive/web-interface/v1/second/getList?parent_area_id=9&page=2"));
        // The 41 rooms fill a first page of 30 and leave 11 for the second. The rooms made in
        // initTestCase lie in area 6, outside area 9, so they do not change this count.
        QCOMPARE(page2["data"]["list"].size(), size_t(11)); // 1 live room + 40 generated
    }

    // Each request goes to the route of its method and path, the first that matches; all but
    // the control requests are recorded.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("text"); // a piece of the answer
        QTest::addColumn<bool>("recorded");
        // Takes the body last and optional, as most rows have none, and puts it into the column
        // order declared above.
        const auto row = [](const char *name, const QByteArray &method, const QByteArray &target,
                            const QByteArray &status, const QByteArray &type,
                            const QByteArray &text, bool recorded, const QByteArray &body = {}) {
            QTest::newRow(name) << method << target << body << status << type << text << recorded;
        };
        const QByteArray html = "text/html; charset=utf-8";
        // Hides the type alias of the same name inside this function; here `json` is the content
        // type text.
        const QByteArray json = "application/json";
        row("home page", "GET", "/", "200", html, "local live service", true);
        row("room page by short number", "GET", "/1", "200", html, "哔哩哔哩直播 的直播间", true);
        row("user page", "GET", "/672328094/", "200", html, "个人空间", true);
        row("a page for any other number", "GET", "/999999", "200", html, "直播间", true);
        row("live page of a word", "GET", "/lol", "200", html, "window._render_data_", true);
        row("operation", "GET", "/xlive/web-room/v1/index/getInfoByRoom?room_id=1", "200", json,
            "\"room_id\":5440", true);
        row("operation of POST", "POST", "/room/v2/Room/get_by_ids", "200", json, "\"5440\"", true,
            "{\"ids\": [1]}");
        // The path fits two routes, as it starts like a picture and ends like a list page. The
        // expected type shows that the picture route is tried first.
        row("a picture before a list page", "GET", "/bfs/x/vtb.csv", "200", "image/jpeg", "", true);
        row("payment code", "GET", "/any/pay.png", "200", "image/png", "PNG", true);
        row("list page", "GET", "/a/vtb.csv", "200", html, "blob-num js-line-number", true);
        row("stream of a room off air", "GET", "/live-bvc/1/live_5440_x.flv", "404", "text/html",
            "stream not found", true);
        // The account operation exists without a login in strict mode alone; outside it the
        // service answers as if the path were unknown.
        row("strict mode's paths without it", "GET", "/x/web-interface/nav", "404", "text/html",
            "not found", true);
        row("unknown path", "GET", "/nothing/here", "404", "text/html", "not found", true);
        row("unknown path, POST", "POST", "/nothing/here", "404", "text/html", "not found", true);
        // A known path with the wrong method falls through to the general 404, and it is still
        // recorded like any other request outside the control endpoints.
        row("operation in a method it does not take", "POST", "/room/v1/Room/playUrl?cid=22637261",
            "404", "text/html", "not found", true);
        row("control", "GET", "/_sim/rooms/1", "200", json, "\"room_id\":5440", false);
        row("control of a missing room", "GET", "/_sim/rooms/424242", "404", json, "no such room",
            false);
        row("unknown control endpoint", "GET", "/_sim/nothing", "404", json,
            "unknown control endpoint", false);
        // Control requests get a JSON 404 of their own instead of the HTML page, and they stay out
        // of the record even when they fail.
        row("control in a method it does not take", "DELETE", "/_sim/rooms/3/push", "404", json,
            "unknown control endpoint", false);
        // An unfinished JSON body has to be turned down with 400 before anything is changed.
        row("control with a body that is not JSON", "POST", "/_sim/faults", "400", json,
            "\"error\"", false, "{");
    }
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, text);
        QFETCH(bool, recorded);
        sim.clearRequests();
        const RawAnswer answer = rawRequest(sim.port(), method, target, {}, body);
        // The space after the status is part of the comparison, so the code has to be exactly
        // these three digits.
        QVERIFY2(answer.head.startsWith("HTTP/1.1 " + status + ' '), answer.head.constData());
        // The head lacks its final line end; adding it lets the header be matched as a complete
        // line even when it is the last one. Without the line ends, a longer type that begins
        // alike would match too.
        QVERIFY2((answer.head + "\r\n").contains("\r\nContent-Type: " + type + "\r\n"),
                 answer.head.constData());
        QVERIFY2(answer.body.contains(text), answer.body.left(300).constData());
        // The record is searched by path, so the query is cut off first.
        const QString path = QString::fromUtf8(target.split('?').first());
        const json seen = sim.requestsTo(path);
        QCOMPARE(seen.size(), size_t(recorded ? 1 : 0));
        if (recorded)
            QCOMPARE(seen[0]["method"].get<std::string>(), method.toStdString());
    }

    // The 412 mode blocks the API operations and the start of a session for as long as it
    // was set, and nothing else; what was blocked is still recorded. Members of the wrong
    // type or unknown ones leave it alone.
    void rateLimitModeBlocksTheApiOnly()
    {
        // Posts a patch and gives back the state after it, so one call both changes and reads. An
        // empty patch is used just to read.
        const auto strict = [this](const json &patch) {
            return sim.control("POST", QStringLiteral("/_sim/strict"), patch);
        };
        // A number written as text must not switch the mode on, and an unknown member must not be
        // taken over; the next line looks for it in the state.
        QCOMPARE(strict({{"limit_412_ms", "60000"}, {"no_such_member", 1}})["limit_412_ms"], 0);
        QVERIFY(!strict({})["no_such_member"].is_number());
        QCOMPARE(strict({{"limit_412_ms", 60000}})["limit_412_ms"], 60000);
        sim.clearRequests();
        // Four targets that are to be blocked and four that are not. The account operation belongs
        // to the blocked ones although it is a 404 outside strict mode, so the limit is applied
        // before that decision.
        const QList<QPair<QByteArray, bool>> targets = {
            {"/xlive/web-room/v1/index/getInfoByRoom?room_id=1", true},
            {"/xlive/web-interface/v1/second/getList?parent_area_id=9&page=1", true},
            {"/x/web-interface/nav", true},
            {"/x/frontend/finger/spi", true},
            {"/lol", false},
            {"/1", false},
            {"/bfs/face/7.jpg", false},
            {"/live-bvc/1/live_5440_x.flv", false},
        };
        for (const auto &[target, blocked] : targets) {
            const RawAnswer answer = rawGet(sim.port(), target, {});
            // Compares two truth values, so the line checks both directions: blocked targets must
            // give 412, and the others must give anything else.
            QVERIFY2(answer.head.startsWith("HTTP/1.1 412 ") == blocked, target.constData());
            if (blocked)
                QCOMPARE(json::parse(answer.body.toStdString())["code"].get<int>(), -412);
        }
        const RawAnswer post =
            rawRequest(sim.port(), "POST", "/room/v2/Room/get_by_ids", {}, "{\"ids\": [1]}");
        QVERIFY2(post.head.startsWith("HTTP/1.1 412 "), post.head.constData());
        const json seen = sim.requests()["requests"];
        // Eight GET targets and the one POST make nine recorded requests.
        QCOMPARE(seen.size(), std::size_t(targets.size() + 1));
        int limited = 0;
        for (const json &r : seen)
            limited += r.value("limited", false) ? 1 : 0;
        // Four blocked GETs and the POST.
        QCOMPARE(limited, 5);

        // Has to be undone here, because the patch that cleanup() sends does not contain this
        // member. Left on, it would block the API for the tests that follow.
        strict({{"limit_412_ms", 0}});
        QVERIFY(rawGet(sim.port(), "/xlive/web-room/v1/index/getInfoByRoom?room_id=1", {})
                    .head.startsWith("HTTP/1.1 200 "));
    }

    // An outage drops every open stream, comment connection and kept-alive connection at its
    // start; until it ends the comment port refuses connections and every other request is
    // closed without an answer (and recorded as such), while the control endpoints answer.
    // Afterwards all is served again.
    void outageDropsAndRefusesUntilItEnds()
    {
        const QByteArray info = "/xlive/web-room/v1/index/getInfoByRoom?room_id=22637261";
        StreamReader stream(sim.port(), 22637261);
        // A plain HTTP/1.1 request without "Connection: close" leaves the connection open after
        // the answer. This one stands for a client's idle connection, which the outage must drop
        // as well.
        QTcpSocket keptAlive;
        keptAlive.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
        QVERIFY(keptAlive.waitForConnected(5000));
        keptAlive.write("GET " + info + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(keptAlive.waitForReadyRead(5000));
        QWebSocket comments;
        QSignalSpy joined(&comments, &QWebSocket::connected);
        QSignalSpy dropped(&comments, &QWebSocket::disconnected);
        comments.open(QUrl(sim.danmakuUrl()));
        QVERIFY(joined.wait(5000));
        // Waits until media has really arrived, so that the outage interrupts a running stream and
        // not one that is still being set up.
        QTRY_VERIFY_WITH_TIMEOUT(stream.body().startsWith("FLV"), 10000);
        // Cleared right before the outage, so the record afterwards holds just the request made
        // during it.
        sim.clearRequests();

        QVERIFY(sim.startOutage(4000));
        QTRY_COMPARE_WITH_TIMEOUT(stream.socket.state(), QAbstractSocket::UnconnectedState, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(keptAlive.state(), QAbstractSocket::UnconnectedState, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 2000);

        const RawAnswer during = rawGet(sim.port(), info, {});
        QVERIFY2(during.head.isEmpty() && during.body.isEmpty(), during.head.constData());
        // The signal spy stores the argument as a QVariant, which needs the error type to be
        // registered.
        qRegisterMetaType<QAbstractSocket::SocketError>();
        QWebSocket refused;
        // QWebSocket has both a signal and a getter named error; the overload helper picks the
        // signal by its parameter.
        QSignalSpy failed(&refused,
                          QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
        refused.open(QUrl(sim.danmakuUrl()));
        QVERIFY(failed.wait(2000));
        QCOMPARE(failed.first().first().value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::ConnectionRefusedError);
        const json seen = sim.requests()["requests"];
        // The refused comment connection leaves no request behind, and the control calls are not
        // recorded, so the single entry is the GET that was closed without an answer.
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0]["target"].get<std::string>(), info.toStdString());
        QVERIFY(seen[0].value("outage", false));

        // Repeats the request until the 4 s outage has run out; 10 s leaves room for a slow
        // machine. A failed attempt costs little, as the connection is closed right away.
        QTRY_VERIFY_WITH_TIMEOUT(rawGet(sim.port(), info, {}).head.startsWith("HTTP/1.1 200 "),
                                 10000);
        // Uses a new socket for each attempt, since one whose connection was refused does not try
        // again by itself. The comment port is waited for apart from the HTTP port checked above.
        const auto joins = [this] {
            QWebSocket again;
            QSignalSpy rejoined(&again, &QWebSocket::connected);
            again.open(QUrl(sim.danmakuUrl()));
            return rejoined.wait(1000);
        };
        QTRY_VERIFY_WITH_TIMEOUT(joins(), 5000);
        StreamReader after(sim.port(), 22637261);
        QTRY_VERIFY_WITH_TIMEOUT(after.body().startsWith("FLV"), 10000);

        // An outage ended early: all is served at once, and ending none drops nothing.
        QVERIFY(sim.startOutage(60000));
        // A length of 0 ends the running outage at once. The request on the next line has no
        // retry, so the service must already be back when this call returns.
        QVERIFY(sim.startOutage(0));
        QVERIFY(rawGet(sim.port(), info, {}).head.startsWith("HTTP/1.1 200 "));
        QWebSocket kept;
        QSignalSpy keptJoined(&kept, &QWebSocket::connected);
        QSignalSpy keptDropped(&kept, &QWebSocket::disconnected);
        kept.open(QUrl(sim.danmakuUrl()));
        QVERIFY(keptJoined.wait(5000));
        QVERIFY(sim.startOutage(0));
        // Half a second without a disconnect shows that ending an outage that is not running
        // leaves open connections alone.
        QVERIFY(!keptDropped.wait(500));
    }

    // The list pages read back, by the line rules of their readers, to the scenario's rows.
    void pagesFollowTheirLineLayouts()
    {
        // Gives the text between the line's first ">" and the next `end`: a line holding "<td>30
        // RMB</td>" gives "30 RMB".
        const auto between = [](const QString &line, QChar end) {
            const int start = line.indexOf(QLatin1Char('>')) + 1;
            return line.mid(start, line.indexOf(end, start) - start);
        };
        const QStringList vtb =
            QString::fromUtf8(rawGet(sim.port(), "/quorvane/blob/main/utils/vtb.csv", {}).body)
                .split(QLatin1Char('\n'));
        QStringList rows;
        // A row takes four lines, the marker and three cells below it, so the loop stops while
        // three more lines still exist.
        for (int i = 0; i + 3 < vtb.size(); ++i)
            if (vtb[i].contains(QLatin1String("blob-num js-line-number")))
                rows << between(vtb[i + 1], QLatin1Char('<')) + QLatin1Char(',') +
                            between(vtb[i + 2], QLatin1Char('<')) + QLatin1Char(',') +
                            between(vtb[i + 3], QLatin1Char('<'));
        QCOMPARE(rows, (QStringList{QStringLiteral("测试主播甲,22637261,个人势"),
                                    QStringLiteral("3号直播间,23058,箱")}));

        const QStringList page =
            QString::fromUtf8(rawGet(sim.port(), "/quorvane/supporters.html", {}).body)
                .split(QLatin1Char('\n'));
        QStringList supporters;
        // Starts at 1 because a supporter's name stands on the line before the amount.
        for (int i = 1; i < page.size(); ++i)
            if (page[i].contains(QLatin1String("RMB<")))
                supporters << between(page[i - 1], QLatin1Char('<')) + QLatin1Char('=') +
                                  between(page[i], QLatin1Char('<'));
        QCOMPARE(supporters,
                 (QStringList{QStringLiteral("老板甲=30 RMB"), QStringLiteral("老板乙=5 RMB")}));
    }

    // The stream decodes (ffprobe reads H.264 and AAC) and stays continuous across the
    // sample's loop; it ends cleanly when the room goes off air.
    void streamDecodesAcrossLoops()
    {
        StreamReader reader(sim.port(), 22637261);
        // Waits for a video time beyond 8 s, which takes the stream past the end of the sample at
        // least once. The first half of the condition guards last(), which must not be called on
        // an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(!tagTimestamps(reader.body(), 9).isEmpty() &&
                                     tagTimestamps(reader.body(), 9).last() > 8000,
                                 20000);
        sim.setRoom(22637261, {{"live_status", 0}});
        // A zero-length chunk is the regular end of a chunked answer. A connection that is merely
        // cut would lack it, and a player would see an error instead of the end of the broadcast.
        QTRY_VERIFY_WITH_TIMEOUT(reader.data.endsWith("0\r\n\r\n"), 5000);
        // The room goes back on air for the tests that follow; the reader's data is complete by
        // now.
        sim.setRoom(22637261, {{"live_status", 1}});
        const QByteArray flv = reader.body();

        // The first video tag is the codec configuration, with the first frame's timestamp.
        const QList<quint32> video = tagTimestamps(flv, 9);
        // Starts at 2 because entries 0 and 1 share a timestamp. From there on times must rise by
        // less than 200 ms, about three frames at 15 a second, so a jump or step back where the
        // sample starts again is caught.
        for (int i = 2; i < video.size(); ++i)
            QVERIFY2(video[i] > video[i - 1] && video[i] - video[i - 1] < 200,
                     qPrintable(QStringLiteral("gap at %1").arg(video[i])));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.flv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(flv);
        // Closing writes out what is still buffered; ffprobe reads the file from another process.
        out.close();
        QProcess probe;
        // Counting frames forces ffprobe to decode the whole file, and at log level "error" it
        // prints nothing but problems, so the empty error output checked below means that every
        // frame was decoded.
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_name,width,height,nb_read_frames"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
        QVERIFY(probe.waitForFinished(60000));
        const QString report = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(report.contains(QStringLiteral("h264,320,180")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("aac")), qPrintable(report));
        QVERIFY2(probe.readAllStandardError().isEmpty(), "ffprobe reported decoding errors");
        // The report has one line per stream, the video first: "h264,320,180,<frames>" and then
        // the audio's line. The fourth comma field therefore runs on into the next line and is cut
        // at the line feed.
        const int frames =
            report.section(QLatin1Char(','), 3, 3).section(QLatin1Char('\n'), 0, 0).toInt();
        // The wait above reached 8 s of video at 15 frames a second, so at least 120 frames must
        // have been decoded.
        QVERIFY2(frames > 8 * 15, qPrintable(report));
    }

    // A player asking for "bytes=0-" gets the live stream as a CDN gives it: 200, not a
    // partial answer without a range.
    void openEndedRangeGetsTheWholeStream()
    {
        StreamReader reader(sim.port(), 22637261, "Range: bytes=0-\r\n");
        // Looks at the raw data, as the status line is not part of body().
        QTRY_VERIFY_WITH_TIMEOUT(reader.data.contains("\r\n\r\n"), 10000);
        QVERIFY2(reader.data.startsWith("HTTP/1.1 200 "), reader.data.left(40).constData());
        QTRY_VERIFY_WITH_TIMEOUT(reader.body().startsWith("FLV"), 10000);
    }

    // Over 10 s of wall time the media time received advances by 10 s, within 10%.
    void streamIsPacedInRealTime()
    {
        StreamReader reader(sim.port(), 22637261);
        QTRY_VERIFY_WITH_TIMEOUT(tagTimestamps(reader.body(), 9).size() > 10, 10000);
        QTest::qWait(1500); // past the initial burst
        QElapsedTimer clock;
        // Read right before the clock starts, so that both spans begin together.
        const quint32 before = tagTimestamps(reader.body(), 9).last();
        clock.start();
        QTest::qWait(10000);
        const quint32 after = tagTimestamps(reader.body(), 9).last();
        // Timestamps and clock both count milliseconds: 10020 ms of media in 10000 ms gives 1.002.
        // Below 0.9 a player would run dry, and above 1.1 the service would be sending ahead of
        // live.
        const double ratio = double(after - before) / double(clock.elapsed());
        QVERIFY2(ratio > 0.9 && ratio < 1.1, qPrintable(QString::number(ratio)));
    }

    // The play information lists the formats a room has, each at an address that answers.
    void playInformation_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QStringList>("formats"); // protocol/format, in order; none off air
        // The order is part of the expectation, because clients walk the list from the front.
        QTest::newRow("FLV room") << qint64(22637261)
                                  << QStringList{QStringLiteral("http_stream/flv"),
                                                 QStringLiteral("http_hls/ts"),
                                                 QStringLiteral("http_hls/fmp4")};
        QTest::newRow("fragmented MP4 only")
            << fmp4Room << QStringList{QStringLiteral("http_hls/fmp4")};
        QTest::newRow("MPEG-TS only") << tsRoom << QStringList{QStringLiteral("http_hls/ts")};
        QTest::newRow("off air") << offAirRoom << QStringList{};
    }
    void playInformation()
    {
        QFETCH(qint64, room);
        QFETCH(QStringList, formats);
        const json a = sim.control(
            "GET", QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=%1&protocol=0,1"
                                  "&format=0,1,2&codec=0,1&qn=400&platform=web&ptype=8")
                       .arg(room));
        QCOMPARE(a["code"].get<int>(), 0);
        QCOMPARE(a["data"]["room_id"].get<qint64>(), room);
        // An empty format list stands for a room that is off air, so the table needs no column for
        // the live status.
        QCOMPARE(a["data"]["live_status"].get<int>(), formats.isEmpty() ? 0 : 1);
        if (formats.isEmpty()) {
            // Off air the answer still succeeds with code 0, but it holds null where the addresses
            // would be.
            QVERIFY(a["data"]["playurl_info"].is_null());
            return;
        }
        QStringList seen;
        for (const json &protocol : a["data"]["playurl_info"]["playurl"]["stream"])
            for (const json &format : protocol["format"]) {
                const QString name = QString::fromStdString(format["format_name"]);
                seen << QString::fromStdString(protocol["protocol_name"]) + '/' + name;
                const json &codec = format["codec"][0];
                QCOMPARE(codec["codec_name"].get<std::string>(), "avc");
                QCOMPARE(codec["current_qn"].get<int>(), 400);
                QVERIFY(!codec["url_info"].empty());
                for (const json &host : codec["url_info"]) {
                    // A full address is made of three parts that the answer gives separately; this
                    // joins them in the order in which a client has to.
                    const QString address = QString::fromStdString(
                        host["host"].get<std::string>() + codec["base_url"].get<std::string>() +
                        host["extra"].get<std::string>());
                    QVERIFY2(address.startsWith(sim.serviceUrl() + QStringLiteral("/live-bvc/")),
                             qPrintable(address));
                    // FLV is one endless file, whereas both HLS forms lead to a playlist, so the
                    // file name is checked by format.
                    QVERIFY2(address.contains(name == QLatin1String("flv")
                                                  ? QStringLiteral(".flv?expires=")
                                                  : QStringLiteral("/index.m3u8?expires=")),
                             qPrintable(address));
                    // Asks for the address for real. statusOf stops after the status line, so the
                    // endless FLV stream does not block the loop.
                    QCOMPARE(statusOf(address), 200);
                }
            }
        QCOMPARE(seen, formats);
    }

    // playUrl's FLV addresses: live, some dead (a refused connection or a 404), or none.
    void flvAddresses_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<json>("patch");
        QTest::addColumn<QList<int>>("statuses"); // per address; 0: refused
        QTest::newRow("FLV room") << qint64(22637261) << json::object() << QList<int>{200, 200};
        QTest::newRow("more addresses")
            << qint64(22637261) << json{{"durl_count", 4}} << QList<int>{200, 200, 200, 200};
        // The dead address comes first, so a client that does not try the second one would fail.
        QTest::newRow("first dead")
            << qint64(22637261) << json{{"durl", "first_dead"}} << QList<int>{404, 200};
        QTest::newRow("HLS only") << fmp4Room << json::object() << QList<int>{};
        // Shows both ways in which an address can be dead: the first refuses the connection, the
        // others answer 404.
        QTest::newRow("HLS only, dead addresses")
            << tsRoom << json{{"durl", "dead"}, {"durl_count", 3}} << QList<int>{0, 404, 404};
    }
    void flvAddresses()
    {
        QFETCH(qint64, room);
        QFETCH(json, patch);
        QFETCH(QList<int>, statuses);
        // Remembers the room's settings, because the patch changes a room that other tests share.
        const json before = sim.control("GET", QStringLiteral("/_sim/rooms/%1").arg(room));
        sim.setRoom(room, patch);
        const json a =
            sim.control("GET", QStringLiteral("/room/v1/Room/playUrl?cid=%1&qn=10000").arg(room));
        // A member the room did not have before becomes null here, which takes it away again.
        json restore = {{"durl", before.value("durl", json())},
                        {"durl_count", before.value("durl_count", json())}};
        // Restored before the first check, as a failed QCOMPARE leaves the function at once. The
        // addresses are requested after this point, so whether one is dead must follow from the
        // address and not from the room's current setting.
        sim.setRoom(room, restore);
        QCOMPARE(a["code"].get<int>(), 0);
        QCOMPARE(a["data"].contains("durl"), !statuses.isEmpty());
        QList<int> seen;
        // A room without the list gives an empty array here and so an empty result, the same as
        // its row expects.
        for (const json &entry : a["data"].value("durl", json::array()))
            seen << statusOf(QString::fromStdString(entry["url"].get<std::string>()));
        QCOMPARE(seen, statuses);
    }

    // A real_size room streams the file of the quality its stream path names (of the highest
    // quality below it, for a code without a file), a room without the member the small sample;
    // /_sim/streams tells the quality asked for and the one served.
    void streamSizeFollowsTheQuality_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<qint64>("qn");
        QTest::addColumn<qint64>("served");
        QTest::addColumn<QSize>("size");
        QTest::newRow("80") << realRoom << qint64(80) << qint64(80) << QSize(640, 360);
        QTest::newRow("150") << realRoom << qint64(150) << qint64(150) << QSize(854, 480);
        QTest::newRow("250") << realRoom << qint64(250) << qint64(250) << QSize(1280, 720);
        QTest::newRow("400") << realRoom << qint64(400) << qint64(400) << QSize(1920, 1080);
        QTest::newRow("10000") << realRoom << qint64(10000) << qint64(10000) << QSize(1920, 1080);
        // Quality 300 has no file; 250 is the highest one below it.
        QTest::newRow("no file: the one below")
            << realRoom << qint64(300) << qint64(250) << QSize(1280, 720);
        // Nothing lies below 30, so the lowest file, 80, is served.
        QTest::newRow("below every file")
            << realRoom << qint64(30) << qint64(80) << QSize(640, 360);
        // A served quality of 0 means that the small sample is streamed, whatever quality the path
        // names.
        QTest::newRow("without real_size")
            << qint64(22637261) << qint64(400) << qint64(0) << QSize(320, 180);
    }
    void streamSizeFollowsTheQuality()
    {
        QFETCH(qint64, room);
        QFETCH(qint64, qn);
        QFETCH(qint64, served);
        QFETCH(QSize, size);
        const QByteArray target = StreamReader::streamTarget(room, qn);
        StreamReader reader(sim.port(), target);
        // The stream is read just until its metadata tag is whole; the size is stated there and no
        // frame needs to be decoded.
        QTRY_VERIFY_WITH_TIMEOUT(metadataSize(reader.body()).isValid(), 10000);
        QCOMPARE(metadataSize(reader.body()), size);
        json entry;
        const json streams = sim.control("GET", QStringLiteral("/_sim/streams"));
        // Matches the path and the open flag, as streams that have ended may still be listed. If
        // several match, the last one is kept.
        for (const json &stream : streams["streams"])
            if (stream["path"] == target.toStdString() && stream["open"].get<bool>())
                entry = stream;
        QVERIFY2(!entry.is_null(), target.constData());
        QCOMPARE(entry["qn"].get<qint64>(), qn);
        QCOMPARE(entry["served_qn"].get<qint64>(), served);
    }

    // Both stream-address answers give the quality asked for when the room accepts it, else
    // source quality; a real_size room accepts the five qualities it has files of.
    void qualityAnswered_data()
    {
        const QList<qint64> five{10000, 400, 250, 150, 80};
        QTest::addColumn<qint64>("room");
        QTest::addColumn<qint64>("qn");
        QTest::addColumn<qint64>("answered");
        QTest::addColumn<QList<qint64>>("accepted");
        QTest::newRow("80") << realRoom << qint64(80) << qint64(80) << five;
        QTest::newRow("150") << realRoom << qint64(150) << qint64(150) << five;
        // Quality -1 asks for no particular quality and gets source quality, 10000.
        QTest::newRow("-1: the default") << realRoom << qint64(-1) << qint64(10000) << five;
        // The answer falls back to 10000 for a quality that is not accepted. A stream path that
        // names 300 is treated differently: it gets the file below, as streamSizeFollowsTheQuality
        // shows.
        QTest::newRow("300: not accepted") << realRoom << qint64(300) << qint64(10000) << five;
        QTest::newRow("without real_size") << qint64(22637261) << qint64(400) << qint64(400)
                                           << QList<qint64>{10000, 400, 250, 150};
    }
    void qualityAnswered()
    {
        QFETCH(qint64, room);
        QFETCH(qint64, qn);
        QFETCH(qint64, answered);
        QFETCH(QList<qint64>, accepted);
        // The quality must also appear in the address: 400 gives "_400.flv", followed by the
        // query. An answer that states one quality and links to another would be caught here.
        const std::string path = '_' + std::to_string(answered) + ".flv";
        const json urls = sim.control(
            "GET", QStringLiteral("/room/v1/Room/playUrl?cid=%1&qn=%2").arg(room).arg(qn));
        QCOMPARE(urls["data"]["current_qn"].get<qint64>(), answered);
        const std::string address = urls["data"]["durl"][0]["url"];
        QVERIFY2(address.find(path + '?') != std::string::npos, address.c_str());

        // The newer operation is asked for the same room and quality, and must agree with the
        // older one on the quality and the address.
        const json info = sim.control(
            "GET", QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=%1&protocol=0,1"
                                  "&format=0,1,2&codec=0,1&qn=%2&platform=web&ptype=8")
                       .arg(room)
                       .arg(qn));
        // The FLV format comes first in the first protocol; the name is checked on the next line
        // before the rest is relied on.
        const json &flv = info["data"]["playurl_info"]["playurl"]["stream"][0]["format"][0];
        QCOMPARE(flv["format_name"].get<std::string>(), "flv");
        const json &codec = flv["codec"][0];
        QCOMPARE(codec["current_qn"].get<qint64>(), answered);
        const auto acceptQn = codec["accept_qn"].get<std::vector<qint64>>();
        QCOMPARE(QList<qint64>(acceptQn.begin(), acceptQn.end()), accepted);
        const std::string base = codec["base_url"];
        QVERIFY2(base.find(path + '?') != std::string::npos, base.c_str());
    }

    // A real_size room whose file is missing or broken ends its stream with an error answer
    // instead of passing the small sample off as that quality.
    void missingOrBrokenFileFailsTheStream()
    {
        QTemporaryDir folder;
        // A file header and nothing after it: no media tags.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("livesim-real-10000.flv")),
                          QByteArray("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13)));
        // A service of its own, pointed at a folder of its own, so the shared one keeps its full
        // set of files. The folder's one file is 13 bytes long; that length is passed explicitly
        // because the content has zero bytes.
        LiveSim missing(scenario, {QStringLiteral("--real-size-folder"), folder.path()});
        QVERIFY(missing.start());
        missing.setRoom(realRoom, {{"live_status", 1}, {"real_size", true}});
        // Covers both cases: for 10000 there is a file without media tags, for 80 there is none.
        for (const qint64 qn : {10000, 80}) {
            const RawAnswer answer =
                rawGet(missing.port(), StreamReader::streamTarget(realRoom, qn), {});
            QVERIFY2(answer.head.startsWith("HTTP/1.1 500 "), answer.head.constData());
            // The body is searched as well, so that media bytes sent after an error status would
            // be noticed.
            QVERIFY(!answer.body.contains("FLV"));
        }
    }

    // The playlist is live: its window of segments moves on with the clock, each listed
    // segment is served and the ones outside the window are not.
    void hlsPlaylistSlides_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QByteArray>("form");
        QTest::newRow("fragmented MP4") << fmp4Room << QByteArray("fmp4");
        QTest::newRow("MPEG-TS") << tsRoom << QByteArray("ts");
        // The FLV room offers HLS too; its playlist has to slide by the same rules.
        QTest::newRow("FLV room's MPEG-TS") << qint64(22637261) << QByteArray("ts");
    }
    void hlsPlaylistSlides()
    {
        QFETCH(qint64, room);
        QFETCH(QByteArray, form);
        const QByteArray dir = hlsDir(room, form);
        // Puts the start 20 s into the past by the service's own clock. At 2 s a segment that is
        // ten segments, enough to fill the window of five and to have some that have already left
        // it.
        sim.setRoom(room, {{"live_since_ms", nowMs() - 20000}});
        const MediaPlaylist first = readPlaylist(sim.port(), dir);
        QCOMPARE(first.status, QByteArray("200"));
        const QList<QByteArray> header{
            "#EXTM3U", form == "ts" ? "#EXT-X-VERSION:3" : "#EXT-X-VERSION:7",
            "#EXT-X-TARGETDURATION:2",
            "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first.sequence)};
        QCOMPARE(first.tags.mid(0, 4), header);
        // Fragmented MP4 needs an initialisation section named in the playlist; MPEG-TS repeats
        // its tables in the stream, so its playlist has nothing beyond the four header lines.
        QCOMPARE(first.tags.mid(4), form == "ts"
                                        ? QList<QByteArray>{}
                                        : QList<QByteArray>{"#EXT-X-MAP:URI=\"init.mp4\""});
        QCOMPARE(first.segments.size(), 5);
        for (const QByteArray &duration : first.durations)
            QCOMPARE(duration, QByteArray("2.000,"));
        // Ten finished segments and a window of five put the first one at 5. The upper end of 7
        // allows for time passing between setting the start and reading the list.
        QVERIFY2(first.sequence >= 5 && first.sequence <= 7,
                 qPrintable(QString::number(first.sequence)));
        for (int i = 0; i < first.segments.size(); ++i)
            QCOMPARE(first.segments[i], "seg" + QByteArray::number(first.sequence + i) + "." +
                                            (form == "ts" ? "ts" : "m4s"));

        const QByteArray ext = form == "ts" ? ".ts" : ".m4s";
        const auto segmentStatus = [&](qint64 n) {
            return rawGet(sim.port(), dir + "/seg" + QByteArray::number(n) + ext, {})
                .head.mid(9, 3);
        };
        // The newest listed segment, which is still in the window if that moves on by a step
        // before the request arrives.
        QCOMPARE(segmentStatus(first.sequence + 4), QByteArray("200"));
        QCOMPARE(segmentStatus(first.sequence - 1), QByteArray("404"));
        // The window ends at sequence + 4. Asking for + 6 instead of + 5 leaves room for one step
        // of the window between the two requests.
        QCOMPARE(segmentStatus(first.sequence + 6), QByteArray("404"));
        // The window moves every 2 s, so 5 s covers at least two steps.
        QTRY_VERIFY_WITH_TIMEOUT(readPlaylist(sim.port(), dir).sequence > first.sequence, 5000);
        const MediaPlaylist later = readPlaylist(sim.port(), dir);
        QCOMPARE(segmentNumber(later.segments.first()), later.sequence);
        // The window keeps its length of five while it moves, so its last number stays four above
        // its first.
        QCOMPARE(segmentNumber(later.segments.last()), later.sequence + 4);
    }

    // The states of a room and the faults reach the playlist and its segments.
    void hlsFollowsRoomAndFaults()
    {
        const QByteArray dir = hlsDir(fmp4Room, "fmp4");
        const auto status = [&](const QByteArray &file) {
            return rawGet(sim.port(), dir + '/' + file, {}).head.mid(9, 3);
        };
        // Going live starts the stream: one segment, counted from nought.
        sim.setRoom(fmp4Room, {{"live_status", 0}});
        // Checked while off air, so that the 404 shows the end of the stream, before the next line
        // starts a new one.
        QCOMPARE(status("index.m3u8"), QByteArray("404"));
        sim.setRoom(fmp4Room, {{"live_status", 1}});
        const MediaPlaylist fresh = readPlaylist(sim.port(), dir);
        // Turning the room on resets its start time, which earlier tests had moved into the past;
        // numbering begins again at 0.
        QCOMPARE(fresh.sequence, 0);
        QCOMPARE(fresh.segments, QList<QByteArray>{"seg0.m4s"});
        QCOMPARE(status("init.mp4"), QByteArray("200"));

        // An HLS-only room has no FLV stream and no other form.
        QCOMPARE(rawGet(sim.port(), hlsDir(fmp4Room, "ts") + "/index.m3u8", {}).head.mid(9, 3),
                 QByteArray("404"));
        QCOMPARE(rawGet(sim.port(),
                        "/live-bvc/100001/live_" + QByteArray::number(fmp4Room) + "_bs_1_10000.flv",
                        {})
                     .head.mid(9, 3),
                 QByteArray("404"));

        // A fault set on the room, unlike one set on a path, reaches the playlist and the segments
        // alike.
        sim.setRoom(fmp4Room, {{"fault", {{"http_status", 503}}}});
        QCOMPARE(status("index.m3u8"), QByteArray("503"));
        QCOMPARE(status("seg0.m4s"), QByteArray("503"));
        sim.setRoom(fmp4Room, {{"fault", nullptr}});

        // A stalled playlist answers once the stall is cleared.
        sim.setPathFault(QString::fromUtf8(dir + "/index.m3u8"), {{"stall", true}});
        // A raw socket is used because the request has to stay open without an answer while other
        // requests are made.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET " + dir + "/index.m3u8 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Here the check passes when nothing arrives within 1.5 s.
        QVERIFY(!socket.waitForReadyRead(1500));
        // The stall was set on the playlist's path, so a segment of the same room is still served,
        // and one waiting request does not hold up the others.
        QCOMPARE(status("seg0.m4s"), QByteArray("200"));
        sim.clearFaults();
        // The request sent before the faults were cleared is answered now; the client does not
        // have to ask again.
        QVERIFY(socket.waitForReadyRead(5000));
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 200 "));

        sim.clearRequests();
        QCOMPARE(status("seg0.m4s"), QByteArray("200"));
        // Segment requests are recorded like others, so tests can count what a player fetched.
        QCOMPARE(sim.requestsTo(QStringLiteral("/live-bvc/")).size(), size_t(1));
    }

    // A dozen successive segments, across several passes of the recording, make one file
    // that ffprobe reads whole, with video and audio times rising without a gap.
    void hlsSegmentsJoinAcrossLoops_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QByteArray>("form");
        QTest::newRow("fragmented MP4") << fmp4Room << QByteArray("fmp4");
        QTest::newRow("MPEG-TS") << tsRoom << QByteArray("ts");
    }
    void hlsSegmentsJoinAcrossLoops()
    {
        QFETCH(qint64, room);
        QFETCH(QByteArray, form);
        const QByteArray dir = hlsDir(room, form);
        // The media segments of fragmented MP4 cannot be read without the initialisation part, so
        // it goes in front. Transport stream segments can simply be joined.
        QByteArray joined =
            form == "fmp4" ? rawGet(sim.port(), dir + "/init.mp4", {}).body : QByteArray();
        // The room's stream began long ago; moving its start back moves the window on.
        qint64 since = nowMs() - 40000;
        // The number of the segment wanted next; -1 until the first playlist has shown where its
        // window begins.
        qint64 next = -1;
        int count = 0;
        while (count < 12) {
            // Shifting the start makes new segments available at once, so collecting 24 s of media
            // does not take 24 s.
            sim.setRoom(room, {{"live_since_ms", since}});
            const MediaPlaylist list = readPlaylist(sim.port(), dir);
            QCOMPARE(list.status, QByteArray("200"));
            for (const QByteArray &name : list.segments) {
                const qint64 n = segmentNumber(name);
                // Successive windows overlap, and segments that were already fetched are passed
                // over.
                if (next >= 0 && n < next)
                    continue;
                // A number beyond the expected one would mean that the window has jumped over a
                // segment, and the joined file would have a hole.
                QVERIFY2(next < 0 || n == next, name.constData());
                const RawAnswer segment = rawGet(sim.port(), dir + '/' + name, {});
                QVERIFY2(segment.head.startsWith("HTTP/1.1 200 "), segment.head.constData());
                joined += segment.body;
                next = n + 1;
                // Leaves just the inner loop; the condition of the outer one then ends the
                // collecting at exactly twelve.
                if (++count == 12)
                    break;
            }
            // Eight seconds are four segments, one less than the window holds. If the first window
            // was 15 to 19, the next is 19 to 23: 19 is skipped and 20 follows without a gap.
            since -= 8000;
        }

        // Checks the container's own counters first, as ffprobe reports no error for a break in
        // them.
        const QString fault = containerFault(joined, form == "ts");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("joined.") +
                                          QString::fromLatin1(form == "ts" ? "ts" : "mp4"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(joined);
        out.close();
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_packets"),
                     QStringLiteral("-show_entries"), QStringLiteral("packet=codec_type,dts_time"),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
        QVERIFY(probe.waitForFinished(60000));
        const QByteArray errors = probe.readAllStandardError();
        QVERIFY2(errors.isEmpty(), errors.constData());
        // Decoding times by stream type, in file order. That order matters, since the loop below
        // compares neighbours.
        QMap<QByteArray, QList<double>> times;
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> cells = line.split(',');
            // Skips the empty last line and packets without a time.
            if (cells.size() >= 2 && !cells[1].isEmpty())
                times[cells[0]] << cells[1].toDouble();
        }
        const QList<double> &video = times[QByteArrayLiteral("video")];
        QCOMPARE(video.size(), 12 * 30); // 15 frames a second, 2 s a segment
        // At least 80 audio packets for each 2 s segment; the exact number varies, as audio frames
        // do not line up with segment limits.
        QVERIFY(times[QByteArrayLiteral("audio")].size() > 12 * 80);
        for (const QByteArray &type : {QByteArrayLiteral("video"), QByteArrayLiteral("audio")}) {
            const QList<double> &t = times[type];
            // Times must rise strictly and by less than 0.15 s, about two video frames. A repeated
            // or missing piece at a segment's edge or where the recording starts again breaks one
            // of the two conditions.
            for (int i = 1; i < t.size(); ++i)
                QVERIFY2(t[i] > t[i - 1] && t[i] - t[i - 1] < 0.15,
                         qPrintable(QStringLiteral("%1 at %2 after %3")
                                        .arg(QString::fromLatin1(type))
                                        .arg(t[i])
                                        .arg(t[i - 1])));
        }
        // 360 frames at 15 a second put the last one 359/15, about 23.9 s, after the first.
        QVERIFY2(video.last() - video.first() > 23.5, qPrintable(QString::number(video.last())));
    }

    void commentPacketsAndBundles()
    {
        QWebSocket socket;
        // Created before the socket is opened, so that no message can arrive unseen.
        QSignalSpy received(&socket, &QWebSocket::binaryMessageReceived);
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(sim.danmakuUrl()));
        QVERIFY(connected.wait(5000));
        const QByteArray joinBody = "{\"roomid\":22637261}";
        const QByteArray join =
            comments::framedPacket(comments::kVersionSent, comments::kOperationJoin, joinBody);
        socket.sendBinaryMessage(join);
        QVERIFY(received.wait(5000));
        // The first argument of the recorded signal is the message. value(0) gives a default
        // packet if the message holds none, so the comparison fails instead of reading past the
        // list.
        Packet reply = splitPackets(received.takeFirst()[0].toByteArray()).value(0);
        QCOMPARE(reply.operation, comments::kOperationJoinReply);

        socket.sendBinaryMessage(
            comments::framedPacket(comments::kVersionSent, comments::kOperationHeartbeat, {}));
        QVERIFY(received.wait(5000));
        reply = splitPackets(received.takeFirst()[0].toByteArray()).value(0);
        QCOMPARE(reply.operation, comments::kOperationHeartbeatReply);
        // The heartbeat reply's body is a single 32-bit number.
        QCOMPARE(reply.body.size(), 4);

        // Three kinds of item in one push, with the last argument asking for a bundle, so one
        // socket message must carry all three in this order.
        const json pushed = sim.push(22637261,
                                     {{{"danmu", "x"}},
                                      {{"superchat", {{"price", 30}, {"message", "hello"}}}},
                                      {{"noise", 1}}},
                                     true);
        QCOMPARE(pushed["connections"].get<int>(), 1);
        QVERIFY(received.wait(5000));
        const QList<Packet> outer = splitPackets(received.takeFirst()[0].toByteArray());
        QCOMPARE(outer.size(), 1);
        // Version 2 marks a zlib body that contains whole packets; version 0, expected of the
        // inner ones, marks plain JSON.
        QCOMPARE(outer[0].version, quint16(2));
        const QList<Packet> inner = splitPackets(zlibInflate(outer[0].body));
        QCOMPARE(inner.size(), 3);
        for (const Packet &p : inner)
            QCOMPARE(p.version, quint16(0));
        const json danmu = json::parse(inner[0].body.toStdString());
        QCOMPARE(danmu["cmd"].get<std::string>(), "DANMU_MSG");
        QCOMPARE(danmu["info"][1].get<std::string>(), "x");
        const json sc = json::parse(inner[1].body.toStdString());
        QCOMPARE(sc["data"]["price"].get<int>(), 30);
        QCOMPARE(sc["data"]["message"].get<std::string>(), "hello");
        QCOMPARE(json::parse(inner[2].body.toStdString())["cmd"].get<std::string>(), "SEND_GIFT");

        const json conns = sim.control("GET", QStringLiteral("/_sim/connections"));
        // The newest connection is at the end of the list.
        const json &mine = conns["connections"].back();
        QCOMPARE(mine["room"].get<qint64>(), 22637261);
        // The service keeps the bytes it received in hexadecimal, so a test can check exactly what
        // a client sent, header included.
        QCOMPARE(QByteArray::fromStdString(mine["received"][0]["hex"].get<std::string>()),
                 join.toHex());
    }

    // Strict mode lets in a comment connection only when its opening handshake carries a
    // browser's User-Agent and the live site as the Origin; it records why it refused one.
    void strictHandshake_data()
    {
        QTest::addColumn<QByteArray>("strict");
        QTest::addColumn<QByteArray>("userAgent");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QString>("refusal"); // what the reason names; empty: let in
        const QByteArray on = R"({"enabled": true})";
        const QByteArray browser = "Mozilla/5.0 (X11; Linux x86_64) Chrome/142.0.0.0";
        const QByteArray site = "https://live.bilibili.com";
        QTest::newRow("browser from the live site") << on << browser << site << QString();
        QTest::newRow("no headers")
            << on << QByteArray() << QByteArray() << QStringLiteral("User-Agent");
        QTest::newRow("not a browser")
            << on << QByteArray("curl/7.88.1") << site << QStringLiteral("User-Agent");
        QTest::newRow("browser, no Origin")
            << on << browser << QByteArray() << QStringLiteral("Origin");
        QTest::newRow("browser from another site")
            << on << browser << QByteArray("https://example.com") << QStringLiteral("Origin");
        // The scheme is part of an origin, so the same host over plain http is turned down.
        QTest::newRow("browser from the live site over http")
            << on << browser << QByteArray("http://live.bilibili.com") << QStringLiteral("Origin");
        // The handshake rule can be switched off while strict mode stays on. cleanup() turns the
        // rule on again.
        QTest::newRow("handshake rule off")
            << QByteArray(R"({"enabled": true, "handshake": false})") << QByteArray()
            << QByteArray() << QString();
        QTest::newRow("strict mode off")
            << QByteArray(R"({"enabled": false})") << QByteArray() << QByteArray() << QString();
    }

    void strictHandshake()
    {
        QFETCH(QByteArray, strict);
        QFETCH(QByteArray, userAgent);
        QFETCH(QByteArray, origin);
        QFETCH(QString, refusal);
        sim.control("POST", QStringLiteral("/_sim/strict"), json::parse(strict.toStdString()));
        // The list of connections only grows during the test, so its present size is the index at
        // which the new connection will appear.
        const std::size_t before = sim.control("GET", "/_sim/connections")["connections"].size();

        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
        QNetworkRequest request(QUrl(sim.danmakuUrl()));
        // A header is set only when the row names one; an empty value would be a header that was
        // sent.
        if (!userAgent.isEmpty())
            request.setRawHeader("User-Agent", userAgent);
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        socket.open(request);
        // Refused connections get this far as well: the handshake completes, and the refusal
        // follows as a close with a code that the client can read.
        QVERIFY(connected.wait(5000));

        json mine;
        // The client may notice the connection before the service has listed it, so the list is
        // polled until it has grown.
        QTRY_VERIFY((mine = sim.control("GET", "/_sim/connections")["connections"]).size() >
                    before);
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(disconnected.count(), 1);
            QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
            // The close also reaches the two sides at different moments, so the record is polled
            // too.
            QTRY_VERIFY(!sim.control("GET", "/_sim/connections")["connections"][before]["open"]
                             .get<bool>());
        }
        // Read again, as the entry fetched above may be from before the refusal.
        mine = sim.control("GET", "/_sim/connections")["connections"][before];
        QCOMPARE(headerOf(mine["headers"], "User-Agent"), userAgent.toStdString());
        QCOMPARE(headerOf(mine["headers"], "Origin"), origin.toStdString());
        const QString why = QString::fromStdString(mine["refusal"].get<std::string>());
        QCOMPARE(mine["refused"].get<bool>(), !refusal.isEmpty());
        if (refusal.isEmpty()) {
            QCOMPARE(why, QString());
            QVERIFY(mine["open"].get<bool>());
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        } else {
            // The reason must name the rule as well as the header at fault, so that a failing test
            // elsewhere can be traced from the record.
            QVERIFY2(why.startsWith(QStringLiteral("handshake")) && why.contains(refusal),
                     qPrintable(why));
        }
    }

    // A bundle is brotli (version 3) for a connection that joined with protocol version 3 and
    // zlib (version 2) for any other, unless the push asks for one; it holds the comments as
    // pushed, a suffixed command included.
    void bundleCompressionFollowsTheJoin_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QByteArray>("join");
        QTest::addColumn<QString>("compression");
        QTest::addColumn<int>("version");
        // Each row uses a room of its own. The test expects exactly one connection in the room,
        // and a socket from the row before might not be gone yet.
        QTest::newRow("plain join")
            << qint64(41001) << QByteArray(R"({"roomid":41001})") << QString() << 2;
        QTest::newRow("protocol 2")
            << qint64(41002) << QByteArray(R"({"roomid":41002,"protover":2})") << QString() << 2;
        QTest::newRow("protocol 3")
            << qint64(41003) << QByteArray(R"({"roomid":41003,"protover":3})") << QString() << 3;
        QTest::newRow("protocol 3, zlib asked for")
            << qint64(41004) << QByteArray(R"({"roomid":41004,"protover":3})")
            << QStringLiteral("zlib") << 2;
        QTest::newRow("plain join, brotli asked for")
            << qint64(41005) << QByteArray(R"({"roomid":41005})") << QStringLiteral("brotli") << 3;
    }

    void bundleCompressionFollowsTheJoin()
    {
        QFETCH(qint64, room);
        QFETCH(QByteArray, join);
        QFETCH(QString, compression);
        QFETCH(int, version);
        QWebSocket socket;
        QSignalSpy received(&socket, &QWebSocket::binaryMessageReceived);
        const QList<Packet> inner = joinAndReadBundle(
            socket, received, join,
            [&] {
                // Two comments in one bundle, the first with a suffix on its command and the
                // second without, to show that the suffix belongs to the item and does not carry
                // over.
                json push = {
                    {"items", {{{"danmu", "x"}, {"cmd_suffix", ":4:0:2:2:2:0"}}, {{"danmu", "y"}}}},
                    {"bundle", true}};
                // Left out when the row does not ask for one, so that the choice falls to the
                // protocol version given at the join.
                if (!compression.isEmpty())
                    push["compression"] = compression.toStdString();
                const json answer =
                    sim.control("POST", QStringLiteral("/_sim/rooms/%1/push").arg(room), push);
                // A failure here leaves only the lambda, but QtTest has already marked the test as
                // failed.
                QCOMPARE(answer["connections"].get<int>(), 1);
            },
            version);
        // A bundle that never came or had the wrong version gives an empty list and is caught
        // here, before the entries are read.
        QCOMPARE(inner.size(), 2);
        const json first = json::parse(inner[0].body.toStdString());
        QCOMPARE(first["cmd"].get<std::string>(), "DANMU_MSG:4:0:2:2:2:0");
        QCOMPARE(first["info"][1].get<std::string>(), "x");
        const json second = json::parse(inner[1].body.toStdString());
        QCOMPARE(second["cmd"].get<std::string>(), "DANMU_MSG");
        QCOMPARE(second["info"][1].get<std::string>(), "y");
    }

    // The comment script plays the same way: brotli bundles after a version-3 join, comments
    // under the script's suffixed command.
    void scriptFollowsTheJoinAndItsSuffix()
    {
        const qint64 room = 41101;
        // Gifts and paid messages are switched off with 0, so whatever the script sends is an
        // ordinary comment and the loop below may expect the same command throughout. A rate of 30
        // makes a bundle come quickly.
        sim.setRoom(room, {{"comments",
                            {{"rate", 30},
                             {"texts", {"s"}},
                             {"cmd_suffix", ":4:0:2:2:2:0"},
                             {"noise_every", 0},
                             {"superchat_every", 0},
                             {"bundle", 3}}}});
        QWebSocket socket;
        QSignalSpy received(&socket, &QWebSocket::binaryMessageReceived);
        const QList<Packet> inner = joinAndReadBundle(
            socket, received, R"({"roomid":41101,"protover":3})", [] {}, 3);
        QVERIFY(!inner.isEmpty());
        for (const Packet &p : inner) {
            const json body = json::parse(p.body.toStdString());
            QCOMPARE(body["cmd"].get<std::string>(), "DANMU_MSG:4:0:2:2:2:0");
            QCOMPARE(body["info"][1].get<std::string>(), "s");
        }
        // Stops the script, which would otherwise go on playing for the rest of the run.
        sim.setRoom(room, {{"comments", {{"rate", 0}}}});
    }

    // Each event changes the room at once and sends the service's command for it, once, to
    // the connection joined to the room.
    void roomEventsReachTheJoinedConnections()
    {
        const qint64 room = 41201;
        // Sets what the events below report back: the area shows up in the title change, and the
        // room must start off air for "live" to be a change.
        sim.setRoom(room, {{"live_status", 0}, {"area", 6}, {"area_name", "单机游戏"}});
        QWebSocket socket;
        QSignalSpy received(&socket, &QWebSocket::binaryMessageReceived);
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(sim.danmakuUrl()));
        QVERIFY(connected.wait(5000));
        socket.sendBinaryMessage(comments::framedPacket(
            comments::kVersionSent, comments::kOperationJoin, "{\"roomid\":41201}"));
        QVERIFY(received.wait(5000));
        received.clear(); // the join reply
        // The body of the one plain operation-5 packet the event sent, or null.
        const auto sendEvent = [&](const json &request) -> json {
            const json answer =
                sim.control("POST", QStringLiteral("/_sim/rooms/%1/event").arg(room), request);
            // Generous: under the sanitizers beside the e2e tests the machine is loaded.
            if (answer != json{{"connections", 1}} || (received.isEmpty() && !received.wait(20000)))
                return nullptr;
            // Takes exactly one message and leaves further ones in the spy, where the next call or
            // the last check would stumble over them.
            const QList<Packet> packets = splitPackets(received.takeFirst()[0].toByteArray());
            // Null stands for any departure from one plain packet with operation 5. The callers
            // compare the result with full values, so they fail without a check of their own.
            if (packets.size() != 1 || packets[0].version != 0 || packets[0].operation != 5)
                return nullptr;
            return json::parse(packets[0].body.toStdString());
        };
        // The JSON type used here keeps members in the order in which they were written, so the
        // list shows the order on the wire.
        const auto keys = [](const json &object) {
            QStringList out;
            for (const auto &[key, value] : object.items())
                out << QString::fromStdString(key);
            return out;
        };
        const auto roomInfo = [&] {
            return sim.control("GET",
                               QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?room_id=%1")
                                   .arg(room))["data"]["room_info"];
        };

        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const json live = sendEvent({{"event", "live"}});
        // The order of the members is compared as well, because the service is meant to copy the
        // real command exactly.
        QCOMPARE(keys(live), QString("cmd live_key voice_background sub_session_key live_platform "
                                     "live_model roomid live_time")
                                 .split(QLatin1Char(' ')));
        QCOMPARE(live["cmd"], "LIVE");
        QCOMPARE(live["roomid"], room); // a number
        QCOMPARE(live["voice_background"], "");
        QCOMPARE(live["live_platform"], "pc");
        QCOMPARE(live["live_model"], 0);
        const qint64 liveTime = live["live_time"].get<qint64>();
        // One second of tolerance on both sides covers the rounding to whole seconds.
        QVERIFY2(liveTime >= before - 1 && liveTime <= QDateTime::currentSecsSinceEpoch() + 1,
                 qPrintable(QString::number(liveTime)));
        const std::string liveKey = live["live_key"];
        // Eighteen digits without a leading zero.
        QVERIFY(matches(QStringLiteral("[1-9][0-9]{17}"), QByteArray::fromStdString(liveKey)));
        // Built from the two values above: the key, the literal "sub_time:" and the start time in
        // seconds.
        QCOMPARE(live["sub_session_key"], liveKey + "sub_time:" + std::to_string(liveTime));
        QCOMPARE(roomInfo()["live_status"], 1);
        // The service's second LIVE of the same go-live.
        QCOMPARE(sendEvent({{"event", "live"}}), live);

        const json change = sendEvent({{"event", "title"}, {"title", "新的标题"}});
        QCOMPARE(change["cmd"], "ROOM_CHANGE");
        // The area number set above appears both as the area and as its parent, and the keys are
        // those of the running broadcast, which ties the change to it.
        QCOMPARE(change["data"], (json{{"title", "新的标题"},
                                       {"area_id", 6},
                                       {"parent_area_id", 6},
                                       {"area_name", "单机游戏"},
                                       {"parent_area_name", "单机游戏"},
                                       {"live_key", liveKey},
                                       {"sub_session_key", live["sub_session_key"]}}));
        QCOMPARE(roomInfo()["title"], "新的标题");

        // The room number is text in this command but a number in LIVE; a reader has to accept
        // both.
        QCOMPARE(sendEvent({{"event", "off"}}),
                 (json{{"cmd", "PREPARING"}, {"roomid", std::to_string(room)}}));
        QCOMPARE(roomInfo()["live_status"], 0);
        const json offAirChange = sendEvent({{"event", "title"}, {"title", "下播后"}});
        // Off air there is no broadcast to refer to, so the key is "0" and the session key is
        // empty.
        QCOMPARE(offAirChange["data"]["live_key"], "0");
        QCOMPARE(offAirChange["data"]["sub_session_key"], "");
        QVERIFY(!received.wait(300)); // nothing more than one command per event
    }

    void roomEventRequestsRefused_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("unknown event")
            << qint64(41201) << QByteArray("{\"event\":\"start\"}") << QByteArray("400");
        QTest::newRow("no event") << qint64(41201) << QByteArray("{}") << QByteArray("400");
        QTest::newRow("title event without a title")
            << qint64(41201) << QByteArray("{\"event\":\"title\"}") << QByteArray("400");
        QTest::newRow("title that is not text")
            << qint64(41201) << QByteArray("{\"event\":\"title\",\"title\":5}")
            << QByteArray("400");
        QTest::newRow("missing room")
            << qint64(41299) << QByteArray("{\"event\":\"live\"}") << QByteArray("404");
        // Both the event and the room are wrong. The 400 shows that the event is checked before
        // the room is looked up.
        QTest::newRow("unknown event of a missing room")
            << qint64(41299) << QByteArray("{\"event\":\"start\"}") << QByteArray("400");
    }

    void roomEventRequestsRefused()
    {
        QFETCH(qint64, room);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, status);
        // Gives the room a known state, so the comparison after the refused request does not
        // depend on earlier tests.
        sim.setRoom(41201, {{"live_status", 0}, {"title", "不变"}});
        const json before = sim.control("GET", QStringLiteral("/_sim/rooms/41201"));
        const RawAnswer answer =
            rawRequest(sim.port(), "POST", "/_sim/rooms/" + QByteArray::number(room) + "/event",
                       "Content-Type: application/json\r\n", body);
        QCOMPARE(answer.head.mid(9, 3), status);
        QVERIFY2(json::parse(answer.body.toStdString()).contains("error"), answer.body.constData());
        // Compares the whole room, so a request that is refused after a partial change would be
        // noticed.
        QCOMPARE(sim.control("GET", QStringLiteral("/_sim/rooms/41201")), before);
        // A refused request must not create the missing room as a side effect.
        QVERIFY(sim.control("GET", QStringLiteral("/_sim/rooms/41299")).contains("error"));
    }

    // With a status delay the status answer that the program polls goes on showing the room
    // as it was, from before the first of several events; every other answer changes at once.
    void statusAnswerLagsBehindAnEvent()
    {
        const qint64 room = 41202, uid = 41202000;
        const int delayMs = 5000;
        sim.setRoom(room, {{"uid", uid}, {"live_status", 0}, {"title", "旧标题"}, {"area", 6}});
        // The answer is keyed by user id, as in the program's own polling.
        const auto status = [&] {
            return sim.control("POST", QStringLiteral("/room/v1/Room/get_status_info_by_uids"),
                               {{"uids", {uid}}})["data"][std::to_string(uid)];
        };
        const auto roomInfo = [&] {
            return sim.control("GET",
                               QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?room_id=%1")
                                   .arg(room))["data"]["room_info"];
        };
        const QString event = QStringLiteral("/_sim/rooms/%1/event").arg(room);

        // Started before the first event, so the time it shows is never shorter than the time
        // since that event. Both checks against the delay below rest on this.
        QElapsedTimer clock;
        clock.start();
        // Nobody has joined this room, so the event reaches 0 connections, yet it still changes
        // the room.
        QCOMPARE(sim.control("POST", event, {{"event", "live"}, {"status_delay_ms", delayMs}}),
                 (json{{"connections", 0}}));
        QCOMPARE(
            sim.control("POST", event,
                        {{"event", "title"}, {"title", "新标题"}, {"status_delay_ms", delayMs}}),
            (json{{"connections", 0}}));
        QCOMPARE(roomInfo()["live_status"], 1);
        QCOMPARE(roomInfo()["title"], "新标题");
        QVERIFY(sim.control("GET", QStringLiteral("/room/v1/Room/playUrl?cid=%1").arg(room))["data"]
                    .contains("durl"));
        const json lagging = status();
        // If the machine took longer than the delay to get here, the old state may rightly be
        // gone. The test then fails with this message and not with a puzzling difference.
        QVERIFY2(clock.elapsed() < delayMs, "too slow to see the delay");
        QCOMPARE(lagging["live_status"], 0);
        // The title from before the first event: the second event must not replace the held state
        // with one that is already half changed.
        QCOMPARE(lagging["title"], "旧标题");

        // Four times the delay, 20 s, so that a loaded machine does not cause a failure.
        QTRY_VERIFY_WITH_TIMEOUT(status()["live_status"] == 1, 4 * delayMs);
        QVERIFY(clock.elapsed() >= delayMs);
        QCOMPARE(status()["title"], "新标题");

        // No delay: the status answer follows at once.
        sim.control("POST", event, {{"event", "off"}});
        QCOMPARE(status()["live_status"], 0);
    }

    // A QR code answers each poll with the state the phone left it in; the poll that finds it
    // confirmed sets the login cookies (and carries them in its address) and spends the key.
    // These requests are recorded, and strict mode asks nothing of them.
    void qrLogin_data()
    {
        QTest::addColumn<QStringList>("steps"); // the phone's actions and polls before the poll
        QTest::addColumn<bool>("known");        // false: the poll names a key never issued
        QTest::addColumn<int>("code");          // of the poll, in data
        QTest::addColumn<QString>("state");     // in /_sim/qr afterwards
        // The last column defaults to true, since one row alone asks about a key that was not
        // issued.
        const auto row = [](const char *name, const QStringList &steps, int code, const char *state,
                            bool known = true) {
            QTest::newRow(name) << steps << known << code << QString::fromLatin1(state);
        };
        // The codes seen below: 86101 for waiting, 86090 for scanned, 86038 for a key that is
        // spent, expired or unknown, and 0 for a login.
        row("waiting", {}, 86101, "waiting");
        row("scanned", {QStringLiteral("scan")}, 86090, "scanned");
        row("scanned, polled, scanned again",
            {QStringLiteral("scan"), QStringLiteral("poll"), QStringLiteral("scan")}, 86090,
            "scanned");
        row("confirmed", {QStringLiteral("scan"), QStringLiteral("confirm")}, 0, "spent");
        row("confirmed without a scan", {QStringLiteral("confirm")}, 0, "spent");
        // The first poll after the confirmation uses the key up, so the poll under test comes too
        // late.
        row("spent", {QStringLiteral("confirm"), QStringLiteral("poll")}, 86038, "spent");
        row("expired", {QStringLiteral("expire")}, 86038, "expired");
        // Expiry wins over a confirmation in either order, as this row and the next one show.
        row("confirmed, then expired", {QStringLiteral("confirm"), QStringLiteral("expire")}, 86038,
            "expired");
        row("expired, then confirmed", {QStringLiteral("expire"), QStringLiteral("confirm")}, 86038,
            "expired");
        row("unknown key", {}, 86038, "", false);
    }
    void qrLogin()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, known);
        QFETCH(int, code);
        QFETCH(QString, state);
        // Strict mode is switched on to show that these requests pass without a signature or
        // cookies; the loop over the record below checks that none was refused.
        sim.control("POST", QStringLiteral("/_sim/strict"), {{"enabled", true}});
        sim.clearRequests();
        const json generated = json::parse(
            rawGet(sim.port(), "/x/passport-login/web/qrcode/generate", {}).body.toStdString());
        QCOMPARE(generated["code"].get<int>(), 0);
        const QByteArray key = QByteArray::fromStdString(generated["data"]["qrcode_key"]);
        QVERIFY2(matches(QStringLiteral("[0-9a-f]{32}"), key), key.constData());
        QCOMPARE(generated["data"]["url"].get<std::string>(),
                 "https://account.bilibili.com/h5/account-h5/auth/scan-web?navhide=1&callback=close"
                 "&qrcode_key=" +
                     key.toStdString() + "&from=");

        const auto poll = [&](const QByteArray &k) {
            return rawGet(sim.port(), "/x/passport-login/web/qrcode/poll?qrcode_key=" + k, {});
        };
        // Starts at 1 for the final poll; polls among the steps are added to it.
        int polls = 1;
        for (const QString &step : steps) {
            if (step == QLatin1String("poll")) {
                poll(key);
                ++polls;
            } else {
                // Without a key the phone acts on the newest code.
                const json played = sim.control("POST", QStringLiteral("/_sim/qr"),
                                                {{"action", step.toStdString()}});
                QCOMPARE(played["key"].get<std::string>(), key.toStdString());
            }
        }
        // The made-up key has the right form, so the answer is about a key that is not known and
        // not about a malformed one.
        const RawAnswer answer = poll(known ? key : "0123456789abcdef0123456789abcdef");
        const json a = json::parse(answer.body.toStdString());
        QCOMPARE(a["code"].get<int>(), 0);
        QCOMPARE(a["data"]["code"].get<int>(), code);

        const json seen = sim.requestsTo(QStringLiteral("/x/passport-login/web/qrcode/"));
        // The polls and the one request that generated the code.
        QCOMPARE(seen.size(), std::size_t(polls + 1));
        for (const json &r : seen)
            QVERIFY(!r.contains("refused"));
        if (known) {
            const json codes = sim.control("GET", QStringLiteral("/_sim/qr"))["codes"];
            // Found by its key, as the codes of earlier rows are still in the list.
            const auto mine = std::find_if(codes.begin(), codes.end(), [&](const json &c) {
                return c["key"].get<std::string>() == key.toStdString();
            });
            QVERIFY(mine != codes.end());
            QCOMPARE(QString::fromStdString((*mine)["state"]), state);
            QCOMPARE((*mine)["polls"].get<int>(), polls);
        }
        const QList<QByteArray> cookies = setCookies(answer.head);
        // Without a login there must be neither cookies nor an address, so no half-made session
        // can leak out of a poll that is still waiting.
        if (code != 0) {
            QCOMPARE(cookies, QList<QByteArray>());
            QCOMPARE(a["data"]["url"].get<std::string>(), "");
            return;
        }

        // Each cookie in its own header, shaped like the service's, expiring with the session.
        const QList<QPair<QByteArray, QString>> shapes = {
            {"SESSDATA",
             QStringLiteral("[0-9a-f]{8}%2C(\\d{10})%2C[A-Za-z0-9]{5}%2A11[A-Za-z0-9]{20}")},
            {"bili_jct", QStringLiteral("[0-9a-f]{32}")},
            {"DedeUserID", QStringLiteral("100000001")},
            {"DedeUserID__ckMd5", QStringLiteral("[0-9a-f]{16}")},
            {"sid", QStringLiteral("[A-Za-z0-9]{8}")}};
        QCOMPARE(cookies.size(), shapes.size());
        const QByteArray address = QByteArray::fromStdString(a["data"]["url"]);
        QVERIFY2(
            address.startsWith("https://passport.biligame.com/x/passport-login/web/crossDomain?"),
            address.constData());
        QVERIFY2(
            address.endsWith("&gourl=https%3A%2F%2Fwww.bilibili.com&first_domain=.bilibili.com"),
            address.constData());
        const QByteArray sessdata = queryMember(address, "SESSDATA");
        // The expiry is the second part of the value, between two encoded commas. Splitting
        // "ab%2C1234567890%2Ccd" at the percent signs gives "2C1234567890" as the second piece,
        // and dropping two characters leaves the number.
        const QByteArray expires = sessdata.split('%').value(1).mid(2);
        QCOMPARE(queryMember(address, "Expires"), expires);
        const QDateTime expiry = QDateTime::fromSecsSinceEpoch(expires.toLongLong(), Qt::UTC);
        QVERIFY(expiry > QDateTime::currentDateTimeUtc().addDays(30));
        for (int i = 0; i < shapes.size(); ++i) {
            const QList<QByteArray> parts = cookies[i].split(';');
            const QByteArray name = parts[0].left(parts[0].indexOf('='));
            const QByteArray value = parts[0].mid(name.size() + 1);
            QCOMPARE(name, shapes[i].first);
            QVERIFY2(matches(shapes[i].second, value), cookies[i].constData());
            // The sid cookie is set but not repeated in the address.
            if (name != "sid")
                QCOMPARE(queryMember(address, name), value);
            QList<QByteArray> attributes;
            for (const QByteArray &part : parts.mid(1))
                attributes << part.trimmed();
            // The date in a cookie has English day and month names whatever the machine's
            // language, hence the C locale.
            const QString date =
                QLocale::c().toString(expiry, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
            QCOMPARE(attributes,
                     (QList<QByteArray>{"Path=/", "Domain=bilibili.com",
                                        "Expires=" + date.toLatin1() + " GMT", "HttpOnly"}));
        }
        QVERIFY(matches(QStringLiteral("[0-9a-f]{32}"),
                        QByteArray::fromStdString(a["data"]["refresh_token"])));
        // The timestamp is in milliseconds, unlike the expiry, which is in seconds; a minute's
        // difference is allowed.
        QVERIFY(qAbs(a["data"]["timestamp"].get<qint64>() - QDateTime::currentMSecsSinceEpoch()) <
                60000);
        // The session just created is the last in the list, and it must hold the same value the
        // cookie gave out.
        const json session = sim.control("GET", QStringLiteral("/_sim/logins"))["sessions"].back();
        QCOMPARE(session["mid"].get<qint64>(), 100000001);
        QCOMPARE(session["sessdata"].get<std::string>(), sessdata.toStdString());
        QVERIFY(session["valid"].get<bool>());
    }

    // nav answers the account of a valid login in any mode; without one, strict mode's
    // not-logged-in answer, or outside strict mode the 404 of the older service.
    void navFollowsTheLogin_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QByteArray>("cookie"); // "%s": the session's SESSDATA
        QTest::addColumn<bool>("expired");      // the sessions expire before the request
        QTest::addColumn<int>("code");          // 404: the 404 page
        QTest::newRow("logged in") << false << QByteArray("SESSDATA=%s") << false << 0;
        QTest::newRow("logged in, strict, among other cookies")
            << true << QByteArray("buvid3=x; SESSDATA=%s; bili_jct=y") << false << 0;
        QTest::newRow("no cookie, strict") << true << QByteArray() << false << -101;
        QTest::newRow("no cookie") << false << QByteArray() << false << 404;
        // The cookie's name has to match as a whole: a name that merely ends in SESSDATA does not
        // count as a login.
        QTest::newRow("the value under another cookie's name, strict")
            << true << QByteArray("xSESSDATA=%s") << false << -101;
        QTest::newRow("expired login, strict") << true << QByteArray("SESSDATA=%s") << true << -101;
        QTest::newRow("expired login") << false << QByteArray("SESSDATA=%s") << true << 404;
    }
    void navFollowsTheLogin()
    {
        QFETCH(bool, strict);
        QFETCH(QByteArray, cookie);
        QFETCH(bool, expired);
        QFETCH(int, code);
        sim.control("POST", QStringLiteral("/_sim/strict"), {{"enabled", strict}});
        // Each row logs in anew, since an earlier row may have expired the sessions that existed
        // before.
        const QByteArray sessdata = logIn(sim);
        QVERIFY(!sessdata.isEmpty());
        if (expired) {
            const json sessions = sim.control("GET", QStringLiteral("/_sim/logins"))["sessions"];
            const auto valid = std::count_if(sessions.begin(), sessions.end(),
                                             [](const json &s) { return s["valid"].get<bool>(); });
            QVERIFY(valid > 0);
            const json answer = sim.control("POST", QStringLiteral("/_sim/logins/expire"));
            // Sessions from earlier tests may be valid too, so the expected number is counted
            // beforehand instead of being assumed to be 1.
            QCOMPARE(answer["expired"].get<qint64>(), qint64(valid));
            const json after = sim.control("GET", QStringLiteral("/_sim/logins"))["sessions"];
            // Expired sessions stay in the list and are just marked, so their number does not
            // change.
            QCOMPARE(after.size(), sessions.size());
            for (const json &s : after)
                QVERIFY(!s["valid"].get<bool>());
        }
        const QByteArray header =
            cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie.replace("%s", sessdata) + "\r\n";
        const RawAnswer answer = rawGet(sim.port(), "/x/web-interface/nav", header);
        if (code == 404) {
            QVERIFY2(answer.head.startsWith("HTTP/1.1 404 "), answer.head.constData());
            return;
        }
        const json a = json::parse(answer.body.toStdString());
        QCOMPARE(a["code"].get<int>(), code);
        QCOMPARE(a["data"]["isLogin"].get<bool>(), code == 0);
        const std::string imgKey = sim.control("GET", QStringLiteral("/_sim/strict"))["img_key"];
        // The picture's file name is the signing key, which is how a client learns it; it must be
        // the key that strict mode checks with.
        QVERIFY(QString::fromStdString(a["data"]["wbi_img"]["img_url"])
                    .endsWith(QString::fromStdString("/bfs/wbi/" + imgKey + ".png")));
        if (code == 0) {
            QCOMPARE(a["data"]["mid"].get<qint64>(), 100000001);
            QCOMPARE(a["data"]["uname"].get<std::string>(), "观众甲");
        }
    }

    // With strict mode's login rule a follow list wants a login: the account's own list is
    // handed out whole in one order, another user's only as far as its first 100, total being
    // the whole list's size. Without the rule the order is honoured and no login is needed.
    void followsWantALogin_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("rule"); // login_required
        QTest::addColumn<qint64>("vmid");
        QTest::addColumn<int>("pn");
        QTest::addColumn<int>("ps");
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("first"); // mid of the page's first entry
        // The scenario's lists: the room's host, then 700000000 + n for the n-th entry.
        const qint64 own = 3000001, other = 3000002, host = 672328094;
        QTest::newRow("no login") << false << true << own << 1 << 50 << QByteArray("desc") << -101
                                  << 0 << qint64(0);
        QTest::newRow("own, page 1")
            << true << true << own << 1 << 50 << QByteArray("desc") << 0 << 50 << host;
        // The host is entry 0, so page 2 begins with entry 50, which is 700000050. The account's
        // own list is not reversed even though ascending order is asked for.
        QTest::newRow("own, page 2 ascending: order ignored")
            << true << true << own << 2 << 50 << QByteArray("asc") << 0 << 50 << qint64(700000050);
        // The own list has 230 entries; four pages of 50 leave 30, starting with entry 200.
        QTest::newRow("own, last page")
            << true << true << own << 5 << 50 << QByteArray("desc") << 0 << 30 << qint64(700000200);
        QTest::newRow("own, past the end")
            << true << true << own << 6 << 50 << QByteArray("desc") << 0 << 0 << qint64(0);
        // A page holds at most 50 entries, so asking for 80 gives 50.
        QTest::newRow("own, more than 50 asked")
            << true << true << own << 1 << 80 << QByteArray("desc") << 0 << 50 << host;
        QTest::newRow("other, page 2") << true << true << other << 2 << 50 << QByteArray("desc")
                                       << 0 << 50 << qint64(700000050);
        QTest::newRow("other, past the first 100")
            << true << true << other << 3 << 50 << QByteArray("desc") << 0 << 0 << qint64(0);
        // Page 4 of 30 would cover entries 90 to 119, but another user's list ends at the 100th,
        // so 10 are left.
        QTest::newRow("other, pages of 30 up to the 100th")
            << true << true << other << 4 << 30 << QByteArray("desc") << 0 << 10
            << qint64(700000090);
        // Ascending order is honoured here, so the page starts at the far end of the 230 entries,
        // with number 229.
        QTest::newRow("rule off, no login, ascending")
            << false << false << own << 1 << 50 << QByteArray("asc") << 0 << 50
            << qint64(700000229);
    }
    void followsWantALogin()
    {
        QFETCH(bool, login);
        QFETCH(bool, rule);
        QFETCH(qint64, vmid);
        QFETCH(int, pn);
        QFETCH(int, ps);
        QFETCH(QByteArray, order);
        QFETCH(int, code);
        QFETCH(int, size);
        QFETCH(qint64, first);
        // cleanup() resets the other service alone, so every row sets this rule for itself.
        loginSim.control("POST", QStringLiteral("/_sim/strict"), {{"login_required", rule}});
        loginSim.clearRequests();
        const RawAnswer answer = strictGet(loginSim, "/x/relation/followings",
                                           {{QStringLiteral("vmid"), QString::number(vmid)},
                                            {QStringLiteral("pn"), QString::number(pn)},
                                            {QStringLiteral("ps"), QString::number(ps)},
                                            {QStringLiteral("order"), QString::fromLatin1(order)}},
                                           login ? loginSession : QByteArray());
        const json a = json::parse(answer.body.toStdString());
        QCOMPARE(a["code"].get<int>(), code);
        const json seen = loginSim.requestsTo(QStringLiteral("/x/relation/followings"));
        QCOMPARE(seen.size(), std::size_t(1));
        // The record gives the reason for a refusal; an accepted request has no such member and
        // gives an empty text.
        QCOMPARE(seen[0].value("refused", std::string()),
                 std::string(code == -101 ? "not logged in" : ""));
        if (code != 0) {
            QCOMPARE(a["message"].get<std::string>(), "账号未登录");
            return;
        }
        // The total counts the whole list, even where just the first 100 can be read.
        QCOMPARE(a["data"]["total"].get<int>(), vmid == 3000001 ? 230 : 260);
        const json &list = a["data"]["list"];
        QCOMPARE(list.size(), std::size_t(size));
        if (size > 0)
            QCOMPARE(list[0]["mid"].get<qint64>(), first);
    }

    // A comment token is issued for the user of the request's login (0 without one), and a
    // strict join must name that user.
    void joinUidMatchesItsToken_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<qint64>("uid");
        QTest::addColumn<QString>("refusal");
        const QString mismatch = QStringLiteral("join uid does not match its token");
        QTest::newRow("login, its account") << true << qint64(3000001) << QString();
        QTest::newRow("login, uid 0") << true << qint64(0) << mismatch;
        QTest::newRow("no login, uid 0") << false << qint64(0) << QString();
        QTest::newRow("no login, an account") << false << qint64(3000001) << mismatch;
    }
    void joinUidMatchesItsToken()
    {
        QFETCH(bool, login);
        QFETCH(qint64, uid);
        QFETCH(QString, refusal);
        // Fetches the token with the same login, or lack of one, that the join is meant to fit;
        // the token is what ties the connection to a user.
        const RawAnswer info = strictGet(loginSim, "/xlive/web-room/v1/index/getDanmuInfo",
                                         {{QStringLiteral("id"), QStringLiteral("22637261")},
                                          {QStringLiteral("type"), QStringLiteral("0")}},
                                         login ? loginSession : QByteArray());
        const json a = json::parse(info.body.toStdString());
        QCOMPARE(a["code"].get<int>(), 0);
        // The number of connections so far is the index of the one opened below.
        const std::size_t before =
            loginSim.control("GET", QStringLiteral("/_sim/connections"))["connections"].size();

        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
        QSignalSpy received(&socket, &QWebSocket::binaryMessageReceived);
        socket.open(QUrl(loginSim.danmakuUrl()));
        QVERIFY(connected.wait(5000));
        // The user id comes from the row and the token from the answer above, so a mismatch is
        // made by pairing a token with another user.
        const json join = {
            {"uid", uid}, {"roomid", 22637261}, {"protover", 3}, {"key", a["data"]["token"]}};
        socket.sendBinaryMessage(comments::framedPacket(comments::kVersionSent,
                                                        comments::kOperationJoin,
                                                        QByteArray::fromStdString(join.dump())));
        if (refusal.isEmpty()) {
            QVERIFY(received.wait(5000));
            QCOMPARE(splitPackets(received.takeFirst()[0].toByteArray()).value(0).operation,
                     comments::kOperationJoinReply);
        } else {
            QTRY_COMPARE(disconnected.count(), 1);
            // A refused join is closed without a reply, so a client cannot take itself for joined.
            QCOMPARE(received.count(), 0);
        }
        const json mine =
            loginSim.control("GET", QStringLiteral("/_sim/connections"))["connections"][before];
        QCOMPARE(mine["uid"].get<qint64>(), uid);
        QCOMPARE(mine["refused"].get<bool>(), !refusal.isEmpty());
        QCOMPARE(QString::fromStdString(mine["refusal"]), refusal);
    }

private:
    static constexpr qint64 fmp4Room = 31001;
    static constexpr qint64 tsRoom = 31002;
    static constexpr qint64 offAirRoom = 31003;
    static constexpr qint64 realRoom = 31004;

    // Asks the service for its clock. The start times that tests set are measured against that
    // clock, so taking them from the same source avoids a difference.
    qint64 nowMs() { return sim.control("GET", QStringLiteral("/_sim/streams"))["now_ms"]; }
    // The directory of a room's HLS playlist and segments.
    static QByteArray hlsDir(qint64 room, const QByteArray &form)
    {
        // The room number appears twice: room 31001 as fmp4 gives
        // "/live-bvc/100001/live_31001_bs_31001_10000/fmp4".
        const QByteArray id = QByteArray::number(room);
        return "/live-bvc/100001/live_" + id + "_bs_" + id + "_10000/" + form;
    }

    // Joins with the body given, calls send, and reads messages until one holds a bundle:
    // checks that its version is the one expected and gives the packets inside it.
    QList<Packet> joinAndReadBundle(QWebSocket &socket, QSignalSpy &received,
                                    const QByteArray &joinBody, const std::function<void()> &send,
                                    int version)
    {
        // The caller creates `received` on the same socket before this call, since the reply to
        // the join arrives inside it. A failure at any stage gives an empty list, so callers check
        // the number of packets.
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(sim.danmakuUrl()));
        if (!connected.wait(5000))
            return {};
        socket.sendBinaryMessage(
            comments::framedPacket(comments::kVersionSent, comments::kOperationJoin, joinBody));
        if (!received.wait(5000))
            return {};
        received.clear(); // the join reply
        send();
        // Looks at messages that are already queued before it waits, as wait() reports new signals
        // only and would sit out its time on ones that came earlier. A hundred messages is the
        // limit, so a room that keeps sending plain packets cannot hold the test for ever.
        for (int i = 0; i < 100 && (!received.isEmpty() || received.wait(5000)); ++i) {
            const QList<Packet> outer = splitPackets(received.takeFirst()[0].toByteArray());
            // Messages that are not a single compressed packet, such as loose comments, are passed
            // over.
            if (outer.size() != 1 || (outer[0].version != 2 && outer[0].version != 3))
                continue;
            // The first bundle decides. One of the wrong version is not skipped in the hope of a
            // better one, because the choice of compression is what is being tested.
            if (outer[0].version != version) {
                qWarning("bundle of version %d", int(outer[0].version));
                return {};
            }
            return splitPackets(version == 3 ? brotliDecode(outer[0].body)
                                             : zlibInflate(outer[0].body));
        }
        return {};
    }

    // Sent after every test. The handshake rule is named as well, because one row of
    // strictHandshake switches it off.
    const json kStrictOff = {{"enabled", false}, {"handshake", true}};
    LiveSim sim{scenario};
    LiveSim loginSim{loginScenario};
    QByteArray loginSession; // SESSDATA of a login to loginSim
};

// Runs the tests under a QCoreApplication: they need an event loop for sockets and processes, but
// no display.
QTEST_GUILESS_MAIN(TestLiveSim)
#include "tst_livesim.moc"
