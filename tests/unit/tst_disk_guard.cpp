// The disk guard without widgets: its rules (levels with their way back, the time left, the
// player to reload, the warning's text), the thresholds from the environment, and its worker
// reading a real small file system.
#include "TestFiles.h"
#include "TestLog.h"
#include "TmpfsMount.h"
#include "app/DiskRules.h"
#include "app/DiskWatch.h"
#include "base/DiskSpace.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using app::DiskLevel;
using app::DiskReading;
using app::DiskRules;

namespace {

// Checks the disk guard in two layers. Most rows feed hand-made readings to DiskRules::judge(),
// which remembers earlier readings, so each row builds its own rules object and the order of its
// readings is part of the case. The warning text and the threshold parser are checked as plain
// functions, the parser also by what it logs. The last test lets DiskWatch read real folders and
// checks the same kind of reading that the hand-made ones imitate.
constexpr qint64 MiB = qint64(1024) * 1024;
// Stays 64-bit because MiB is; a plain int would overflow at the 2 * GiB used in the rows below.
constexpr qint64 GiB = 1024 * MiB;

// Warning, stop and settings limits in bytes, small enough to follow by hand: 1000 free is Ok, 999
// is Low, 399 is Critical, and the smallest file worth a reload is 400 / 16 = 25 bytes.
const base::DiskThresholds kThresholds{1000, 400, 10};

// A reading of one file system, the cache folder's, with the cache files given as
// "<player>:<bytes> ...".
DiskReading cacheReading(qint64 atMs, qint64 free, const QString &files = {})
{
    // Two lookups make up a reading: rootOf leads from a folder to its file system, freeOf from
    // that file system to its free bytes. Both must use the same root string, or the folder has no
    // figure.
    DiskReading reading;
    reading.atMs = atMs;
    reading.cacheRoot = QStringLiteral("/cache");
    reading.rootOf.insert(QStringLiteral("/cache/run"), reading.cacheRoot);
    reading.freeOf.insert(reading.cacheRoot, free);
    // "3:900 5:700" becomes player 3 with 900 bytes and player 5 with 700. Skipping empty parts
    // matters for a reading without files: the split would otherwise yield one empty part, read as
    // player 0 with 0 bytes.
    for (const QString &file : files.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        reading.cacheFiles.append({file.section(QLatin1Char(':'), 0, 0).toInt(),
                                   file.section(QLatin1Char(':'), 1).toLongLong()});
    return reading;
}

} // namespace

// Lets QVariant carry the level, which the test columns of DiskLevel and of QVector<DiskLevel>
// rely on. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DiskLevel)

class TestDiskGuard : public QObject
{
    Q_OBJECT

private:
    // Declared before m_log so that it is destroyed after it: the folder goes away only once the
    // log object is gone.
    QTemporaryDir m_logDir;
    TestLog m_log;

private slots:
    // When this fails, Qt Test runs none of the test functions, so no test works with a log that
    // did not open.
    void initTestCase() { QVERIFY(m_log.open(m_logDir.path())); }
    // Runs before every data row, not just every function. thresholds() expects an exact number of
    // records, so those of earlier rows must not be counted again.
    void init() { m_log.skip(); }

    // Successive readings of one file system and the level after each.
    void levels_data()
    {
        QTest::addColumn<QVector<qint64>>("free");
        QTest::addColumn<QVector<DiskLevel>>("levels");
        const DiskLevel ok = DiskLevel::Ok, low = DiskLevel::Low, critical = DiskLevel::Critical;
        // Each row is one history for one rules object, so a figure's level depends on what came
        // before it: 600 is Critical after 300 but Low after 1000.
        QTest::newRow("down through both")
            << QVector<qint64>{5000, 900, 300} << QVector<DiskLevel>{ok, low, critical};
        QTest::newRow("at a threshold is above it")
            << QVector<qint64>{1000, 400} << QVector<DiskLevel>{ok, low};
        // Falling below 400 makes the level stick: 600 and 999 are past the stop threshold again
        // yet stay Critical. Only 1000 releases it, straight to Ok and not by way of Low, after
        // which 600 counts as a fresh fall.
        QTest::newRow("critical until above the warning")
            << QVector<qint64>{300, 600, 999, 1000, 600}
            << QVector<DiskLevel>{critical, critical, critical, ok, low};
        QTest::newRow("low until above the warning")
            << QVector<qint64>{900, 999, 1000, 999} << QVector<DiskLevel>{low, low, ok, low};
    }
    void levels()
    {
        QFETCH(QVector<qint64>, free);
        QFETCH(QVector<DiskLevel>, levels);
        DiskRules rules(kThresholds);
        // The rules start from Ok, so a first reading that is already Low or Critical must report
        // a change, and a first Ok reading must not.
        DiskLevel before = DiskLevel::Ok;
        for (int i = 0; i < free.size(); ++i) {
            const app::DiskVerdict verdict = rules.judge(cacheReading(qint64(i) * 10000, free[i]));
            QCOMPARE(verdict.level, levels[i]);
            QCOMPARE(verdict.changed, levels[i] != before);
            QCOMPARE(verdict.freeBytes, free[i]);
            // The set follows the held level, not the bare figure: at 600 after 300 the root is
            // still listed as critical.
            QCOMPARE(verdict.criticalRoots.contains(QStringLiteral("/cache")),
                     levels[i] == DiskLevel::Critical);
            before = levels[i];
        }
    }

