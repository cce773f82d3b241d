// The stream fetcher against curl on the same unpaced livesim stream, 10 s each, in one run:
// throughput and CPU time per 100 MB. Run from the build folder: bench/bench_fetcher
#include "LiveSim.h"
#include "player/GetMediaURL.h"
#include "service/LiveApi.h"
#include "service/StreamSources.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

// User plus system time of every thread in this process so far. RUSAGE_SELF leaves child processes
// out, so curl's time has to come from another source.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result
{
    double megabytes = 0;
    double seconds = 0;
    double cpu = 0;
    double rate() const { return megabytes / seconds; }
    // Scales the cost to 100 MB so that runs that moved different amounts compare: 0.5 s of CPU
    // for 250 MB gives 0.2. With nothing received it is 0 instead of a division by zero.
    double cpuPer100MB() const { return megabytes > 0 ? cpu * 100 / megabytes : 0; }
};

Result runFetcher(const QString &cacheFolder, const QString &roomID, int durationMs)
{
    player::GetMediaURL fetcher(0, cacheFolder, 1LL << 40, QString());
    fetcher.setConfig(roomID, 10000);
    const QString path = cacheFolder + QStringLiteral("/0.flv");
    Result result;
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    fetcher.start();
    // The loop keeps this thread handling events while the download runs; the timer ends it after
    // durationMs.
    QEventLoop loop;
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    loop.exec();
    result.megabytes = QFileInfo(path).size() / 1e6; // before the end of the download deletes it
    // Taken before stop(), so the time spent shutting down does not lower the throughput.
    result.seconds = clock.elapsed() / 1000.0;
    fetcher.stop();
    fetcher.wait();
    // Read after wait(), so the fetcher's work up to its end is counted, its shutdown included.
    result.cpu = processCpuSeconds() - cpuBefore;
    return result;
}

Result runCurl(const QString &url, const QString &target, int durationMs)
{
    // bash's `times` gives the CPU time of its children: curl's own.
    QProcess shell;
    // "bench" becomes $0, the target $1 and the address $2. Passed as arguments, they are not
    // parsed by the shell, so an & in the address does no harm.
    shell.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("curl -s -o \"$1\" --max-time %1 \"$2\"; times").arg(durationMs / 1000.0),
         QStringLiteral("bench"), target, url});
    QElapsedTimer clock;
    clock.start();
    shell.waitForFinished(durationMs + 30000);
    Result result;
    result.seconds = durationMs / 1000.0;
    result.megabytes = QFileInfo(target).size() / 1e6;
    // curl writes to its own file and is silent, so standard output holds just the two lines of
    // `times`: the shell's own first, then its children's.
    const QStringList lines =
        QString::fromLocal8Bit(shell.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Matches one time such as 0m1.250s as minutes and seconds. A line "0m1.250s 0m2.500s" (user,
    // system) adds up to 3.75 s.
    static const QRegularExpression time(QStringLiteral(R"((\d+)m([\d.]+)s)"));
    if (lines.size() >= 2) {
        auto it = time.globalMatch(lines.at(1));
        while (it.hasNext()) {
            const auto m = it.next();
            result.cpu += m.captured(1).toDouble() * 60 + m.captured(2).toDouble();
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int durationMs = 10000;
    QTemporaryDir dir;
    QFile scenario(dir.filePath(QStringLiteral("scenario.json")));
    scenario.open(QIODevice::WriteOnly);
    // A burst longer than the run: the stream is sent as fast as it is read.
    scenario.write(R"({"rooms": [{"room_id": 1001, "live_status": 1}],
                       "stream": {"burst_ms": 1000000000}})");
    // Closing flushes the text to disk before livesim is given the file name.
    scenario.close();

    LiveSim livesim(scenario.fileName());
    if (!livesim.startAsService()) {
        std::fprintf(stderr, "livesim did not start\n");
        return 1;
    }

    std::atomic<bool> goOn{true};
    const QString url =
        service::flvAddresses(service::streamAddress(QStringLiteral("1001"), 10000, goOn)).value(0);
    QDir(dir.path()).mkpath(QStringLiteral("cache"));

    // The two runs follow one another, so they do not compete for the processor or for livesim.
    const Result fetcher =
        runFetcher(dir.filePath(QStringLiteral("cache")), QStringLiteral("1001"), durationMs);
    const Result curl = runCurl(url, dir.filePath(QStringLiteral("curl.flv")), durationMs);

    std::printf("%-8s %10s %10s %14s\n", "", "MB/s", "CPU s", "CPU s/100 MB");
    for (const auto &[name, r] : {std::pair<const char *, Result>{"fetcher", fetcher},
                                  std::pair<const char *, Result>{"curl", curl}})
        std::printf("%-8s %10.1f %10.2f %14.3f\n", name, r.rate(), r.cpu, r.cpuPer100MB());
    // Throughput above 1 means the fetcher was faster; CPU below 1 means it was cheaper. The CPU
    // ratio prints as 0 when no CPU time was read for curl.
    std::printf("fetcher/curl: throughput %.2f, CPU per 100 MB %.2f\n",
                fetcher.rate() / curl.rate(),
                curl.cpuPer100MB() > 0 ? fetcher.cpuPer100MB() / curl.cpuPer100MB() : 0.0);
    return 0;
}
