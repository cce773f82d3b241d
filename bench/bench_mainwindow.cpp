// The main window with sixteen live rooms of the stand-in service, in this process:
// how long the GUI thread is blocked while the window is built and during the staged start.
// A 5 ms precise timer records its own lateness; the worst lateness is the longest time the
// GUI thread did not get back to its event loop.
//
// Run under a display with the tests built:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_mainwindow
#include "LiveSim.h"
#include "VlcArguments.h"
#include "app/MainWindow.h"
#include "base/log.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Records the longest gap between two ticks beyond the 5 ms interval.
class LatenessProbe : public QObject
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstMs = std::max(m_worstMs, (now - m_last) / 1e6 - 5.0);
            m_last = now;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // The worst lateness since the last call, in ms.
    double take()
    {
        // Count the time since the last tick too, as the loop may not have run since.
        const qint64 now = m_clock.nsecsElapsed();
        const double worst = std::max(m_worstMs, (now - m_last) / 1e6 - 5.0);
        m_worstMs = 0;
        m_last = now;
        return worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_worstMs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    useTestVlcArgsUnlessSet();
    QApplication application(argc, argv);
    LiveSim sim(QStringLiteral(QUORVANE_SOURCE_DIR "/tools/livesim/demo.json"));
    if (!sim.startAsService())
        return 1;

    QTemporaryDir appDir;
    QDir(appDir.path()).mkpath(QStringLiteral("utils"));
    QDir(appDir.path()).mkpath(QStringLiteral("logs"));
    QDir(appDir.path()).mkpath(QStringLiteral("cache/1"));
    QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/tools/livesim/demo-config.json"),
                appDir.filePath(QStringLiteral("utils/config.json")));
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
    const double constructionWorst = probe.take();

    int opened = 0;
    qint64 allOpenMs = -1;
    for (player::VideoWidget *p : window.videoWidgetList) {
        QObject::connect(p->getMediaURL, &player::GetMediaURL::cacheName, &window, [&] {
            if (++opened == 16)
                allOpenMs = clock.elapsed();
        });
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &application, &QApplication::quit);
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, &application, &QApplication::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (opened == 16 && !settle.isActive())
            settle.start(5000); // five more seconds of playing sixteen rooms
    });
    watch.start(100);
    deadline.start(90000);
    application.exec();
    const double stagedWorst = probe.take();

    std::printf("window built in %lld ms (longest GUI block while building %.1f ms: one slot "
                "of two players)\n",
                builtMs, constructionWorst);
    std::printf("all 16 cache files open %lld ms after start (%d of 16 opened)\n", allOpenMs,
                opened);
    std::printf("longest GUI block from the staged start to 5 s of sixteen rooms playing: "
                "%.1f ms\n",
                stagedWorst);
    window.close();
    return opened == 16 ? 0 : 1;
}
