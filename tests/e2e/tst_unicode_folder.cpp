// The real executable in an application folder whose name is not ASCII (Chinese and a
// space), playing a live room of livesim: every path it makes there, the cache file that
// libVLC opens included, must reach the system and libVLC intact.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "PictureCheck.h"
#include "ScreenWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtTest>

#include <signal.h>

namespace {

const QString kFolderName = QStringLiteral("直播 Quorvane");
const QString kRoom = QStringLiteral("22637261");

// The program's open descriptors on a file.
int openCount(qint64 pid, const QString &file)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == file)
            ++count;
    return count;
}

} // namespace

class TestUnicodeFolder : public QObject
{
    Q_OBJECT

private slots:
    void playsFromAFolderOutsideAscii()
    {
        LiveSim sim(QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json"));
        QVERIFY(sim.start());
        AppFolder folder(kFolderName);
        QVERIFY(QFileInfo(folder.executable()).isExecutable());
        QVERIFY(writeConfig(folder.path(), {kRoom}, 7));

        folder.start(sim.serviceVariables());
        QVERIFY2(folder.waitForLog(QStringLiteral("UI构造完毕")), qPrintable(folder.readLog()));
        QVERIFY(folder.logMessages().contains(QStringLiteral("应用目录: ") + folder.path()));

        const QStringList runs = QDir(folder.filePath(QStringLiteral("cache")))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(runs.size(), 1);
        const QString cacheFile = folder.filePath(QStringLiteral("cache/%1/0.flv").arg(runs[0]));
        const QList<qint64> pids = folder.programPids();
        QCOMPARE(pids.size(), 1);

        // The fetcher writes the cache file under the folder's own name, and libVLC opens the
        // same file to read it: two descriptors on it.
        QTRY_VERIFY_WITH_TIMEOUT(openCount(pids[0], cacheFile) >= 2, 60000);
        QVERIFY(QFileInfo(cacheFile).size() > 25600);

        // And what it reads becomes a moving picture.
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindowRect()).width() > 800, 20000);
        QImage first;
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(first = gridCellPicture(window, 0, 0)), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(gridCellPicture(window, 0, 0) != first, 30000);

        QVERIFY(folder.stop(SIGTERM));
    }
};

QTEST_MAIN(TestUnicodeFolder)
#include "tst_unicode_folder.moc"
