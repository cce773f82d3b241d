// Player costs against livesim, the local stand-in of the live service, with bare players
// (VideoWidget) in a plain window:
//   1. one player from mediaReload() to its first decoded picture on screen, median of N runs;
//   2. this process's CPU time and resident memory while 1, 4 and 16 players play for a
//      measured window (60 s by default).
//
// Run from the build folder, under an X server (the players draw into real windows):
//   cmake --build . --target bench_player
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench/bench_player [seconds] [runs]
// (seconds of the window, default 60; runs of the first part, default 5). The program runs
// each part in a child process of its own, so that the resident memory of one player count
// is not left over from the last, and prints one table. A part alone:
//   bench/bench_player latency [runs]        bench/bench_player load <players> [seconds]
//
// QUORVANE_VLC_ARGS defaults to the tests' arguments (tests/common/VlcArguments.h) followed
// by "--aout=alsa", and ALSA's default device then is its null device (an ALSA_CONFIG_PATH of
// the system's file and one line of ours). Without the OpenGL providers libVLC draws with its plain
// X11 output, which stays up with sixteen players under Xvfb. The null device stands in for a sound
// card: the sound is decoded and played through ALSA with libVLC's software volume, so the audio
// enforcer stops as on a desktop. With no usable device at all, libVLC would try to open one again
// for every decoded block of sound (about 43 times a second per player), a cost no desktop has;
// with its silent output "adummy" the volume is never taken and the enforcer never stops.

// First decoded picture: the moment a screenshot of the video area shows a picture, that is
// more than 16 distinct colours on a 5-pixel grid (hasPicture) over the part of the area that
// neither the bars nor the live-comment window cover (before it, the area is one flat colour: the
// frame's background or libVLC's black). The area is polled about every 10 ms (a 5 ms event-loop
// wait plus the screenshot). The table also gives the steps before it: the room lookup's answer
// (the fetcher starts), the fetcher's cache file of 50 chunks (libVLC starts), libVLC's
// "playing" state, and the moment libVLC knows the video size (its video output exists).
//
// CPU and memory: once every player plays (libVLC "playing" and a known video size) and has
// then played 5 s without a rebuild by the watchdog, utime + stime of /proc/self/stat and
// VmRSS of /proc/self/status are read at the start and the end of the window; VmRSS is also
// sampled every second for its peak. The machine's load is reported beside them:
// /proc/loadavg before the window, and the CPU of livesim, of the X server and of everything
// else over the same window (/proc/stat). Pictures shown and lost come from libVLC's media
// statistics (the stream has 15 pictures a second).

#include "LiveSim.h"
#include "PictureCheck.h"
#include "VlcArguments.h"
#include "base/log.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

using nlohmann::ordered_json;
using player::VideoWidget;

