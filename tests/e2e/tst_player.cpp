// One real player: libVLC under Xvfb playing the stand-in service's stream.
#include "LiveSim.h"
#include "PictureCheck.h"
#include "PlayerWindow.h"
#include "TestLog.h"
#include "WidgetEvents.h"
#include "base/log.h"
#include "comments/CommentConnection.h"
#include "comments/CommentWindow.h"
#include "player/AutoQuality.h"
#include "player/GetMediaURL.h"
#include "player/GrowingFile.h"
#include "player/VideoWidget.h"
#include "player/Vlc.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <vlc/vlc.h>

#include <map>

using player::VideoWidget;

namespace {

constexpr qint64 kLiveRoom = 22637261;
constexpr qint64 kOffAirRoom = 23058;

// The decoding option of every media a player's engine opened, by the engine's media count.
class OpenedMedia
{
public:
    explicit OpenedMedia(const VideoWidget &widget)
    {
        QObject::connect(&widget.engine(), &player::PlayerEngine::stateChanged, &m_context,
                         [this](const player::PlayerState &state) {
                             if (state.media > 0)
                                 options.emplace(state.media, state.decoding);
                         });
    }

    std::map<quint64, QString> options;

private:
    QObject m_context;
};

// A player's engine alone, drawing into a shown 320x180 window, restarted once.
struct WindowedEngine
{
    explicit WindowedEngine(const QString &name) : engine(name, shown(window)) { engine.restart(); }
    static quintptr shown(QWidget &window)
    {
        window.resize(320, 180);
        window.show();
        return quintptr(window.winId());
    }

    QWidget window;
    player::PlayerEngine engine;
};

// A bare libVLC player in a window of its own, playing a file that may still grow; a read at
// the file's end waits up to half a minute, longer than any wait of the tests.
struct BarePlayback
{
    explicit BarePlayback(const QString &path) : growing(path, 30000)
    {
        window.resize(320, 180);
        window.show();
        media = growing.makeMedia(instance.get(), {});
        vlc = std::make_unique<player::VlcPlayer>(instance.get(), window.winId());
        libvlc_media_player_set_media(vlc->get(), media.get());
        libvlc_media_player_play(vlc->get());
    }
    // A failed check must not leave the stop waiting for the file.
    ~BarePlayback() { growing.close(); }

    QWidget window;
    player::VlcInstance instance = player::makeVlcInstance();
    player::GrowingFile growing;
    player::VlcMedia media;
    std::unique_ptr<player::VlcPlayer> vlc;
};

// Whether the X server knows the window (another client asks, as libVLC's output would draw).
bool windowExists(WId window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    return info.waitForFinished(10000) && info.exitStatus() == QProcess::NormalExit &&
           info.exitCode() == 0;
}

} // namespace

