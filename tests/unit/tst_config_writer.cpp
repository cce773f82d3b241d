// The configuration writer: backup rotation, one write at a time with saves coalesced, the
// close rule, failures, and whole files after the writing process is killed.
#include "TestLog.h"
#include "TmpfsMount.h"
#include "base/Error.h"
#include "config/ConfigFiles.h"
#include "config/Document.h"
#include "config/DumpConfig.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using config::Document;
using config::DumpConfig;

namespace {

// Environment variables that turn this same executable into the saving child. killedWhileSaving()
// sets them only in the child's copy of the environment, and main() tests the first before
// anything else.
const char *const kChildFolder = "QUORVANE_CONFIG_SAVING_CHILD";
const char *const kChildRound = "QUORVANE_CONFIG_SAVING_ROUND";

// A missing file gives "<absent>" rather than an empty array, so a comparison tells a file that
// was not written from one that was written empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// The document that the saving child writes at a step: a few hundred kilobytes, so a kill
// often lands inside a write.
Document savedDocument(int round, int step)
{
    // Built from round and step alone, so the parent can rebuild the same document from the two
    // numbers stored in a file and compare every byte.
    Document doc = Document::fresh();
    doc.setValue("crashRound", round);
    doc.setValue("crashStep", step);
    // With a one-digit step the pattern is 18 bytes in UTF-8, so 20000 repeats make 360000 bytes.
    doc.setValue("filler",
                 QStringLiteral("弹幕, 同传: %1 ").arg(step).repeated(20000).toStdString());
    return doc;
}

// The child of the crash test: saves step after step until it is killed.
int runSavingChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable(kChildFolder);
    const int round = qEnvironmentVariableIntValue(kChildRound);
    // The writer works on this object, so doc is declared first to outlive it, and each new step
    // is assigned into it rather than made as a new variable.
    Document doc = Document::fresh();
    DumpConfig writer(doc, folder);
    int step = 0;
    // Each idle starts the next save, so the loop has no end of its own. The check comes before
    // ++step: "saved" is printed once, when step 1 is on disk and step 2 has not begun.
    QObject::connect(&writer, &DumpConfig::idle, [&] {
        if (step == 1) {
            std::printf("saved\n");
            // stdout is a pipe here and so is buffered; without the flush the parent would wait
            // for a word still held in this process.
            std::fflush(stdout);
        }
        doc = savedDocument(round, ++step);
        writer.save();
    });
    doc = savedDocument(round, ++step);
    writer.save();
    return app.exec();
}

// Holds each write until the test lets it go.
class GatedWriter : public DumpConfig
{
public:
    using DumpConfig::DumpConfig;
    // Runs while the semaphores and lists still exist. A write blocked in writeFiles() needs its
    // permit before wait(), or a test that stops early at a failed check would hang here; 1000 is
    // far more than the writes of any test.
    ~GatedWriter() override
    {
        gate.release(1000);
        wait();
    }

    // writeFiles() releases started on entry and then blocks on gate. A test that has acquired
    // started knows that a write is under way and stays so until it releases gate.
    QSemaphore started;
    QSemaphore gate;
    QList<QByteArray> texts;
    QList<int> backups;

protected:
    void writeFiles(const QByteArray &text, int backup) override
    {
        started.release();
        gate.acquire();
        {
            // The lists are filled once the gate is passed, so they hold the writes let go, in
            // order, with the backup number each was given.
            QMutexLocker lock(&m_mutex);
            texts << text;
            backups << backup;
        }
        DumpConfig::writeFiles(text, backup);
    }

private:
    QMutex m_mutex;
};

// Its first write fails in a way the writer does not expect.
class BreakingWriter : public DumpConfig
{
public:
    using DumpConfig::DumpConfig;

protected:
    void writeFiles(const QByteArray &text, int backup) override
    {
        // testAndSetRelaxed(0, 1) succeeds just once, when it turns 0 into 1. The throw comes
        // before the base call, so the first save leaves no file; later calls write normally.
        if (m_broken.testAndSetRelaxed(0, 1))
            throw std::runtime_error("disk driver broke");
        DumpConfig::writeFiles(text, backup);
    }

private:
    QAtomicInt m_broken;
};

} // namespace

// Each test drives a writer over its own application folder: change the document, call save(),
// wait for idle, then compare the files and the log records. Saving finishes in the event loop, so
// the order matters: idle.wait() runs that loop, and a file read before it may still be the old
// one. The log is shared by all tests, while the folder is new for each.
class TestConfigWriter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_logDir;
    TestLog m_log;
    std::unique_ptr<QTemporaryDir> m_app;

    QString app() const { return m_app->path(); }

