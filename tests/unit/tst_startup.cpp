// Start-up pieces that need no window: the folders, the system report and the DNS check.
#include "TestLog.h"
#include "app/CommentServerLookup.h"
#include "app/StartupFolders.h"
#include "app/SystemReport.h"
#include "base/Error.h"
#include "base/log.h"
#include "base/platform.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Holds the rights of an ordinary user while it lives. Root writes into a folder whatever
// its permission bits say, so under root (as in CI) the effective user becomes nobody.
class OrdinaryUser
{
public:
    // The group is changed first, because after seteuid the process no longer has the right to
    // change it. If the user cannot be changed, the group is put back, so the object leaves either
    // both ids switched or neither.
    OrdinaryUser()
    {
        if (geteuid() != 0)
            return;
        if (setegid(kNobody) != 0)
            return;
        if (seteuid(kNobody) != 0) {
            (void)setegid(0);
            return;
        }
        m_wasRoot = true;
    }
    // The order is the reverse of the constructor's: the process must be root again before it may
    // take back group 0. Only the effective ids were changed, which is why root can be regained at
    // all.
    ~OrdinaryUser()
    {
        if (m_wasRoot) {
            (void)seteuid(0);
            (void)setegid(0);
        }
    }
    // A copy would give root back at its own end while the first object still counts on ordinary
    // rights.
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    // Stays false for an ordinary user and after a failed switch, and the destructor then changes
    // nothing.
    bool m_wasRoot = false;
};

// Mode 0555: anybody may list and enter the folder, but creating or removing entries is refused.
// The execute bits are needed to reach the files inside.
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup |
                                               QFile::ReadOther | QFile::ExeOther;
// Mode 0777, so the switched user can write even though the folder belongs to root.
constexpr QFile::Permissions kOpenFolder =
    kReadOnlyFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// The marker keeps a missing or unreadable file distinct from an empty one in a failed comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// The slots are independent of each other except for the log, which they share. A slot that checks
