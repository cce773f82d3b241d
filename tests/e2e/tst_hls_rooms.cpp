// Rooms whose stream is HLS only, and rooms whose first stream address is dead, in a real
// player: libVLC under Xvfb playing the cache file the fetcher fills from livesim.
#include "LiveSim.h"
#include "PictureCheck.h"
#include "PlayerWindow.h"
#include "base/log.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using player::VideoWidget;

namespace {

constexpr qint64 kFlvRoom = 1001;
constexpr qint64 kFmp4Room = 1002;
constexpr qint64 kTsRoom = 1003;
constexpr qint64 kFirstDeadRoom = 1004;

} // namespace

class TestHlsRooms : public QObject
{
    Q_OBJECT

private:
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/hls.json")};
    QTemporaryDir m_cache;
    std::unique_ptr<PlayerWindow> m_window;
    VideoWidget *m_player = nullptr;
    qint64 m_flvStartMs = -1;

    VideoWidget &freshPlayer()
    {
        m_window = std::make_unique<PlayerWindow>(m_cache.path());
        m_player = &m_window->player();
        return *m_player;
    }

    // Milliseconds from the reload until the player plays, -1 when it does not within 30 s.
    qint64 startRoom(VideoWidget &widget, qint64 room)
    {
        QElapsedTimer clock;
        clock.start();
        widget.roomID = QString::number(room);
        widget.mediaReload();
        if (!QTest::qWaitFor([&widget] { return widget.isPlaying(); }, 30000))
            return -1;
        return clock.elapsed();
    }

    // The picture changes, and the stream's time goes on.
    static bool movesOn(VideoWidget &widget)
    {
        QImage first;
        if (!QTest::qWaitFor([&] { return hasPicture(first = grabVideo(widget)); }, 20000))
            return false;
        const qint64 time = widget.engine().state().timeMs;
        return QTest::qWaitFor(
            [&] {
                const QImage later = grabVideo(widget);
                return hasPicture(later) && later != first &&
                       widget.engine().state().timeMs >= time + 2000;
            },
            20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.startAsService());
        QVERIFY(QDir(m_cache.path()).mkdir(QStringLiteral("logs")));
        QVERIFY(base::init_log(m_cache.path()));
        // The first player of the process pays for libVLC's start: the second one is timed.
        QVERIFY(startRoom(freshPlayer(), kFlvRoom) >= 0);
        VideoWidget &widget = freshPlayer();
        m_flvStartMs = startRoom(widget, kFlvRoom);
        QVERIFY(m_flvStartMs >= 0);
        QVERIFY(movesOn(widget));
        QVERIFY(widget.cacheFile().endsWith(QLatin1String(".flv")));
        std::printf("FLV room plays %lld ms after its reload\n", m_flvStartMs);
    }

    void cleanup()
    {
        m_sim.clearFaults();
        m_window.reset();
        m_player = nullptr;
    }

    // An HLS-only room plays about as soon as an FLV room, from a cache file in the
    // stream's own container that grows as the playlist brings segments.
    void hlsOnlyRoomPlays_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("fragmented MP4, no FLV address") << kFmp4Room << ".mp4";
        QTest::newRow("MPEG-TS, dead FLV addresses") << kTsRoom << ".ts";
    }
    void hlsOnlyRoomPlays()
    {
        QFETCH(qint64, room);
        QFETCH(QString, suffix);
        VideoWidget &widget = freshPlayer();
        const qint64 startMs = startRoom(widget, room);
        QVERIFY(startMs >= 0);
        std::printf("%s room plays %lld ms after its reload (FLV: %lld ms)\n", qPrintable(suffix),
                    startMs, m_flvStartMs);
        QVERIFY2(startMs <= m_flvStartMs + 2000, "the HLS room starts too late");
        const QString cache = widget.cacheFile();
        QVERIFY2(cache.endsWith(suffix), qPrintable(cache));
        QVERIFY(movesOn(widget));
        const qint64 size = QFileInfo(cache).size();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cache).size() > size, 10000);
        QCOMPARE(widget.engine().state().media, quint64(1));
    }

    // A playlist cut off for 20 s: the data watchdog reloads the player until the playlist
    // answers again, and then it plays on by itself.
    void cutPlaylistIsSurvived()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startRoom(widget, kFmp4Room) >= 0);
        QSignalSpy errors(widget.getMediaURL, &player::GetMediaURL::downloadError);
        m_sim.setPathFault(QStringLiteral("/live-bvc/"), {{"http_status", 404}});
        QElapsedTimer cut;
        cut.start();
        QVERIFY(errors.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(cut.elapsed() >= 20000, 25000);
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        m_sim.clearFaults();
        QVERIFY(opened.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 20000);
        QVERIFY(movesOn(widget));
    }

    // The first FLV address refuses: the next one is played, nothing else is asked.
    void deadFirstAddressIsSkipped()
    {
        m_sim.clearRequests();
        VideoWidget &widget = freshPlayer();
        QVERIFY(startRoom(widget, kFirstDeadRoom) >= 0);
        QVERIFY(widget.cacheFile().endsWith(QLatin1String(".flv")));
        QVERIFY(movesOn(widget));
        QVERIFY(
            m_sim.requestsTo(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo")).empty());
    }
};

QTEST_MAIN(TestHlsRooms)
#include "tst_hls_rooms.moc"
