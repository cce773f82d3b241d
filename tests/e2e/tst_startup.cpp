// The real executable started from a temporary application folder.
#include "AppFolder.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// Nothing answers the live comments; libVLC's arguments come from the test's environment.
const QStringList kEnvironment{QStringLiteral("QUORVANE_DANMAKU_URL=ws://127.0.0.1:9/sub")};

// Linux finds the executable's real path through /proc whatever argv[0] says; other systems
// have only argv[0] and PATH. A private mount namespace with an empty /proc gives such a
// system, where unshare may make one (root, or user namespaces allowed).
bool canHideProc()
{
    // Tries the same mount that the tests without /proc use later, so a yes here means that start
    // can work. Mapping the caller to root inside the new namespace is what lets an ordinary user
    // mount there. The final test checks the effect itself: /proc/self/exe must be gone.
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
                 QStringLiteral("--fork"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs none /proc && test ! -e /proc/self/exe")});
    // The wait returns false when unshare cannot be started or hangs, so a system without the tool
    // counts as a no. The exit code only has a meaning after a normal exit, hence the order of the
    // checks.
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

} // namespace

// Each test builds its own AppFolder, puts the files it needs there before the program starts, and
// then takes the log line "UI构造完毕" as the sign that start-up is over. Only the test of failing
// starts waits for the process to end instead, because there that line is not expected.
class TestStartupE2E : public QObject
{
    Q_OBJECT

private slots:
    void startsCleansAndClosesOnTerminate()
    {
        AppFolder folder;
        for (const char *run : {"1600000001", "1600000002", "1600000003"})
            QVERIFY(writeFile(
                folder.filePath(QStringLiteral("cache/%1/0.flv").arg(QLatin1String(run))), "flv"));
        QVERIFY(writeFile(folder.logPath(), "earlier run\n"));

        QProcess &program = folder.start(kEnvironment);
        QVERIFY2(folder.waitForLog(QStringLiteral("UI构造完毕")), qPrintable(folder.readLog()));
        QVERIFY(folder.waitForLog(QStringLiteral("弹幕IP: 127.0.0.1")));

        // Without a console the day's log is appended to.
        QVERIFY(folder.readLog().startsWith(QLatin1String("earlier run\n")));
        const QStringList cache = QDir(folder.filePath(QStringLiteral("cache")))
                                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // One entry means that the three old folders are gone and one new folder was made.
        QCOMPARE(cache.size(), 1);
        // A name that is not a number converts to 0 and fails here too. The comparison is strict,
        // so a surviving 1600000003 would not pass as the new folder.
        QVERIFY(cache.first().toLongLong() > 1600000003);

        const QStringList messages = folder.logMessages();
        // Gives the position of the first message with this prefix, or -1 if there is none.
        // Comparing two positions checks the order in which the lines were logged.
        const auto indexOf = [&messages](const QString &prefix) {
            for (int i = 0; i < messages.size(); ++i)
                if (messages[i].startsWith(prefix))
                    return i;
            return -1;
        };
        QVERIFY(indexOf(QStringLiteral("系统信息: ")) >= 0);
        QVERIFY(indexOf(QStringLiteral("libvlc env: VLC_LIB_PATH=")) >
                indexOf(QStringLiteral("GPU信息: ")));
        QVERIFY(messages.at(indexOf(QStringLiteral("libvlc path: ")))
                    .contains(QLatin1String("libvlc")));
        QVERIFY(
            messages.at(indexOf(QStringLiteral("vlc version: "))).contains(QLatin1String("3.")));
        QVERIFY(indexOf(QStringLiteral("UI构造完毕")) > indexOf(QStringLiteral("vlc version: ")));
        // Searched in the raw log because the padding counts: "MainThread" is filled up with two
        // spaces to twelve characters, and "INFO" with one to the width of "ERROR".
        QVERIFY(folder.readLog().contains(QStringLiteral("[MainThread  ] [INFO ]  UI构造完毕")));

        // A termination signal closes the window like a user's close: the loop ends normally.
        QVERIFY(folder.stop(SIGTERM));
        // A process that a signal kills outright is reported as CrashExit, so this tells an
        // orderly close from a sudden death.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Started by name through PATH, as from a shell, while the current folder is another one:
    // the program finds its own folder and its utils/ there, and writes nothing where it was
    // started.
    void startedThroughPathFromAnotherFolder_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("withoutProc");
        QTest::newRow("executable in PATH") << false << false;
        QTest::newRow("link in PATH, like bin/quorvane") << true << false;
        QTest::newRow("executable in PATH, no /proc") << false << true;
        QTest::newRow("link in PATH, no /proc") << true << true;
    }

    void startedThroughPathFromAnotherFolder()
    {
        QFETCH(bool, throughLink);
        QFETCH(bool, withoutProc);
        // The probe runs only for the rows that need it, and the skip ends just the current row.
        if (withoutProc && !canHideProc())
            QSKIP("no private mount namespace here to hide /proc in");

        AppFolder folder;
        QTemporaryDir elsewhere; // the current folder, and where the link lives
        QVERIFY(elsewhere.isValid());
        QString name = QStringLiteral("Quorvane");
        QString pathEntry = folder.path();
        // The link has another name than the executable and lies in a folder without utils/, so
        // the program has to follow the link to find its own folder.
        if (throughLink) {
            name = QStringLiteral("quorvane");
            pathEntry = elsewhere.path();
            QVERIFY(QFile::link(folder.executable(), elsewhere.filePath(name)));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=' only: the name is the part before it, and the value is all the
        // rest, even if it held another '='.
        for (const QString &entry : kEnvironment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0),
                               entry.section(QLatin1Char('='), 1));
        // The folder goes in front so that the name is found there first. The old PATH stays
        // behind it because unshare still has to find sh, and sh has to find mount.
        environment.insert(QStringLiteral("PATH"), pathEntry + QLatin1Char(':') +
                                                       environment.value(QStringLiteral("PATH")));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(elsewhere.path());
        // The shell hands the name over as argv[0] as it was typed.
        const QString command = QStringLiteral("exec ") + name;
        // exec puts the program in the shell's place, so its exit code reaches `program` directly
        // or, here, through unshare, which waits for its forked child. The mount stays inside the
        // namespace, and && keeps the program from starting if it fails.
        if (withoutProc)
            program.start(QStringLiteral("unshare"),
                          {QStringLiteral("--mount"), QStringLiteral("--map-root-user"),
                           QStringLiteral("--fork"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("mount -t tmpfs none /proc && ") + command});
        else
            program.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});

        const auto output = [&program] {
            return QString::fromLocal8Bit(program.readAllStandardError() +
                                          program.readAllStandardOutput());
        };
        // If the shell cannot find the name, the log never gets this line, and the shell's own
        // message in the output tells why.
        QVERIFY2(folder.waitForLog(QStringLiteral("UI构造完毕")), qPrintable(output()));
        QVERIFY(folder.logMessages().contains(QStringLiteral("应用目录: ") + folder.path()));
        // Only the link itself, if there is one, may be in the current folder; a log or cache made
        // there would show up as an extra entry.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 throughLink ? QStringList{name} : QStringList{});

        QVERIFY(folder.stop(SIGTERM));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }

    // A stray file inside cache/ costs only an error line and is left in place, whereas a plain
    // file in the place of cache/ itself ends the program, as the last test shows.
    void plainFileInCacheIsLoggedAndStartGoesOn()
    {
        AppFolder folder;
        QVERIFY(writeFile(folder.filePath(QStringLiteral("cache/stray.txt")), "x"));
        folder.start(kEnvironment);
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QVERIFY(folder.readLog().contains(QStringLiteral("[ERROR]  清除缓存失败\n")));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("cache/stray.txt"))));
        QVERIFY(folder.stop(SIGTERM));
    }

    // A comment file that a crash cut off mid-comment is still named in the journal: the next
    // start closes it after its last whole comment and empties the journal.
    void closesCommentFilesCutByACrash()
    {
        AppFolder folder;
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n";
        const QByteArray whole = "<d p=\"1.000,1,25,16777215,1,0,2,0\" user=\"u\">留下</d>\n";
        const QString cut = folder.filePath(QStringLiteral("录像/rec.xml"));
        // The second comment breaks off inside its p attribute, so no part of it can be kept.
        QVERIFY(writeFile(cut, head + whole + "<d p=\"2.000,1,25,167"));
        const QString journal = folder.filePath(QStringLiteral("utils/open_comment_files.txt"));
        QVERIFY(writeFile(journal, cut.toUtf8() + '\n'));
        folder.start(kEnvironment);
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QVERIFY(folder.logMessages().contains(QStringLiteral("补全中断的弹幕文件: ") + cut));
        QFile closed(cut);
        QVERIFY(closed.open(QIODevice::ReadOnly));
        // Compared byte by byte: the cut comment is gone, the whole one is untouched, and the
        // closing tag follows it directly.
        QCOMPARE(closed.readAll(), head + whole + "</i>\n");
        QFile emptied(journal);
        // Opening must succeed, so the journal has to remain as an empty file and not be deleted.
        QVERIFY(emptied.open(QIODevice::ReadOnly));
        QCOMPARE(emptied.readAll(), QByteArray());
        QVERIFY(folder.stop(SIGTERM));
    }

    // The counterpart of the start without a console: the earlier log text must vanish, and the
    // log lines must also reach standard output. SIGINT is what Ctrl+C sends in a terminal.
    void consoleStartTruncatesAndEchoes()
    {
        AppFolder folder;
        QVERIFY(writeFile(folder.logPath(), "earlier run\n"));
        QProcess &program = folder.startFromConsole(kEnvironment);
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕")));
        QVERIFY(!folder.readLog().contains(QLatin1String("earlier run")));
        QVERIFY(folder.stop(SIGINT));
        const QString console = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(console.contains(QStringLiteral("[INFO ]  UI构造完毕")), qPrintable(console));
        QVERIFY(console.contains(QLatin1String("vlc version: ")));
    }

    void failuresBeforeTheLogEndWithStatusOne_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("message");
        QTest::newRow("style sheet missing") << "utils/qdark.qss"
                                             << "qdark.qss";
        QTest::newRow("log file cannot be opened") << "log"
                                                   << "log-";
        QTest::newRow("cache is a plain file") << "cache"
                                               << "cache";
    }

    void failuresBeforeTheLogEndWithStatusOne()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, message);
        AppFolder folder;
        // The row's text picks the way to break the folder; "log" is only a key here, since the
        // path that gets blocked comes from logPath().
        if (breakage == QLatin1String("utils/qdark.qss"))
            QVERIFY(QFile::remove(folder.filePath(breakage)));
        else if (breakage == QLatin1String("log"))
            QVERIFY(QDir().mkpath(folder.logPath())); // a folder where the file must go
        else
            QVERIFY(writeFile(folder.filePath(breakage), "x"));
        QProcess &program = folder.start(kEnvironment);
        // The program must end by itself, without a signal from the test. The reason is looked for
        // on standard error because the log may not exist yet.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

// An event loop without a GUI is enough, as the windows belong to the separate process under test.
QTEST_GUILESS_MAIN(TestStartupE2E)
#include "tst_startup.moc"
