// The card dock of the main window in this process, under Xvfb, against livesim: a card
// dragged onto a player with the real pointer, pinned flags across a restart, clearing.
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "MainWindowFixture.h"
#include "ModalAnswers.h"
#include "TestLog.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "config/ConfigFiles.h"
#include "player/VideoWidget.h"
#include "roster/AddLiverRoomWidget.h"
#include "roster/CoverLabel.h"
#include "roster/LiverPanel.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QtTest>

using app::MainWindow;

namespace {

QString text(int number)
{
    return QString::number(number);
}

} // namespace

// Each test, and each data row, gets a fresh folder from init() and opens its own window on it,
// while the service in m_main starts once and serves them all. Rooms enter through addRooms(), and
// card() then finds their cards by room number.
class TestCardDock : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture m_main;

    // Searches the panel's current list on every call, so it also tells whether a card still
    // exists: nullptr means the room has none, which the clearing test counts on.
    static roster::CoverLabel *card(MainWindow &window, const QString &roomID)
    {
        for (roster::CoverLabel *cover : window.liverPanel()->coverList)
            if (cover->roomID == roomID)
                return cover;
        return nullptr;
    }

    // Adds rooms through the panel, as the add-room dialog does, and waits for their cards.
    static void addRooms(MainWindow &window, const config::RoomMap &rooms)
    {
        // The spy has to exist before the call, or a signal sent during it would be missed.
        QSignalSpy added(window.liverPanel(), &roster::LiverPanel::roomsAdded);
        window.liverPanel()->addLiverRoomList(rooms);
        // The count is looked at first because wait() only sees signals that come after it starts.
        // A failure here leaves this helper only, not the test that called it, so tests check the
        // card they get.
        QVERIFY(added.count() == 1 || added.wait(10000));
    }

