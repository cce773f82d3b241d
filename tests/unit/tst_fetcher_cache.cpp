// Cache file names, backups and exports on real files.
#include "LoggedFolder.h"
#include "TestFiles.h"
#include "TmpfsMount.h"
#include "player/CacheExports.h"
#include "player/CacheFiles.h"
#include "player/ExportCache.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Yields an empty array for a file that is missing or cannot be opened, just as for an empty one.
// Comparing the result with non-empty data therefore also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds test data in which a lost, repeated or swapped block shows. The factor 7 alone would
// repeat every 256 bytes; the quotient shifts the values by one every 4093 bytes. Byte 0 is 0,
// while byte 4096 is 28672 + 1, stored as 1, so even blocks of 4096 bytes differ from their
// neighbours. The int product holds for the largest size used here, 40 MiB.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 4093);
    return data;
}

using Finish = QPair<bool, QString>;

// Turns the recorded arguments, success flag and target path, into pairs, so that one comparison
// checks the number, order and content of all reports.
QList<Finish> finishes(const QSignalSpy &spy)
{
    QList<Finish> list;
    for (const QList<QVariant> &args : spy)
        list << Finish(args.at(0).toBool(), args.at(1).toString());
    return list;
}

} // namespace

// Checks the naming functions by their results, and the copies and moves by what they leave on
// disk. The job tests wait on two signals: ExportCache::finish carries copies and failures, while
// a successful move shows only in QThread::finished. CacheExports is tested on top of the exporter
// it holds, for the order of exports and backups and for its end.
class TestFetcherCache : public QObject
{
    Q_OBJECT

private:
    // One folder serves all tests of the class, so files of earlier tests stay around. New tests
    // need file names or subfolders of their own, as with "/move" and "/at-exit".
    LoggedFolder m_folder;

private slots:
    // A failure here makes Qt Test skip all the test functions, which could not work without the
    // folder.
    void initTestCase() { QVERIFY(m_folder.open()); }

    void cacheAndIntermediateNames()
    {
        QCOMPARE(player::cacheFilePath("/app/cache/1765767165", 3), "/app/cache/1765767165/3.flv");
        QCOMPARE(player::cacheFilePath("/app/cache/1765767165", 31),
                 "/app/cache/1765767165/31.flv");
        static const QRegularExpression name(R"(^/c/(\d+)\.flv$)");
        // The bounds start at the opposite ends, so the first number drawn replaces both.
        qint64 low = 10000000, high = 0;
        for (int i = 0; i < 2000; ++i) {
            const QRegularExpressionMatch m = name.match(player::intermediateBackupName("/c"));
            QVERIFY(m.hasMatch());
            low = qMin(low, m.captured(1).toLongLong());
            high = qMax(high, m.captured(1).toLongLong());
        }
        QVERIFY(low >= 50);
        QVERIFY(high <= 10000000);
        // With 2000 draws spread evenly over the range, a span of half of it or less is
        // practically impossible, so this does not fail by chance.
        QVERIFY(high - low > 5000000); // drawn from the whole range, not a corner of it
    }

