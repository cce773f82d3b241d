// The main window with sixteen live rooms of the stand-in service, in this process, live
// comments on: the longest time the GUI thread did not get back to its event loop, and how
// many such blocks passed 50 ms, for each scene a user goes through: start-up with 32
// players, the staged start of sixteen live rooms, a global reload, a layout change from 16
// cells to 4 and back, a storm of exchanges and dropped rooms (each an event of its own, as a
// user's drops are), twenty resizes of the main window with every comment pane full, and the
// close. A 5 ms precise timer records its own lateness. Also: when each player's cache file
// was reported (libVLC opens it), when its first picture was on the screen and when the
// picture there first changed (the cell moves). The screen is read from a thread with a
// display connection of its own, so that reading it costs the GUI thread nothing.
//
// The players play their sound into ALSA's null device, as into a desktop's sound card.
//
// Run under a display with the tests built:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_mainwindow [scenario settings]
// (livesim's scenario and the program's settings file; the demo's by default).
#include "LiveSim.h"
#include "PictureCheck.h"
#include "VlcArguments.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "base/log.h"
#include "base/platform.h"
#include "comments/CommentWindow.h"
#include "layouts/LayoutConfig.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

namespace {

// The GUI thread's processor time and its time runnable but waiting for a processor, from
// the kernel's scheduler statistics (ns); zero where the file does not exist.
struct SchedTimes
{
    qint64 runNs = 0;
    qint64 queuedNs = 0;
};

SchedTimes guiThreadTimes()
{
    SchedTimes times;
    if (std::FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long run = 0, queued = 0;
        if (std::fscanf(f, "%lld %lld", &run, &queued) == 2)
            times = {run, queued};
        std::fclose(f);
    }
    return times;
}

// Records the longest gap between two ticks beyond the 5 ms interval, and the gaps over 50 ms.
// Each gap over 50 ms is split into the GUI thread's own work, its wait for a processor (the
// players' decoding and the display server took them), and the rest, when it slept: waiting
// for the display server's answer or for a lock.
class LatenessProbe : public QObject
{
public:
    struct Blocks
    {
        double worstMs = 0;
        double worstEndedMs = 0; // after the probe began, which is at launch
        int over50 = 0;
        double workMs = 0, queuedMs = 0, sleptMs = 0; // summed over the gaps over 50 ms
    };

    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { note(); });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_lastTimes = guiThreadTimes();
        m_timer.start();
    }
    // The blocks since the last call; the time since the last tick counts too, as the loop
    // may not have run since.
    Blocks take()
    {
        note();
        const Blocks blocks = m_blocks;
        m_blocks = {};
        return blocks;
    }

private:
    void note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const SchedTimes times = guiThreadTimes();
        const double gapMs = (now - m_last) / 1e6;
        const double late = gapMs - 5.0;
        if (late > m_blocks.worstMs) {
            m_blocks.worstMs = late;
            m_blocks.worstEndedMs = now / 1e6;
        }
        if (late > 50) {
            ++m_blocks.over50;
            const double work = (times.runNs - m_lastTimes.runNs) / 1e6;
            const double queued = (times.queuedNs - m_lastTimes.queuedNs) / 1e6;
            m_blocks.workMs += work;
            m_blocks.queuedMs += queued;
            m_blocks.sleptMs += std::max(0.0, gapMs - work - queued);
        }
        m_last = now;
        m_lastTimes = times;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    SchedTimes m_lastTimes;
    Blocks m_blocks;
};

// Reads the players' video areas from the display every 10 ms, on a thread and a display
// connection of its own. An area shows a picture when the part that neither the bars nor the
// live-comment window cover does (hasPicture); before it, the area is one flat colour (the
// frame's background or libVLC's black). It moves once a later picture there differs from the
// first.
class ScreenWatch
{
public:
    ScreenWatch(const QElapsedTimer &clock, int areas) : m_clock(clock), m_areas(areas)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~ScreenWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // From the GUI thread, once the area is shown (and so laid out).
    void watch(int area, const QWidget &widget)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_areas[area].window = static_cast<xcb_window_t>(widget.internalWinId());
        m_areas[area].free = uncoveredVideoArea(widget.size());
    }
    bool isWatching(int area) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_areas[area].window != 0;
    }
    QVector<qint64> firstPicture() const { return column(&Area::pictureMs); }
    QVector<qint64> moving() const { return column(&Area::movingMs); }

