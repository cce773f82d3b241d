// The main window in this process, under Xvfb, against livesim: slots, routing, layouts.
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "MainWindowFixture.h"
#include "TestLog.h"
#include "app/MainWindow.h"
#include "base/log.h"
#include "comments/danmu.h"
#include "config/ConfigFiles.h"
#include "config/DumpConfig.h"
#include "layouts/LayoutPanel.h"
#include "player/GetMediaURL.h"
#include "player/RoomLookup.h"
#include "player/VideoWidget.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QTextBrowser>
#include <QtTest>

using app::MainWindow;
using player::VideoWidget;

namespace {

const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture m_main;

    // The main window on a fresh folder with the rooms and layout preset, shown; its staged
    // start has just begun.
    MainWindow &open(const QStringList &rooms, int preset)
    {
        [&] { QVERIFY(m_main.newFolder(rooms, preset)); }();
        return m_main.open(QSize(1200, 800));
    }

private slots:
    void initTestCase() { QVERIFY(m_main.start()); }

    void cleanup() { m_main.close(); }

    void stagedStartLoadsTheShownSlotsOnly()
    {
        m_main.sim.clearRequests();
        MainWindow &window = open(kRooms + QStringList{"31000001"}, 7);
        QCOMPARE(m_main.progressBar().value(),
                 32); // 33 lies past the maximum and leaves the bar full
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        QCOMPARE(window.videoIndex, 16);
        for (int s = 0; s < 16; ++s) {
            QCOMPARE(window.videoWidgetList[s]->isHidden(), s >= 4);
            QCOMPARE(window.videoWidgetList[s]->roomID, s < 4 ? kRooms[s] : QStringLiteral("0"));
        }
        // Only the four shown slots looked their rooms up; slot 4's stored room waits.
        QTRY_COMPARE_WITH_TIMEOUT(
            int(m_main.sim.requestsTo(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"))
                    .size()),
            4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            window.videoWidgetList[3]->titleLabel->text() == QStringLiteral("主播4"), 10000);
        QCOMPARE(window.config.player(4), QStringLiteral("31000001"));
    }

    void exchangeOfEqualSizes()
    {
        MainWindow &window = open(kRooms, 19);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        VideoWidget *from = window.videoWidgetList[2];
        VideoWidget *to = window.videoWidgetList[5];
        from->setFixedSize(300, 200);
        to->setFixedSize(303, 203); // 3 pixels count as the same size
        QTRY_COMPARE(to->size(), QSize(303, 203));
        window.config.setSlotValue("volume", 2, 20);
        const auto fromRecord = from->textSetting;
        const auto toRecord = to->textSetting;
        from->volume = 20;
        to->volume = 70;

        window.exchangeMedia(2, from->roomID, 5, to->roomID);
        QCOMPARE(window.videoWidgetList[5], from);
        QCOMPARE(window.videoWidgetList[2], to);
        QCOMPARE(from->id, 5);
        QCOMPARE(to->id, 2);
        QVERIFY(from->topLabel->text().contains(QStringLiteral("窗口6")));
        QVERIFY(to->topLabel->text().contains(QStringLiteral("窗口3")));
        QCOMPARE(window.config.player(5), kRooms[2]);
        QCOMPARE(window.config.player(2), QStringLiteral("0"));
        // The players keep their own sound and comment settings; the slots' entries stay.
        QCOMPARE(from->textSetting, fromRecord);
        QCOMPARE(to->textSetting, toRecord);
        QCOMPARE(from->volume, 20);
        QCOMPARE(window.config.slotValue("volume", 2), 20);
        int row, column, rowSpan, columnSpan;
        window.mainLayout->getItemPosition(window.mainLayout->indexOf(from), &row, &column,
                                           &rowSpan, &columnSpan);
        QCOMPARE(QPoint(column, row), QPoint(1, 1)); // slot 5 of the 4 x 4 grid
    }

    void exchangeWithAHiddenSlotIsIgnored()
    {
        // Another program can drop "exchange:9:..." on a shown player.
        MainWindow &window = open(kRooms, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        VideoWidget *shown = window.videoWidgetList[0];
        VideoWidget *hidden = window.videoWidgetList[9];
        emit shown->exchangeMedia(9, QStringLiteral("0"), 0, kRooms[0]);
        QCOMPARE(window.videoWidgetList[0], shown);
        QCOMPARE(window.videoWidgetList[9], hidden);
        QCOMPARE(shown->id, 0);
        QCOMPARE(window.config.player(0), kRooms[0]);
        QVERIFY(hidden->isHidden());
    }

    void exchangeOfDifferentSizes()
    {
        MainWindow &window = open(kRooms, 19);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        VideoWidget *from = window.videoWidgetList[0];
        VideoWidget *to = window.videoWidgetList[1];
        from->setFixedSize(300, 200);
        to->setFixedSize(304, 200);
        QTRY_COMPARE(to->size(), QSize(304, 200));
        from->setVolume(20);
        to->setVolume(70);
        to->textSetting->fontIndex = 3;
        const auto fromRecord = from->textSetting;
        const auto toRecord = to->textSetting;

        window.exchangeMedia(0, kRooms[0], 1, kRooms[1]);
        // Sound and comment settings stay with the positions.
        QCOMPARE(from->id, 1);
        QCOMPARE(from->volume, 70);
        QCOMPARE(to->volume, 20);
        QCOMPARE(window.config.slotValue("volume", 1), 70);
        QCOMPARE(window.config.slotValue("volume", 0), 20);
        QCOMPARE(from->textSetting, toRecord);
        QCOMPARE(to->textSetting, fromRecord);
        QCOMPARE(from->textBrowser->textBrowser->font().pointSize(), 8);
        QCOMPARE(window.config.player(1), kRooms[0]);
        QCOMPARE(window.config.player(0), kRooms[1]);
    }

    void floatingWindowTakesTheRoomAndGivesItBack()
    {
        MainWindow &window = open(kRooms, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        VideoWidget *embedded = window.videoWidgetList[1];
        VideoWidget *floating = window.popVideoWidgetList[1];
        embedded->quality = 400;
        QTest::mouseDClick(embedded->videoFrame, Qt::LeftButton);
        QCOMPARE(window.config.player(1), QStringLiteral("0"));
        QCOMPARE(embedded->roomID, QStringLiteral("0"));
        QVERIFY(floating->isVisible());
        QCOMPARE(floating->roomID, kRooms[1]);
        QCOMPARE(floating->quality, 400);
        QVERIFY(!floating->textBrowser->isHidden());

        QVERIFY(floating->isMaximized());
        floating->close(); // the floating window reports its room, then stops and hides
        QVERIFY(floating->isHidden());
        QCOMPARE(floating->roomID, QStringLiteral("0"));
        QCOMPARE(embedded->roomID, kRooms[1]);
        QCOMPARE(window.config.player(1), kRooms[1]);

        // After the layout shrank below the slot nothing comes back.
        window.changeLayout(layouts::layoutList().at(0));
        embedded->mediaStop(true);
        emit floating->closePopWindow(17, kRooms[1]);
        QCOMPARE(window.config.player(1), QStringLiteral("0"));
        QCOMPARE(embedded->roomID, QStringLiteral("0"));
    }

    void cardToAHiddenSlot()
    {
        MainWindow &window = open(kRooms, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        m_main.sim.clearRequests();
        window.addCoverToPlayer(8, kRooms[3]);
        QCOMPARE(window.config.player(8), kRooms[3]);
        QVERIFY(window.videoWidgetList[8]->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(window.videoWidgetList[8]->getMediaURL->isRunning(), 20000);
    }

    void smallerLayoutStopsThePlayersBeyondIt()
    {
        MainWindow &window = open(kRooms, 7);
        QTRY_VERIFY_WITH_TIMEOUT(window.videoWidgetList[3]->getMediaURL->checkTimer->isActive(),
                                 20000);
        // The real chooser, opened from the menu, with a real click.
        QAction *menuAction = window.menuBar()->actions().first()->menu()->actions().first();
        QCOMPARE(menuAction->text(), QStringLiteral("布局方式"));
        menuAction->trigger();
        QVERIFY(window.layoutSettingPanel->isVisible());
        const auto choose = [&window](int number) {
            for (auto *preview : window.layoutSettingPanel->findChildren<layouts::LayoutWidget *>())
                if (preview->number == number)
                    QTest::mouseClick(preview, Qt::LeftButton);
        };
        choose(1);
        QVERIFY(!window.layoutSettingPanel->isVisible());
        QCOMPARE(window.mainLayout->count(), 2);
        for (int s = 2; s < 4; ++s) {
            VideoWidget *p = window.videoWidgetList[s];
            QVERIFY(p->isHidden());
            QVERIFY(!p->getMediaURL->recordToken);
            QVERIFY(!p->getMediaURL->checkTimer->isActive());
            QVERIFY(!p->checkPlaying.isActive());
            QCOMPARE(window.config.player(s), kRooms[s]);
        }
        QCOMPARE(window.config.value("layout").size(), 2u);

        // Back to sixteen cells through the chooser: every slot is on the grid again.
        menuAction->trigger();
        choose(19);
        QCOMPARE(window.mainLayout->count(), 16);
        for (VideoWidget *p : window.videoWidgetList)
            QVERIFY(!p->isHidden());
        QCOMPARE(window.config.value("layout").size(), 16u);
    }

    void commentWindowsFollowTheMainWindow()
    {
        MainWindow &window = open({}, 7);
        VideoWidget *p = window.videoWidgetList[2];
        p->textBrowser->show();
        QTRY_VERIFY_WITH_TIMEOUT(!p->moveTimer.isActive(), 10000);
        p->moveTextBrowser(p->videoOrigin() + QPoint(20, 10));
        window.move(window.pos() + QPoint(40, 30));
        QTRY_COMPARE_WITH_TIMEOUT(p->textBrowser->pos() - p->videoOrigin(), QPoint(20, 10), 10000);

        // Hidden with the window, shown again for shown players whose comments are on.
        window.videoWidgetList[3]->textSetting->on = false;
        window.hide();
        QVERIFY(p->textBrowser->isHidden());
        window.show();
        QVERIFY(!p->textBrowser->isHidden());
        QVERIFY(window.videoWidgetList[3]->textBrowser->isHidden());
        QVERIFY(window.videoWidgetList[5]->textBrowser->isHidden()); // outside the layout
    }

    void restingPointerHidesPointerAndBars()
    {
        MainWindow &window = open({}, 7);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer comes from outside onto a player: its bars show.
        QCursor::setPos(window.frameGeometry().bottomRight() + QPoint(40, 40));
        VideoWidget *hovered = window.videoWidgetList[3];
        const QPoint onPlayer = hovered->mapToGlobal(hovered->rect().center());
        QCursor::setPos(onPlayer);
        QTRY_VERIFY_WITH_TIMEOUT(!hovered->topLabel->isHidden() && !hovered->frame->isHidden(),
                                 5000);
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

        // Resting there, the pointer and every bar go.
        QTRY_COMPARE_WITH_TIMEOUT(window.cursor().shape(), Qt::BlankCursor, 10000);
        for (VideoWidget *p : window.videoWidgetList + window.popVideoWidgetList) {
            QVERIFY(p->topLabel->isHidden());
            QVERIFY(p->frame->isHidden());
        }
        QCursor::setPos(onPlayer + QPoint(3, 3));
        QTRY_COMPARE_WITH_TIMEOUT(window.cursor().shape(), Qt::ArrowCursor, 2000);
    }

    // A close at any moment, the staged start still running, keeps every slot's room.
    void closeDuringTheStagedStartKeepsEveryRoom()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(window.setMediaTimer.isActive());
        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        QCoreApplication::processEvents();
        for (int s = 0; s < kRooms.size(); ++s)
            QCOMPARE(window.config.player(s), kRooms[s]);
        const auto stored = storedDocument(m_main.folder());
        for (int s = 0; s < kRooms.size(); ++s)
            QCOMPARE(QString::fromStdString(stored["player"][s].get<std::string>()), kRooms[s]);
    }

    // Players moved by an exchange during the staged start are each brought up once.
    void exchangeDuringTheStagedStart()
    {
        m_main.sim.clearRequests();
        MainWindow &window = open(kRooms, 7);
        window.setMediaTimer.stop(); // the test ticks by hand
        window.setMedia();           // slot 0 comes up
        window.exchangeMedia(0, kRooms[0], 3, kRooms[3]);
        while (window.videoIndex < 16)
            window.setMedia();
        const auto lookupsOf = [this](const QString &room) {
            int count = 0;
            for (const auto &request :
                 m_main.sim.requestsTo(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom")))
                if (request["query"].value("room_id", "") == room.toStdString())
                    ++count;
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lookupsOf(kRooms[3]), 1, 10000);
        QCOMPARE(lookupsOf(kRooms[0]), 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            window.videoWidgetList[0]->titleLabel->text() == QStringLiteral("主播4"), 10000);
    }

    // The exchange text may come from any program: the slots take the players' own rooms.
    void exchangeStoresThePlayersOwnRooms()
    {
        MainWindow &window = open(kRooms, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        emit window.videoWidgetList[0]->exchangeMedia(1, QStringLiteral("999"), 0,
                                                      QStringLiteral("998"));
        QCOMPARE(window.config.player(0), kRooms[1]);
        QCOMPARE(window.config.player(1), kRooms[0]);
    }

    // A room lookup still waiting when its slot is hidden ends there: no hidden download.
    void layoutChangeEndsPendingLookupsOfHiddenSlots()
    {
        m_main.sim.setRoom(kRooms[3].toLongLong(), {{"fault", {{"delay_ms", 3000}}}});
        MainWindow &window = open(kRooms, 7);
        VideoWidget *slow = window.videoWidgetList[3];
        QTRY_VERIFY_WITH_TIMEOUT(!slow->findChildren<player::RoomLookup *>().isEmpty(), 10000);
        window.changeLayout(layouts::layoutList().at(0));
        QTRY_VERIFY_WITH_TIMEOUT(slow->findChildren<player::RoomLookup *>().isEmpty(), 10000);
        QCoreApplication::processEvents();
        m_main.sim.setRoom(kRooms[3].toLongLong(), {{"fault", nullptr}});
        QVERIFY(!slow->getMediaURL->isRunning());
        QVERIFY(!slow->getMediaURL->recordToken);
        QVERIFY(!slow->getMediaURL->checkTimer->isActive());
    }

    // A slot shown again after a smaller layout plays its room live again.
    void slotShownAgainPlaysLive()
    {
        MainWindow &window = open(kRooms, 7);
        VideoWidget *p = window.videoWidgetList[3];
        QTRY_VERIFY_WITH_TIMEOUT(p->getMediaURL->checkTimer->isActive(), 20000);
        window.changeLayout(layouts::layoutList().at(0));
        QVERIFY(!p->getMediaURL->recordToken);
        window.changeLayout(layouts::layoutList().at(7));
        QVERIFY(p->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(p->getMediaURL->recordToken && p->getMediaURL->isRunning(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->checkPlaying.isActive(), 20000);
    }

    void closeWritesEveryRoom()
    {
        MainWindow &window = open(kRooms, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!window.setMediaTimer.isActive(), 10000);
        window.addCoverToPlayer(9, kRooms[0]);
        window.close();
        QVERIFY(window.dumpConfig->isIdle());
        const auto stored = storedDocument(m_main.folder());
        QCOMPARE(QString::fromStdString(stored["player"][3].get<std::string>()), kRooms[3]);
        QCOMPARE(QString::fromStdString(stored["player"][9].get<std::string>()), kRooms[0]);
        for (VideoWidget *p : window.videoWidgetList)
            QCOMPARE(p->roomID, QStringLiteral("0"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