    void backupNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "主播"
                               << "标题"
                               << "/b/主播_标题_2026-03-04-05-06-07.flv";
        // The full-width question mark is dropped along with the slashes and other marks, while
        // the ASCII one stays: "i？j?k" becomes "ij?k".
        QTest::newRow("title marks") << "主播"
                                     << "a/b\\c:d*e\"f<g>h|i？j?k"
                                     << "/b/主播_abcdefghij?k_2026-03-04-05-06-07.flv";
        // Only the separator goes and the dots stay: "../x" becomes "..x", a plain file name that
        // can no longer climb out of /b.
        QTest::newRow("host leaving the folder") << "../x"
                                                 << "t"
                                                 << "/b/..x_t_2026-03-04-05-06-07.flv";
        QTest::newRow("host with backslashes") << "..\\..\\y"
                                               << "t"
                                               << "/b/....y_t_2026-03-04-05-06-07.flv";
        // Names that look like QString::arg placeholders must come through literally. Filling them
        // in by chained arg() calls would put the title into the "%1" that the host brought along.
        QTest::newRow("placeholders") << "%1"
                                      << "%2"
                                      << "/b/%1_%2_2026-03-04-05-06-07.flv";
    }
    // The fixed time has single-digit parts, so the expected names also pin the zero padding, as
    // in 03-04-05.
    void backupNamesAreCleaned()
    {
        QFETCH(QString, host);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(player::backupFilePath("/b", host, title, time), expected);
    }

    // Copy reports success, a move reports nothing, failures report the target; a target
    // that exists is replaced; the mode goes back to copy after every start.
    void exportJobs()
    {
        const QString dir = m_folder.path();
        const QByteArray data = pattern(300000);
        QVERIFY(writeFile(dir + "/src.flv", data));
        QVERIFY(writeFile(dir + "/old.flv", "old target"));
        player::ExportCache exporter(3);
        QSignalSpy finished(&exporter, &player::ExportCache::finish);
        QSignalSpy ended(&exporter, &QThread::finished);
        // The result is dropped: records of earlier tests must not count towards the two export
        // errors expected at the end.
        m_folder.records();

        exporter.setArgs(dir + "/src.flv", dir + "/old.flv"); // copy over an existing file
        exporter.start();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(readAll(dir + "/old.flv"), data);
        QVERIFY(QFile::exists(dir + "/src.flv"));

        exporter.setArgs(dir + "/src.flv", dir + "/moved.flv");
        exporter.cut = true;
        exporter.start();
        // The flag is back at once, while the move may still be running, so the job has to take
        // its mode along when it starts.
        QVERIFY(!exporter.cut);
        QTRY_VERIFY(QFile::exists(dir + "/moved.flv"));
        // The target can appear before the job is over. The second end, after that of the first
        // copy, makes it certain that the source has been dealt with before its absence is
        // checked.
        QTRY_COMPARE(ended.count(), 2);
        QCOMPARE(readAll(dir + "/moved.flv"), data);
        QVERIFY(!QFile::exists(dir + "/src.flv"));

        // Three jobs are started without waiting in between. Each must keep the paths and mode it
        // was started with, although setArgs is called again right away.
        exporter.setArgs(dir + "/src.flv", dir + "/again.flv"); // the source is gone now
        exporter.cut = true;
        exporter.start();
        exporter.setArgs(dir + "/moved.flv", dir + "/no-such-folder/x.flv");
        exporter.start();
        exporter.setArgs(dir + "/moved.flv", dir + "/copy.flv"); // still a copy after those
        exporter.start();
        QTRY_COMPARE(finished.count(), 4);
        // Five jobs give four reports, in the order of their starts; the successful move to
        // moved.flv is the one missing.
        QCOMPARE(finishes(finished), QList<Finish>({{true, dir + "/old.flv"},
                                                    {false, dir + "/again.flv"},
                                                    {false, dir + "/no-such-folder/x.flv"},
                                                    {true, dir + "/copy.flv"}}));
        QCOMPARE(readAll(dir + "/copy.flv"), data);
        QVERIFY(QFile::exists(dir + "/moved.flv"));
        const QStringList records = m_folder.records();
        // One record is for the missing source and one for the missing folder.
        QCOMPARE(records.filter(QRegularExpression("^ERROR 导出缓存失败\n")).size(), 2);
        QVERIFY(records.join('\n').contains("cannot write " + dir + "/no-such-folder/x.flv"));
    }

    // A backup that cannot be moved into place leaves a file of the target's name as it was.
    void failedMoveKeepsTheExistingTarget()
    {
        const QString dir = m_folder.path() + "/move";
        // A folder already has the name of the intermediate file, so the move cannot create it.
        // mkpath also creates the parent that the files below need.
        QVERIFY(QDir().mkpath(dir + "/target.flv.moving")); // the step beside the target fails
        QVERIFY(writeFile(dir + "/target.flv", "the older backup"));
        QVERIFY(writeFile(dir + "/src.flv", pattern(1000)));
        player::ExportCache exporter(3);
        QSignalSpy finished(&exporter, &player::ExportCache::finish);
        exporter.setArgs(dir + "/src.flv", dir + "/target.flv");
        exporter.cut = true;
        exporter.start();
        QVERIFY(finished.wait(10000));
        // The report comes before the task's end; a start before that end would do nothing.
        QVERIFY(exporter.wait(10000));
        QCOMPARE(finishes(finished), QList<Finish>({{false, dir + "/target.flv"}}));
        QCOMPARE(readAll(dir + "/target.flv"), QByteArray("the older backup"));
        // The source must survive a failed move, as it is the only copy of the new data.
        QCOMPARE(readAll(dir + "/src.flv"), pattern(1000));

        // Once the way is free the move replaces the older file with the whole new one.
        QVERIFY(QDir(dir + "/target.flv.moving").removeRecursively());
        // A successful move reports nothing.
        QSignalSpy ended(&exporter, &QThread::finished);
        exporter.setArgs(dir + "/src.flv", dir + "/target.flv");
        // Has to be set again, because the previous start put the mode back to copy; without it
        // the source would still be there at the end.
        exporter.cut = true;
        exporter.start();
        QVERIFY(ended.wait(10000));
        // The one report is still that of the failed attempt.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(readAll(dir + "/target.flv"), pattern(1000));
        QVERIFY(!QFile::exists(dir + "/src.flv"));
        QVERIFY(!QFile::exists(dir + "/target.flv.moving"));
    }

    void exportToUnwritableTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("a folder") << "folder";
        // Here the source file itself stands where the target path needs a folder, so the checks
        // below also show that the attempt leaves the source intact.
        QTest::newRow("below a file") << "cache.flv/out.flv";
    }
    void exportToUnwritableTarget()
    {
        QFETCH(QString, target);
        const QString dir = m_folder.path() + "/unwritable";
        QVERIFY(QDir().mkpath(dir + "/folder"));
        QVERIFY(writeFile(dir + "/cache.flv", pattern(1000)));
        player::CacheExports exports(2, dir + "/backups");
        QSignalSpy finished(exports.exporter, &player::ExportCache::finish);
        exports.exportCache(dir + "/cache.flv", dir + "/" + target);
        // The failure's log record carries a stack trace, which is slow to write on a busy
        // machine.
        QVERIFY(finished.wait(60000));
        QCOMPARE(finishes(finished), QList<Finish>({{false, dir + "/" + target}}));
        QCOMPARE(readAll(dir + "/cache.flv"), pattern(1000));
        // An existing file may be replaced by an export, but a folder must not be.
        QVERIFY(QFileInfo(dir + "/folder").isDir());
    }

    // A backup started while an export copies the same player's cache waits its turn: the
    // export still reads the whole source and reports its own target, and the backup still
    // moves its file.
    void backupWaitsForRunningExport()
    {
        const QString dir = m_folder.path();
        QVERIFY(QDir(dir).mkpath("backups"));
        // 40 MiB keep the copy busy long enough for the backup to be requested while it runs.
        const QByteArray data = pattern(40 * 1024 * 1024);
        QVERIFY(writeFile(dir + "/4.flv", data));
        player::CacheExports exports(4, dir + "/backups");
        QSignalSpy finished(exports.exporter, &player::ExportCache::finish);
        QSignalSpy ended(exports.exporter, &QThread::finished);

        exports.exportCache(dir + "/4.flv", dir + "/export.flv");
        // Without this overlap the test would pass without proving that the backup waits.
        QVERIFY(exports.exporter->isRunning());
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        // The old title and host are given and take precedence over the new ones, so the backup is
        // named 旧主播_旧标题, with the full-width mark dropped.
        exports.copyCache(dir + "/4.flv", "旧标题？", "新标题", "旧主播", "新主播", time);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 30000);

        // Checked after both jobs have ended: the backup's move adds no report, and the export's
        // report still names export.flv rather than the backup's target.
        QCOMPARE(finishes(finished), QList<Finish>({{true, dir + "/export.flv"}}));
        QCOMPARE(readAll(dir + "/export.flv"), data);
        QCOMPARE(readAll(dir + "/backups/旧主播_旧标题_2026-03-04-05-06-07.flv"), data);
        QVERIFY(!QFile::exists(dir + "/4.flv"));
    }

    // The exporter's end (the program's exit) stops a long copy, leaving no target, and still
    // moves the backups that wait behind it.
    void endStopsTheCopyAndFinishesTheBackups()
    {
        const QString dir = m_folder.path() + "/at-exit";
        QVERIFY(QDir().mkpath(dir + "/backups"));
        QFile big(dir + "/6.flv");
        // Resizing gives a 4 GiB source without writing its content. The shift is done in qint64
        // because 2^32 does not fit an int.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(4) << 30));
        big.close();
        const QByteArray data = pattern(1000);
        QVERIFY(writeFile(dir + "/51.flv", data));
        QVERIFY(writeFile(dir + "/52.flv", data + data));
        {
            // The inner scope is the test: its closing brace destroys exports with the copy
            // running and two moves waiting, and the checks after it rely on the destructor having
            // finished them.
            player::CacheExports exports(6, dir + "/backups");
            exports.exportCache(dir + "/6.flv", dir + "/export.flv");
            QVERIFY(exports.exporter->isRunning());
            const QDateTime time(QDate(2026, 5, 6), QTime(7, 8, 9));
            exports.copyCache(dir + "/51.flv", "", "一", "", "主播", time);
            exports.copyCache(dir + "/52.flv", "", "二", "", "主播", time);
        }
        QCOMPARE(readAll(dir + "/backups/主播_一_2026-05-06-07-08-09.flv"), data);
        QCOMPARE(readAll(dir + "/backups/主播_二_2026-05-06-07-08-09.flv"), data + data);
        // Hidden files are listed too, so a leftover partial export would show. 51.flv and 52.flv
        // have to be gone, and the backups folder is not counted because only files are listed.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"6.flv"}));
    }

    // A copy whose last piece never reaches a full disk is a failure that leaves no target,
    // not a short file reported as exported.
    void exportToAFullDiskFails()
    {
        TmpfsMount disk(1);
        // Where the small file system cannot be mounted, the test is skipped rather than failed.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        const QByteArray data = pattern(10000);
        QVERIFY(writeFile(m_folder.path() + "/full-disk.flv", data));
        // The disk is filled before the export starts, so the 10000 bytes cannot all be stored.
        QVERIFY(disk.fillUp("filler"));
        player::CacheExports exports(7, m_folder.path());
        QSignalSpy finished(exports.exporter, &player::ExportCache::finish);
        const QString target = disk.filePath("export.flv");
        exports.exportCache(m_folder.path() + "/full-disk.flv", target);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finishes(finished), QList<Finish>({{false, target}}));
        QVERIFY(!QFile::exists(target));
    }

    void backupUsesCurrentNamesWithoutPreviousRoom()
    {
        const QString dir = m_folder.path();
        QVERIFY(QDir(dir).mkpath("backups2"));
        QVERIFY(writeFile(dir + "/123456.flv", "flv"));
        player::CacheExports exports(5, dir + "/backups2");
        QSignalSpy ended(exports.exporter, &QThread::finished);
        const QDateTime time(QDate(2026, 12, 31), QTime(23, 59, 58));
        // Empty old names mean there was no previous room, so the current ones are used and
        // cleaned: "a:b" becomes "ab" and "../主播" becomes "..主播".
        exports.copyCache(dir + "/123456.flv", "", "a:b", "", "../主播", time);
        QVERIFY(ended.wait(10000));
        // The whole listing is compared. Had the slash been kept, the path would have led to the
        // parent folder and left this one empty.
        QCOMPARE(QDir(dir + "/backups2").entryList(QDir::Files | QDir::Hidden),
                 QStringList({"..主播_ab_2026-12-31-23-59-58.flv"}));
        QVERIFY(!QFile::exists(dir + "/..主播_ab_2026-12-31-23-59-58.flv"));
    }

    void exportTexts()
    {
        QVERIFY(!player::CacheExports::hasValidCache(""));
        QVERIFY(!player::CacheExports::hasValidCache(m_folder.path() + "/none.flv"));
        QCOMPARE(player::CacheExports::missingCacheText("/c/3.flv"), "未检测到有效缓存\n/c/3.flv");
        QCOMPARE(player::CacheExports::missingCacheText(""), "未检测到有效缓存\n");
        // The proposed name is the plain join with an underscore; unlike backupFilePath, it keeps
        // the slash and the colon.
        QCOMPARE(player::CacheExports::proposedName("主/播", "标:题"), "主/播_标:题");
        QCOMPARE(player::CacheExports::tipTitle("/home/u/a.flv"), "导出缓存至/home/u/a.flv");
        QCOMPARE(player::CacheExports::finishTitle(true), "导出完成");
        QCOMPARE(player::CacheExports::finishTitle(false), "导出失败");
    }
};

// Runs the tests under a QCoreApplication, which needs no display but still provides the event
// loop used by the waiting calls.
QTEST_GUILESS_MAIN(TestFetcherCache)
#include "tst_fetcher_cache.moc"