private:
    struct Area
    {
        xcb_window_t window = 0;
        QRect free;
        qint64 pictureMs = -1;
        qint64 movingMs = -1;
        uint firstHash = 0; // of the first picture's pixels
    };

    QVector<qint64> column(qint64 Area::*member) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QVector<qint64> values;
        for (const Area &area : m_areas)
            values << area.*member;
        return values;
    }

    void run()
    {
        xcb_connection_t *display = xcb_connect(nullptr, nullptr);
        while (!m_stop) {
            std::vector<Area> areas;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                areas = m_areas;
            }
            for (size_t i = 0; i < areas.size(); ++i) {
                const Area &area = areas[i];
                if (area.window == 0 || area.movingMs >= 0 || area.free.isEmpty())
                    continue;
                uint hash = 0;
                if (!showsPicture(display, area, &hash))
                    continue;
                const qint64 now = m_clock.elapsed();
                const std::lock_guard<std::mutex> lock(m_mutex);
                Area &shared = m_areas[i];
                if (shared.pictureMs < 0) {
                    shared.pictureMs = now;
                    shared.firstHash = hash;
                } else if (hash != shared.firstHash) {
                    shared.movingMs = now;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        xcb_disconnect(display);
    }

    // False also while the window is not on the screen (the display answers with an error).
    static bool showsPicture(xcb_connection_t *display, const Area &area, uint *hash)
    {
        const QRect &r = area.free;
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            display,
            xcb_get_image(display, XCB_IMAGE_FORMAT_Z_PIXMAP, area.window, int16_t(r.x()),
                          int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()), ~0u),
            nullptr);
        if (!image)
            return false;
        const int stride = xcb_get_image_data_length(image) / r.height();
        bool picture = false;
        if (image->depth == 24 && stride >= r.width() * 4) {
            const QImage pixels(xcb_get_image_data(image), r.width(), r.height(), stride,
                                QImage::Format_RGB32);
            picture = hasPicture(pixels);
            *hash = qHashBits(pixels.constBits(), size_t(pixels.sizeInBytes()));
        }
        std::free(image);
        return picture;
    }

    const QElapsedTimer &m_clock;
    mutable std::mutex m_mutex;
    std::vector<Area> m_areas;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs the event loop until done() holds or the time is up; false on the time.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

void runFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

