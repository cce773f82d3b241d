// Go-lives in seconds: state events of livesim's comment connections reach the cards, the
// desktop notification (a stand-in notification service on a private session bus) or the
// notice window, and the choice of what a go-live does, in a main window of this process.
#include "ConfigFixture.h"
#include "MainWindowFixture.h"
#include "NotificationStandIn.h"
#include "SessionBus.h"
#include "app/GoLiveLog.h"
#include "app/GoLiveLogWidget.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "app/StartLiveWindow.h"
#include "player/VideoWidget.h"
#include "roster/CoverLabel.h"
#include "roster/LiverPanel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

constexpr int kTwoByTwo = 7; // the layout preset with four slots
constexpr qint64 kPlayingRoom = 31000001;
constexpr qint64 kPlayRoom = 31000005;   // pinned, "提醒并播放"
constexpr qint64 kNotifyRoom = 31000006; // pinned, "提醒"
constexpr qint64 kRecordRoom = 31000007; // pinned, "提醒并录制"
// The goal from a go-live to its notice.
constexpr int kNoticeMs = 2000;
// Long enough that the minute poll cannot be what a test sees.
constexpr qint64 kStatusLagMs = qint64(10) * 60 * 1000;

QString text(qint64 room)
{
    return QString::number(room);
}

} // namespace

class GoLiveEvents : public QObject
{
    Q_OBJECT

    MainWindowFixture m_main;
    SessionBus m_bus;
    QTemporaryDir m_recordings;

    roster::CoverLabel *card(qint64 room)
    {
        for (roster::CoverLabel *cover : m_main.window()->liverPanel()->coverList) {
            if (cover->roomID == text(room))
                return cover;
        }
        return nullptr;
    }

    // Open comment connections of livesim joined to the room.
    int openConnections(qint64 room)
    {
        int open = 0;
        for (const Json &c : m_main.sim.control("GET", QStringLiteral("/_sim/connections"))
                                 .value("connections", Json::array())) {
            if (c.value("room", qint64(0)) == room)
                open += c.value("open", false) ? 1 : 0;
        }
        return open;
    }

    // The bytes of the recordings in the recording folder.
    qint64 recordedBytes() const
    {
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(m_recordings.path()).entryInfoList(QDir::Files))
            bytes += file.size();
        return bytes;
    }

    Json event(qint64 room, const char *kind, const QString &title = {})
    {
        Json body{{"event", kind}, {"status_delay_ms", kStatusLagMs}};
        if (!title.isEmpty())
            body["title"] = title.toStdString();
        return m_main.sim.control("POST", QStringLiteral("/_sim/rooms/%1/event").arg(room), body);
    }

