// The main window in this process with its application folder on a small tmpfs that fills
// while four rooms play and one is recorded. With the disk guard's thresholds at zero, the
// disk runs full: each failure is logged once, the players and the recording stop, the window
// keeps answering, the recording is a whole FLV file and the settings written at close are a
// whole document. With thresholds lowered to the tmpfs's size, the guard acts first: its
// warning, the recording ended whole, a reload of the largest cache file's player and no
// backup while space is short, and the warning's end when space is back.
#include "ConfigFixture.h"
#include "MainWindowFixture.h"
#include "TmpfsMount.h"
#include "app/DiskGuard.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "base/DiskSpace.h"
#include "config/Document.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"
#include "roster/CoverLabel.h"
#include "roster/LiverPanel.h"
#include "roster/RecordThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using player::VideoWidget;

namespace {

const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};

// Walks an FLV file's header and tags; an empty text when the file is whole: the header,
// then tags each followed by the size field that names its length, up to the last byte.
QString flvDefect(const QByteArray &bytes)
{
    const auto number = [&bytes](qint64 at, int count) {
        qint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | quint8(bytes.at(int(at) + i));
        return value;
    };
    if (bytes.size() < 13 || !bytes.startsWith("FLV"))
        return QStringLiteral("no FLV header in %1 bytes").arg(bytes.size());
    qint64 at = number(5, 4) + 4;
    int tags = 0;
    while (at < bytes.size()) {
        if (at + 11 > bytes.size())
            return QStringLiteral("a tag head cut at %1 after %2 tags").arg(at).arg(tags);
        const qint64 length = 11 + number(at + 1, 3);
        if (at + length + 4 > bytes.size())
            return QStringLiteral("a tag of %1 bytes cut at %2 after %3 tags")
                .arg(length)
                .arg(at)
                .arg(tags);
        if (number(at + length, 4) != length)
            return QStringLiteral("a wrong tag size field at %1").arg(at + length);
        at += length + 4;
        ++tags;
    }
    return tags > 0 ? QString() : QStringLiteral("no tag");
}

bool stopped(const VideoWidget *p)
{
    return !p->getMediaURL->isRunning() && !p->getMediaURL->checkTimer->isActive() &&
           !p->checkPlaying.isActive() && !p->isPlaying();
}

// Writes a file on the mount that leaves it with about that many bytes free.
bool leaveFree(const TmpfsMount &disk, const QString &name, qint64 bytes)
{
    QFile file(disk.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray piece(64 * 1024, 'x');
    while (base::freeBytes(disk.path()) > bytes + piece.size())
        if (file.write(piece) != piece.size() || !file.flush())
            return false;
    return true;
}

// The application folder on the mount with the four rooms in slots and the first one's card;
// finished cache files are backed up into "backups" there.
QString prepareFolder(const TmpfsMount &disk, bool withBackups)
{
    QString appDir = disk.filePath(QStringLiteral("app"));
    if (!writeConfig(appDir, kRooms, 7))
        return {};
    auto document = storedDocument(appDir);
    document["roomid"] = {{kRooms[0].toStdString(), false}};
    if (withBackups) {
        const QString backups = disk.filePath(QStringLiteral("backups"));
        if (!QDir().mkpath(backups))
            return {};
        document["saveCachePath"] = backups.toStdString();
    }
    if (!storeDocument(appDir, document) || !QDir(appDir).mkpath(QStringLiteral("cache/1")))
        return {};
    return appDir;
}

bool allPlaying(const app::PlayerGrid &grid)
{
    for (int s = 0; s < 4; ++s)
        if (!grid.player(s)->isPlaying())
            return false;
    return true;
}

// Backups made or on their way: files in the backup folder, and cache files under their
// intermediate names (numbers of 50 and more).
int backupCount(const QString &backups, const QString &cacheFolder)
{
    const QStringList moving = QDir(cacheFolder)
                                   .entryList(QDir::Files)
                                   .filter(QRegularExpression(QStringLiteral("^\\d{3,}\\.")));
    return QDir(backups).entryList(QDir::Files).size() + moving.size();
}

} // namespace

class TestDiskFull : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture m_main;