// records calls skip first, so it reads just what was written after that point. The folder slots
// build their own temporary trees.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    // Declared before m_log, so the folder is removed only after the log object is gone.
    QTemporaryDir m_logDir;
    TestLog m_log;

    // A failing QVERIFY here returns from this helper alone. The calling slot runs on, but is
    // already marked as failed.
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
        // Log records carry the thread's name, and systemReportRecords expects this one, padded to
        // 12 characters.
        QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    }

    void earlierRunsAreDeleted()
    {
        QTemporaryDir appDir;
        QDir root(appDir.path());
        // Each earlier run has a file inside a subfolder, so removing the run folder alone would
        // fail; its contents have to go first.
        for (const char *run : {"1700000001", "1700000002", "1700000003"}) {
            QVERIFY(root.mkpath(QStringLiteral("cache/%1/sub").arg(QLatin1String(run))));
            touch(root.filePath(QStringLiteral("cache/%1/sub/0.flv").arg(QLatin1String(run))));
        }
        // The number names the folder of the new run, which must be the single entry left in
        // cache.
        const app::StartupFolders folders = app::prepareStartupFolders(appDir.path(), 1800000000);
        QVERIFY(folders.cleanupFailure.isEmpty());
        QCOMPARE(QDir(root.filePath(QStringLiteral("cache")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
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
        // The clean-up failure is returned as text and not thrown. The stray file stays, and the
        // new run still gets its cache folder.
        QVERIFY2(folders.cleanupFailure.contains(QLatin1String("Not a directory")),
                 qPrintable(folders.cleanupFailure));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("cache/stray.txt"))));
        QVERIFY(QFileInfo(folders.cacheFolder).isDir());
    }

    void folderThatCannotBeMadeIsFatal()
    {
        // A plain file takes the name of one needed folder at a time, in a new application folder,
        // so each of the two failures is seen separately.
        for (const char *name : {"logs", "cache"}) {
            QTemporaryDir appDir;
            touch(QDir(appDir.path()).filePath(QLatin1String(name)));
            QVERIFY_EXCEPTION_THROWN(app::prepareStartupFolders(appDir.path(), 78), base::Error);
        }
    }

    void writableFolderIsAttempted_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("writable");
        // The empty text stands for a folder that the slot makes itself, since a temporary folder
        // made here would be gone before the row runs.
        QTest::newRow("fresh folder") << "" << true;
        QTest::newRow("missing folder") << "/nonexistent/quorvane" << false;
        QTest::newRow("a plain file") << "/proc/self/status" << false;
        // Not even root can make a file here.
        QTest::newRow("proc") << "/proc" << false;
    }

    void writableFolderIsAttempted()
    {
        QFETCH(QString, folder);
        QFETCH(bool, writable);
        QTemporaryDir fresh;
        if (folder.isEmpty())
            folder = fresh.path();
        // The listing after this includes hidden entries, so a leftover probe file with a leading
        // dot would be noticed too.
        QCOMPARE(app::canWriteIn(folder), writable);
        // The probe leaves nothing behind.
        if (folder == fresh.path())
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{});
    }

    // A shipped copy: the executable's folder with utils/, the per-user folder not yet made.
    // Checks each start of the same installation in turn.
    void applicationFolderChoice_data()
    {
        QTest::addColumn<bool>("executableFolderWritable");
        QTest::newRow("portable copy") << true;
        QTest::newRow("installed copy") << false;
    }

    void applicationFolderChoice()
    {
        QFETCH(bool, executableFolderWritable);
        // QMap sorts its keys, so they can be compared directly with folder listings sorted by
        // name. The picture's length is given explicitly because its bytes include a zero, at
        // which a plain literal would be cut off.
        const QMap<QString, QByteArray> shipped{{"qdark.qss", "QWidget { color: #eff0f1; }\n"},
                                                {"vtb.csv", "甲,1000,社\n"},
                                                {"splash.jpg", QByteArray("\xff\xd8\x00\xff", 4)}};
        QTemporaryDir installed;
        QTemporaryDir home;
        const QDir exe(installed.path());
        QVERIFY(exe.mkdir(QStringLiteral("utils")));
        for (auto it = shipped.begin(); it != shipped.end(); ++it) {
            QFile file(exe.filePath(QStringLiteral("utils/") + it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        // Shipped files belong to the installation: read-only for everybody.
        QVERIFY(QFile::setPermissions(exe.filePath(QStringLiteral("utils/qdark.qss")),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // QTemporaryDir gives access to its owner alone. Under root the folder would be closed to
        // the switched user, who has to create the per-user folder below it.
        QVERIFY(QFile::setPermissions(home.path(), kOpenFolder));
        // Done after the files are written, as an ordinary user could not add them to a read-only
        // folder.
        QVERIFY(QFile::setPermissions(exe.filePath(QStringLiteral("utils")), kReadOnlyFolder));
        QVERIFY(QFile::setPermissions(installed.path(),
                                      executableFolderWritable ? kOpenFolder : kReadOnlyFolder));
        // QTemporaryDir cannot empty a read-only folder for an ordinary user. The guard is
        // declared after both temporary folders, so it runs before their destructors, also when a
        // check fails or the slot returns early.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(installed.path(), kOpenFolder);
            QFile::setPermissions(exe.filePath(QStringLiteral("utils")), kOpenFolder);
        });
        const QString perUser = home.path() + QStringLiteral("/.local/share/Quorvane");
        const QDir user(perUser);

        // Declared outside the block so that the result outlives the reduced rights; the checks
        // below run with the original ones.
        app::ApplicationFolder first;
        {
            OrdinaryUser ordinary;
            // The test is only worth something if the folder really refuses a file.
            QFile attempt(exe.filePath(QStringLiteral("attempt")));
            QCOMPARE(attempt.open(QIODevice::WriteOnly), executableFolderWritable);
            attempt.remove();
            first = app::chooseApplicationFolder(installed.path(), perUser);
        }
        // The portable copy uses its own folder and must not leave even the start of a per-user
        // path behind. What follows concerns the installed copy alone.
        if (executableFolderWritable) {
            QCOMPARE(first.path, installed.path());
            QVERIFY(!first.perUser);
            QVERIFY(first.copied.isEmpty());
            QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.local")));
            return;
        }
        QCOMPARE(first.path, perUser);
        QVERIFY(first.perUser);
        // The names are reported without the utils/ prefix, in the sorted order of the map.
        QCOMPARE(first.copied, QStringList(shipped.keys()));
        // The copies belong in utils; no file may lie loose beside it.
        QCOMPARE(user.entryList(QDir::Files, QDir::Name), QStringList{});
        QCOMPARE(QDir(user.filePath(QStringLiteral("utils"))).entryList(QDir::Files, QDir::Name),
                 QStringList(shipped.keys()));
        for (auto it = shipped.begin(); it != shipped.end(); ++it)
            QCOMPARE(contents(user.filePath(QStringLiteral("utils/") + it.key())), it.value());
        // The user's copy of a read-only shipped file can be changed by its owner.
        QVERIFY(QFile::permissions(user.filePath(QStringLiteral("utils/qdark.qss"))) &
                QFile::WriteOwner);

        // Between starts the program writes its settings and the user edits the style sheet
        // and loses the list of streamers.
        const QMap<QString, QByteArray> mine{{"qdark.qss", "QWidget { color: red; }\n"},
                                             {"config.json", "{\"roomid\": {}}"}};
        // Truncating matters for the style sheet, which already exists as a copy. The settings
        // file is new and is not among the shipped ones.
        for (auto it = mine.begin(); it != mine.end(); ++it) {
            QFile file(user.filePath(QStringLiteral("utils/") + it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(it.value());
        }
        QVERIFY(QFile::remove(user.filePath(QStringLiteral("utils/vtb.csv"))));

        app::ApplicationFolder second;
        {
            OrdinaryUser ordinary;
            second = app::chooseApplicationFolder(installed.path(), perUser);
        }
        QCOMPARE(second.path, perUser);
        QVERIFY(second.perUser);
        // Copying goes by what is missing: vtb.csv was removed and comes back, while the edited
        // qdark.qss and the untouched splash.jpg are not copied again.
        QCOMPARE(second.copied, QStringList{"vtb.csv"});
        QCOMPARE(contents(user.filePath(QStringLiteral("utils/vtb.csv"))), shipped["vtb.csv"]);
        for (auto it = mine.begin(); it != mine.end(); ++it)
            QCOMPARE(contents(user.filePath(QStringLiteral("utils/") + it.key())), it.value());
    }

    void perUserFolderThatCannotBeMadeIsFatal_data()
    {
        QTest::addColumn<QString>("perUser");
        QTest::newRow("under proc") << "/proc/quorvane-user";
        // An empty path means that no per-user folder is known, which must be an error and not a
        // relative path.
        QTest::newRow("none known") << "";
    }

    void perUserFolderThatCannotBeMadeIsFatal()
    {
        QFETCH(QString, perUser);
        // /proc cannot take a file even from root, so the executable's folder is refused.
        QVERIFY_EXCEPTION_THROWN(app::chooseApplicationFolder(QStringLiteral("/proc"), perUser),
                                 base::Error);
    }

    void systemReportRecords()
    {
        m_log.skip();
        app::logSystemReport(
            {QStringLiteral("/nonexistent/lscpu"), QStringLiteral("printf 'gpu one\\n'"), false});
        // A missing command gives empty text; the records are written all the same.
        const QRegularExpression records(
            QStringLiteral("^\\S+ \\S+ \\[MainThread  \\] \\[INFO \\]  系统信息: \n\n"
                           "\\S+ \\S+ \\[MainThread  \\] \\[INFO \\]  GPU信息: \ngpu one\n\n$"));
        const QString text = m_log.newText();
        QVERIFY2(records.match(text).hasMatch(), qPrintable(text));
    }

    void gpuBlankLinesSqueezed_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("squeezed");
        // Line breaks at both ends disappear. Between entries, two breaks become one and three
        // become two, so B=2 and C=3 stay separated by a blank line.
        QTest::newRow("blank lines between entries") << "\r\n\nA=1\n\nB=2\n\n\nC=3\n\n\n\n"
                                                     << "A=1\nB=2\n\nC=3";
        // Four breaks become two and not one, as when each pair is replaced by a single break in
        // one pass.
        QTest::newRow("four breaks in a row") << "A\n\n\n\nB"
                                              << "A\n\nB";
        QTest::newRow("nothing") << ""
                                 << "";
    }

    void gpuBlankLinesSqueezed()
    {
        QFETCH(QString, raw);
        QFETCH(QString, squeezed);
        QCOMPARE(app::squeezeBlankLines(raw), squeezed);
    }

    // Windows' report tools end their lines with "\r\r\n"; every line end becomes one "\n"
    // before blank lines are squeezed.
    void commandOutputLineEnds_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("squeezed");
        // "\r\r\n" counts as one line end, not three. The text between the entries is therefore
        // "\n\n", which squeezing turns into a single break.
        QTest::newRow("Windows report")
            << QByteArray("\r\r\nName=GPU A\r\r\n\r\r\nName=GPU B\r\r\n")
            << "\nName=GPU A\n\nName=GPU B\n"
            << "Name=GPU A\nName=GPU B";
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\nb\n"
                               << "a\nb";
        // A carriage return without a line feed is a line end of its own.
        QTest::newRow("lone CR") << QByteArray("a\rb") << "a\nb"
                                 << "a\nb";
        QTest::newRow("LF only") << QByteArray("a\n\nb\n") << "a\n\nb\n"
                                 << "a\nb";
    }

    void commandOutputLineEnds()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        QFETCH(QString, squeezed);
        QCOMPARE(app::commandOutputText(raw), text);
        // Squeezing gets the converted text, so the two steps are checked in the order in which
        // they depend on each other.
        QCOMPARE(app::squeezeBlankLines(app::commandOutputText(raw)), squeezed);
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
        app::CommentServerLookup lookup(host);
        // The spy is connected before the thread starts; a fast lookup could otherwise finish
        // unnoticed.
        QSignalSpy finished(&lookup, &QThread::finished);
        lookup.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(m_log.messages(), messages);
    }

    void dnsLookupFailure()
    {
        m_log.skip();
        // The top-level name "invalid" is reserved and never resolves, so the lookup fails with or
        // without a network. The wait is longer than for localhost because a resolver may run into
        // its own time-outs first.
        app::CommentServerLookup lookup(QStringLiteral("no-such-host.invalid"));
        QSignalSpy finished(&lookup, &QThread::finished);
        lookup.start();
        QVERIFY(finished.wait(60000));
        const QString text = m_log.newText();
        QCOMPARE(text.count(QLatin1String("[ERROR]")), 2);
        const QStringList messages = TestLog::messagesOf(text);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0], QStringLiteral("解析弹幕域名失败"));
        // The second record holds the reason, whose wording depends on the system, so it just has
        // to be there.
        QVERIFY(!messages[1].isEmpty());
        QVERIFY(!text.contains(QLatin1String("Traceback")));
    }

    // Without a session bus the program keeps libdbus from forking dbus-launch for every
    // video output; a session bus that is named or at its standard place is left alone.
    void windowSystemKeepsOnlyAMissingBusFromStarting_data()
    {
        // A null address stands for an unset variable, which the slot creates with qunsetenv.
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("runtimeDir");
        QTest::addColumn<bool>("busFile");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("named bus")
            << QByteArray("unix:path=/tmp/b") << false << false << QByteArray("unix:path=/tmp/b");
        QTest::newRow("bus at the standard place") << QByteArray() << true << true << QByteArray();
        // The runtime folder alone is not enough: without a file named bus in it the address must
        // become "disabled:".
        QTest::newRow("runtime folder without a bus")
            << QByteArray() << true << false << QByteArray("disabled:");
        QTest::newRow("no runtime folder")
            << QByteArray() << false << false << QByteArray("disabled:");
    }
    void windowSystemKeepsOnlyAMissingBusFromStarting()
    {
#ifndef Q_OS_LINUX
        QSKIP("libdbus starts a missing session bus only on Linux here");
#endif
        QFETCH(QByteArray, address);
        QFETCH(bool, runtimeDir);
        QFETCH(bool, busFile);
        QFETCH(QByteArray, expected);
        const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Both variables belong to the whole process, so the guard is set up before they are
        // changed. An unset variable was saved as null and is unset again, not left behind as an
        // empty one.
        auto restore = qScopeGuard([&] {
            for (const auto &[name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", savedAddress},
                                              std::pair{"XDG_RUNTIME_DIR", savedRuntime}})
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
        });
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // An ordinary file is enough to represent the bus; nothing listens on it. The temporary
        // QFile closes it at the end of the statement.
        if (busFile)
            QVERIFY(QFile(runtime.filePath(QStringLiteral("bus"))).open(QIODevice::WriteOnly));
        address.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS")
                         : qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        runtimeDir ? qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()))
                   : qunsetenv("XDG_RUNTIME_DIR");

        base::platform::initWindowSystem();
        // The outcome is read from the environment, where libdbus looks for the address. In the
        // row with a bus file the variable must still be without a value.
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), expected);
    }
};

// The slots that wait for a signal need an event loop, which a QCoreApplication provides without a
// display.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