private slots:
    void initTestCase() { QVERIFY(m_main.start()); }

    void init() { QVERIFY(m_main.newFolder({text(31000001)}, 7)); }

    // Runs after a failed test too, so a check that returns early still leaves no window open for
    // the next one.
    void cleanup() { m_main.close(); }

    void cardDraggedOntoAPlayerPlaysItsRoom()
    {
        MainWindow &window = m_main.open();
        // The pointer needs real screen positions, so the window must be on the screen before any
        // point is mapped.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        config::RoomMap rooms;
        rooms.insert(text(31000003), false);
        addRooms(window, rooms);
        roster::CoverLabel *cover = card(window, text(31000003));
        QVERIFY(cover);
        QTRY_VERIFY_WITH_TIMEOUT(cover->isVisible(), 10000);
        player::VideoWidget *target = window.grid().player(1);
        QVERIFY(m_main.waitForStart());
        // The poller's first answer moves the card into its group: press it after that.
        QTRY_VERIFY_WITH_TIMEOUT(!cover->firstUpdateToken, 20000);

        // The real pointer: QDrag runs its own loop on the X events, which only a real drag
        // gives.
        const QPoint from = cover->mapToGlobal(cover->rect().center());
        const QPoint to = target->videoFrame->mapToGlobal(target->videoFrame->rect().center());
        QProcess drag;
        // Started without blocking, since this thread must keep handling the events the tool
        // causes. The button goes down on the card, and the 20 pixel step each way (40 in all)
        // passes Qt's usual start distance of 10, which turns the press into a drag. The last 5
        // pixel step gives the target one more move before the release. Four pauses of 0.3 s, 1.2
        // s in all, leave time for each stage to be handled.
        drag.start(QStringLiteral("xdotool"), {"mousemove",
                                               text(from.x()),
                                               text(from.y()),
                                               "mousedown",
                                               "1",
                                               "sleep",
                                               "0.3",
                                               "mousemove",
                                               text(from.x() + 20),
                                               text(from.y() + 20),
                                               "sleep",
                                               "0.3",
                                               "mousemove",
                                               text(to.x()),
                                               text(to.y()),
                                               "sleep",
                                               "0.3",
                                               "mousemove",
                                               text(to.x() + 5),
                                               text(to.y() + 5),
                                               "sleep",
                                               "0.3",
                                               "mouseup",
                                               "1"});
        // QTRY runs the event loop while it waits; a blocking wait for the process would keep the
        // press and the moves from reaching the card.
        QTRY_VERIFY_WITH_TIMEOUT(drag.state() == QProcess::NotRunning, 20000);
        QCOMPARE(drag.exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(target->roomID, text(31000003), 10000);
        // Compared without waiting: the configuration must already hold the room by the time the
        // player shows it.
        QCOMPARE(window.config().player(1), text(31000003));
        QTRY_VERIFY_WITH_TIMEOUT(target->titleLabel->text() == QStringLiteral("主播3"), 10000);
        QVERIFY(cover->isPlaying);
        // The card is looked up afresh: playing a room must neither take its card out of the panel
        // nor pin it.
        QVERIFY(!card(window, text(31000003))->topToken);
    }

    // The hot lists are fetched at start-up, before anyone opens the add-room dialog.
    void hotListsAreFetchedAtStartUp()
    {
        // The service keeps its record from test to test, so a fetch made by an earlier window
        // would otherwise pass for this one's.
        m_main.sim.clearRequests();
        MainWindow &window = m_main.open();
        // The dialog's widget exists from the start but is hidden, so the request below cannot
        // come from its being shown.
        QVERIFY(window.liverPanel()->addLiverRoomWidget->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_main.sim.requestsTo(QStringLiteral("/xlive/web-interface/v1/second/getList"))
                 .empty(),
            20000);
    }

    void pinnedFlagSurvivesARestart()
    {
        MainWindow &first = m_main.open();
        config::RoomMap rooms;
        rooms.insert(text(31000002), false);
        rooms.insert(text(31000004), false);
        addRooms(first, rooms);
        QVERIFY(card(first, text(31000002)));
        // Only this room is toggled; 31000004 stays unpinned as the counterpart for the checks on
        // flag and order after the restart.
        card(first, text(31000002))->togglePinned();
        QVERIFY(first.config().roomid()->pinned(text(31000002)));
        m_main.close(); // the close writes the document

        // Opens on the same folder, as init() does not run within a test, so the cards and flags
        // seen now come from what the first window stored.
        MainWindow &second = m_main.open();
        roster::CoverLabel *pinned = card(second, text(31000002));
        QVERIFY(pinned);
        QVERIFY(pinned->topToken);
        QVERIFY(!card(second, text(31000004))->topToken);
        QVERIFY(second.config().roomid()->pinned(text(31000002)));
        // Pinned cards come first.
        QTRY_VERIFY_WITH_TIMEOUT(pinned->pos().y() <= card(second, text(31000004))->pos().y() &&
                                     pinned->pos() != card(second, text(31000004))->pos(),
                                 10000);
    }

    void clearingAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }

    void clearingAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, cleared);
        MainWindow &window = m_main.open();
        config::RoomMap rooms;
        // Goes in with true, unlike the rooms of the other tests, so the "yes" row shows that such
        // a room is cleared as well.
        rooms.insert(text(31000002), true);
        addRooms(window, rooms);
        QString title, question;
        // Must be set up before clearLiverPanel(), because a modal box holds that call until
        // something answers it.
        ModalAnswers answers(
            {ModalAnswers::messageBox(&title, &question, QMessageBox::StandardButton(answer))});
        window.clearLiverPanel();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.unexpected, QStringList());
        QCOMPARE(title, QStringLiteral("清空卡片槽"));
        QCOMPARE(question, QStringLiteral("注意：是否要清空卡片槽？"));
        // Configuration and panel must agree: after "no" the room is still stored and its card
        // still found, so both sides are false; after "yes" both are gone and both sides are true.
        QCOMPARE(window.config().roomid()->isEmpty(), cleared);
        QCOMPARE(card(window, text(31000002)) == nullptr, cleared);
    }
};

QTEST_MAIN(TestCardDock)
#include "tst_carddock.moc"