    // The level is the worst file system's, the figure the tightest one's; only the file
    // systems below the stop threshold are critical, and a reload helps only the cache's.
    void severalFileSystems()
    {
        DiskRules rules(kThresholds);
        // The cache has 900 free, which is Low, and the recordings 300, which is Critical. Player
        // 1's 800 bytes would be large enough for a reload, so the -1 below comes from the cache's
        // own level alone.
        DiskReading reading = cacheReading(0, 900, QStringLiteral("1:800"));
        reading.rootOf.insert(QStringLiteral("/records/a"), QStringLiteral("/records"));
        reading.rootOf.insert(QStringLiteral("/records/b"), QStringLiteral("/records"));
        // One entry serves both record folders, since free space is kept per file system and not
        // per folder.
        reading.freeOf.insert(QStringLiteral("/records"), 300);
        const app::DiskVerdict verdict = rules.judge(reading);
        QCOMPARE(verdict.level, DiskLevel::Critical);
        QCOMPARE(verdict.freeBytes, qint64(300));
        QCOMPARE(verdict.criticalRoots, QSet<QString>{QStringLiteral("/records")});
        QCOMPARE(verdict.reloadPlayer, -1);

        // A reading without the recordings' file system judges the cache's alone, which is low.
        const app::DiskVerdict after =
            rules.judge(cacheReading(10000, 900, QStringLiteral("1:800")));
        QCOMPARE(after.level, DiskLevel::Low);
        // The step down from Critical to Low counts as a change too. The recordings' earlier
        // Critical is not carried over to the cache.
        QVERIFY(after.changed);
        QVERIFY(after.criticalRoots.isEmpty());
    }

    void timeLeft_data()
    {
        QTest::addColumn<qint64>("freeBefore");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("secondsLeft"); // -1: none
        // 100000 bytes went in 10 s, so 10000 a second, and the remaining 800000 last 80 s.
        QTest::newRow("10 kB/s") << qint64(900000) << qint64(800000) << qint64(10000) << qint64(80);
        // 100 MiB in 10 s leaves 1948 MiB at 10 MiB a second, which is 194.8 s; the integer
        // divisions cut this to 194.
        QTest::newRow("2 GB at 10 MB/s")
            << 2 * GiB << 2 * GiB - 100 * MiB << qint64(10000) << (2 * GiB - 100 * MiB) / MiB / 10;
        QTest::newRow("nothing written")
            << qint64(800) << qint64(800) << qint64(10000) << qint64(-1);
        QTest::newRow("space freed") << qint64(700) << qint64(800) << qint64(10000) << qint64(-1);
    }
    void timeLeft()
    {
        QFETCH(qint64, freeBefore);
        QFETCH(qint64, free);
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, secondsLeft);
        DiskRules rules(base::DiskThresholds{});
        // The first reading has nothing to compare with, so it gives no time. The call is also
        // what stores the starting point for the second reading. Starting at 5000 ms shows that
        // the gap is used and not the clock: dividing by 15 s would give 120 in the first row, not
        // 80.
        QVERIFY(!rules.judge(cacheReading(5000, freeBefore)).secondsLeft);
        const app::DiskVerdict verdict = rules.judge(cacheReading(5000 + elapsedMs, free));
        QCOMPARE(verdict.secondsLeft.value_or(-1), secondsLeft);
    }

