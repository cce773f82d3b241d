// A login by QR code in the main window of this process, against livesim in strict mode:
// the window's code confirmed by livesim's phone, the login kept across a restart, the follow
// tab filled with the account's own follows, comments joined with its uid, the cookies sent
// to the service's API hosts alone and never written anywhere but the login's own store, a
// logout, and a login the service rejects.
#include "MainWindowFixture.h"
#include "account/LoginSession.h"
#include "account/LoginWindow.h"
#include "app/LoginMenu.h"
#include "app/MainWindow.h"
#include "roster/AddLiverRoomWidget.h"
#include "roster/GetFollows.h"
#include "roster/LiverPanel.h"
#include "service/Login.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kMid = 100000001;
constexpr qint64 kRoom = 31000001;

QString text(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The Cookie header of a recorded request, empty without one.
QString cookieOf(const json &request)
{
    for (auto it = request["headers"].begin(); it != request["headers"].end(); ++it)
        if (QString::fromStdString(it.key()).compare(QLatin1String("cookie"),
                                                     Qt::CaseInsensitive) == 0)
            return text(it.value());
    return {};
}

// Paths of the service's API and passport hosts, the only ones a login goes to.
bool isApiPath(const QString &path)
{
    return path.startsWith(QLatin1String("/x/")) || path.startsWith(QLatin1String("/xlive/")) ||
           path.startsWith(QLatin1String("/room/"));
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture m_main{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/account.json")};
    QStringList m_sessdata; // every SESSDATA livesim handed out

    app::LoginMenu &menu() { return m_main.window()->loginMenu(); }
    roster::AddLiverRoomWidget &addRoomDialog()
    {
        return *m_main.window()->liverPanel()->addLiverRoomWidget;
    }

    void openStarted()
    {
        m_main.open();
        QVERIFY(m_main.waitForStart(30000));
    }

    void restart()
    {
        m_main.close();
        QVERIFY(service::currentLogin().isEmpty()); // as in a new process
        openStarted();
    }

    // Logs in through the window: the code shows, livesim's phone scans it (the window says
    // so) and confirms; the menu then names the account.
    void logInThroughTheWindow()
    {
        menu().action()->trigger();
        account::LoginWindow &window = menu().loginWindow();
        QVERIFY(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window.codeLabel()->pixmap(Qt::ReturnByValue).isNull(), 20000);
        QCOMPARE(
            m_main.sim.control("POST", QStringLiteral("/_sim/qr"), {{"action", "scan"}})["state"],
            "scanned");
        QTRY_COMPARE_WITH_TIMEOUT(window.statusLabel()->text(),
                                  QStringLiteral("已扫码，请在手机上确认"), 10000);
        m_main.sim.control("POST", QStringLiteral("/_sim/qr"), {{"action", "confirm"}});
        QTRY_COMPARE_WITH_TIMEOUT(menu().action()->text(), QStringLiteral("退出登录 (观众甲)"),
                                  20000);
        QVERIFY(!window.isVisible());
        const json logins = m_main.sim.control("GET", QStringLiteral("/_sim/logins"));
        for (const json &session : logins["sessions"])
            if (!m_sessdata.contains(text(session["sessdata"])))
                m_sessdata << text(session["sessdata"]);
        QVERIFY(!m_sessdata.isEmpty());
    }

    // No SESSDATA in the log, nor in any file of the application folder but the login's own
    // store.
    void noSessdataWritten()
    {
        QStringList places{m_main.log.path()};
        QDirIterator files(m_main.folder(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.endsWith(QLatin1String("utils/login.json")))
                places << path;
        }
        for (const QString &path : places) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray content = file.readAll();
            for (const QString &sessdata : qAsConst(m_sessdata)) {
                QVERIFY2(!content.contains(sessdata.toLatin1()), qPrintable(path));
                // The cookie's value as the service sends it is percent-encoded; its decoded
                // form must not appear either.
                QVERIFY2(!content.contains(QByteArray::fromPercentEncoding(sessdata.toLatin1())),
                         qPrintable(path));
            }
        }
    }

    // The login went to the API hosts and nowhere else: not to streams, pictures, pages.
    void loginOnlyToApiHosts()
    {
        for (const json &request : m_main.sim.requestsTo(QStringLiteral("/"))) {
            const QString path = text(request["path"]);
            if (!isApiPath(path))
                QVERIFY2(!cookieOf(request).contains(QStringLiteral("SESSDATA")), qPrintable(path));
        }
    }

    // The rows the follow tab gets for an empty user id; waits for the fetch's end.
    void queryFollowsOfTheLogin()
    {
        roster::AddLiverRoomWidget &dialog = addRoomDialog();
        dialog.uidEdit->clear();
        dialog.checkFollows();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.getFollows->isFinished(), 30000);
        QCoreApplication::processEvents();
    }

    bool joinedWithUid(qint64 uid)
    {
        const json connections = m_main.sim.control("GET", QStringLiteral("/_sim/connections"));
        for (const json &c : connections["connections"])
            if (c["room"] == kRoom && c["open"].get<bool>() && !c["refused"].get<bool>() &&
                c["uid"] == uid)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        qputenv("QUORVANE_LOGIN_STORE", "file");
        QVERIFY(m_main.start());
    }

    void cleanup() { m_main.close(); }

    void loginAcrossRestartFollowsCommentsAndLogout()
    {
        QVERIFY(m_main.newFolder({QString::number(kRoom)}, 7));
        openStarted();
        QCOMPARE(menu().action()->text(), QStringLiteral("登录"));

        // Without a login the follow tab says what it needs, for its own account (no
        // request) and for a user id (the service refuses).
        queryFollowsOfTheLogin();
        QCOMPARE(addRoomDialog().followStatus->text(), QStringLiteral("登录后可获取关注列表"));
        QVERIFY(m_main.sim.requestsTo(QStringLiteral("/x/relation/followings")).empty());
        addRoomDialog().uidEdit->setText(QString::number(kMid));
        addRoomDialog().checkFollows();
        QTRY_COMPARE_WITH_TIMEOUT(addRoomDialog().followStatus->text(),
                                  QStringLiteral("登录后可获取关注列表"), 30000);

        logInThroughTheWindow();
        if (QTest::currentTestFailed())
            return;
        const QString store = m_main.filePath(QStringLiteral("utils/login.json"));
        QVERIFY(QFile::exists(store));
        QCOMPARE(QFile(store).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        QVERIFY(!m_main.log.text().contains(QString::number(kMid)));
        QVERIFY(m_main.log.text().contains(QStringLiteral("观众甲 (100000…)")));
        noSessdataWritten();

        // Still logged in after a restart; the comment connection joins with the account.
        restart();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(menu().action()->text(), QStringLiteral("退出登录 (观众甲)"),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(joinedWithUid(kMid), 60000);

        QTRY_VERIFY_WITH_TIMEOUT(!m_main.sim.requestsTo(QStringLiteral("/live-bvc")).empty(),
                                 30000);
        loginOnlyToApiHosts();

        // The follow tab reads the account's whole list: 230 follows, pages of 50 until an
        // empty one, each with the login.
        m_main.sim.clearRequests();
        queryFollowsOfTheLogin();
        QCOMPARE(addRoomDialog().followStatus->text(), QString());
        const json pages = m_main.sim.requestsTo(QStringLiteral("/x/relation/followings"));
        QCOMPARE(pages.size(), std::size_t(6));
        for (const json &page : pages) {
            QCOMPARE(text(page["query"]["vmid"]), QString::number(kMid));
            QVERIFY(cookieOf(page).contains(QStringLiteral("SESSDATA=")));
        }
        const json status =
            m_main.sim.requestsTo(QStringLiteral("/room/v1/Room/get_status_info_by_uids"));
        QCOMPARE(status.size(), std::size_t(1));
        QCOMPARE(json::parse(status[0]["body"].get<std::string>())["uids"].size(),
                 std::size_t(230));
        QCOMPARE(addRoomDialog().followLiverList.size(), 4); // the four rooms' hosts

        loginOnlyToApiHosts();
        noSessdataWritten();

        // A logout forgets it at once: the menu, the store, the requests.
        menu().action()->trigger();
        QCOMPARE(menu().action()->text(), QStringLiteral("登录"));
        QTRY_VERIFY(!QFile::exists(store));
        m_main.sim.clearRequests();
        addRoomDialog().uidEdit->setText(QString::number(kMid));
        addRoomDialog().checkFollows();
        QTRY_COMPARE_WITH_TIMEOUT(addRoomDialog().followStatus->text(),
                                  QStringLiteral("登录后可获取关注列表"), 30000);
        for (const json &request : m_main.sim.requestsTo(QStringLiteral("/")))
            QVERIFY(!cookieOf(request).contains(QStringLiteral("SESSDATA")));
        noSessdataWritten();
        QVERIFY(!m_main.log.text().contains(QStringLiteral("SESSDATA")));
    }

    // Closing the window stops the polling.
    void closingTheWindowStopsPolling()
    {
        QVERIFY(m_main.newFolder({}, 7));
        openStarted();
        const auto codes = [this] {
            return m_main.sim.control("GET", QStringLiteral("/_sim/qr"))["codes"];
        };
        const std::size_t earlier = codes().size();
        // The polls of the code this window shows (-1 while it has none).
        const auto polls = [&] {
            const json all = codes();
            return all.size() > earlier ? all[earlier]["polls"].get<int>() : -1;
        };
        menu().action()->trigger();
        QElapsedTimer clock;
        clock.start();
        while (polls() < 1 && clock.elapsed() < 30000)
            QTest::qWait(100);
        QVERIFY(polls() >= 1);
        menu().loginWindow().close();
        const int seen = polls();
        QTest::qWait(4500);           // two poll intervals and a little more
        QVERIFY(polls() <= seen + 1); // at most the one that was on its way
        m_main.sim.control("POST", QStringLiteral("/_sim/qr"), {{"action", "expire"}});
    }

    // A login the service rejects: found at the start, dropped with one warning and
    // one notice.
    void expiredLogin()
    {
        QVERIFY(m_main.newFolder({}, 7));
        openStarted();
        logInThroughTheWindow();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_main.sim.control("POST", QStringLiteral("/_sim/logins/expire"))["expired"]
                    .get<int>() >= 1);
        m_main.log.skip();
        restart();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(menu().action()->text(), QStringLiteral("登录"), 20000);
        QMessageBox *notice = nullptr;
        QTRY_VERIFY((notice = m_main.window()->findChild<QMessageBox *>(
                         QStringLiteral("loginExpired"))) != nullptr);
        QCOMPARE(notice->text(), QStringLiteral("登录已失效"));
        QCOMPARE(
            m_main.window()->findChildren<QMessageBox *>(QStringLiteral("loginExpired")).size(), 1);
        QVERIFY(!QFile::exists(m_main.filePath(QStringLiteral("utils/login.json"))));
        const auto warnings = [this] {
            return m_main.log.text().count(QStringLiteral("[WARNI]  登录已失效: 观众甲 (100000…)"));
        };
        QTRY_COMPARE(warnings(), 1);
        noSessdataWritten();
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
