// Go-live notices through the desktop's notification service: a stand-in of the service on a
// private session bus receives them; without the service, without a bus and without an answer
// in time the caller is told to show the notice itself.
#include "NotificationStandIn.h"
#include "SessionBus.h"
#include "TestLog.h"
#include "app/DesktopNotifier.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using app::DesktopNotifier;
using app::GoLiveNotice;

namespace {

QImage filledImage(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The filter matches anywhere in a record, so the ^ is needed: without it a record of another
// level that quotes the word would be counted too.
QStringList warnings(const QStringList &records)
{
    return records.filter(QRegularExpression("^WARNI "));
}

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtimeDir;
    TestLog m_log;
    SessionBus m_bus;
    // Counted up before use, so the names handed to the bus run "1", "2", "3" and no two
    // connections of this object ask for the same one.
    int m_connections = 0;

    QDBusConnection newConnection() { return m_bus.connect(QString::number(++m_connections)); }

private slots:
    // The variables have to change before anything asks Qt for the session bus:
    // QDBusConnection::sessionBus() connects once and hands out the same connection from then on,
    // which noSessionBus() relies on.
    void initTestCase()
    {
        // This process's own session bus is missing: no address, and none of the places
        // libdbus looks for one without it.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", m_runtimeDir.path().toUtf8());
        QVERIFY(m_log.open(m_dir.path()));
        QVERIFY(m_bus.start());
    }

    // Qt Test runs this before each test function and before each data row, so records left by one
    // row are not counted in the next.
    void init() { m_log.skip(); }

    void noticeArrives_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QImage>("avatar");
        QTest::addColumn<QString>("body");
        // An invalid size, as QSize() makes it, says that no image is expected; noticeArrives()
        // stops early on it.
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<bool>("noFreeCell");

        // 40 x 30 is below 128 on both sides, so the image is expected at its own size and not
        // enlarged.
        QTest::newRow("small avatar kept")
            << "周末杂谈" << filledImage(40, 30, QColor(200, 100, 50)) << "周末杂谈"
            << QSize(40, 30) << false;
        // The longer side comes down to 128 and the other keeps the ratio: 300 x 150 becomes 128 x
        // 64.
        QTest::newRow("wide avatar scaled down")
            << "title" << filledImage(300, 150, QColor(10, 220, 90)) << "title" << QSize(128, 64)
            << false;
        // Here the height decides: 258 goes to 128 and 129 to 129 * 128 / 258 = 64.
        QTest::newRow("tall avatar scaled down")
            << "title" << filledImage(129, 258, QColor(30, 40, 250)) << "title" << QSize(64, 128)
            << false;
        QTest::newRow("no avatar") << "title" << QImage() << "title" << QSize() << false;
        // The remark about the missing cell goes on a second line of the body, after the title.
        QTest::newRow("no free cell to play in")
            << "title" << QImage() << "title\n没有空闲的窗口，未能播放" << QSize() << true;
        // The ampersand and the angle brackets are replaced, the double quotes stay. The ampersand
        // must not be escaped after the brackets, or "&lt;" would turn into "&amp;lt;".
        QTest::newRow("markup in the title escaped")
            << "<b>A&B</b> <a href=\"x\">x</a>" << QImage()
            << "&lt;b&gt;A&amp;B&lt;/b&gt; &lt;a href=\"x\"&gt;x&lt;/a&gt;" << QSize() << false;
    }

