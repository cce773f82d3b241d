// Start-up pieces that need no window: the folders, the system report and the DNS check.
#include "app/CheckDanmmuProvider.h"
#include "base/Error.h"
#include "app/StartupFolders.h"
#include "base/log.h"
#include "app/systemInfo.h"
#include "TestLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_logDir;
    TestLog m_log;

    static void touch(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_log.open(m_logDir.path()));
        QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    }

    void earlierRunsAreDeleted()
    {
        QTemporaryDir appDir;
        QDir root(appDir.path());
        for (const char *run : {"1700000001", "1700000002", "1700000003"}) {
            QVERIFY(root.mkpath(QStringLiteral("cache/%1/sub").arg(QLatin1String(run))));
            touch(root.filePath(QStringLiteral("cache/%1/sub/0.flv").arg(QLatin1String(run))));
        }
        const app::StartupFolders folders = app::prepareStartupFolders(appDir.path(), 1800000000);
        QVERIFY(folders.cleanupFailure.isEmpty());
        QCOMPARE(QDir(root.filePath(QStringLiteral("cache"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"1800000000"});
        QCOMPARE(folders.cacheFolder, root.filePath(QStringLiteral("cache/1800000000")));
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("logs"))).isDir());
    }

    void plainFileEndsTheCleanUp()
    {
        QTemporaryDir appDir;
        QDir root(appDir.path());
        QVERIFY(root.mkpath(QStringLiteral("cache")));
        touch(root.filePath(QStringLiteral("cache/stray.txt")));
        const app::StartupFolders folders = app::prepareStartupFolders(appDir.path(), 42);
        QVERIFY2(folders.cleanupFailure.contains(QLatin1String("Not a directory")),
                 qPrintable(folders.cleanupFailure));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("cache/stray.txt"))));
        QVERIFY(QFileInfo(folders.cacheFolder).isDir());
    }

    void folderThatCannotBeMadeIsFatal()
    {
        for (const char *name : {"logs", "cache"}) {
            QTemporaryDir appDir;
            touch(QDir(appDir.path()).filePath(QLatin1String(name)));
            QVERIFY_EXCEPTION_THROWN(app::prepareStartupFolders(appDir.path(), 78), base::Error);
        }
    }

    void systemReportRecords()
    {
        m_log.skip();
        app::loggingSystemInfo({QStringLiteral("/nonexistent/lscpu"),
                                QStringLiteral("printf 'gpu one\\n'"), false});
        // A missing command gives empty text; the records are written all the same.
        const QRegularExpression records(QStringLiteral(
            "^\\S+ \\S+ \\[MainThread  \\] \\[INFO \\]  系统信息: \n\n"
            "\\S+ \\S+ \\[MainThread  \\] \\[INFO \\]  GPU信息: \ngpu one\n\n$"));
        const QString text = m_log.newText();
        QVERIFY2(records.match(text).hasMatch(), qPrintable(text));
    }

    void gpuBlankLinesSqueezed_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("squeezed");
        QTest::newRow("blank lines between entries")
            << "\r\n\nA=1\n\nB=2\n\n\nC=3\n\n\n\n" << "A=1\nB=2\n\nC=3";
        QTest::newRow("four breaks in a row") << "A\n\n\n\nB" << "A\n\nB";
        QTest::newRow("nothing") << "" << "";
    }

    void gpuBlankLinesSqueezed()
    {
        QFETCH(QString, raw);
        QFETCH(QString, squeezed);
        QCOMPARE(app::squeezeBlankLines(raw), squeezed);
    }

    void dnsLookup_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("found") << "localhost" << QStringList{"弹幕IP: 127.0.0.1"};
    }

    void dnsLookup()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, messages);
        m_log.skip();
        app::CheckDanmmuProvider lookup(host);
        QSignalSpy finished(&lookup, &QThread::finished);
        lookup.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(m_log.messages(), messages);
    }

    void dnsLookupFailure()
    {
        m_log.skip();
        app::CheckDanmmuProvider lookup(QStringLiteral("no-such-host.invalid"));
        QSignalSpy finished(&lookup, &QThread::finished);
        lookup.start();
        QVERIFY(finished.wait(60000));
        const QString text = m_log.newText();
        QCOMPARE(text.count(QLatin1String("[ERROR]")), 2);
        const QStringList messages = TestLog::messagesOf(text);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0], QStringLiteral("解析弹幕域名失败"));
        QVERIFY(!messages[1].isEmpty());
        QVERIFY(!text.contains(QLatin1String("Traceback")));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