void report(const char *scene, const LatenessProbe::Blocks &blocks)
{
    std::printf(
        "%-44s longest GUI block %7.1f ms (ended %.0f ms after launch), blocks over 50 ms: %d",
        scene, blocks.worstMs, blocks.worstEndedMs, blocks.over50);
    const double total = blocks.workMs + blocks.queuedMs + blocks.sleptMs;
    if (total > 0)
        std::printf(" (working %.0f%%, waiting for a processor %.0f%%, asleep %.0f%%)",
                    100 * blocks.workMs / total, 100 * blocks.queuedMs / total,
                    100 * blocks.sleptMs / total);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    base::platform::initWindowSystem(); // as the program does
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 1 && args.size() != 3) {
        std::fprintf(stderr, "usage: bench_mainwindow [scenario.json settings.json]\n");
        return 2;
    }
    const QString scenario = args.size() == 3
                                 ? args.at(1)
                                 : QStringLiteral(QUORVANE_SOURCE_DIR "/tools/livesim/demo.json");
    const QString settings =
        args.size() == 3 ? args.at(2)
                         : QStringLiteral(QUORVANE_SOURCE_DIR "/tools/livesim/demo-config.json");
    LiveSim sim(scenario);
    if (!sim.startAsService())
        return 1;

    QTemporaryDir appDir;
    useTestVlcArgsWithSilentSoundCard(appDir.path());
    QDir(appDir.path()).mkpath(QStringLiteral("utils"));
    QDir(appDir.path()).mkpath(QStringLiteral("logs"));
    QDir(appDir.path()).mkpath(QStringLiteral("cache/1"));
    QFile::copy(settings, appDir.filePath(QStringLiteral("utils/config.json")));
    base::init_log(appDir.path());

    QProgressBar bar;
    QLabel label;
    bar.setRange(0, 32);
    LatenessProbe probe;
    QElapsedTimer clock;
    clock.start();
    app::MainWindow window(appDir.filePath(QStringLiteral("cache/1")), &bar, &label, nullptr,
                           appDir.path());
    window.resize(1600, 900);
    window.show();
    const qint64 builtMs = clock.elapsed();
    std::printf("window with 32 players built in %lld ms\n", builtMs);
    report("start-up (32 players)", probe.take());

    app::PlayerGrid &grid = window.grid();
    QVector<qint64> cacheFile(16, -1);
    for (int s = 0; s < 16; ++s)
        QObject::connect(grid.player(s)->getMediaURL, &player::GetMediaURL::cacheName, &window,
                         [&cacheFile, &clock, s] {
                             if (cacheFile[s] < 0)
                                 cacheFile[s] = clock.elapsed();
                         });
    ScreenWatch screen(clock, 16);
    QTimer pictures;
    QObject::connect(&pictures, &QTimer::timeout, [&] {
        for (int s = 0; s < 16; ++s)
            if (!screen.isWatching(s) && grid.player(s)->videoFrame->isVisible())
                screen.watch(s, *grid.player(s)->videoFrame);
    });
    pictures.start(10);
    const auto allPlaying = [&] {
        for (int s = 0; s < 16; ++s)
            if (!grid.player(s)->isPlaying())
                return false;
        return true;
    };
    const bool started = waitUntil(
        [&] {
            const QVector<qint64> moving = screen.moving();
            return std::count(moving.begin(), moving.end(), -1) == 0;
        },
        90000);
    pictures.stop();
    screen.stop();
    runFor(5000);
    report("staged start of 16 live rooms, 5 s playing", probe.take());
    const auto perPlayer = [](const char *what, const QVector<qint64> &times) {
        std::printf("%s after launch, per player (ms):", what);
        for (qint64 ms : times)
            std::printf(" %lld", ms);
        std::printf("\n");
    };
    perPlayer("cache file reported", cacheFile);
    perPlayer("first picture on the screen", screen.firstPicture());
    perPlayer("moving on the screen", screen.moving());
    // A media opened more than once was rebuilt by the play watchdog: each rebuild tears a
    // video output down and makes a new one.
    const auto mediaOpened = [&](const char *when) {
        std::printf("media opened per player %s:", when);
        for (int s = 0; s < 16; ++s)
            std::printf(" %llu",
                        static_cast<unsigned long long>(grid.player(s)->engine().state().media));
        std::printf("\n");
    };
    mediaOpened("after the staged start");
    runFor(20000);
    mediaOpened("after 20 s more");
    probe.take();

    window.globalMediaReload();
    waitUntil(allPlaying, 60000);
    runFor(2000);
    report("global reload of 16 players", probe.take());

    const QVector<layouts::Layout> &layouts = layouts::layoutList();
    const auto withCells = [&](int cells) {
        return *std::find_if(layouts.begin(), layouts.end(),
                             [cells](const layouts::Layout &l) { return l.size() == cells; });
    };
    window.changeLayout(withCells(4));
    runFor(2000);
    window.changeLayout(withCells(16));
    waitUntil(allPlaying, 60000);
    runFor(2000);
    report("layout 16 cells -> 4 -> 16", probe.take());

    // Each exchange and each dropped room is an event of its own, as a user's drops are,
    // 25 ms apart.
    constexpr int kStormStepMs = 25;
    for (int s = 0; s < 16; ++s) {
        QTimer::singleShot(kStormStepMs * s, &window, [&grid, s] {
            const int to = (s + 5) % 16;
            grid.exchangeMedia(s, grid.player(s)->roomID, to, grid.player(to)->roomID);
        });
        QTimer::singleShot(kStormStepMs * (16 + s), &window,
                           [&grid, s] { grid.playRoom(s, grid.player((s + 1) % 16)->roomID); });
    }
    runFor(kStormStepMs * 32 + 100);
    waitUntil(allPlaying, 60000);
    runFor(2000);
    report("16 exchanges and 16 dropped rooms", probe.take());

    // A user drags the main window's edge with every comment pane full: each step resizes
    // all sixteen players, and with them their comment windows.
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("一条弹幕 %1: a comment line that wraps once or twice").arg(i);
    for (int s = 0; s < 16; ++s) {
        grid.player(s)->commentWindow()->appendComments(lines);
        grid.player(s)->commentWindow()->appendTranslations(lines);
    }
    runFor(1000);
    probe.take();
    constexpr int kResizeSteps = 20;
    for (int step = 1; step <= kResizeSteps; ++step)
        QTimer::singleShot(50 * step, &window,
                           [&window, step] { window.resize(1600 - 10 * step, 900 - 6 * step); });
    runFor(50 * kResizeSteps + 1000);
    report("20 resizes of the window, comment panes full", probe.take());

    QElapsedTimer closing;
    closing.start();
    window.close();
    const qint64 closeMs = closing.elapsed();
    report("close", probe.take());
    std::printf("close returned after %lld ms\n", closeMs);
    return started ? 0 : 1;
}