    void noticeArrives()
    {
        QFETCH(QString, title);
        QFETCH(QImage, avatar);
        QFETCH(QString, body);
        QFETCH(QSize, imageSize);
        QFETCH(bool, noFreeCell);

        NotificationStandIn service(newConnection());
        QVERIFY(service.start());
        DesktopNotifier notifier(newConnection());
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy unanswered(&notifier, &DesktopNotifier::unanswered);

        // The second notice shows that each answer gets through with its own id.
        for (int i = 1; i <= 2; ++i) {
            notifier.notify({"22637261", "某主播", title, avatar, noFreeCell});
            // wait() looks for a signal emitted after it is called, so this works only because
            // notify() never answers from inside itself.
            QVERIFY(delivered.wait());
            QCOMPARE(delivered.last().at(0).toUInt(), uint(i));
        }
        QCOMPARE(unanswered.count(), 0);

        QCOMPARE(service.calls().size(), 2);
        // Both notices carry the same content, so looking at the first is enough.
        const NotificationStandIn::Call &call = service.calls().first();
        QCOMPARE(call.appName, "Quorvane");
        // An id of 0 asks for a new notice; another value would replace one already on the screen.
        QCOMPARE(call.replacesId, 0U);
        QCOMPARE(call.appIcon, "");
        QCOMPARE(call.summary, "某主播 开播啦");
        QCOMPARE(call.body, body);
        QCOMPARE(call.actions, QStringList());
        // With -1 the service chooses how long the notice stays.
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.hasImage, imageSize.isValid());
        if (!imageSize.isValid())
            return;
        // Receivers unpack the structure by its signature, so one wrong integer type here would
        // make the image unreadable although the bytes were right.
        QCOMPARE(call.imageSignature, "(iiibiiay)");
        QCOMPARE(call.imageSize, imageSize);
        // The bytes are RGBA in that order: a channel swap shows in the colour.
        QCOMPARE(call.image.size(), imageSize);
        // The avatar has a single colour, so its corner pixel stands for the whole of it; the
        // centre of the received image, (64, 32) for 128 x 64, keeps clear of anything scaling
        // does at the edges.
        QCOMPARE(call.image.pixelColor(imageSize.width() / 2, imageSize.height() / 2),
                 avatar.pixelColor(0, 0));
    }

    // What a test that starts the program does: the stand-in in this process, the program
    // on the bus through its environment.
    void childProcessReachesTheStandIn()
    {
        const auto ping = [this] {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Each entry is cut at its first "=" only, because a bus address holds more of them:
            // "NAME=unix:path=/x" gives the name NAME and the value "unix:path=/x".
            for (const QString &entry : m_bus.variables())
                environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
            child.setProcessEnvironment(environment);
            child.start("dbus-send",
                        {"--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.DBus.Peer.Ping"});
            // The exit code means something only after a normal exit, so a crash is ruled out
            // first. A dbus-send that cannot be started counts as a failed ping as well.
            return child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit &&
                   child.exitCode() == 0;
        };
        QVERIFY(!ping());
        NotificationStandIn service(newConnection());
        QVERIFY(service.start());
        // The same command succeeds now, which also shows that the first ping failed for want of
        // the service and not because dbus-send could not run.
        QVERIFY(ping());
    }

    void serviceMissing()
    {
        DesktopNotifier notifier(newConnection());
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy unanswered(&notifier, &DesktopNotifier::unanswered);

        // Both notices go out before the event loop runs again, so the second is sent while the
        // first has no answer yet.
        notifier.notify({"1", "甲", "first", {}});
        notifier.notify({"2", "乙", "second", {}});
        QTRY_COMPARE(unanswered.count(), 2);
        QCOMPARE(unanswered.at(0).at(0).value<GoLiveNotice>().roomID, "1");
        QCOMPARE(unanswered.at(1).at(0).value<GoLiveNotice>().roomID, "2");
        QCOMPARE(unanswered.at(1).at(0).value<GoLiveNotice>().title, "second");
        QCOMPARE(delivered.count(), 0);

        // One warning for the missing service, not one per notice.
        const QStringList warned = warnings(m_log.records());
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned.first().contains("org.freedesktop.DBus.Error.ServiceUnknown"),
                 qPrintable(warned.first()));
        notifier.notify({"3", "丙", "third", {}});
        QTRY_COMPARE(unanswered.count(), 3);
        // The read above took the first warning out, so an empty list means that the third notice
        // added none.
        QCOMPARE(warnings(m_log.records()), QStringList());
    }

    void noSessionBus()
    {
        DesktopNotifier notifier; // this process's session bus, which has no address
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy unanswered(&notifier, &DesktopNotifier::unanswered);

        notifier.notify({"7", "丁", "title", filledImage(8, 8, Qt::red)});
        // The answer comes from the event loop, never from inside notify().
        QCOMPARE(unanswered.count(), 0);
        QVERIFY(unanswered.wait());
        QCOMPARE(unanswered.first().at(0).value<GoLiveNotice>().roomID, "7");
        QCOMPARE(delivered.count(), 0);
        QCOMPARE(warnings(m_log.records()).size(), 1);
    }

    void serviceSilent()
    {
        NotificationStandIn service(newConnection());
        service.setAnswering(false);
        QVERIFY(service.start());
        DesktopNotifier notifier(newConnection());
        // The default is checked before it is replaced by 400 ms, which keeps the wait for the
        // missing answer short.
        QCOMPARE(notifier.timeout(), 10000);
        notifier.setTimeout(400);
        QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
        QSignalSpy unanswered(&notifier, &DesktopNotifier::unanswered);
        QSignalSpy received(&service, &NotificationStandIn::received);

        notifier.notify({"9", "戊", "title", {}});
        QVERIFY(received.wait());
        QVERIFY(unanswered.wait());
        QCOMPARE(unanswered.first().at(0).value<GoLiveNotice>().roomID, "9");
        // Exactly once, and nothing after it.
        QTest::qWait(2 * notifier.timeout());
        // After a further 800 ms, twice the timeout, a second report would have shown up in the
        // spy.
        QCOMPARE(unanswered.count(), 1);
        QCOMPARE(delivered.count(), 0);
        QVERIFY2(warnings(m_log.records()).join('\n').contains("NoReply"),
                 "the warning names the missing answer");
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