    // Passes over the cache's file system: (at ms, free bytes, cache files) and the player
    // each pass reloads. Files under a sixteenth of the stop threshold (25 bytes here) are
    // passed over, and so is a player reloaded less than a minute before.
    void reloads_data()
    {
        QTest::addColumn<QVector<qint64>>("atMs");
        QTest::addColumn<QVector<qint64>>("free");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QVector<int>>("reloaded");
        QTest::newRow("the largest") << QVector<qint64>{0} << QVector<qint64>{300}
                                     << QStringList{"0:500 3:900 17:700"} << QVector<int>{3};
        // 24 bytes is one short of the limit and 25 just reaches it, so player 0 is taken only on
        // the second pass.
        QTest::newRow("small files stay")
            << QVector<qint64>{0, 10000} << QVector<qint64>{300, 300}
            << QStringList{"0:24 1:10", "0:25 1:10"} << QVector<int>{-1, 0};
        // Player 3 goes first, then 5 because 3 is still barred, then nobody. At 60000 exactly one
        // minute has passed for player 3, which is enough, while player 5 has waited only 50 s.
        QTest::newRow("one per pass, none reloaded twice within a minute")
            << QVector<qint64>{0, 10000, 20000, 60000} << QVector<qint64>{300, 300, 300, 300}
            << QStringList{"3:900 5:700", "3:900 5:700", "3:900 5:700", "3:900 5:700"}
            << QVector<int>{3, 5, -1, 3};
        // At 450 the level is still Critical, but nothing is reloaded because the figure itself is
        // not below 400. At 390 player 5 is taken, as the middle pass did not use up its turn.
        QTest::newRow("critical but above the stop threshold")
            << QVector<qint64>{0, 10000, 20000} << QVector<qint64>{300, 450, 390}
            << QStringList{"3:900 5:700", "5:700", "5:700"} << QVector<int>{3, -1, 5};
        QTest::newRow("low") << QVector<qint64>{0} << QVector<qint64>{900} << QStringList{"3:900"}
                             << QVector<int>{-1};
    }
    void reloads()
    {
        QFETCH(QVector<qint64>, atMs);
        QFETCH(QVector<qint64>, free);
        QFETCH(QStringList, files);
        QFETCH(QVector<int>, reloaded);
        DiskRules rules(kThresholds);
        QCOMPARE(rules.smallestReloadBytes(), qint64(25));
        for (int i = 0; i < atMs.size(); ++i)
            QVERIFY2(rules.judge(cacheReading(atMs[i], free[i], files[i])).reloadPlayer ==
                         reloaded[i],
                     qPrintable(QString::number(i)));
    }

    void warningText_data()
    {
        QTest::addColumn<DiskLevel>("level");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("secondsLeft"); // -1: none
        QTest::addColumn<QString>("text");
        // The cast drops a fraction of a byte, so the value lies just under 1.8 GiB. Cutting to
        // one decimal would show 1.7, so the figure has to be rounded. 720 s are 12 minutes.
        QTest::newRow("low") << DiskLevel::Low << qint64(1.8 * GiB) << qint64(720)
                             << QStringLiteral("磁盘空间不足：剩余 1.8 GB，约 12 分钟后写满");
        QTest::newRow("nothing written") << DiskLevel::Low << 420 * MiB << qint64(-1)
                                         << QStringLiteral("磁盘空间不足：剩余 420 MB");
        QTest::newRow("hours") << DiskLevel::Low << qint64(1.5 * GiB) << qint64(3 * 3600 + 100)
                               << QStringLiteral("磁盘空间不足：剩余 1.5 GB，约 3 小时后写满");
        // 20 s is shown as 1 minute, never as 0. The closing words about stopped recording and
        // backups belong to Critical; the Low rows lack them.
        QTest::newRow("under a minute")
            << DiskLevel::Critical << 300 * MiB << qint64(20)
            << QStringLiteral("磁盘空间不足：剩余 300 MB，约 1 分钟后写满，录制与缓存备份已停止");
        QTest::newRow("kilobytes")
            << DiskLevel::Critical << qint64(96 * 1024 + 500) << qint64(-1)
            << QStringLiteral("磁盘空间不足：剩余 96 KB，录制与缓存备份已停止");
    }
    void warningText()
    {
        QFETCH(DiskLevel, level);
        QFETCH(qint64, free);
        QFETCH(qint64, secondsLeft);
        QFETCH(QString, text);
        // The test column has no way to be empty, so -1 stands for "no time known" and is turned
        // into an empty optional here, which drops the time from the text.
        QCOMPARE(app::diskWarningText(level, free,
                                      secondsLeft < 0 ? std::nullopt
                                                      : std::optional<qint64>(secondsLeft)),
                 text);
    }

