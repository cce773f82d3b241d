// The login's pure parts and its keeping: the poll codes of a login QR code, the cookies a
// login is made of, the stored form, and the store's owner-only file with and without a
// secret service.
#include "TestLog.h"
#include "account/LoginStore.h"
#include "service/ApiRequests.h"
#include "service/Login.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using service::HeaderList;
using service::Login;
using service::QrState;

Q_DECLARE_METATYPE(HeaderList)

namespace {

const QByteArray kSessdata = "aaaaaaaa%2C1813062000%2Cbbbbb%2A11CjABCDEFGH";

HeaderList loginCookies()
{
    return {{"SESSDATA", kSessdata},
            {"bili_jct", "0123456789abcdef0123456789abcdef"},
            {"DedeUserID", "100000001"},
            {"DedeUserID__ckMd5", "0a1b2c3d4e5f6a7b"},
            {"sid", "abcd1234"}};
}

Login storedLogin()
{
    Login login = service::loginFromCookies(loginCookies());
    login.name = QStringLiteral("观众甲");
    return login;
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { secretServiceAnswers(); }

    void pollCodes_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QrState>("state");
        QTest::newRow("confirmed") << qint64(0) << QrState::Confirmed;
        QTest::newRow("scanned, not confirmed") << qint64(86090) << QrState::Scanned;
        QTest::newRow("not scanned") << qint64(86101) << QrState::Waiting;
        QTest::newRow("expired") << qint64(86038) << QrState::Expired;
        QTest::newRow("anything else") << qint64(-400) << QrState::Unknown;
    }

    void pollCodes()
    {
        QFETCH(qint64, code);
        QFETCH(QrState, state);
        QCOMPARE(service::qrStateOf(code), state);
    }

    // A login is the cookies a header can carry as they are, and only with SESSDATA and a
    // user id of digits; the log and the menu name it without any cookie.
    void loginOfCookies_data()
    {
        QTest::addColumn<HeaderList>("cookies");
        QTest::addColumn<qint64>("mid");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("the service's five") << loginCookies() << qint64(100000001)
                                            << QByteArray("SESSDATA=" + kSessdata +
                                                          "; bili_jct=0123456789abcdef0123456789"
                                                          "abcdef; DedeUserID=100000001; "
                                                          "DedeUserID__ckMd5=0a1b2c3d4e5f6a7b; "
                                                          "sid=abcd1234");
        QTest::newRow("a cookie that would split the header is left out")
            << HeaderList{{"SESSDATA", "s1"}, {"evil", "x; admin=1"}, {"DedeUserID", "7"}}
            << qint64(7) << QByteArray("SESSDATA=s1; DedeUserID=7");
        QTest::newRow("a repeated cookie keeps its last value")
            << HeaderList{{"SESSDATA", "old"}, {"DedeUserID", "7"}, {"SESSDATA", "new"}}
            << qint64(7) << QByteArray("SESSDATA=new; DedeUserID=7");
        QTest::newRow("no SESSDATA")
            << HeaderList{{"DedeUserID", "7"}, {"bili_jct", "j"}} << qint64(0) << QByteArray();
        QTest::newRow("a user id that is not a number")
            << HeaderList{{"SESSDATA", "s1"}, {"DedeUserID", "-7"}} << qint64(0) << QByteArray();
    }

    void loginOfCookies()
    {
        QFETCH(HeaderList, cookies);
        QFETCH(qint64, mid);
        QFETCH(QByteArray, header);
        const Login login = service::loginFromCookies(cookies);
        QCOMPARE(login.mid, mid);
        QCOMPARE(login.cookieHeader(), header);
        QCOMPARE(login.isEmpty(), header.isEmpty());
        QVERIFY(!login.logText().contains(QString::fromLatin1(login.cookie("SESSDATA"))) ||
                login.isEmpty());
    }

    void logTextShowsNameAndSixDigits()
    {
        Login login = storedLogin();
        QCOMPARE(login.logText(), QStringLiteral("观众甲 (100000…)"));
        login.name.clear();
        QCOMPARE(login.logText(), QStringLiteral("100000…"));
    }

    // The stored form gives the same login back; any other shape gives none.
    void storedForm()
    {
        const Login login = storedLogin();
        const std::optional<Login> back = service::loginFromJson(service::loginToJson(login));
        QVERIFY(back.has_value());
        QCOMPARE(back->cookieHeader(), login.cookieHeader());
        QCOMPARE(back->mid, login.mid);
        QCOMPARE(back->name, login.name);
        for (const char *text :
             {"null", "[]", "{\"cookies\": {}}", "{\"cookies\": [[\"SESSDATA\"]]}",
              "{\"cookies\": [[\"SESSDATA\", 5]]}", "{\"cookies\": [[\"DedeUserID\", \"7\"]]}"})
            QVERIFY2(!service::loginFromJson(base::Json::parse(text)).has_value(), text);
    }

