// The daily log: line layout, standard streams written through it, and the fault hooks.
#include "TestLog.h"
#include "app/GuardedApplication.h"
#include "base/LoggerStream.h"
#include "base/ReportException.h"
#include "base/WorkerTask.h"
#include "base/log.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Tests the daily log end to end: code under test writes records, and the test slots read back
// what was added and compare it with the expected text. The slots share one log, opened by
// initTestCase, so most call skip() first to leave earlier records out of their comparison. Errors
// are thrown from a timer, a worker job, a clean-up and a plain thread to check the block each
// leaves in the log. For the check on process end, the program starts itself again with a flag
// that main() handles before any Qt application exists.
class ThrowingTask : public base::WorkerTask
{
public:
    ThrowingTask() : WorkerTask(QStringLiteral("Thrower")) {}

protected:
    void job() override { throw base::Error(QStringLiteral("job broke")); }
};

} // namespace

class TestDailyLog : public QObject
{
    Q_OBJECT

private:
    // Declared before m_log and so destroyed after it: the folder outlives the object that reads
    // the log inside it.
    QTemporaryDir m_dir;
    TestLog m_log;

    // The lines written since the last read.
    QStringList newLines()
    {
        // Text that ends in a line break splits into one extra empty piece, which removeLast()
        // drops: "a\nb\n" gives "a", "b", "". Empty text also splits into one empty piece, so it
        // yields an empty list.
        QStringList lines = m_log.newText().split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_log.open(m_dir.path()));
        // The record tests expect this name, padded to twelve characters, as "[MainThread  ]".
        QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    }

    void recordLayout_data()
    {
        QTest::addColumn<QString>("thread");
        // The level travels as an int and is cast back in recordLayout(), so the enum needs no
        // metatype declaration.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        const QString stamp = QStringLiteral("2026-03-04 21:07:33,412 ");
        QTest::newRow("info short name")
            << "Main" << int(base::LogLevel::Info) << stamp + "[Main        ] [INFO ]  hello";
        QTest::newRow("warning 12 chars") << "GetMediaURL3" << int(base::LogLevel::Warning)
                                          << stamp + "[GetMediaURL3] [WARNI]  hello";
        // The thread column is exactly twelve characters and the level column five.
        // "DumpConfigWriter" has sixteen and is cut to "DumpConfigWr", "Main" is filled up with
        // eight spaces, and the warning level appears as "WARNI".
        QTest::newRow("error long name") << "DumpConfigWriter" << int(base::LogLevel::Error)
                                         << stamp + "[DumpConfigWr] [ERROR]  hello";
    }

    void recordLayout()
    {
        QFETCH(QString, thread);
        QFETCH(int, level);
        QFETCH(QString, expected);
        const QDateTime time(QDate(2026, 3, 4), QTime(21, 7, 33, 412));
        QCOMPARE(base::formatRecord(time, thread, base::LogLevel(level), QStringLiteral("hello")),
                 expected);
    }

    void recordsOfThreadsAndLevels()
    {
        m_log.skip();
        base::logger().info(QStringLiteral("first"));
        base::get_submod_log(QStringLiteral("X")).warning(QStringLiteral("second"));
        // This record must leave no line, which is why three lines are expected below from four
        // calls.
        base::logger().debug(QStringLiteral("below the threshold"));
        // The name is set inside the new thread, since currentThread() refers to the caller.
        // Joining before the read ensures that the third record is already written.
        std::thread([] {
            QThread::currentThread()->setObjectName(QStringLiteral("AVeryLongThreadName"));
            base::logger().error(QStringLiteral("third"));
        }).join();
        const QStringList lines = newLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(QRegularExpression(
                    QStringLiteral(
                        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[MainThread  \\] "
                        "\\[INFO \\]  first$"))
                    .match(lines[0])
                    .hasMatch());
        QVERIFY(lines[1].endsWith(QStringLiteral("[MainThread  ] [WARNI]  second")));
        QVERIFY(lines[2].endsWith(QStringLiteral("[AVeryLongThr] [ERROR]  third")));
    }

    void streamSplitsLines_data()
    {
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("word then a lone line break")
            << QStringList{"word", "\n"} << QStringList{"word"};
        QTest::newRow("empty line between two lines")
            << QStringList{"one\n\ntwo\n"} << QStringList{"one", "", "two"};
        // A write that is only a line break gives no record, whereas the empty line inside
        // "one\n\ntwo\n" gives an empty one. So "word" followed by a separate "\n" yields a single
        // record.
        QTest::newRow("lone line break") << QStringList{"\n"} << QStringList{};
        QTest::newRow("windows line breaks") << QStringList{"a\r\nb\r\n"} << QStringList{"a", "b"};
    }

    void streamSplitsLines()
    {
        QFETCH(QStringList, writes);
        QFETCH(QStringList, messages);
        const base::LoggerStream err(base::get_submod_log(QStringLiteral("STDERR")),
                                     base::LogLevel::Error, 2);
        QCOMPARE(err.fileno(), 2);
        m_log.skip();
        for (const QString &text : writes)
            err.write(text);
        // Reading consumes the new text, so it is fetched once and both checks use the same copy.
        // The count proves that every message has its own record, with the level given to the
        // stream.
        const QString text = m_log.newText();
        QCOMPARE(TestLog::messagesOf(text), messages);
        QCOMPARE(text.count(QLatin1String("[ERROR]")), messages.size());
    }

    void standardStreamsGoToTheLog()
    {
        m_log.skip();
        std::cout << "word" << std::flush;
        std::cout << "\n" << std::flush;
        std::cout << "one\n\ntwo\n" << std::flush;
        // The text and the number are inserted separately but must arrive as one record, "broken
        // 42".
        std::cerr << "broken " << 42 << std::endl;
        const QStringList lines = newLines();
        QCOMPARE(TestLog::messagesOf(lines.join(QLatin1Char('\n'))),
                 QStringList({"word", "one", "", "two", "broken 42"}));
        // Indexing is in range because the comparison above has already established five messages.
        // Standard output is logged at info level and standard error at error level.
        QVERIFY(lines[0].contains(QLatin1String("[INFO ]")));
        QVERIFY(lines[4].contains(QLatin1String("[ERROR]")));
    }

    void errorEscapingATimerIsLoggedAndTheLoopGoesOn()
    {
        m_log.skip();
        bool later = false;
        QTimer::singleShot(0, this, [] { throw base::Error(QStringLiteral("slot broke")); });
        // Fires after the throwing timer, so it can only set the flag if the event loop survived
        // the error.
        QTimer::singleShot(20, this, [&later] { later = true; });
        QTRY_VERIFY(later);
        const QString text = m_log.newText();
        // The record's own message starts with a line break, so the banner begins on a new line
        // below the time stamp and level.
        const QString banner =
            QStringLiteral("[ERROR]  \n************!!!UNCAUGHT EXCEPTION!!!*********************\n"
                           "Type: base::Error\nValue: slot broke\nTraceback:\n");
        QVERIFY2(text.contains(banner), qPrintable(text));
        // The trace is taken where the error was raised and ends with the closing line.
        QVERIFY(text.contains(QLatin1String("errorEscapingATimerIsLoggedAndTheLoopGoesOn")));
        QVERIFY(text.endsWith(QString(60, QLatin1Char('*')) + QStringLiteral("\n\n")));
        QCOMPARE(text.count(QStringLiteral("UNCAUGHT EXCEPTION")), 1);
    }

    void errorEscapingAWorkerJobEndsOnlyTheJob()
    {
        m_log.skip();
        ThrowingTask task;
        QSignalSpy finished(&task, &QThread::finished);
        task.start();
        QVERIFY(finished.wait(10000));
        const QString text = m_log.newText();
        QVERIFY2(text.contains(
                     QLatin1String("[Thrower     ] [ERROR]  \n"
                                   "************!!!UNCAUGHT EXCEPTION!!!*********************\n"
                                   "Type: base::Error\nValue: job broke\nTraceback:\n")),
                 qPrintable(text));
        // The same task runs again: the thread is not left broken.
        m_log.skip();
        // Log text from the first run was skipped, so the match below can only come from this
        // second run.
        task.start();
        QVERIFY(finished.wait(10000));
        QVERIFY(m_log.newText().contains(QLatin1String("Value: job broke")));
    }

    void errorEscapingCleanUp()
    {
        m_log.skip();
        // The clean-up runs once; its error stops in runCleanup (which is noexcept: an error
        // that got out would end the program) and is written down.
        int runs = 0;
        base::runCleanup(QStringLiteral("<player 3>"), [&runs] {
            ++runs;
            throw std::runtime_error("gone");
        });
        QCOMPARE(runs, 1);
        const QString text = m_log.newText();
        const QString head = QStringLiteral(
            "[ERROR]  \n************!!!UNHANDLEABLE EXCEPTION!!!******************\n"
            "Type: std::runtime_error\nValue: gone\nMessage: Exception ignored in clean-up \n"
            "Traceback:\n");
        QVERIFY2(text.contains(head), qPrintable(text));
        // The object's name follows the trace after an empty line, and a row of sixty asterisks
        // closes the block.
        QVERIFY(text.contains(QStringLiteral("\n\nOn Object: <player 3>\n") +
                              QString(60, QLatin1Char('*')) + QStringLiteral("\n\n")));

        // A clean-up that succeeds runs to its end and leaves no record.
        bool cleaned = false;
        base::runCleanup(QStringLiteral("<player 4>"), [&cleaned] { cleaned = true; });
        QVERIFY(cleaned);
        QCOMPARE(m_log.newText(), QString());
    }

    void errorEscapingAPlainThread()
    {
        m_log.skip();
        std::thread([] {
            base::runPlainThread(QStringLiteral("Helper"), [] { throw std::logic_error("bad"); });
        }).join();
        const QString text = m_log.newText();
        QVERIFY2(text.contains(QLatin1String(
                     "[Helper      ] [ERROR]  \n"
                     "************!!!UNCAUGHT THREADING EXCEPTION!!!***********\n"
                     "Type: std::logic_error\nValue: bad\nTraceback on thread Helper: \n")),
                 qPrintable(text));
        QVERIFY(text.endsWith(QString(60, QLatin1Char('*')) + QStringLiteral("\n\n")));
    }

    // Threads still writing when main() returns find the log whole: the process ends with
    // status 0 (a log destroyed under them ends it with a crash or a hang).
    void writeAfterMainReturns()
    {
        // How far the writers have got when the static objects go differs from run to run, so one
        // clean exit would prove little.
        for (int run = 0; run < 10; ++run) {
            QTemporaryDir folder;
            QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("logs")));
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--write-while-ending"), folder.path()});
            // The time limit turns a hang at exit into a test failure.
            QVERIFY(writer.waitForFinished(20000));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }
    }

    void exceptionRecordCarriesTraceAndText()
    {
        m_log.skip();
        try {
            throw base::Error(QStringLiteral("disk full"));
        } catch (const base::Error &) {
            base::logger().exception(QStringLiteral("下载视频到缓存失败"));
        }
        const QStringList lines = newLines();
        QVERIFY(lines.size() > 2);
        QVERIFY(lines.first().endsWith(QStringLiteral("[ERROR]  下载视频到缓存失败")));
        QCOMPARE(lines.last(), QStringLiteral("base::Error: disk full"));
        // Frames are joined with one space: every frame after the first starts with one.
        QVERIFY(!lines[1].startsWith(QLatin1Char(' ')));
        for (int i = 2; i < lines.size() - 1; ++i)
            QVERIFY2(lines[i].startsWith(QLatin1Char(' ')), qPrintable(lines[i]));
    }
};

// The writer of writeAfterMainReturns: threads that go on writing records and standard-stream
// lines while main() returns and the static objects are destroyed.
int writeWhileTheProcessEnds(const char *folder)
{
    if (!base::init_log(QString::fromLocal8Bit(folder)))
        return 3;
    for (int i = 0; i < 4; ++i)
        std::thread([i] {
            for (;;) {
                base::logger().info(QStringLiteral("record of writer %1").arg(i));
                std::cout << "line of writer " << i << std::endl;
            }
        }).detach();
    // Gives the threads time to be writing before main() returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

int main(int argc, char *argv[])
{
    // Checked first so that the child process runs no tests. The count is tested before argv[1] is
    // read.
    if (argc == 3 && std::string(argv[1]) == "--write-while-ending")
        return writeWhileTheProcessEnds(argv[2]);
    app::GuardedApplication<QCoreApplication> application(argc, argv);
    TestDailyLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log.moc"