private slots:
    void initTestCase() { QVERIFY(m_main.start()); }

    void cleanup()
    {
        m_main.close();
        qunsetenv("QUORVANE_DISK_THRESHOLDS");
    }

    void fullDiskWhilePlayingAndRecording()
    {
        TmpfsMount disk(64);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        const QString appDir = prepareFolder(disk, false);
        QVERIFY(!appDir.isEmpty());
        // The guard never acts: the disk runs full.
        qputenv("QUORVANE_DISK_THRESHOLDS", "0,0,0");

        app::MainWindow &window = m_main.construct(appDir);
        window.resize(1200, 800);
        window.show();
        QVERIFY(m_main.waitForStart());
        app::PlayerGrid &grid = window.grid();
        QTRY_VERIFY_WITH_TIMEOUT(allPlaying(grid), 60000);

        roster::CoverLabel *card = window.liverPanel()->coverList.first();
        QCOMPARE(card->roomID, kRooms[0]);
        const QString recording = disk.filePath(QStringLiteral("recording.flv"));
        card->savePath = recording;
        card->startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > roster::RecordThread::partDataBytes,
                                 20000);

        // The window answers throughout: its event loop runs a short timer without a long gap.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this,
                [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticks.start(20);

        // Another program takes every byte that becomes free.
        m_main.log.skip();
        QTimer filler;
        connect(&filler, &QTimer::timeout, this, [&] { disk.fillUp(QStringLiteral("filler")); });
        QVERIFY(disk.fillUp(QStringLiteral("filler")));
        filler.start(100);

        const auto boxShown = [card] {
            const auto *box = card->findChild<QMessageBox *>();
            return box && box->isVisible() && box->windowTitle() == QStringLiteral("录制中止");
        };
        QTRY_VERIFY_WITH_TIMEOUT(boxShown(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(card->recordThread->isFinished(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int s = 0; s < 4; ++s)
                    if (!stopped(grid.player(s)))
                        return false;
                return true;
            }(),
            30000);
        // They stay stopped: no reload fills the disk again.
        QTest::qWait(8000);
        for (int s = 0; s < 4; ++s)
            QVERIFY2(stopped(grid.player(s)), qPrintable(QString::number(s)));
        ticks.stop();
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("%1 ms").arg(longestGap)));

        // One record per file that could not be written (the reason after the path varies).
        const QStringList failures =
            m_main.log.records().filter(QRegularExpression(QStringLiteral("^ERROR cannot write ")));
        QStringList failedFiles;
        for (const QString &failure : failures)
            failedFiles << failure.section(QStringLiteral(": "), 0, 0);
        QVERIFY2(failedFiles.contains(QStringLiteral("ERROR cannot write ") + recording),
                 qPrintable(failures.join(QLatin1Char('\n'))));
        failedFiles.removeDuplicates();
        QVERIFY2(failedFiles.size() == failures.size(),
                 qPrintable(failures.join(QLatin1Char('\n'))));

        QFile recorded(recording);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray bytes = recorded.readAll();
        const QString defect = flvDefect(bytes);
        QVERIFY2(defect.isEmpty(), qPrintable(defect));

        // The close writes the document on the full disk: the file holds the old document or
        // the new one, whole.
        QFile before(appDir + QStringLiteral("/utils/config.json"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldText = before.readAll();
        before.close();
        window.close();
        const QByteArray newText = window.config().toText();
        m_main.close();
        filler.stop();
        QFile after(appDir + QStringLiteral("/utils/config.json"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray stored = after.readAll();
        QVERIFY2(stored == oldText || stored == newText, stored.constData());
        const QStringList utils =
            QDir(appDir + QStringLiteral("/utils")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(utils.filter(QRegularExpression(QStringLiteral("^config(_备份[123])?\\.json$")))
                         .size() == utils.size(),
                 qPrintable(utils.join(QLatin1Char(' '))));
    }

    void guardActsBeforeTheDiskIsFull()
    {
        constexpr qint64 MiB = qint64(1024) * 1024;
        TmpfsMount disk(64);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        const QString appDir = prepareFolder(disk, true);
        QVERIFY(!appDir.isEmpty());
        const QString backups = disk.filePath(QStringLiteral("backups"));
        // A warning below 16 MiB, the stop below 8 MiB: four players and a recording of the
        // test stream fill 8 MiB in about 40 s.
        qputenv("QUORVANE_DISK_THRESHOLDS",
                QByteArray::number(16 * MiB) + ',' + QByteArray::number(8 * MiB) + ",1048576");

        app::MainWindow &window = m_main.construct(appDir);
        window.resize(1200, 800);
        window.show();
        QVERIFY(m_main.waitForStart());
        app::PlayerGrid &grid = window.grid();
        const QString cacheFolder = appDir + QStringLiteral("/cache/1");
        QTRY_VERIFY_WITH_TIMEOUT(allPlaying(grid), 60000);
        roster::CoverLabel *card = window.liverPanel()->coverList.first();
        const QString recording = disk.filePath(QStringLiteral("recording.flv"));
        card->savePath = recording;
        card->startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > roster::RecordThread::partDataBytes,
                                 20000);
        // The cache files grow past a sixteenth of the stop threshold, which a reload needs.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int s = 0; s < 4; ++s)
                    if (QFileInfo(grid.player(s)->cacheFile()).size() < MiB)
                        return false;
                return true;
            }(),
            60000);
        app::DiskGuard *guard = window.diskGuard();
        QLabel *warning = guard->warning();
        QCOMPARE(guard->level(), app::DiskLevel::Ok);
        QVERIFY(!window.statusBar()->isVisible());

        // Another program leaves 12 MiB: the warning, and the recording goes on.
        m_main.log.skip();
        QVERIFY(leaveFree(disk, QStringLiteral("filler"), 12 * MiB));
        QTRY_VERIFY_WITH_TIMEOUT(warning->isVisible(), 15000);
        QCOMPARE(guard->level(), app::DiskLevel::Low);
        const QRegularExpression lowText(
            QStringLiteral("^磁盘空间不足：剩余 1[0-2] MB，约 \\d+ 分钟后写满$"));
        QVERIFY2(lowText.match(warning->text()).hasMatch(), qPrintable(warning->text()));
        QVERIFY(card->recordThread->isRunning());

        // Then 7 MiB.
        const int backupsBefore = backupCount(backups, cacheFolder);
        QVERIFY(leaveFree(disk, QStringLiteral("filler"), 7 * MiB));
        const auto boxShown = [card] {
            const auto *box = card->findChild<QMessageBox *>();
            return box && box->isVisible() && box->windowTitle() == QStringLiteral("录制中止") &&
                   box->text().endsWith(QStringLiteral(" 录制结束 磁盘空间不足"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(boxShown(), 15000);
        QCOMPARE(guard->level(), app::DiskLevel::Critical);
        QVERIFY2(warning->text().endsWith(QStringLiteral("，录制与缓存备份已停止")),
                 qPrintable(warning->text()));
        QTRY_VERIFY_WITH_TIMEOUT(card->recordThread->isFinished(), 5000);
        QCOMPARE(card->recordState, 0);
        QFile recorded(recording);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QString defect = flvDefect(recorded.readAll());
        QVERIFY2(defect.isEmpty(), qPrintable(defect));

        // The player with the largest cache file reloads at once: its new file is the
        // smallest, and its old one was deleted rather than backed up.
        const QRegularExpression reloadRecord(
            QStringLiteral("^INFO 磁盘空间不足，播放器 (\\d+) 重新载入，删除旧的缓存文件$"));
        QStringList records;
        QTRY_VERIFY_WITH_TIMEOUT(!(records += m_main.log.records()).filter(reloadRecord).isEmpty(),
                                 15000);
        const int reloaded =
            reloadRecord.match(records.filter(reloadRecord).first()).captured(1).toInt();
        QVERIFY2(reloaded >= 0 && reloaded < 4, qPrintable(records.join('\n')));
        VideoWidget *player = grid.player(reloaded);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && QFile::exists(player->cacheFile()), 30000);
        for (int s = 0; s < 4; ++s)
            if (s != reloaded)
                QVERIFY(QFileInfo(player->cacheFile()).size() <
                        QFileInfo(grid.player(s)->cacheFile()).size());
        QCOMPARE(backupCount(backups, cacheFolder), backupsBefore);

        // Space is back above the warning threshold.
        QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
        QTRY_VERIFY_WITH_TIMEOUT(!warning->isVisible() && !window.statusBar()->isVisible(), 15000);
        QCOMPARE(guard->level(), app::DiskLevel::Ok);
        QTRY_VERIFY_WITH_TIMEOUT((records += m_main.log.records()).contains("INFO 磁盘空间已恢复"),
                                 5000);
        // Entering each level was logged once, however many passes it lasted.
        QCOMPARE(records.filter(QStringLiteral("WARNI 磁盘空间不足：剩余 ")).size(), 2);
        m_main.close();
    }
};

QTEST_MAIN(TestDiskFull)
#include "tst_disk_full.moc"