    void thresholds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("warn");
        QTest::addColumn<qint64>("stop");
        QTest::addColumn<qint64>("settings");
        QTest::addColumn<bool>("warned");
        const base::DiskThresholds d;
        QTest::newRow("unset") << QString() << d.warnBytes << d.stopBytes << d.settingsBytes
                               << false;
        // Blanks around a number are accepted, and so is 0 for the settings limit; the row with -1
        // marks the other side of that border.
        QTest::newRow("lowered") << QStringLiteral("30000000, 20000000,0") << qint64(30000000)
                                 << qint64(20000000) << qint64(0) << false;
        // Values equal to the defaults pass without a warning, so the upper limit includes the
        // default itself.
        QTest::newRow("the defaults") << QStringLiteral("2147483648,524288000,1048576")
                                      << d.warnBytes << d.stopBytes << d.settingsBytes << false;
        QTest::newRow("empty") << QStringLiteral("") << d.warnBytes << d.stopBytes
                               << d.settingsBytes << true;
        QTest::newRow("two numbers")
            << QStringLiteral("3000,2000") << d.warnBytes << d.stopBytes << d.settingsBytes << true;
        QTest::newRow("not numbers") << QStringLiteral("3 MB,2 MB,1") << d.warnBytes << d.stopBytes
                                     << d.settingsBytes << true;
        QTest::newRow("stop above warning") << QStringLiteral("1000,2000,10") << d.warnBytes
                                            << d.stopBytes << d.settingsBytes << true;
        // 4 GiB is above the default warning of 2 GiB. One refused number discards the whole text:
        // the 1000 and 10 beside it are not used either.
        QTest::newRow("raised") << QStringLiteral("4294967296,1000,10") << d.warnBytes
                                << d.stopBytes << d.settingsBytes << true;
        QTest::newRow("negative") << QStringLiteral("1000,100,-1") << d.warnBytes << d.stopBytes
                                  << d.settingsBytes << true;
    }
    void thresholds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, warn);
        QFETCH(qint64, stop);
        QFETCH(qint64, settings);
        QFETCH(bool, warned);
        const base::DiskThresholds t = base::parseDiskThresholds(text);
        QCOMPARE(t.warnBytes, warn);
        QCOMPARE(t.stopBytes, stop);
        QCOMPARE(t.settingsBytes, settings);
        const QStringList records = m_log.records();
        if (warned)
            QVERIFY2(
                records.size() == 1 &&
                    records[0].startsWith("WARNI QUORVANE_DISK_THRESHOLDS=" + text + " ignored"),
                qPrintable(records.join('\n')));
        else
            QCOMPARE(records, QStringList());
    }

    // The worker on a small tmpfs holding two folders and a cache folder elsewhere: the
    // tmpfs counts once, its free space is what is left of it, a missing folder is left out,
    // and only the players' cache files count.
    void watchReadsFileSystems()
    {
        // Mounting can be impossible on a given machine, so the test is then skipped with the
        // reason and does not fail.
        TmpfsMount disk(8);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        QTemporaryDir cache;
        QVERIFY(QDir(disk.path()).mkpath("a") && QDir(disk.path()).mkpath("b"));
        QVERIFY(writeFile(disk.filePath("a/part.flv"), QByteArray(MiB, 'x')));
        // The size is 100 bytes per character of the name: 500 for "3.flv" and "17.ts", 800 for
        // "5000.flv", 600 for "40.flv". Numbers 40 and 5000 are not taken as players, so a media
        // suffix alone is not enough.
        for (const char *name : {"3.flv", "17.ts", "5000.flv", "40.flv", "notes.txt"})
            QVERIFY(writeFile(cache.filePath(name), QByteArray(int(qstrlen(name)) * 100, 'x')));

        app::DiskWatch watch(cache.path());
        // Connected before read() is called, so the answer cannot slip by unseen; wait() then runs
        // the event loop for up to 10 s.
        QSignalSpy done(&watch, &app::DiskWatch::readingDone);
        watch.read({disk.filePath("a"), disk.filePath("b"), disk.filePath("gone")});
        QVERIFY(done.wait(10000));
        const auto reading = done.first().first().value<DiskReading>();

        // Two file systems for four folders asked about: the one shared by a and b, and the
        // cache's.
        QCOMPARE(reading.freeOf.size(), 2);
        QCOMPARE(reading.rootOf.value(disk.filePath("a")), disk.path());
        QCOMPARE(reading.rootOf.value(disk.filePath("b")), disk.path());
        QVERIFY(!reading.rootOf.contains(disk.filePath("gone")));
        // 8 MiB less the 1 MiB written to a/part.flv; the two folders take nothing from the
        // figure.
        QCOMPARE(reading.freeOf.value(disk.path()), 7 * MiB);
        QCOMPARE(reading.cacheRoot, reading.rootOf.value(cache.path()));
        // Sorting by player makes the comparison independent of the order in which the folder was
        // listed.
        QMap<int, qint64> files;
        for (const app::CacheFileSize &file : reading.cacheFiles)
            files.insert(file.player, file.bytes);
        QCOMPARE(files, (QMap<int, qint64>{{3, 500}, {17, 500}}));
    }
};

// Gives the tests a core application, whose event loop the signal wait needs, without requiring a
// display.
QTEST_GUILESS_MAIN(TestDiskGuard)
#include "tst_disk_guard.moc"