namespace {

constexpr int kPollMs = 5;
constexpr int kStartTimeoutMs = 90000;
constexpr int kSettleMs = 5000;

// A failed measurement. Thrown rather than exiting, so that the unwinding stops livesim and
// the players.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &why)
{
    throw Failure(why.toStdString());
}

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The fields of /proc/<pid>/stat after the command name (which may hold spaces): index 0 is
// the state (field 3), so field n is at n - 3.
QList<QByteArray> statFields(const QString &pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

// utime + stime of a process in seconds; -1 when it is gone.
double cpuSeconds(const QString &pid)
{
    const QList<QByteArray> f = statFields(pid);
    if (f.size() < 13)
        return -1;
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

qint64 statusKiB(const char *key)
{
    for (const QByteArray &line : readProcFile(QStringLiteral("/proc/self/status")).split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QString loadAverage()
{
    return QString::fromLatin1(readProcFile(QStringLiteral("/proc/loadavg")).trimmed());
}

// Busy and total jiffies of all cores from /proc/stat.
struct MachineCpu
{
    double busy = 0;
    double total = 0;
};

MachineCpu machineCpu()
{
    const QByteArray first = readProcFile(QStringLiteral("/proc/stat")).split('\n').first();
    const QList<QByteArray> f = first.simplified().split(' ');
    MachineCpu cpu;
    for (int i = 1; i < f.size() && i <= 8; ++i) {
        const double v = f[i].toDouble();
        cpu.total += v;
        if (i != 4 && i != 5) // idle, iowait
            cpu.busy += v;
    }
    return cpu;
}

// A process matched by a predicate on its pid, command name and command line.
template <typename Match> QString findProcess(Match match)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QByteArray comm = stat.mid(open + 1, close - open - 1);
        const QByteArray cmdline = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (match(statFields(pid), comm, cmdline.split('\0')))
            return pid;
    }
    return {};
}

QString livesimPid()
{
    const QByteArray self = QByteArray::number(qint64(getpid()));
    return findProcess(
        [&](const QList<QByteArray> &f, const QByteArray &comm, const QList<QByteArray> &) {
            return comm == "livesim" && f.size() > 1 && f[1] == self;
        });
}

// The X server of our display, e.g. Xvfb started by xvfb-run with ":99" in its arguments.
QString xServerPid()
{
    const QByteArray display = qgetenv("DISPLAY").split('.').first();
    if (display.isEmpty())
        return {};
    return findProcess([&](const QList<QByteArray> &, const QByteArray &comm,
                           const QList<QByteArray> &args) {
        return (comm == "Xvfb" || comm == "Xorg" || comm == "Xwayland") && args.contains(display);
    });
}

bool isPlaying(const VideoWidget &widget)
{
    return widget.isPlaying();
}

bool hasVideoSize(const VideoWidget &widget)
{
    return widget.engine().isSettled() && widget.engine().state().hasVideo;
}

bool showsPicture(const VideoWidget &widget)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(widget.videoFrame->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return hasPicture(image.copy(uncoveredVideoArea(image.size())));
}

// Live rooms of the scenario, in its order.
QStringList liveRooms(LiveSim &sim)
{
    QStringList rooms;
    const ordered_json state = sim.control("GET", QStringLiteral("/_sim/state"));
    for (const ordered_json &room : state["rooms"]) {
        if (room.value("live_status", 0) == 1)
            rooms << QString::number(room["room_id"].get<qint64>());
    }
    return rooms;
}

// The stand-in service, the log in a temporary application folder and libVLC's arguments:
// what the program would have at start.
struct Setup
{
    LiveSim sim{QStringLiteral(QUORVANE_SOURCE_DIR "/tools/livesim/demo.json")};
    QTemporaryDir appDir;
    QString cacheFolder;
    QStringList rooms;

    Setup()
    {
        if (!appDir.isValid() || !sim.startAsService())
            fail(QStringLiteral("cannot start livesim or make a temporary folder"));
        useTestVlcArgsWithSilentSoundCard(appDir.path());
        QDir(appDir.path()).mkdir(QStringLiteral("logs"));
        QDir(appDir.path()).mkdir(QStringLiteral("cache"));
        cacheFolder = appDir.filePath(QStringLiteral("cache"));
        if (!base::init_log(appDir.path()))
            fail(QStringLiteral("cannot open the log"));
        rooms = liveRooms(sim);
    }
};

void printResult(const ordered_json &result)
{
    std::printf("RESULT %s\n", result.dump().c_str());
    std::fflush(stdout);
}

int runLatency(int runs)
{
    Setup setup;
    if (setup.rooms.isEmpty())
        fail(QStringLiteral("the scenario has no live room"));
    ordered_json result = {{"part", "latency"},
                           {"loadavg", loadAverage().toStdString()},
                           {"runs", ordered_json::array()}};
    for (int run = 0; run < runs; ++run) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *widget = new VideoWidget(0, 50, setup.cacheFolder, false, {}, {}, nullptr,
                                       base::kDefaultMaxCacheSize, {}, true, true, &window);
        layout->addWidget(widget);
        window.resize(640, 400);
        window.move(40, 40);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            fail(QStringLiteral("the window is not shown"));
        QTest::qWait(300);
        if (showsPicture(*widget))
            fail(QStringLiteral("the video area shows a picture before any reload"));

        QElapsedTimer clock;
        double answered = -1, cacheFile = -1, playing = -1, sized = -1, picture = -1;
        const auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
        QObject::connect(widget->getMediaURL, &player::GetMediaURL::cacheName, widget,
                         [&] { cacheFile = now(); });
        widget->roomID = setup.rooms.first();
        clock.start();
        widget->mediaReload();
        while (picture < 0 && clock.elapsed() < kStartTimeoutMs) {
            QTest::qWait(kPollMs);
            if (answered < 0 && widget->getMediaURL->checkTimer->isActive())
                answered = now();
            if (playing < 0 && isPlaying(*widget))
                playing = now();
            if (sized < 0 && hasVideoSize(*widget))
                sized = now();
            if (showsPicture(*widget))
                picture = now();
        }
        if (picture < 0)
            fail(QStringLiteral("no picture within %1 ms").arg(kStartTimeoutMs));
        result["runs"].push_back({{"lookup_ms", answered},
                                  {"cache_file_ms", cacheFile},
                                  {"playing_ms", playing},
                                  {"video_size_ms", sized},
                                  {"picture_ms", picture}});
        std::fprintf(stderr, "run %d: picture after %.0f ms\n", run + 1, picture);
        delete widget; // stops libVLC before its window goes
        QTest::qWait(1000);
    }
    printResult(result);
    return 0;
}

struct MediaStats
{
    qint64 shown = 0;
    qint64 lost = 0;
    qint64 audio = 0;
};

MediaStats mediaStats(const VideoWidget &widget)
{
    const player::PlayerState &state = widget.engine().state();
    return {state.shownPictures, state.lostPictures, state.decodedAudio};
}

// Pictures one player showed and lost, read every second from libVLC's statistics of the
// current media. A rebuild by the watchdog replaces the media, whose counts start from zero:
// the old media's last second is then missed, so the count is a lower bound.
struct PictureCount
{
    quint64 media = 0;
    MediaStats last;
    qint64 shown = 0;
    qint64 lost = 0;
    qint64 audio = 0;
    int rebuilt = 0;

    // Returns whether the media changed since the last call.
    bool update(const VideoWidget &widget)
    {
        const MediaStats now = mediaStats(widget);
        const quint64 current = widget.engine().state().media;
        const bool changed = media && current != media;
        if (changed) {
            ++rebuilt;
            last = MediaStats{};
        }
        shown += now.shown - last.shown;
        lost += now.lost - last.lost;
        audio += now.audio - last.audio;
        media = current;
        last = now;
        return changed;
    }

    void startWindow()
    {
        shown = 0;
        lost = 0;
        audio = 0;
        rebuilt = 0;
    }
};

int runLoad(int count, int seconds)
{
    Setup setup;
    if (setup.rooms.size() < count)
        fail(QStringLiteral("the scenario has %1 live rooms, %2 wanted")
                 .arg(setup.rooms.size())
                 .arg(count));
    const QString xServer = xServerPid();
    const QString self = QString::number(getpid());

    QWidget window;
    auto *grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const int columns = int(std::ceil(std::sqrt(double(count))));
    window.resize(1920, 1080);
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        fail(QStringLiteral("the window is not shown"));
    QTest::qWait(500);
    const qint64 rssBefore = statusKiB("VmRSS:");

    std::vector<VideoWidget *> players;
    int reopened = 0;
    for (int i = 0; i < count; ++i) {
        auto *widget = new VideoWidget(i, 50, setup.cacheFolder, false, {}, {}, nullptr,
                                       base::kDefaultMaxCacheSize, {}, true, true, &window);
        grid->addWidget(widget, i / columns, i % columns);
        QObject::connect(widget->getMediaURL, &player::GetMediaURL::cacheName, widget,
                         [&reopened] { ++reopened; });
        players.push_back(widget);
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        players[size_t(i)]->roomID = setup.rooms[i];
        players[size_t(i)]->mediaReload();
    }
    const auto allPlay = [&players] {
        return std::all_of(players.begin(), players.end(),
                           [](const VideoWidget *w) { return isPlaying(*w) && hasVideoSize(*w); });
    };
    if (!QTest::qWaitFor(allPlay, kStartTimeoutMs))
        fail(QStringLiteral("not every player plays within %1 ms").arg(kStartTimeoutMs));
    const double allPlayMs = double(clock.elapsed());
    // The first seconds of a fresh cache file see the watchdog rebuild the media player
    // (libVLC reaches the end of the young file); the window starts once every player has
    // played kSettleMs without a rebuild, or after kStartTimeoutMs in any case.
    std::vector<PictureCount> pictures(players.size());
    QElapsedTimer steady;
    steady.start();
    clock.restart();
    while (clock.elapsed() < kStartTimeoutMs) {
        QTest::qWait(500);
        for (size_t i = 0; i < players.size(); ++i) {
            if (pictures[i].update(*players[i]) || !isPlaying(*players[i]))
                steady.restart();
        }
        if (steady.elapsed() >= kSettleMs)
            break;
    }
    const bool settled = steady.elapsed() >= kSettleMs;

    const QString livesim = livesimPid();
    const QString load = loadAverage();
    reopened = 0;
    for (size_t i = 0; i < players.size(); ++i) {
        pictures[i].update(*players[i]);
        pictures[i].startWindow();
    }
    const MachineCpu machineBefore = machineCpu();
    const double selfBefore = cpuSeconds(self);
    const double livesimBefore = livesim.isEmpty() ? -1 : cpuSeconds(livesim);
    const double xBefore = xServer.isEmpty() ? -1 : cpuSeconds(xServer);
    const qint64 rssStart = statusKiB("VmRSS:");
    clock.restart();

    qint64 rssPeak = rssStart;
    int lowestPlaying = count;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        QTest::qWait(int(qMin<qint64>(1000, qint64(seconds) * 1000 - clock.elapsed())));
        rssPeak = qMax(rssPeak, statusKiB("VmRSS:"));
        int playing = 0;
        for (size_t i = 0; i < players.size(); ++i) {
            pictures[i].update(*players[i]);
            playing += isPlaying(*players[i]) ? 1 : 0;
        }
        lowestPlaying = qMin(lowestPlaying, playing);
    }

    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double selfCpu = cpuSeconds(self) - selfBefore;
    const double livesimCpu = livesimBefore < 0 ? -1 : cpuSeconds(livesim) - livesimBefore;
    const double xCpu = xBefore < 0 ? -1 : cpuSeconds(xServer) - xBefore;
    const qint64 rssEnd = statusKiB("VmRSS:");
    const MachineCpu machineAfter = machineCpu();
    const double cores = double(sysconf(_SC_NPROCESSORS_ONLN));
    const double machineBusy = (machineAfter.busy - machineBefore.busy) /
                               (machineAfter.total - machineBefore.total) * cores * wall;

    qint64 shown = 0;
    qint64 lost = 0;
    qint64 audio = 0;
    int rebuilt = 0;
    for (const PictureCount &c : pictures) {
        shown += c.shown;
        lost += c.lost;
        audio += c.audio;
        rebuilt += c.rebuilt;
    }
    const int enforcing =
        int(std::count_if(players.begin(), players.end(),
                          [](const VideoWidget *w) { return w->audioTimer.isActive(); }));
    const auto percent = [wall](double cpu) { return cpu < 0 ? -1.0 : cpu / wall * 100; };
    const double others = machineBusy - selfCpu - qMax(0.0, livesimCpu) - qMax(0.0, xCpu);
    printResult({{"part", "load"},
                 {"players", count},
                 {"seconds", wall},
                 {"all_play_ms", allPlayMs},
                 {"loadavg", load.toStdString()},
                 {"cpu_percent", percent(selfCpu)},
                 {"rss_before_players_mib", double(rssBefore) / 1024},
                 {"rss_start_mib", double(rssStart) / 1024},
                 {"rss_end_mib", double(rssEnd) / 1024},
                 {"rss_peak_mib", double(rssPeak) / 1024},
                 {"livesim_cpu_percent", percent(livesimCpu)},
                 {"x_cpu_percent", percent(xCpu)},
                 {"machine_cpu_percent", machineBusy / wall * 100},
                 {"others_cpu_percent", others / wall * 100},
                 {"settled", settled},
                 {"fps_per_player", double(shown) / count / wall},
                 {"lost_pictures", lost},
                 {"audio_blocks_per_player_s", double(audio) / count / wall},
                 {"media_rebuilt", rebuilt},
                 {"fetcher_reopened", reopened},
                 {"lowest_playing", lowestPlaying},
                 {"audio_enforcer_running", enforcing}});
    for (VideoWidget *w : players)
        delete w;
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs one part in a child process and returns its result line.
ordered_json runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        fail(QStringLiteral("part \"%1\" failed").arg(arguments.join(QLatin1Char(' '))));
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("RESULT "))
            return ordered_json::parse(line.mid(7).toStdString());
    }
    fail(QStringLiteral("part \"%1\" printed no result").arg(arguments.join(QLatin1Char(' '))));
}