class TestPlayerE2E : public QObject
{
    Q_OBJECT

private:
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};
    QTemporaryDir m_cache;
    TestLog m_log;
    std::unique_ptr<PlayerWindow> m_window;
    VideoWidget *m_player = nullptr;

    VideoWidget &freshPlayer()
    {
        m_window = std::make_unique<PlayerWindow>(m_cache.path());
        m_player = &m_window->player();
        return *m_player;
    }

    // A cache file libVLC cannot play: it stops at once instead of playing.
    QString unplayableFile(const QString &suffix = QStringLiteral("flv"))
    {
        QString path = m_cache.filePath(QStringLiteral("unplayable.") + suffix);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(4096, 'x'));
        return path;
    }

    bool startLive(VideoWidget &widget)
    {
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        widget.roomID = QString::number(kLiveRoom);
        widget.mediaReload();
        if (!opened.wait(20000))
            return false;
        return QTest::qWaitFor([&widget] { return widget.isPlaying(); }, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.startAsService());
        QVERIFY(m_log.open(m_cache.path()));
    }

    void cleanup()
    {
        m_sim.useAsService();
        m_sim.clearFaults();
        m_sim.setRoom(kLiveRoom, {{"real_size", false}});
        m_window.reset();
        m_player = nullptr;
    }

    void newPlayerShowsPlaceholders()
    {
        m_sim.clearRequests();
        VideoWidget &widget = freshPlayer();
        QCOMPARE(widget.topLabel->text(), QStringLiteral("    窗口1  未定义的直播间"));
        QCOMPARE(widget.titleLabel->text(), QStringLiteral("未定义"));
        QCOMPARE(widget.logName, QStringLiteral("嵌入窗0"));
        QTest::qWait(200);
        QVERIFY(m_sim.requestsTo({}).empty());
    }

    void liveRoomShowsAMovingPicture()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        QVERIFY(widget.topLabel->text().startsWith(QStringLiteral("    窗口1  ")));
        QCOMPARE(widget.titleLabel->text(), QStringLiteral("测试主播甲"));
        QCOMPARE(widget.liveStatus, 1);
        QVERIFY(widget.getMediaURL->checkTimer->isActive());
        QVERIFY(widget.checkPlaying.isActive());

        QImage first;
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(first = grabVideo(widget)), 20000);
        QImage later;
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(later = grabVideo(widget)) && later != first, 20000);
        // The cache file was opened at 50 chunks, under a second of stream: libVLC waited for
        // the rest instead of ending the media at the file's end.
        QTRY_VERIFY_WITH_TIMEOUT(widget.engine().state().timeMs >= 4000, 20000);
        QCOMPARE(widget.engine().state().media, quint64(1));
    }

    // libVLC reads a file that is still being written: a read at its end waits for more (here
    // across a gap of two seconds) instead of ending the media.
    void growingFileIsReadAcrossAGap()
    {
        QFile sample(QStringLiteral(QUORVANE_APP_DIR "/livesim-sample.flv"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray stream = sample.readAll(); // six seconds
        const QString path = m_cache.filePath(QStringLiteral("growing.flv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        constexpr int kStart = 25600; // under a second of the stream
        QCOMPARE(file.write(stream.left(kStart)), qint64(kStart));

        BarePlayback playback(path);
        QSet<int> states;
        const auto playedMs = [&] {
            states.insert(libvlc_media_player_get_state(playback.vlc->get()));
            return libvlc_media_player_get_time(playback.vlc->get());
        };
        QTest::qWait(2000); // the gap in the stream
        QCOMPARE(file.write(stream.mid(kStart)), qint64(stream.size() - kStart));
        QTRY_VERIFY_WITH_TIMEOUT(playedMs() >= 4000, 20000);
        QVERIFY2(!states.contains(libvlc_Ended) && !states.contains(libvlc_Error),
                 "the media ended at the file's end");
    }

    // Closing the file ends a read that waits at its end at once, so that the stop after it
    // does not wait for the file to grow (libVLC waits for the read while opening a file that
    // is no stream).
    void closingEndsAWaitingRead()
    {
        BarePlayback playback(unplayableFile());
        QTest::qWait(1000); // libVLC has read what there is and waits for more
        QCOMPARE(libvlc_media_player_get_state(playback.vlc->get()), libvlc_Opening);
        playback.growing.close();
        QElapsedTimer stop;
        stop.start();
        playback.vlc.reset();
        QVERIFY2(stop.elapsed() < 10000, qPrintable(QString::number(stop.elapsed())));
    }

    // The engine closes the cache file before its media player stops, so that a stop never
    // waits for a read at the file's end: here one that would wait out the file's growth
    // time-out (6 s for a file filled from HLS segments).
    void stopDoesNotWaitForTheCacheFile_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::newRow("restart") << false;
        QTest::newRow("shutdown") << true;
    }

    void stopDoesNotWaitForTheCacheFile()
    {
        QFETCH(bool, shutdown);
        WindowedEngine bare(QStringLiteral("VLCstop"));
        player::PlayerEngine &engine = bare.engine;
        const QString path = unplayableFile(QStringLiteral("mp4"));
        QCOMPARE(player::GrowingFile::growthTimeoutFor(path), 6000);
        engine.open(path, {}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isSettled() && engine.isOpening(), 10000);
        QTest::qWait(1000); // libVLC has read what there is and waits for more

        QElapsedTimer stop;
        stop.start();
        if (shutdown) {
            engine.shutdown();
            QVERIFY(engine.waitForShutdown(10000));
        } else {
            engine.restart();
            QTRY_VERIFY_WITH_TIMEOUT(engine.isSettled(), 10000);
            QCOMPARE(engine.state().generation, engine.generation());
        }
        QVERIFY2(stop.elapsed() < 3000, qPrintable(QString::number(stop.elapsed())));
    }

    // Each decoding option a player opens its media with plays the sample, with the small
    // cell's decoder load: this machine has no video decoding device, and libVLC then decodes
    // in software without a word to the user.
    void decodingOptionsPlayWithoutADevice_data()
    {
        QTest::addColumn<QString>("decoding");
        QTest::newRow("rebuild with hardware") << player::hardwareRebuildDecoding();
        QTest::newRow("any") << QStringLiteral("avcodec-hw=any");
        QTest::newRow("software") << QStringLiteral("avcodec-hw=none");
    }

    void decodingOptionsPlayWithoutADevice()
    {
        QFETCH(QString, decoding);
        WindowedEngine bare(QStringLiteral("VLCdecode"));
        player::PlayerEngine &engine = bare.engine;
        engine.open(QStringLiteral(QUORVANE_APP_DIR "/livesim-sample.flv"), decoding, 0,
                    player::decoderLoadFor(bare.window.size(), QSize(1920, 1080)));
        QTRY_VERIFY_WITH_TIMEOUT(engine.state().shownPictures >= 30, 20000);
        QCOMPARE(engine.state().decoding, decoding);
        QCOMPARE(engine.state().videoHeight, 180);
    }

    // "自动" asks for the quality that fits the picture area (400 pixels high: 480p), steps up
    // at once when libVLC shows a smaller picture than the area (the sample is 180 high), and
    // steps down once a smaller size has been still for 2 s, no sooner than 10 s after the
    // last switch.
    void autoQualityFollowsThePictureArea()
    {
        VideoWidget &widget = freshPlayer();
        widget.quality = base::kAutoQuality;
        m_sim.clearRequests();
        const auto asked = [this] {
            QVector<QPair<int, qint64>> qualities;
            for (const auto &request : m_sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")))
                qualities.append({std::stoi(request["query"]["qn"].get<std::string>()),
                                  request["time_ms"].get<qint64>()});
            return qualities;
        };
        QVERIFY(startLive(widget));
        QCOMPARE(asked().first().first, 150);
        QTRY_COMPARE_WITH_TIMEOUT(asked().size(), 2, 20000);
        QCOMPARE(asked().at(1).first, 250);
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 20000);

        m_window->resize(640, 100);
        QTRY_COMPARE_WITH_TIMEOUT(asked().size(), 3, 30000);
        QCOMPARE(asked().at(2).first, 80);
        // The switches are 10 s apart; the lookups before the requests may differ a little.
        QVERIFY2(asked().at(2).second - asked().at(1).second >= 9000,
                 qPrintable(QString::number(asked().at(2).second - asked().at(1).second)));
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 20000);
        // 180 pixels of picture in a 98-pixel area are more than 1.5 times the area, but no
        // quality brings less: no further switch.
        QTest::qWait(2 * player::AutoQuality::kSettleMs);
        QCOMPARE(asked().size(), 3);
    }

    // A room that sends each quality at its usual size: the 400-pixel area gets 480p and keeps
    // it (480 is within 1.5 times 398); grown to 700 it gets 720p once the size has been still.
    void autoQualityOfARealSizeRoom()
    {
        m_sim.setRoom(kLiveRoom, {{"real_size", true}});
        VideoWidget &widget = freshPlayer();
        widget.quality = base::kAutoQuality;
        m_sim.clearRequests();
        QVERIFY(startLive(widget));
        QTRY_COMPARE_WITH_TIMEOUT(widget.engine().state().videoHeight, 480, 20000);
        m_window->resize(640, 700);
        QTRY_COMPARE_WITH_TIMEOUT(widget.engine().state().videoHeight, 720, 30000);
        std::vector<std::string> asked;
        for (const auto &request : m_sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")))
            asked.push_back(request["query"]["qn"].get<std::string>());
        QCOMPARE(asked, (std::vector<std::string>{"150", "250"}));
    }

    // A stored quality is asked for as it is, whatever the size.
    void explicitQualityIsAskedForAsStored()
    {
        VideoWidget &widget = freshPlayer();
        widget.quality = 10000;
        m_sim.clearRequests();
        QVERIFY(startLive(widget));
        m_window->resize(640, 150);
        QTest::qWait(2 * player::AutoQuality::kSettleMs);
        const auto requests = m_sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl"));
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests.front()["query"]["qn"].get<std::string>(), std::string("10000"));
    }

    void barsLieOverThePicture()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&widget, &enter);
        QVERIFY(widget.hoverToken);
        // The bars' colour shows on the screen where they cover the video.
        const QRgb barColour = qRgb(0x29, 0x30, 0x38);
        const auto screenAt = [](QWidget *w) {
            const QPoint centre = w->mapToGlobal(QPoint(w->width() - 5, w->height() / 2));
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, centre.x(), centre.y(), 1, 1)
                .toImage()
                .pixel(0, 0);
        };
        QTRY_COMPARE_WITH_TIMEOUT(screenAt(widget.topLabel), barColour, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screenAt(widget.frame), barColour, 10000);
    }

    void offAirRoomStartsNoDownload()
    {
        m_sim.clearRequests();
        VideoWidget &widget = freshPlayer();
        widget.roomID = QString::number(kOffAirRoom);
        widget.mediaReload();
        QTRY_VERIFY_WITH_TIMEOUT(widget.titleLabel->text().startsWith(QStringLiteral("（未开播）")),
                                 10000);
        QVERIFY(!widget.getMediaURL->checkTimer->isActive());
        QVERIFY(!widget.checkPlaying.isActive());
        QVERIFY(m_sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")).empty());
    }

    void stalledStreamRecoversByItself()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        m_sim.setRoom(kLiveRoom, {{"fault", {{"stall", true}}}});
        // Data stops: the data watchdog reloads, and the new download stalls too.
        QSignalSpy errors(widget.getMediaURL, &player::GetMediaURL::downloadError);
        QVERIFY(errors.wait(20000));
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        m_sim.setRoom(kLiveRoom, {{"fault", nullptr}});
        QVERIFY(opened.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 20000);
        const QImage first = grabVideo(widget);
        QTRY_VERIFY_WITH_TIMEOUT(grabVideo(widget) != first, 20000);
    }

    // A rebuild by the play watchdog continues where the old media player had got to; it
    // does not replay the cache file from its start.
    void rebuiltPlayerContinuesAtTheLiveEdge()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        QTRY_VERIFY_WITH_TIMEOUT(widget.engine().state().timeMs >= 3000, 20000);
        const qint64 reached = widget.engine().state().timeMs;
        const quint64 media = widget.engine().state().media;
        widget.mediaPlay(1); // paused by the program, not by the user: the watchdog rebuilds
        // The first time the new player tells is where it starts.
        QTRY_VERIFY_WITH_TIMEOUT(widget.engine().state().media > media && widget.isPlaying() &&
                                     widget.engine().state().timeMs > 0,
                                 20000);
        QVERIFY2(widget.engine().state().timeMs >= reached,
                 qPrintable(QStringLiteral("%1 ms after a rebuild at %2 ms")
                                .arg(widget.engine().state().timeMs)
                                .arg(reached)));
    }

    // A hundred reloads in a row, between a room off air and the live room, leave one libVLC
    // media player, which plays the last room; a stop then leaves one too.
    void restartStormEndsInOnePlayer()
    {
        VideoWidget &widget = freshPlayer();
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        for (int i = 0; i < 100; ++i) {
            widget.roomID = QString::number(i % 2 ? kLiveRoom : kOffAirRoom);
            widget.mediaReload();
        }
        QVERIFY(opened.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 20000);
        QCOMPARE(widget.titleLabel->text(), QStringLiteral("测试主播甲"));
        QCOMPARE(player::PlayerEngine::livePlayers(), 1);

        widget.mediaStop();
        QTRY_VERIFY_WITH_TIMEOUT(widget.engine().isSettled(), 10000);
        QVERIFY(!widget.isPlaying());
        QCOMPARE(player::PlayerEngine::livePlayers(), 1);
    }

    // A player that does not play is rebuilt on each tick of its watchdog with the rebuild's
    // decoding option, ten times; the eleventh tick reloads its room, which stops the watchdog.
    void watchdogRebuildsTenTimesThenReloads_data()
    {
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("rebuilt");
        QTest::newRow("hardware decoding")
            << true << QStringLiteral("avcodec-hw=any") << player::hardwareRebuildDecoding();
        QTest::newRow("software decoding")
            << false << QStringLiteral("avcodec-hw=none") << QString();
    }

    void watchdogRebuildsTenTimesThenReloads()
    {
        QFETCH(bool, hardware);
        QFETCH(QString, opened);
        QFETCH(QString, rebuilt);
        VideoWidget &widget = freshPlayer();
        widget.setHardwareDecode(hardware);
        OpenedMedia media(widget);
        widget.roomID = QString::number(kOffAirRoom);
        widget.liveStatus = 1;
        m_sim.clearRequests();
        widget.setMedia(unplayableFile());
        QVERIFY(widget.checkPlaying.isActive());

        QTRY_VERIFY_WITH_TIMEOUT(!widget.checkPlaying.isActive(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(widget.titleLabel->text().startsWith(QStringLiteral("（未开播）")),
                                 20000);
        QCOMPARE(m_sim.requestsTo(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom")).size(),
                 std::size_t(1));
        QCOMPARE(media.options.size(), std::size_t(11));
        QCOMPARE(media.options.at(1), opened);
        for (quint64 i = 2; i <= 11; ++i)
            QCOMPARE(media.options.at(i), rebuilt);
    }

    // The watchdog leaves a player alone while the user paused it, while it is hidden and
    // while its room is off air; a player beside it that stalls alike is rebuilt meanwhile.
    void watchdogLeavesAlone_data()
    {
        QTest::addColumn<int>("condition");
        QTest::newRow("paused by the user") << 0;
        QTest::newRow("hidden") << 1;
        QTest::newRow("off air") << 2;
    }

    void watchdogLeavesAlone()
    {
        QFETCH(int, condition);
        VideoWidget &widget = freshPlayer();
        auto *stalled = new VideoWidget(1, 50, m_cache.path());
        m_window->layout()->addWidget(stalled);
        for (VideoWidget *each : {&widget, stalled}) {
            each->roomID = QString::number(kOffAirRoom);
            each->liveStatus = 1;
            each->setMedia(unplayableFile());
        }
        if (condition == 0)
            widget.mediaPlay(1, true);
        else if (condition == 1)
            widget.hide();
        else
            widget.liveStatus = 0;

        QTRY_VERIFY_WITH_TIMEOUT(stalled->engine().state().media >= 3, 30000);
        QCOMPARE(widget.engine().state().media, quint64(1));
        QVERIFY(widget.checkPlaying.isActive());
    }

    // A player that goes away (the program's exit) still backs up the cache file its download
    // leaves behind.
    void endedPlayerBacksUpItsCache()
    {
        freshPlayer();
        const QString backups = m_cache.filePath(QStringLiteral("backups-at-end"));
        QVERIFY(QDir().mkpath(backups));
        auto *widget = new VideoWidget(2, 50, m_cache.path(), false, {}, {}, nullptr,
                                       base::kDefaultMaxCacheSize, backups);
        m_window->layout()->addWidget(widget);
        QSignalSpy opened(widget->getMediaURL, &player::GetMediaURL::cacheName);
        widget->roomID = QString::number(kLiveRoom);
        widget->mediaReload();
        QVERIFY(opened.wait(20000));
        delete widget;
        const QStringList files = QDir(backups).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile backup(QDir(backups).filePath(files.first()));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QVERIFY(backup.read(3) == "FLV");
    }

    // libVLC may still draw into the picture's native window when its engine does not stop in
    // time: the window outlives the player and goes once the engine's thread has ended.
    void pictureWindowOutlivesALateEngine()
    {
        VideoWidget &beside = freshPlayer();
        auto *widget = new VideoWidget(3, 50, m_cache.path());
        m_window->layout()->addWidget(widget);
        Q_UNUSED(beside)
        QVERIFY(startLive(*widget));
        QPointer<QWidget> frame = widget->videoFrame;
        const WId window = frame->winId();
        widget->setEngineShutdownWait(0);
        delete widget;
        QVERIFY(!frame.isNull());
        QVERIFY(windowExists(window));
        QTRY_VERIFY_WITH_TIMEOUT(frame.isNull(), 20000);
        // Qt hands the window's destruction to the X server at its next flush.
        QTRY_VERIFY_WITH_TIMEOUT(!windowExists(window), 10000);
    }

    // Play and pause: 1 pauses, 2 plays, anything else toggles on libVLC's state; the user's
    // pause mark changes where setUserPause asks and on every toggle.
    void mediaPlayFollowsItsTable()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        // The play watchdog rebuilds a player the program paused, at its next tick; on a busy
        // machine that can come before libVLC reports the pause this table waits for.
        widget.checkPlaying.stop();
        struct Step
        {
            int force;
            bool setUserPause;
            bool paused;
            bool userPause;
        };
        const Step steps[] = {
            {1, false, true, false},  {2, false, false, false}, {1, true, true, true},
            {2, false, false, true},  {2, true, false, false},  {0, false, true, true},
            {0, false, false, false}, {7, false, true, true},   {7, true, false, false},
        };
        const QImage playIcon = iconImage(widget.style()->standardIcon(QStyle::SP_MediaPlay));
        const QImage pauseIcon = iconImage(widget.style()->standardIcon(QStyle::SP_MediaPause));
        for (const Step &step : steps) {
            const QString where =
                QStringLiteral("mediaPlay(%1, %2)").arg(step.force).arg(step.setUserPause);
            widget.mediaPlay(step.force, step.setUserPause);
            QVERIFY2(widget.isUserPaused() == step.userPause, qPrintable(where));
            QVERIFY2(widget.play->icon().pixmap(16).toImage() ==
                         (step.paused ? playIcon : pauseIcon),
                     qPrintable(where));
            const int wanted = step.paused ? libvlc_Paused : libvlc_Playing;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return widget.engine().isSettled() &&
                                    widget.engine().state().state == wanted;
                         },
                         10000),
                     qPrintable(where));
        }
    }

    // The ways a room lookup fails while the service is away or in trouble, and how many
    // failed attempts each makes before the service comes back.
    void failedLookupIsAskedAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("attempts");
        QTest::newRow("no connection") << "unreachable" << 3;
        QTest::newRow("error status") << "http_status" << 3;
        QTest::newRow("unreadable answer") << "not_json" << 3;
        // One attempt only: each waits out the request's time-out of 10 s.
        QTest::newRow("time-out") << "delay_ms" << 1;
    }

    // A failed lookup is an ERROR record with its text, never an uncaught error, and is made
    // again with growing waits until the service answers; then the room plays.
    void failedLookupIsAskedAgain()
    {
        QFETCH(QString, kind);
        QFETCH(int, attempts);
        const QString lookups = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
        VideoWidget &widget = freshPlayer();
        widget.setLookupRetryDelays(200, 800);
        if (kind == QLatin1String("unreachable"))
            LiveSim::useUnreachableService();
        else if (kind == QLatin1String("http_status"))
            m_sim.setPathFault(lookups, {{"http_status", 500}});
        else if (kind == QLatin1String("not_json"))
            m_sim.setPathFault(lookups, {{"not_json", true}});
        else
            m_sim.setPathFault(lookups, {{"delay_ms", 12000}});
        m_log.skip();
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        widget.roomID = QString::number(kLiveRoom);
        widget.mediaReload();

        QStringList records;
        const auto failures = [&records] { return records.filter(QRegularExpression("^ERROR ")); };
        // Bounded below the waits of a slow back-off: the attempts follow each other quickly.
        QVERIFY(QTest::qWaitFor(
            [&] {
                records += m_log.fullRecords();
                return failures().size() >= attempts;
            },
            attempts == 1 ? 20000 : 8000));
        QCOMPARE(widget.titleLabel->text(), QStringLiteral("未定义"));
        m_sim.useAsService();
        m_sim.clearFaults();

        QVERIFY(opened.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 20000);
        records += m_log.fullRecords();
        QVERIFY2(records.filter(QStringLiteral("UNCAUGHT")).isEmpty(),
                 qPrintable(records.join(QLatin1Char('\n'))));
        QVERIFY2(!failures().isEmpty() && !failures().constFirst().contains(QStringLiteral("\n")),
                 qPrintable(failures().join(QLatin1Char('\n'))));
    }

    // Clearing the slot or giving it another room ends the wait for the next attempt.
    void pendingLookupRetryEndsWithItsRoom_data()
    {
        QTest::addColumn<bool>("otherRoom");
        QTest::newRow("slot cleared") << false;
        QTest::newRow("other room") << true;
    }

    void pendingLookupRetryEndsWithItsRoom()
    {
        QFETCH(bool, otherRoom);
        const QString lookups = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
        VideoWidget &widget = freshPlayer();
        widget.setLookupRetryDelays(2000, 2000);
        m_sim.setPathFault(lookups, {{"http_status", 500}});
        m_sim.clearRequests();
        widget.roomID = QString::number(kLiveRoom);
        widget.mediaReload();
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.requestsTo(lookups).size(), 1, 10000);
        m_sim.clearFaults();
        if (otherRoom) {
            widget.roomID = QString::number(kOffAirRoom);
            widget.mediaReload();
            QTRY_VERIFY_WITH_TIMEOUT(
                widget.titleLabel->text().startsWith(QStringLiteral("（未开播）")), 10000);
        } else {
            widget.mediaStop();
        }
        // Well past the wait: no late attempt asks for the old room.
        QTest::qWait(5000);
        int oldRoomLookups = 0;
        for (const auto &request : m_sim.requestsTo(lookups))
            oldRoomLookups += request["query"].value("room_id", "") == std::to_string(kLiveRoom);
        QCOMPARE(oldRoomLookups, 1);
        QCOMPARE(widget.getMediaURL->isRunning(), false);
    }

    // A media player libVLC refuses to build leaves no command unreported: the player stays
    // settled, so the play watchdog rebuilds it until libVLC builds one again.
    void refusedMediaPlayerIsRebuiltByTheWatchdog()
    {
        const QByteArray arguments = qgetenv("QUORVANE_VLC_ARGS");
        // libVLC refuses an instance with an argument it does not know; the engine makes its
        // instance with its first media player and again after a refusal.
        qputenv("QUORVANE_VLC_ARGS", arguments + " --no-such-quorvane-test-argument");
        VideoWidget &widget = freshPlayer();
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        widget.roomID = QString::number(kLiveRoom);
        widget.mediaReload();
        const bool gotMedia = opened.wait(20000);
        // The media reaches an engine without a media player, which still reports the command.
        const bool settled =
            gotMedia && QTest::qWaitFor([&widget] { return widget.engine().isSettled(); }, 10000);
        const bool playedWithout = widget.isPlaying();
        qputenv("QUORVANE_VLC_ARGS", arguments);
        QVERIFY(gotMedia);
        QVERIFY(settled);
        QVERIFY(!playedWithout);
        QTRY_VERIFY_WITH_TIMEOUT(widget.isPlaying(), 30000);
    }

    void stopEmitsDeleteMediaAndShowsPlaceholders()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        const QString title = widget.title;
        QSignalSpy deleted(&widget, &VideoWidget::deleteMedia);
        widget.mediaStop();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().first().toInt(), 0);
        QCOMPARE(widget.roomID, QStringLiteral("0"));
        QCOMPARE(widget.topLabel->text(), QStringLiteral("    窗口1  未定义的直播间"));
        QCOMPARE(widget.titleLabel->text(), QStringLiteral("未定义"));
        QCOMPARE(widget.title, title); // kept for a late backup name
        QVERIFY(!widget.getMediaURL->recordToken);
        QVERIFY(!widget.checkPlaying.isActive());

        // A reload with no room ends in the same stop.
        widget.mediaReload();
        QCOMPARE(deleted.count(), 2);
    }

    void muteAndVolumeReachLibvlcThroughTheEnforcer()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        QSignalSpy mutedChanged(&widget, &VideoWidget::mutedChanged);
        widget.mediaMute(2, false);
        QCOMPARE(mutedChanged.count(), 0);
        QVERIFY(widget.muted);
        widget.volumeAmplify = 1.5;
        widget.setVolume(33);
        QTRY_VERIFY_WITH_TIMEOUT(!widget.audioTimer.isActive(), 10000);
        QCOMPARE(widget.engine().state().mute, 1);
        QCOMPARE(widget.engine().state().volume, 49);

        widget.mediaMute(0, true); // toggle back to sound
        QCOMPARE(mutedChanged.count(), 1);
        QCOMPARE(mutedChanged.first().at(1).toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!widget.audioTimer.isActive(), 10000);
        QCOMPARE(widget.engine().state().mute, 0);
    }

    void commentsReachTheirPanesOnce()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(startLive(widget));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_sim.push(kLiveRoom, {{{"noise", 1}}})["connections"].get<int>() == 1, 20000);
        // Hiding and showing the window keeps exactly one connection to the panes.
        widget.toggleComments();
        QVERIFY(widget.commentWindow()->isHidden());
        QVERIFY(!widget.textSetting->on);
        widget.toggleComments();
        QVERIFY(!widget.commentWindow()->isHidden());
        QVERIFY(widget.textSetting->on);
        // The new run is live once a marker line pushed to the room reaches the pane; until
        // then the room may count the old run's connection, closing, or both. Once it is
        // live the count can only fall, to one.
        QElapsedTimer sincePush;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!sincePush.isValid() || sincePush.elapsed() > 500) {
                    m_sim.push(kLiveRoom, {{{"danmu", "ready"}}});
                    sincePush.start();
                }
                return widget.commentWindow()->commentPane->toPlainText().contains(
                    QStringLiteral("ready"));
            },
            20000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return m_sim.push(kLiveRoom, {{{"noise", 1}}})["connections"].get<int>() == 1;
            },
            20000));

        m_sim.push(kLiveRoom, {{{"danmu", "plain <b>line</b>"}}, {{"danmu", "【译】hello"}}});
        QTRY_VERIFY_WITH_TIMEOUT(widget.commentWindow()->translationPane->toPlainText().contains(
                                     QStringLiteral("【译】hello")),
                                 10000);
        const QString comments = widget.commentWindow()->commentPane->toPlainText();
        QCOMPARE(comments.count(QStringLiteral("plain <b>line</b>")), 1);
        QVERIFY(!comments.contains(QStringLiteral("【译】")));
        QCOMPARE(
            widget.commentWindow()->translationPane->toPlainText().count(QStringLiteral("hello")),
            1);
    }

    void commentWindowFollowsAFloatingPlayer()
    {
        VideoWidget floating(16, 50, m_cache.path(), true, QStringLiteral("悬浮窗"),
                             QSize(640, 400));
        floating.move(40, 40);
        floating.show();
        floating.commentWindow()->show();
        QTRY_VERIFY_WITH_TIMEOUT(!floating.commentOverlay()->isPlacing(), 10000);
        QCOMPARE(floating.commentWindow()->pos(), floating.videoOrigin());

        floating.moveTextBrowser(floating.videoOrigin() + QPoint(30, 20));
        QCOMPARE(floating.commentOverlay()->offset(), QPoint(30, 20));
        // Dragging past the right edge stops at it; above the top stops at the top.
        floating.moveTextBrowser(floating.videoOrigin() + QPoint(5000, -50));
        const int right = floating.videoFrame->width() - floating.commentWindow()->width();
        QCOMPARE(floating.commentOverlay()->offset(), QPoint(right, 0));

        floating.moveTextBrowser(floating.videoOrigin() + QPoint(30, 20));
        floating.move(floating.pos() + QPoint(60, 25));
        QTRY_COMPARE_WITH_TIMEOUT(floating.commentWindow()->pos() - floating.videoOrigin(),
                                  QPoint(30, 20), 10000);
    }

    void floatingPlayer()
    {
        VideoWidget floating(16, 50, m_cache.path(), true, QStringLiteral("悬浮窗"),
                             QSize(1280, 720));
        QCOMPARE(floating.windowTitle(), QStringLiteral("悬浮窗 1"));
        QVERIFY(floating.isWindow());
        QVERIFY(floating.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(floating.size(), QSize(1280, 720));
        QCOMPARE(floating.topLabel->text(), QStringLiteral("    窗口17  未定义的直播间"));
        QCOMPARE(floating.textSetting->opacity, 20);
        // Its own record: a change leaves every other player's record alone.
        VideoWidget other(17, 50, m_cache.path(), true, QStringLiteral("悬浮窗"));
        floating.setFontSize(3);
        QCOMPARE(other.textSetting->fontIndex, 10);
        QVERIFY(floating.textSetting != other.textSetting);
    }
};

QTEST_MAIN(TestPlayerE2E)
#include "tst_player.moc"