private slots:
    void initTestCase()
    {
        // The program's notifier reaches the session bus of this variable at its first use.
        QVERIFY(m_bus.start());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        QVERIFY(m_main.start());
        for (const auto &[room, name] :
             {std::pair{kPlayRoom, "主播5"}, {kNotifyRoom, "主播6"}, {kRecordRoom, "主播7"}}) {
            m_main.sim.setRoom(room, {{"uid", room + 10000000},
                                      {"uname", name},
                                      {"title", std::string(name) + "的直播间"},
                                      {"live_status", 0},
                                      {"area", 9}});
        }
        QVERIFY(m_main.newFolder({text(kPlayingRoom)}, kTwoByTwo));
        Json document = storedDocument(m_main.folder());
        document["roomid"] = {{text(kPlayingRoom).toStdString(), false},
                              {text(kPlayRoom).toStdString(), true},
                              {text(kNotifyRoom).toStdString(), true},
                              {text(kRecordRoom).toStdString(), true}};
        document["startLiveAction"] = {{text(kPlayRoom).toStdString(), "play"},
                                       {text(kRecordRoom).toStdString(), "record"}};
        document["recordFolder"] = m_recordings.path().toStdString();
        QVERIFY(storeDocument(m_main.folder(), document));
    }

    void cleanupTestCase() { m_main.close(); }

    // A pinned card's room goes live: the card and the desktop notification follow within the
    // goal, the room plays in the first free cell; off and on again within a minute gives no
    // second notice; the playing room's title change comes through its player's connection.
    void goLiveThroughTheEventPath()
    {
        NotificationStandIn standIn(m_bus.connect(QStringLiteral("stand-in")));
        QVERIFY(standIn.start());
        app::MainWindow &window = m_main.open();
        QVERIFY(m_main.waitForStart());
        // The first poll has described the cards; the listeners of the pinned rooms are open.
        QTRY_COMPARE_WITH_TIMEOUT(card(kPlayingRoom)->liveState, 1, 20000);
        QCOMPARE(card(kPlayRoom)->liveState, 0);
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(kPlayRoom), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(kNotifyRoom), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!card(kPlayRoom)->avatar.isNull(), 20000);
        // The playing room's events come through its player's connection alone.
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(kPlayingRoom), 1, 20000);

        QElapsedTimer sinceGoLive;
        sinceGoLive.start();
        QCOMPARE(event(kPlayRoom, "live").value("connections", 0), 1);
        QTRY_COMPARE_WITH_TIMEOUT(standIn.calls().size(), 1, kNoticeMs);
        std::printf("go-live to notification: %lld ms\n", sinceGoLive.elapsed());
        QCOMPARE(card(kPlayRoom)->liveState, 1);
        QCOMPARE(standIn.calls().first().summary, QStringLiteral("主播5 开播啦"));
        QCOMPARE(standIn.calls().first().body, QStringLiteral("主播5的直播间"));
        QVERIFY(standIn.calls().first().hasImage);
        QVERIFY(!window.startLiveWindow()->isVisible());
        // "提醒并播放": slot 0 plays already, so slot 1 takes the room and plays it.
        QTRY_COMPARE_WITH_TIMEOUT(window.config().player(1), text(kPlayRoom), kNoticeMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_main.sim.playingRooms(0, 500).contains(kPlayRoom), 20000);

        // Off and on again: the card follows each, one notice in all.
        event(kPlayRoom, "off");
        QTRY_COMPARE_WITH_TIMEOUT(card(kPlayRoom)->liveState, 0, kNoticeMs);
        event(kPlayRoom, "live");
        QTRY_COMPARE_WITH_TIMEOUT(card(kPlayRoom)->liveState, 1, kNoticeMs);
        QTest::qWait(1500); // a second notice would have come by now
        QCOMPARE(standIn.calls().size(), 1);

        auto *log = window.goLiveLog()->log();
        QCOMPARE(log->rowCount(), 1);
        QCOMPARE(log->entry(0).roomID, text(kPlayRoom));

        // "测试提醒" sends a sample notice the same way.
        window.goLiveLog()->testButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(standIn.calls().size(), 2, kNoticeMs);
        QCOMPARE(standIn.calls().last().summary, QStringLiteral("测试主播 开播啦"));

        event(kPlayingRoom, "title", QStringLiteral("换了标题"));
        QTRY_COMPARE_WITH_TIMEOUT(card(kPlayingRoom)->roomTitle, QStringLiteral("换了标题"),
                                  kNoticeMs);
        QCOMPARE(openConnections(kPlayingRoom), 1);

        // "提醒并录制": the go-live starts a recording in the folder of the settings.
        event(kRecordRoom, "live");
        QTRY_COMPARE_WITH_TIMEOUT(standIn.calls().size(), 3, kNoticeMs);
        QTRY_VERIFY_WITH_TIMEOUT(recordedBytes() > 0, 20000);
        card(kRecordRoom)->stopRecording();

        // A choice made on a card goes into the settings document.
        window.liverPanel()->setGoLiveAction(text(kNotifyRoom), roster::GoLiveAction::Silent);
        window.liverPanel()->setGoLiveAction(text(kNotifyRoom), roster::GoLiveAction::Notify);
        QCOMPARE(QString::fromStdString(window.config().value("startLiveAction").dump()),
                 QStringLiteral("{\"31000005\":\"play\",\"31000007\":\"record\"}"));
    }

    // Without a notification service on the bus the notice window shows the go-live.
    void withoutServiceTheWindowShows()
    {
        app::MainWindow &window = *m_main.window();
        QElapsedTimer sinceGoLive;
        sinceGoLive.start();
        event(kNotifyRoom, "live");
        QTRY_VERIFY_WITH_TIMEOUT(window.startLiveWindow()->isVisible(), kNoticeMs);
        std::printf("go-live to notice window: %lld ms\n", sinceGoLive.elapsed());
        QCOMPARE(window.startLiveWindow()->tipLabel->text(),
                 QStringLiteral("  主播6 开播啦!~  \n"));
        QCOMPARE(card(kNotifyRoom)->liveState, 1);
        QCOMPARE(window.goLiveLog()->log()->rowCount(), 3);
    }
};

QTEST_MAIN(GoLiveEvents)
#include "tst_go_live.moc"