int runAll(int seconds, int runs)
{
    const ordered_json latency = runChild({QStringLiteral("latency"), QString::number(runs)});
    std::vector<double> pictures;
    std::printf(
        "One player, mediaReload() to the first picture on screen (ms); loadavg before: %s\n",
        latency["loadavg"].get<std::string>().c_str());
    std::printf("%4s %9s %11s %9s %11s %9s\n", "run", "lookup", "cache file", "playing",
                "video size", "picture");
    int run = 0;
    for (const ordered_json &r : latency["runs"]) {
        std::printf("%4d %9.0f %11.0f %9.0f %11.0f %9.0f\n", ++run, r["lookup_ms"].get<double>(),
                    r["cache_file_ms"].get<double>(), r["playing_ms"].get<double>(),
                    r["video_size_ms"].get<double>(), r["picture_ms"].get<double>());
        pictures.push_back(r["picture_ms"].get<double>());
    }
    std::printf("median of %zu: %.0f ms\n\n", pictures.size(), median(pictures));
    std::fflush(stdout);

    std::vector<ordered_json> loads;
    for (int count : {1, 4, 16})
        loads.push_back(
            runChild({QStringLiteral("load"), QString::number(count), QString::number(seconds)}));
    std::printf("Players playing for %d s in one 1920x1080 window (CPU in %% of one core; "
                "the machine has %ld cores)\n",
                seconds, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%7s %6s %10s %10s %10s %8s %6s %6s %6s %7s %5s %6s %4s %3s  %s\n", "players",
                "cpu%", "rss0 MiB", "rss MiB", "peak MiB", "fps/pl", "lost", "sim%", "X%", "other%",
                "rebl", "minpl", "enf", "st", "loadavg before");
    for (const ordered_json &l : loads) {
        std::printf(
            "%7d %6.1f %10.1f %10.1f %10.1f %8.1f %6lld %6.1f %6.1f %7.1f %5d %6d %4d %3s  %s\n",
            l["players"].get<int>(), l["cpu_percent"].get<double>(),
            l["rss_before_players_mib"].get<double>(), l["rss_end_mib"].get<double>(),
            l["rss_peak_mib"].get<double>(), l["fps_per_player"].get<double>(),
            l["lost_pictures"].get<long long>(), l["livesim_cpu_percent"].get<double>(),
            l["x_cpu_percent"].get<double>(), l["others_cpu_percent"].get<double>(),
            l["media_rebuilt"].get<int>(), l["lowest_playing"].get<int>(),
            l["audio_enforcer_running"].get<int>(), l["settled"].get<bool>() ? "yes" : "no",
            l["loadavg"].get<std::string>().c_str());
    }
    std::printf("rss0: before any player; rss: at the end of the window; fps/pl: pictures shown "
                "a second per player (the stream has 15); rebl: media rebuilt by the watchdog in "
                "the window; minpl: fewest players playing at a 1 s check; enf: audio enforcers "
                "still running at the end; st: %d s without a rebuild before the window; sim%%, "
                "X%%, other%%: livesim, the X server and the rest of the machine\n",
                kSettleMs / 1000);
    for (const ordered_json &l : loads)
        std::printf("RESULT %s\n", l.dump().c_str());
    std::printf("RESULT %s\n", latency.dump().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const auto number = [&args](int index, int fallback) {
        return args.size() > index ? args[index].toInt() : fallback;
    };
    try {
        if (args.value(0) == QLatin1String("latency"))
            return runLatency(qMax(1, number(1, 5)));
        if (args.value(0) == QLatin1String("load"))
            return runLoad(qBound(1, number(1, 1), 16), qMax(1, number(2, 60)));
        return runAll(qMax(1, number(0, 60)), qMax(1, number(1, 5)));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_player: %s\n", failure.what());
        return 1;
    }
}