private slots:
    void initTestCase() { QVERIFY(m_log.open(m_logDir.path())); }
    void init()
    {
        // Replacing the pointer deletes the previous test's folder. The writers are locals of the
        // tests, so none is left using it.
        m_app = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(app()).mkdir("utils"));
        // The result is dropped on purpose: records left by an earlier test, such as the last
        // failed save of failedWritesAreLoggedAndTheBackupAdvances(), would break the exact
        // comparisons of the next one.
        m_log.records();
    }

    void rotationOverFourSaves()
    {
        Document doc = Document::fresh();
        DumpConfig writer(doc, app());
        QSignalSpy idle(&writer, &DumpConfig::idle);
        QList<QByteArray> texts;

        for (int save = 1; save <= 4; ++save) {
            doc.setValue("globalVolume", save);
            texts << doc.toText();
            writer.save();
            // Waiting inside the loop keeps the saves from being joined, so four saves are four
            // writes.
            QVERIFY(idle.wait(10000));
            QCOMPARE(readFile(config::configPath(app())), texts.last());
            if (save == 1)
                QCOMPARE(QDir(app() + "/utils").entryList(QDir::Files),
                         QStringList({"config.json", "config_备份1.json"}));
        }

        // The backups go 1, 2, 3, 1: the fourth save replaces the first one's text in backup 1,
        // while 2 and 3 keep the second and third.
        QCOMPARE(readFile(config::backupPath(app(), 1)), texts[3]);
        QCOMPARE(readFile(config::backupPath(app(), 2)), texts[1]);
        QCOMPARE(readFile(config::backupPath(app(), 3)), texts[2]);
        QCOMPARE(idle.count(), 4);
        QCOMPARE(m_log.records(), QStringList());
    }

    void savesDuringAWriteGiveOneMoreWrite()
    {
        Document doc = Document::fresh();
        GatedWriter writer(doc, app());
        QSignalSpy idle(&writer, &DumpConfig::idle);

        doc.setValue("globalVolume", 1);
        const QByteArray first = doc.toText();
        writer.save();
        // The first write must have started with volume 1 before the document changes; otherwise
        // the saves below could be joined to it.
        QVERIFY(writer.started.tryAcquire(1, 10000));
        for (int volume = 2; volume <= 20; ++volume) {
            doc.setValue("globalVolume", volume);
            writer.save();
        }
        // Changed after the loop, so the second write matches doc.toText() only if it carries the
        // newest state and not that of the first waiting save.
        doc.roomid()->insert("555", true);
        writer.save();
        QVERIFY(!writer.isIdle());
        writer.gate.release(100);

        QVERIFY(idle.wait(10000));
        // 21 saves end in two writes and one idle: the end of the first write is not reported as
        // idle, because a save is waiting.
        QCOMPARE(idle.count(), 1);
        QVERIFY(writer.isIdle());
        QCOMPARE(writer.texts, QList<QByteArray>({first, doc.toText()}));
        QCOMPARE(writer.backups, QList<int>({1, 2}));
        QCOMPARE(readFile(config::configPath(app())), doc.toText());

        // Once idle, a save writes at once again.
        writer.save();
        QVERIFY(idle.wait(10000));
        QCOMPARE(writer.backups, QList<int>({1, 2, 3}));
    }

    void closeRuleServesTheWaitingSave()
    {
        Document doc = Document::fresh();
        GatedWriter writer(doc, app());
        QSignalSpy idle(&writer, &DumpConfig::idle);
        writer.save();
        QVERIFY(writer.started.tryAcquire(1, 10000));
        doc.setValue("geometry", "AdnQywADAAA=");
        writer.save();
        writer.gate.release(100);

        // No event loop runs between save() and this call, so finishWrites() itself has to see the
        // waiting save through as well as the one in progress.
        writer.finishWrites();

        QVERIFY(writer.isIdle());
        QCOMPARE(readFile(config::configPath(app())), doc.toText());
        QCOMPARE(writer.texts.size(), 2);
        // The notices of the writes already seen to start nothing more.
        QCoreApplication::processEvents();
        QCOMPARE(writer.texts.size(), 2);
        QCOMPARE(idle.count(), 1);
    }

    void writesTheDocumentReplacedInPlace()
    {
        Document doc = Document::fresh();
        DumpConfig writer(doc, app());
        QSignalSpy idle(&writer, &DumpConfig::idle);
        // The assignment replaces the contents of the object that the writer was given. Volume 5
        // reaches the disk only if the writer reads that object at save time and keeps no pointer
        // into its old contents.
        doc = Document::fromJson(config::parseJson(doc.toText()));
        doc.setValue("globalVolume", 5);

        writer.save();

        QVERIFY(idle.wait(10000));
        QCOMPARE(Document::fromJson(config::parseJson(readFile(config::configPath(app()))))
                     .intValue("globalVolume", 0),
                 5);
    }

    void failedWritesAreLoggedAndTheBackupAdvances()
    {
        Document doc = Document::fresh();
        DumpConfig writer(doc, app());
        QSignalSpy idle(&writer, &DumpConfig::idle);
        // A folder in the place of a file cannot be replaced.
        QVERIFY(QDir(app()).mkpath("utils/config.json"));
        // Blocks the second save's backup; 1 and 3 stay writable.
        QVERIFY(QDir(app()).mkpath("utils/config_备份2.json"));

        writer.save();
        QVERIFY(idle.wait(10000));
        QCOMPARE(m_log.records(), QStringList{"ERROR config.json 写入失败"});
        // The failed main file does not stop the backup of the same save.
        QCOMPARE(readFile(config::backupPath(app(), 1)), doc.toText());

        writer.save();
        QVERIFY(idle.wait(10000));
        QCOMPARE(m_log.records(), QStringList({"ERROR config.json 写入失败",
                                               "ERROR config_备份.json 备份配置文件写入失败"}));

        doc.setValue("globalVolume", 3);
        writer.save();
        QVERIFY(idle.wait(10000));
        // Backup 2 failed, yet the next save goes on to 3 instead of trying 2 again.
        QCOMPARE(readFile(config::backupPath(app(), 3)), doc.toText());
    }

    void unexpectedFailureDoesNotStopLaterSaves()
    {
        Document doc = Document::fresh();
        BreakingWriter writer(doc, app());
        QSignalSpy idle(&writer, &DumpConfig::idle);

        writer.save();
        // idle must arrive even though the write threw; a writer still counted as busy would leave
        // the next save waiting.
        QVERIFY(idle.wait(10000));
        QVERIFY(m_log.newText().contains("UNCAUGHT EXCEPTION!!!"));
        QVERIFY(!QFile::exists(config::configPath(app())));

        writer.save();
        QVERIFY(idle.wait(10000));
        QCOMPARE(readFile(config::configPath(app())), doc.toText());
    }

    // A write that finds too little room fails and leaves the old file whole, whether the
    // disk refuses the first byte or the document's last part.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room") << qint64(0);
        QTest::newRow("room for a part") << qint64(4096);
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(qint64, room);
        TmpfsMount disk(1);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        const QString path = disk.filePath(QStringLiteral("config.json"));
        const QByteArray oldText = Document::fresh().toText();
        config::writeFileAtomically(path, oldText);
        QVERIFY(disk.fillUp(QStringLiteral("filler")));
        QFile filler(disk.filePath(QStringLiteral("filler")));
        // Shortening the filler frees exactly room bytes. With 4096 free, the 12288 bytes below
        // can be started but not completed.
        QVERIFY(filler.resize(filler.size() - room));

        // Smaller than the write buffer: the disk refuses it only when it is flushed.
        const QByteArray newText(12 * 1024, ' ');
        QVERIFY_EXCEPTION_THROWN(config::writeFileAtomically(path, newText), base::Error);
        QCOMPARE(readFile(path), oldText);
        // Hidden files are listed too, so a temporary file left by the failed write would show up.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"config.json", "filler"}));
    }

    // Below the minimum free space (1 MiB) a save writes nothing and logs once; the backup it
    // would have written is the next one once there is room again.
    void nearlyFullDiskSkipsTheSave()
    {
        TmpfsMount disk(4);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.failureReason()));
        QVERIFY(QDir(disk.path()).mkdir("utils"));
        Document doc = Document::fresh();
        DumpConfig writer(doc, disk.path());
        QSignalSpy idle(&writer, &DumpConfig::idle);
        doc.setValue("globalVolume", 1);
        const QByteArray first = doc.toText();
        writer.save();
        QVERIFY(idle.wait(10000));
        QVERIFY(disk.fillUp(QStringLiteral("filler")));
        QFile filler(disk.filePath(QStringLiteral("filler")));
        // Frees 1 MiB less 4096 bytes, just under the minimum: the save is refused by the check on
        // free space, not by a write that fails.
        QVERIFY(filler.resize(filler.size() - qint64(1024) * 1024 + 4096));

        for (int volume = 2; volume <= 3; ++volume) {
            doc.setValue("globalVolume", volume);
            writer.save();
            QVERIFY(idle.wait(10000));
        }
        const QStringList records = m_log.records();
        // Two skipped saves, one record.
        QVERIFY2(records.size() == 1 &&
                     records[0].startsWith("ERROR config.json 未写入: " + disk.filePath("utils")),
                 qPrintable(records.join('\n')));
        QCOMPARE(readFile(config::configPath(disk.path())), first);
        QCOMPARE(readFile(config::backupPath(disk.path(), 1)), first);
        QCOMPARE(QDir(disk.filePath("utils")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"config.json", "config_备份1.json"}));

        QVERIFY(filler.remove());
        writer.save();
        QVERIFY(idle.wait(10000));
        QCOMPARE(readFile(config::configPath(disk.path())), doc.toText());
        // Backup 2 follows backup 1 directly, so the two skipped saves did not use up a number.
        QCOMPARE(readFile(config::backupPath(disk.path(), 2)), doc.toText());
        QCOMPARE(m_log.records(), QStringList());

        // The minimum is the main window's to lower.
        QVERIFY(disk.fillUp(QStringLiteral("filler")));
        // 64 KiB free is below the default minimum but above the 32 KiB set next, so this save
        // passes only because of the new limit.
        QVERIFY(filler.resize(filler.size() - qint64(64) * 1024));
        writer.setMinimumFreeBytes(qint64(32) * 1024);
        doc.setValue("globalVolume", 4);
        writer.save();
        QVERIFY(idle.wait(10000));
        QCOMPARE(readFile(config::configPath(disk.path())), doc.toText());
        QCOMPARE(m_log.records(), QStringList());
    }

    // A process saving in a loop is killed at random moments; the files it leaves must
    // always be whole documents that it saved, and loading must take the main file.
    void killedWhileSaving()
    {
        // All rounds share one folder, so each child starts over the files that the previous kill
        // left.
        for (int round = 1; round <= 20; ++round) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(kChildFolder, app());
            environment.insert(kChildRound, QString::number(round));
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(child.waitForStarted(10000));
            QByteArray output;
            // Output is added up because "saved" may arrive in pieces. A child that ends early
            // also stops the wait, and the state check below then fails the test at once. After
            // "saved", the main file holds a document of this round.
            QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("saved") ||
                                         child.state() == QProcess::NotRunning,
                                     30000);
            QCOMPARE(child.state(), QProcess::Running);
            // 0 to 299 ms, so the kill falls at different points of the write cycle.
            QTest::qWait(QRandomGenerator::global()->bounded(300));
            child.kill();
            QVERIFY(child.waitForFinished(10000));

            for (const QString &path :
                 {config::configPath(app()), config::backupPath(app(), 1),
                  config::backupPath(app(), 2), config::backupPath(app(), 3)}) {
                // A backup may not exist yet: in round 1, a child killed before its third save has
                // written no backup 3.
                if (!QFile::exists(path))
                    continue;
                const QByteArray text = readFile(path);
                config::Json value;
                try {
                    value = config::parseJson(text);
                } catch (const std::exception &e) {
                    QFAIL(qPrintable(QStringLiteral("%1 is damaged after round %2: %3")
                                         .arg(path)
                                         .arg(round)
                                         .arg(QString::fromUtf8(e.what()))));
                }
                const int savedRound = value["crashRound"].get<int>();
                // The main file is of this round; a backup may be older.
                QVERIFY(savedRound == round ||
                        (path != config::configPath(app()) && savedRound < round));
                // Parsing alone would accept a valid but wrong document; rebuilding it from its
                // round and step checks the full text.
                QCOMPARE(text, savedDocument(savedRound, value["crashStep"].get<int>()).toText());
            }
            // Clears older records, so the check below sees just what loadConfig() logs: a clean
            // load is silent.
            m_log.records();
            const Document loaded = config::loadConfig(app());
            QCOMPARE(m_log.records(), QStringList());
            const config::Json stored = config::parseJson(readFile(config::configPath(app())));
            // Steps start at 1, so the default -1 cannot match by accident when the key is
            // missing.
            QCOMPARE(loaded.intValue("crashStep", -1), stored["crashStep"].get<int>());
        }
    }
};

int main(int argc, char **argv)
{
    // Checked before the application object is made, because runSavingChild() creates its own and
    // a process may have only one.
    if (qEnvironmentVariableIsSet(kChildFolder))
        return runSavingChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestConfigWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_config_writer.moc"
