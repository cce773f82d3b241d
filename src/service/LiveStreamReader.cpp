/*
 * Turns a list of stream addresses into one reader that has already brought data. openRoomStream()
 * collects the candidates, openFirstAnswering() tries them in order through openSource(), and the
 * piece read as proof is put back in front by an OpenedReader, so the caller misses no byte. FLV
 * passes straight through one HttpStream, while HLS drains a segment, fetches the next queued
 * address and reloads the playlist when the queue is empty. The readers work with the caller's
 * go-on flag itself, so it must outlive them.
 */
#include "service/LiveStreamReader.h"

#include "base/log.h"
#include "service/HlsPlaylist.h"
#include "service/HttpStream.h"
#include "service/LiveApi.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace service {

namespace {

// Far above a segment of a few seconds of any live stream: a larger one is no segment.
constexpr qint64 kMaxSegmentBytes = qint64(64) << 20;

QString shortAddress(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// Bytes in hand, handed out piece by piece: the first piece a reader brought while it was
// opened, or the HLS segment being read.
class PendingBytes
{
public:
    // Replaces whatever is held, unread bytes included, so HlsReader calls it only once empty() is
    // true.
    void keep(QByteArray bytes)
    {
        m_bytes = std::move(bytes);
        m_pos = 0;
    }
    // Copies from the read position and moves it on: with 100 bytes held and maxSize 64, two calls
    // return 64 and 36. A further call returns 0, which a reader's caller would take for the end
    // of the stream, so empty() is checked first.
    qint64 give(char *buffer, qint64 maxSize)
    {
        const qint64 size = std::min<qint64>(maxSize, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.constData() + m_pos, size_t(size));
        m_pos += int(size);
        return size;
    }
    bool empty() const { return m_pos >= m_bytes.size(); }

private:
    QByteArray m_bytes;
    int m_pos = 0;
};

class FlvReader : public LiveStreamReader
{
public:
    FlvReader(const HttpRequest &request) : m_stream(request) {}

    // False when the flag dropped; throws when the source refuses.
    bool open()
    {
        if (!m_stream.open())
            return false;
        // Without this check the body of an error answer would be handed out as stream bytes.
        if (m_stream.status() < 200 || m_stream.status() > 299)
            throw base::Error(QStringLiteral("stream answer HTTP %1").arg(m_stream.status()));
        return true;
    }

    qint64 read(char *buffer, qint64 maxSize) override { return m_stream.read(buffer, maxSize); }
    void setWaitTimeout(int milliseconds) override { m_stream.setTimeout(milliseconds); }

private:
    HttpStream m_stream;
};

// Construction sends no request. The first read() loads the playlist, so a dead address shows up
// there and not in openSource().
class HlsReader : public LiveStreamReader
{
public:
    HlsReader(const QUrl &playlist, const HeaderList &headers, const std::atomic<bool> &goOn,
              int waitTimeoutMs)
        : m_playlist(playlist), m_headers(headers), m_goOn(goOn), m_waitTimeoutMs(waitTimeoutMs)
    {
        // Started here so that the stall check also covers a stream that never brings a first
        // segment.
        m_sinceData.start();
    }

    qint64 read(char *buffer, qint64 maxSize) override
    {
        try {
            return readOrThrow(buffer, maxSize);
        } catch (const Stopped &) {
            // get() throws Stopped when the flag drops inside a request; callers of read() expect
            // -1 for that.
            return -1;
        }
    }

    void setWaitTimeout(int milliseconds) override { m_waitTimeoutMs = milliseconds; }

private:
    qint64 readOrThrow(char *buffer, qint64 maxSize)
    {
        // Each pass takes one step and starts over. The order matters: queued addresses come
        // before the look at m_ended, so the last segments of an ended playlist are still
        // delivered.
        for (;;) {
            if (!m_segment.empty()) {
                m_sinceData.restart();
                return m_segment.give(buffer, maxSize);
            }
            if (!m_goOn)
                return -1;
            if (!m_queue.isEmpty()) {
                m_segment.keep(get(m_queue.takeFirst(), kMaxSegmentBytes));
                // Starting over also passes an empty body by; returning its 0 bytes would look
                // like the end of the stream.
                continue;
            }
            if (m_ended)
                return 0;
            // A stream stalls only when no segment came for longer than a playlist reload
            // normally takes to bring one.
            const qint64 stallMs = std::max<qint64>(m_waitTimeoutMs, 3 * m_targetMs);
            // A wait time-out of 5000 ms and a target duration of 6000 ms allow 18000 ms without
            // data. Before the first load the target is 0, so 5000 ms applies. A wait time-out of
            // 0 turns the check off.
            if (m_waitTimeoutMs > 0 && m_sinceData.elapsed() > stallMs)
                throw base::Error(QStringLiteral("%1 brought no segment for %2 ms")
                                      .arg(shortAddress(m_playlist))
                                      .arg(m_sinceData.elapsed()));
            const qint64 left = m_reloadDelayMs - m_sinceLoad.elapsed();
            // The timer is invalid until the first load() has finished, so the first playlist is
            // fetched without delay.
            if (m_sinceLoad.isValid() && left > 0) {
                // Sleeps in slices of at most 100 ms, so that a dropped flag and a stall are
                // noticed during a long reload delay.
                QThread::msleep(unsigned(std::min<qint64>(left, 100)));
                continue;
            }
            load();
        }
    }

    // The whole body of a playlist or segment, at most maxBytes of it.
    QByteArray get(const QUrl &url, qint64 maxBytes)
    {
        // The time-out is the larger of the wait time-out and two target durations, capped at
        // boundedTimeoutMs: with a 5000 ms wait, a 2000 ms target gives 5000 ms and a 6000 ms
        // target gives 10000 ms.
        HttpRequest request;
        request.url = url;
        request.headers = m_headers;
        // Bounded whatever the wait time-out: a server that stops sending ends the stream.
        request.timeoutMs =
            m_waitTimeoutMs > 0
                ? int(std::min<qint64>(std::max<qint64>(m_waitTimeoutMs, 2 * m_targetMs),
                                       boundedTimeoutMs))
                : boundedTimeoutMs;
        request.goOn = &m_goOn;
        HttpStream stream(request);
        if (!stream.open())
            throw Stopped(QStringLiteral("stopped"));
        if (stream.status() < 200 || stream.status() > 299)
            throw base::Error(
                QStringLiteral("%1 answered HTTP %2").arg(shortAddress(url)).arg(stream.status()));
        QByteArray body;
        QByteArray piece(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 size = stream.read(piece.data(), piece.size());
            if (size < 0)
                throw Stopped(QStringLiteral("stopped"));
            if (size == 0)
                return body;
            // Checked before appending, so the body never grows past maxBytes.
            if (body.size() + size > maxBytes)
                throw base::Error(QStringLiteral("%1 is larger than %2 bytes")
                                      .arg(shortAddress(url))
                                      .arg(maxBytes));
            body.append(piece.constData(), int(size));
        }
    }

    void load()
    {
        HlsPlaylist playlist = parsePlaylist(get(m_playlist, kMaxPlaylistBytes));
        // Followed once per reader at most: a variant that names a further variant is not
        // followed.
        if (playlist.segments.isEmpty() && !playlist.variantUri.isEmpty() && !m_followedVariant) {
            // A master playlist: its first variant is the stream.
            m_followedVariant = true;
            // Later reloads then ask for the variant directly, and relative segment addresses
            // resolve against it and not against the master playlist.
            m_playlist = m_playlist.resolved(QUrl(playlist.variantUri));
            playlist = parsePlaylist(get(m_playlist, kMaxPlaylistBytes));
        }
        // Set after any first load, so that a media playlist is not taken for a master one on a
        // later reload.
        m_followedVariant = true;
        const PlaylistFollower::Step step = m_follower.take(playlist);
        if (step.lost > 0)
            base::logger().warning(QStringLiteral("%1 lost %2 segments that left the playlist "
                                                  "before they were read")
                                       .arg(shortAddress(m_playlist))
                                       .arg(step.lost));
        // The queue order is the byte order the caller receives, so the init section goes in
        // before this load's segments.
        if (!step.initUri.isEmpty())
            m_queue.append(m_playlist.resolved(QUrl(step.initUri)));
        for (const HlsSegment &segment : step.fresh)
            m_queue.append(m_playlist.resolved(QUrl(segment.uri)));
        m_targetMs = playlist.targetDurationMs;
        m_ended = playlist.ended;
        m_reloadDelayMs = PlaylistFollower::reloadDelayMs(playlist, !step.fresh.isEmpty());
        // The reload delay counts from the end of a load, not from its start.
        m_sinceLoad.start();
    }

    QUrl m_playlist;
    const HeaderList m_headers;
    const std::atomic<bool> &m_goOn;
    int m_waitTimeoutMs;
    PlaylistFollower m_follower;
    bool m_followedVariant = false;
    QList<QUrl> m_queue;    // init section and segments still to read, in order
    PendingBytes m_segment; // the segment being handed out
    qint64 m_targetMs = 0;
    bool m_ended = false;
    qint64 m_reloadDelayMs = 0;
    QElapsedTimer m_sinceLoad;
    QElapsedTimer m_sinceData;
};

// A reader around another that hands out the piece read while opening first.
class OpenedReader : public LiveStreamReader
{
public:
    // Copies the bytes, because data points into a buffer that the caller of this constructor
    // frees.
    OpenedReader(std::unique_ptr<LiveStreamReader> inner, const char *data, qint64 size)
        : m_inner(std::move(inner))
    {
        m_first.keep(QByteArray(data, int(size)));
    }
    qint64 read(char *buffer, qint64 maxSize) override
    {
        // The first piece may take several reads when maxSize is small; the inner reader is asked
        // only after its last byte.
        return m_first.empty() ? m_inner->read(buffer, maxSize) : m_first.give(buffer, maxSize);
    }
    void setWaitTimeout(int milliseconds) override { m_inner->setWaitTimeout(milliseconds); }

private:
    std::unique_ptr<LiveStreamReader> m_inner;
    PendingBytes m_first;
};

// The reader of one source, opened, or null when the flag dropped.
std::unique_ptr<LiveStreamReader> openSource(const StreamSource &source, const HeaderList &headers,
                                             const std::atomic<bool> &goOn, int timeoutMs)
{
    // Any container but Flv is read as HLS. The reader is returned before it has contacted the
    // server.
    if (source.container != Container::Flv)
        return std::make_unique<HlsReader>(QUrl(source.url), headers, goOn, timeoutMs);
    HttpRequest request = streamRequest(source.url, headers, goOn);
    // streamRequest() sets no time-out, so the connect limit is put in here.
    request.timeoutMs = timeoutMs;
    auto reader = std::make_unique<FlvReader>(request);
    if (!reader->open())
        return nullptr;
    return reader;
}

} // namespace

OpenedStream openFirstAnswering(const std::vector<StreamSource> &sources, const HeaderList &headers,
                                const std::atomic<bool> &goOn, int connectTimeoutMs)
{
    // Holds the reason of the last failed source; this first text remains only when the list is
    // empty.
    QString failure = QStringLiteral("no stream address");
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (const StreamSource &source : sources) {
        try {
            std::unique_ptr<LiveStreamReader> reader =
                openSource(source, headers, goOn, connectTimeoutMs);
            if (!reader)
                return {};
            // One read is the test for both forms: at this point an FLV source has only shown its
            // status and an HLS source has not been asked at all.
            const qint64 size = reader->read(piece.data(), piece.size());
            if (size < 0)
                return {};
            // Thrown inside the try block, so an empty stream counts as a failed source and the
            // next one is tried.
            if (size == 0)
                throw base::Error(QStringLiteral("the stream ended at once"));
            return {std::make_unique<OpenedReader>(std::move(reader), piece.constData(), size),
                    source};
        } catch (const Stopped &) {
            // Must stand before the general handler, which would log the stop as a failure and go
            // on to the next source.
            return {};
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
            base::logger().info(QStringLiteral("stream source %1 skipped: %2")
                                    .arg(shortAddress(QUrl(source.url)), failure));
        }
    }
    throw base::Error(QStringLiteral("no stream source brought data: %1").arg(failure));
}

OpenedStream openRoomStream(const QString &roomID, int quality, const HeaderList &headers,
                            const std::atomic<bool> &goOn, int connectTimeoutMs)
{
    std::vector<StreamSource> sources;
    // A failed address lookup leaves the function here; only a lack of working FLV addresses leads
    // on to the play information.
    for (const QString &address : flvAddresses(streamAddress(roomID, quality, goOn)))
        sources.push_back({address, Container::Flv});
    QString failure = QStringLiteral("no FLV address");
    if (!sources.empty()) {
        try {
            // A flag dropped in here comes back as a null reader and is returned as it is, without
            // a second lookup.
            return openFirstAnswering(sources, headers, goOn, connectTimeoutMs);
        } catch (const Stopped &) {
            throw;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    sources = playInfoSources(roomPlayInfo(roomID, quality, goOn));
    if (sources.empty())
        throw base::Error(
            QStringLiteral("room %1 offers no stream source (%2)").arg(roomID, failure));
    base::logger().info(
        QStringLiteral("room %1: %2; trying its play information").arg(roomID, failure));
    return openFirstAnswering(sources, headers, goOn, connectTimeoutMs);
}

} // namespace service