    // The file store: written whole, readable by its owner alone, read back, removed; a file
    // that is not a login is no login and a warning.
    void fileStore()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("utils")) && log.open(dir.path()));
        account::LoginStore store(dir.path(), account::LoginStore::Backend::FileOnly);
        QSignalSpy loaded(&store, &account::LoginStore::loaded);

        store.load();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(loaded.takeFirst()[0].value<Login>().isEmpty());

        store.save(storedLogin());
        QCOMPARE(QFile(store.filePath()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        store.load();
        QCOMPARE(loaded.takeFirst()[0].value<Login>().cookieHeader(), storedLogin().cookieHeader());

        store.remove();
        QVERIFY(!QFile::exists(store.filePath()));

        QFile garbage(store.filePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("{\"cookies\": \"SESSDATA=x\"");
        garbage.close();
        log.skip();
        store.load();
        QVERIFY(loaded.takeFirst()[0].value<Login>().isEmpty());
        QVERIFY(log.records().join('\n').contains(QStringLiteral("WARNI 登录信息文件内容无效")));
    }

    // Where no secret service answers, the login goes to the file, with a warning that says
    // so, and is read back from it.
    void noSecretServiceFallsBackToTheFile()
    {
        if (secretServiceAnswers())
            QSKIP("a secret service answers on the session bus");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("utils")) && log.open(dir.path()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path().toUtf8() + "/no-bus");
        account::LoginStore store(dir.path(), account::LoginStore::Backend::SecretStoreFirst);
        QSignalSpy loaded(&store, &account::LoginStore::loaded);

        log.skip();
        store.save(storedLogin());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(store.filePath()), 20000);
        QCOMPARE(QFile(store.filePath()).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(log.records().join('\n').contains(QStringLiteral("WARNI 系统密钥服务不可用")));

        store.load();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
        QCOMPARE(loaded.takeFirst()[0].value<Login>().mid, qint64(100000001));
        store.remove();
        QTRY_VERIFY(!QFile::exists(store.filePath()));
    }

    // With the desktop's secret service on the session bus (the test "unit_login_secret_store"
    // starts one), the login is kept there: no file holds it, and it is read back from there.
    void secretServiceKeepsTheLogin()
    {
        if (!secretServiceAnswers()) {
            QVERIFY2(qEnvironmentVariableIsEmpty("QUORVANE_EXPECT_SECRET_SERVICE"),
                     "the secret service that was started does not answer");
            QSKIP("no secret service on the session bus");
        }
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("utils")) && log.open(dir.path()));
        account::LoginStore store(dir.path(), account::LoginStore::Backend::SecretStoreFirst);
        QSignalSpy loaded(&store, &account::LoginStore::loaded);

        store.save(storedLogin());
        store.load();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
        QCOMPARE(loaded.takeFirst()[0].value<Login>().cookieHeader(), storedLogin().cookieHeader());
        QVERIFY(!QFile::exists(store.filePath()));
        QVERIFY(!log.text().contains(QStringLiteral("系统密钥服务不可用")));

        store.remove();
        store.load();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20000);
        QVERIFY(loaded.takeFirst()[0].value<Login>().isEmpty());
    }

    // A store that goes while the secret service has not answered yet (a window closed right
    // after it opened) leaves nothing that the late answer reaches.
    void storeGoneBeforeTheSecretServiceAnswers()
    {
        QTemporaryDir dir;
        if (!secretServiceAnswers())
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path().toUtf8() + "/no-bus");
        for (int round = 0; round < 3; ++round) {
            auto store = std::make_unique<account::LoginStore>(
                dir.path(), account::LoginStore::Backend::SecretStoreFirst);
            store->load();
            store->save(storedLogin());
            QCoreApplication::processEvents();
            store.reset();
            QTest::qWait(300); // the service's answers arrive meanwhile
        }
        account::LoginStore store(dir.path(), account::LoginStore::Backend::SecretStoreFirst);
        store.remove();
    }

private:
    // Asked once, before any test points the session bus elsewhere.
    static bool secretServiceAnswers()
    {
        static const bool answers = [] {
            QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
            // The test script starts the secret service right before this program; the service
            // takes its name on the bus in its own time, seconds on a busy machine.
            const qint64 waitMs =
                qEnvironmentVariableIsEmpty("QUORVANE_EXPECT_SECRET_SERVICE") ? 0 : 30000;
            QElapsedTimer clock;
            clock.start();
            for (;;) {
                if (bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                    return true;
                if (clock.elapsed() >= waitMs)
                    return false;
                QThread::msleep(100);
            }
        }();
        return answers;
    }

    TestLog log;
};

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
