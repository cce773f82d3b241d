// The main window in this process, under Xvfb, against livesim: slots, routing, layouts.
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "MainWindowFixture.h"
#include "ModalAnswers.h"
#include "TestLog.h"
#include "WidgetEvents.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "base/log.h"
#include "comments/CommentWindow.h"
#include "comments/TextOptions.h"
#include "comments/ToolButton.h"
#include "config/ConfigFiles.h"
#include "config/DumpConfig.h"
#include "config/TextSetting.h"
#include "layouts/LayoutPreview.h"
#include "layouts/LayoutSettingPanel.h"
#include "player/GetMediaURL.h"
#include "player/RoomLookup.h"
#include "player/VideoWidget.h"
#include "player/Vlc.h"
#include "roster/LiverPanel.h"
#include "widgets/CommonWidget.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QtTest>
#include <vlc/vlc.h>

using app::MainWindow;
using app::PlayerGrid;
using player::VideoWidget;

using Json = nlohmann::ordered_json;

namespace {

const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};

// libVLC has an audio output for the player, so it knows a mute state.
bool hasAudioOutput(VideoWidget *p)
{
    return p->engine().isSettled() && p->engine().state().mute >= 0;
}

// libVLC holds the player's own volume and mute state. Both reach libVLC later (through the
// audio enforcer and the audio output's own report), and an exchange of two players of
// different sizes reads them from libVLC.
bool libvlcHasOwnSound(VideoWidget *p)
{
    return !p->audioTimer.isActive() && p->libvlcVolume() == p->volume &&
           p->libvlcMuteToken() == (p->muted ? 2 : 1);
}

// The player's context-menu entry "导出视频缓存", as the user picks it.
void exportCache(VideoWidget *p)
{
    const std::unique_ptr<QMenu> menu = p->contextMenu();
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("导出视频缓存"))
            action->trigger();
}

// The grid's cells in use, and the cell of a player in it.
int cellsInUse(MainWindow &window)
{
    return window.grid().layout()->count();
}

QPoint cellOf(MainWindow &window, VideoWidget *p)
{
    auto *grid = qobject_cast<QGridLayout *>(window.grid().layout());
    int row = -1, column = -1, rowSpan, columnSpan;
    if (grid && grid->indexOf(p) >= 0)
        grid->getItemPosition(grid->indexOf(p), &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

QWidget *visibleWindowTitled(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

// Counts the resizes and hides of the widget it watches.
class ResizesAndHides : public QObject
{
public:
    int resizes = 0;
    int hides = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            ++resizes;
        else if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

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
        // 33 lies past the maximum and leaves the bar full.
        QCOMPARE(m_main.progressBar().value(), 32);
        QSignalSpy started(&window.grid(), &PlayerGrid::stagedPlayerStarted);
        QVERIFY(m_main.waitForStart());
        // Each of the sixteen embedded players came up once, on the grid or not.
        QSet<VideoWidget *> startedPlayers;
        for (const QList<QVariant> &arguments : started)
            startedPlayers.insert(arguments.at(0).value<VideoWidget *>());
        QCOMPARE(started.size(), 16);
        QCOMPARE(startedPlayers.size(), 16);
        for (int s = 0; s < 16; ++s) {
            QCOMPARE(window.grid().player(s)->isHidden(), s >= 4);
            QCOMPARE(window.grid().player(s)->roomID, s < 4 ? kRooms[s] : QStringLiteral("0"));
        }
        // Only the four shown slots looked their rooms up; slot 4's stored room waits.
        QTRY_COMPARE_WITH_TIMEOUT(
            int(m_main.sim.requestsTo(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"))
                    .size()),
            4, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            window.grid().player(3)->titleLabel->text() == QStringLiteral("主播4"), 10000);
        QCOMPARE(window.config().player(4), QStringLiteral("31000001"));
    }

    void exchangeOfEqualSizes()
    {
        MainWindow &window = open(kRooms, 19);
        QVERIFY(m_main.waitForStart());
        VideoWidget *from = window.grid().player(2);
        VideoWidget *to = window.grid().player(5);
        from->setFixedSize(300, 200);
        to->setFixedSize(303, 203); // 3 pixels count as the same size
        QTRY_COMPARE(to->size(), QSize(303, 203));
        window.config().setSlotValue("volume", 2, 20);
        const auto fromRecord = from->textSetting;
        const auto toRecord = to->textSetting;
        from->volume = 20;
        to->volume = 70;

        window.grid().exchangeMedia(2, from->roomID, 5, to->roomID);
        QCOMPARE(window.grid().player(5), from);
        QCOMPARE(window.grid().player(2), to);
        QCOMPARE(from->id, 5);
        QCOMPARE(to->id, 2);
        QVERIFY(from->topLabel->text().contains(QStringLiteral("窗口6")));
        QVERIFY(to->topLabel->text().contains(QStringLiteral("窗口3")));
        QCOMPARE(window.config().player(5), kRooms[2]);
        QCOMPARE(window.config().player(2), QStringLiteral("0"));
        // The players keep their own sound and comment settings; the slots' entries stay.
        QCOMPARE(from->textSetting, fromRecord);
        QCOMPARE(to->textSetting, toRecord);
        QCOMPARE(from->volume, 20);
        QCOMPARE(window.config().slotValue("volume", 2), 20);
        QCOMPARE(cellOf(window, from), QPoint(1, 1)); // slot 5 of the 4 x 4 grid
    }

    void exchangeWithAHiddenSlotIsIgnored()
    {
        // Another program can drop "exchange:9:..." on a shown player.
        MainWindow &window = open(kRooms, 7);
        QVERIFY(m_main.waitForStart());
        VideoWidget *shown = window.grid().player(0);
        VideoWidget *hidden = window.grid().player(9);
        emit shown->exchangeMedia(9, QStringLiteral("0"), 0, kRooms[0]);
        QCOMPARE(window.grid().player(0), shown);
        QCOMPARE(window.grid().player(9), hidden);
        QCOMPARE(shown->id, 0);
        QCOMPARE(window.config().player(0), kRooms[0]);
        QVERIFY(hidden->isHidden());
    }

    void exchangeOfDifferentSizes()
    {
        MainWindow &window = open(kRooms, 19);
        QVERIFY(m_main.waitForStart());
        VideoWidget *from = window.grid().player(0);
        VideoWidget *to = window.grid().player(1);
        from->setFixedSize(300, 200);
        to->setFixedSize(304, 200);
        QTRY_COMPARE(to->size(), QSize(304, 200));
        from->setVolume(20);
        to->setVolume(70);
        // The exchange reads libVLC's volume, which libVLC reports some time after the set.
        QTRY_VERIFY_WITH_TIMEOUT(libvlcHasOwnSound(from) && libvlcHasOwnSound(to), 20000);
        to->textSetting->fontIndex = 3;
        const auto fromRecord = from->textSetting;
        const auto toRecord = to->textSetting;

        window.grid().exchangeMedia(0, kRooms[0], 1, kRooms[1]);
        // Sound and comment settings stay with the positions.
        QCOMPARE(from->id, 1);
        QCOMPARE(from->volume, 70);
        QCOMPARE(to->volume, 20);
        QCOMPARE(window.config().slotValue("volume", 1), 70);
        QCOMPARE(window.config().slotValue("volume", 0), 20);
        QCOMPARE(from->textSetting, toRecord);
        QCOMPARE(to->textSetting, fromRecord);
        QCOMPARE(from->commentWindow()->commentPane->font().pointSize(), 8);
        QCOMPARE(window.config().player(1), kRooms[0]);
        QCOMPARE(window.config().player(0), kRooms[1]);
    }

    void floatingWindowTakesTheRoomAndGivesItBack()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(m_main.waitForStart());
        VideoWidget *embedded = window.grid().player(1);
        VideoWidget *floating = window.grid().floating(1);
        embedded->quality = 400;
        QTest::mouseDClick(embedded->videoFrame, Qt::LeftButton);
        QCOMPARE(window.config().player(1), QStringLiteral("0"));
        QCOMPARE(embedded->roomID, QStringLiteral("0"));
        QVERIFY(floating->isVisible());
        QCOMPARE(floating->roomID, kRooms[1]);
        QCOMPARE(floating->quality, 400);
        QVERIFY(!floating->commentWindow()->isHidden());

        QVERIFY(floating->isMaximized());
        floating->close(); // the floating window reports its room, then stops and hides
        QVERIFY(floating->isHidden());
        QCOMPARE(floating->roomID, QStringLiteral("0"));
        QCOMPARE(embedded->roomID, kRooms[1]);
        QCOMPARE(window.config().player(1), kRooms[1]);

        // After the layout shrank below the slot nothing comes back.
        window.changeLayout(layouts::layoutList().at(0));
        embedded->mediaStop(true);
        emit floating->closePopWindow(17, kRooms[1]);
        QCOMPARE(window.config().player(1), QStringLiteral("0"));
        QCOMPARE(embedded->roomID, QStringLiteral("0"));

        // A slot the layout puts back is on the grid while it waits for its turn to come up.
        window.changeLayout(layouts::layoutList().at(7));
        QVERIFY(embedded->isHidden());
        emit floating->closePopWindow(17, kRooms[1]);
        QCOMPARE(window.config().player(1), kRooms[1]);
        QCOMPARE(embedded->roomID, kRooms[1]);
        const int offGrid = window.grid().player(9)->quality;
        QVERIFY(offGrid != 250);
        window.globalQuality(250);
        QCOMPARE(embedded->quality, 250);
        QCOMPARE(window.grid().player(9)->quality, offGrid);
    }

    void cardToAHiddenSlot()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(m_main.waitForStart());
        m_main.sim.clearRequests();
        emit window.liverPanel()->addToWindow(8, kRooms[3]);
        QCOMPARE(window.config().player(8), kRooms[3]);
        QVERIFY(window.grid().player(8)->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(window.grid().player(8)->getMediaURL->isRunning(), 20000);
    }

    void smallerLayoutStopsThePlayersBeyondIt()
    {
        MainWindow &window = open(kRooms, 7);
        for (int s = 0; s < 4; ++s)
            QTRY_VERIFY_WITH_TIMEOUT(window.grid().player(s)->isPlaying(), 30000);
        // The real chooser, opened from the menu, with a real click.
        QAction *menuAction = window.menuBar()->actions().first()->menu()->actions().first();
        QCOMPARE(menuAction->text(), QStringLiteral("布局方式"));
        menuAction->trigger();
        QVERIFY(window.layoutSettingPanel()->isVisible());
        const auto choose = [&window](int number) {
            for (auto *preview :
                 window.layoutSettingPanel()->findChildren<layouts::LayoutPreview *>())
                if (preview->number == number)
                    QTest::mouseClick(preview, Qt::LeftButton);
        };
        choose(1);
        QVERIFY(!window.layoutSettingPanel()->isVisible());
        QCOMPARE(cellsInUse(window), 2);
        for (int s = 2; s < 4; ++s) {
            VideoWidget *p = window.grid().player(s);
            QVERIFY(p->isHidden());
            QVERIFY(!p->getMediaURL->recordToken);
            QVERIFY(!p->getMediaURL->checkTimer->isActive());
            QVERIFY(!p->checkPlaying.isActive());
            QCOMPARE(window.config().player(s), kRooms[s]);
            // Paused with every player, and not played again.
            QTRY_COMPARE_WITH_TIMEOUT(p->engine().state().state, int(libvlc_Paused), 10000);
        }
        // The players still on the grid play on after the pause.
        for (int s = 0; s < 2; ++s)
            QTRY_VERIFY_WITH_TIMEOUT(window.grid().player(s)->isPlaying(), 10000);
        QCOMPARE(window.config().value("layout").size(), 2u);

        // Back to sixteen cells through the chooser: every slot is on the grid again. A player
        // that stays on the grid is not hidden on the way, and the grid is laid out once.
        ResizesAndHides first;
        window.grid().player(0)->installEventFilter(&first);
        menuAction->trigger();
        choose(19);
        QCOMPARE(first.hides, 0);
        QCOMPARE(first.resizes, 1);
        QCOMPARE(cellsInUse(window), 16);
        QCOMPARE(window.config().value("layout").size(), 16u);
        // The players put back come up one after the other, those with a room with their
        // comment windows; an empty cell shows none.
        for (int s = 0; s < 16; ++s) {
            VideoWidget *p = window.grid().player(s);
            const bool hasRoom = p->roomID != QLatin1String("0");
            QTRY_VERIFY_WITH_TIMEOUT(!p->isHidden() && p->commentWindow()->isVisible() == hasRoom,
                                     5000);
        }
        QCOMPARE(first.resizes, 1);
    }

    void commentWindowsFollowTheMainWindow()
    {
        MainWindow &window = open(kRooms, 7);
        VideoWidget *p = window.grid().player(2);
        QTRY_VERIFY_WITH_TIMEOUT(p->isVisible(), 5000);
        p->commentWindow()->show();
        QTRY_VERIFY_WITH_TIMEOUT(!p->commentOverlay()->isPlacing(), 10000);
        p->moveTextBrowser(p->videoOrigin() + QPoint(20, 10));
        window.move(window.pos() + QPoint(40, 30));
        QTRY_COMPARE_WITH_TIMEOUT(p->commentWindow()->pos() - p->videoOrigin(), QPoint(20, 10),
                                  10000);

        // Hidden with the window, shown again for shown players with a room whose comments are
        // on.
        window.grid().player(3)->textSetting->on = false;
        window.hide();
        QVERIFY(p->commentWindow()->isHidden());
        window.show();
        // They come back one per pass of the event loop, not within the show.
        QVERIFY(p->commentWindow()->isHidden());
        const auto commentsBack = [&window] {
            for (int s = 0; s < cellsInUse(window); ++s) {
                const VideoWidget *onGrid = window.grid().player(s);
                const bool wanted = onGrid->textSetting->on && onGrid->roomID != QLatin1String("0");
                if (onGrid->commentWindow()->isHidden() == wanted)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(commentsBack(), 5000);
        QVERIFY(!p->commentWindow()->isHidden());
        QVERIFY(window.grid().player(3)->commentWindow()->isHidden());
        QVERIFY(window.grid().player(5)->commentWindow()->isHidden()); // outside the layout
    }

    void restingPointerHidesPointerAndBars()
    {
        MainWindow &window = open({}, 7);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pointer comes from outside onto a player: its bars show.
        QCursor::setPos(window.frameGeometry().bottomRight() + QPoint(40, 40));
        VideoWidget *hovered = window.grid().player(3);
        const QPoint onPlayer = hovered->mapToGlobal(hovered->rect().center());
        QCursor::setPos(onPlayer);
        QTRY_VERIFY_WITH_TIMEOUT(!hovered->topLabel->isHidden() && !hovered->frame->isHidden(),
                                 5000);
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        // The picture and the bars alone have windows of their own, and the bars lie over the
        // picture: the screen shows the top bar's colour at its far end.
        for (const QWidget *native : {static_cast<QWidget *>(hovered->videoFrame),
                                      static_cast<QWidget *>(hovered->topLabel), hovered->frame})
            QVERIFY(native->internalWinId());
        QVERIFY(!hovered->internalWinId() && !window.centralWidget()->internalWinId());
        const QPoint barEnd = hovered->topLabel->mapToGlobal(
            QPoint(hovered->topLabel->width() - 3, hovered->topLabel->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()
                                      ->grabWindow(0, barEnd.x(), barEnd.y(), 1, 1)
                                      .toImage()
                                      .pixelColor(0, 0),
                                  QColor(QStringLiteral("#293038")), 5000);

        // Resting there, the pointer and every bar go.
        QTRY_COMPARE_WITH_TIMEOUT(window.cursor().shape(), Qt::BlankCursor, 10000);
        for (int s = 0; s < 16; ++s) {
            for (VideoWidget *p : {window.grid().player(s), window.grid().floating(s)}) {
                QVERIFY(p->topLabel->isHidden());
                QVERIFY(p->frame->isHidden());
            }
        }
        QCursor::setPos(onPlayer + QPoint(3, 3));
        QTRY_COMPARE_WITH_TIMEOUT(window.cursor().shape(), Qt::ArrowCursor, 2000);
    }

    // A close at any moment, the staged start still running, keeps every slot's room.
    void closeDuringTheStagedStartKeepsEveryRoom()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(window.grid().isStarting());
        window.close();
        QVERIFY(!window.grid().isStarting());
        QCoreApplication::processEvents();
        for (int s = 0; s < kRooms.size(); ++s)
            QCOMPARE(window.config().player(s), kRooms[s]);
        const auto stored = storedDocument(m_main.folder());
        for (int s = 0; s < kRooms.size(); ++s)
            QCOMPARE(QString::fromStdString(stored["player"][s].get<std::string>()), kRooms[s]);
    }

    // Players moved by an exchange during the staged start are each brought up once.
    void exchangeDuringTheStagedStart()
    {
        m_main.sim.clearRequests();
        MainWindow &window = open(kRooms, 7);
        PlayerGrid &grid = window.grid();
        // Slot 0 comes up, then its player and slot 3's swap before the next one comes up.
        VideoWidget *first = grid.player(0);
        VideoWidget *fourth = grid.player(3);
        QSignalSpy started(&grid, &PlayerGrid::stagedPlayerStarted);
        QMetaObject::Connection exchange;
        exchange = connect(&grid, &PlayerGrid::stagedPlayerStarted, this, [&](VideoWidget *p) {
            QObject::disconnect(exchange);
            QCOMPARE(p, first);
            grid.exchangeMedia(0, kRooms[0], 3, kRooms[3]);
        });
        QVERIFY(m_main.waitForStart());
        QCOMPARE(grid.player(3), first);
        QCOMPARE(grid.player(0), fourth);
        QCOMPARE(started.size(), 16);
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
            window.grid().player(0)->titleLabel->text() == QStringLiteral("主播4"), 10000);
    }

    // The exchange text may come from any program: the slots take the players' own rooms.
    void exchangeStoresThePlayersOwnRooms()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(m_main.waitForStart());
        emit window.grid().player(0)->exchangeMedia(1, QStringLiteral("999"), 0,
                                                    QStringLiteral("998"));
        QCOMPARE(window.config().player(0), kRooms[1]);
        QCOMPARE(window.config().player(1), kRooms[0]);
    }

    // A room lookup still waiting when its slot is hidden ends there: no hidden download.
    void layoutChangeEndsPendingLookupsOfHiddenSlots()
    {
        m_main.sim.setRoom(kRooms[3].toLongLong(), {{"fault", {{"delay_ms", 3000}}}});
        MainWindow &window = open(kRooms, 7);
        VideoWidget *slow = window.grid().player(3);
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
        VideoWidget *p = window.grid().player(3);
        QTRY_VERIFY_WITH_TIMEOUT(p->getMediaURL->checkTimer->isActive(), 20000);
        window.changeLayout(layouts::layoutList().at(0));
        QVERIFY(!p->getMediaURL->recordToken);
        window.changeLayout(layouts::layoutList().at(7));
        QTRY_VERIFY_WITH_TIMEOUT(p->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(p->getMediaURL->recordToken && p->getMediaURL->isRunning(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->checkPlaying.isActive(), 20000);
    }

    // Layout changes faster than the players come up end as the last one says: the players
    // it shows come up and play live, none of the others is shown later.
    void layoutChangesInARow()
    {
        MainWindow &window = open(kRooms, 7);
        for (int s = 0; s < 4; ++s)
            QTRY_VERIFY_WITH_TIMEOUT(window.grid().player(s)->getMediaURL->isRunning(), 20000);
        window.changeLayout(layouts::layoutList().at(19));
        window.changeLayout(layouts::layoutList().at(0));
        window.changeLayout(layouts::layoutList().at(7));
        for (int s = 0; s < 4; ++s) {
            VideoWidget *p = window.grid().player(s);
            QTRY_VERIFY_WITH_TIMEOUT(p->isVisible(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(p->getMediaURL->recordToken && p->getMediaURL->isRunning(),
                                     20000);
        }
        for (int s = 4; s < 16; ++s)
            QVERIFY(window.grid().player(s)->isHidden());
        QCOMPARE(cellsInUse(window), 4);
    }

    void closeWritesEveryRoom()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(m_main.waitForStart());
        emit window.liverPanel()->addToWindow(9, kRooms[0]);
        window.close();
        QVERIFY(window.dumpConfig().isIdle());
        const auto stored = storedDocument(m_main.folder());
        QCOMPARE(QString::fromStdString(stored["player"][3].get<std::string>()), kRooms[3]);
        QCOMPARE(QString::fromStdString(stored["player"][9].get<std::string>()), kRooms[0]);
        for (int s = 0; s < 16; ++s)
            QCOMPARE(window.grid().player(s)->roomID, QStringLiteral("0"));
    }

    // A player's own settings panel changes its slot's record in the document: the next save
    // writes it, the next start gives it to that slot's player; the other slots keep theirs.
    void ownCommentSettingsGoToTheSlotsRecord()
    {
        MainWindow &window = open(kRooms, 7);
        QVERIFY(m_main.waitForStart());
        const Json untouched = window.config().danmu(1)->toJson();
        VideoWidget *p = window.grid().player(2);
        comments::TextOptions *panel = p->commentWindow()->optionWidget;
        p->commentWindow()->optionButton->click();
        QVERIFY(panel->isVisible());
        QTest::mouseClick(panel->opacitySlider, Qt::LeftButton, {},
                          QPoint(65, panel->opacitySlider->height() / 2));
        panel->horizontalCombobox->setCurrentIndex(4);
        panel->verticalCombobox->setCurrentIndex(5);
        panel->translateCombobox->setCurrentIndex(1);
        panel->translateFilter->setText(QStringLiteral("同传 【"));
        panel->fontSizeCombox->setCurrentIndex(3);
        const Json expected = Json::array({true, 65, 4, 5, 1, "同传 【", 3});
        QCOMPARE(window.config().danmu(2)->toJson(), expected);

        m_main.close(); // the close writes the document
        const Json stored = storedDocument(m_main.folder());
        QCOMPARE(stored["danmu"][2], expected);
        QCOMPARE(stored["danmu"][1], untouched);

        VideoWidget *next = m_main.open().grid().player(2);
        comments::TextOptions *nextPanel = next->commentWindow()->optionWidget;
        QCOMPARE(nextPanel->opacitySlider->sliderPosition(), 65);
        QCOMPARE(nextPanel->horizontalCombobox->currentIndex(), 4);
        QCOMPARE(nextPanel->translateFilter->text(), QStringLiteral("同传 【"));
        QCOMPARE(next->commentWindow()->commentPane->font().pointSize(), 8);
        QVERIFY(next->commentWindow()->translationPane->isHidden()); // comments only
    }

    void backupAfterARoomChange_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("inName"); // the title as the file name carries it
        QTest::addColumn<bool>("refused");
        QTest::newRow("title cleaned") << "a/b\\c:d*e\"f<g>h|i？j?k"
                                       << "abcdefghij?k" << false;
        const QString tooLong(200, QChar(0x957F)); // 600 bytes of UTF-8
        QTest::newRow("name too long for the file system") << tooLong << tooLong << true;
    }

    // A room given to a playing slot ends the old room's download: its cache file goes to
    // the backup folder under the old room's host, cleaned title and the time, even when the
    // new room is known by then. A name the file system refuses gives the box "导出失败"
    // with the target path.
    void backupAfterARoomChange()
    {
        QFETCH(QString, title);
        QFETCH(QString, inName);
        QFETCH(bool, refused);
        const QString oldRoom = QStringLiteral("31000009");
        m_main.sim.setRoom(oldRoom.toLongLong(), {{"uid", 41000009},
                                                  {"uname", "备份主播"},
                                                  {"title", title.toStdString()},
                                                  {"live_status", 1},
                                                  {"area", 9}});
        QVERIFY(m_main.newFolder({oldRoom}, 0));
        const QString backups = m_main.filePath(QStringLiteral("备份"));
        QVERIFY(QDir().mkpath(backups));
        Json document = storedDocument(m_main.folder());
        document["saveCachePath"] = backups.toStdString();
        QVERIFY(storeDocument(m_main.folder(), document));
        MainWindow &window = m_main.open(QSize(1200, 800));
        VideoWidget *p = window.grid().player(0);
        const QString cache = QDir(m_main.cacheFolder()).filePath(QStringLiteral("0.flv"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cache).size() > 0 &&
                                     p->titleLabel->text() == QStringLiteral("备份主播"),
                                 20000);
        const QStringList before = QDir(backups).entryList(QDir::Files);
        const QDateTime changed = QDateTime::currentDateTime().addSecs(-1);
        m_main.log.skip();

        QString boxTitle, target;
        QList<ModalAnswers::Step> steps;
        if (refused)
            steps.append(ModalAnswers::messageBox(&boxTitle, &target));
        ModalAnswers answers(steps);
        emit window.liverPanel()->addToWindow(0, kRooms[1]);
        QTRY_COMPARE_WITH_TIMEOUT(p->titleLabel->text(), QStringLiteral("主播2"), 20000);

        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 20000);
            QCOMPARE(boxTitle, QStringLiteral("导出失败"));
            QCOMPARE(QFileInfo(target).path(), backups);
            QVERIFY(!QFileInfo::exists(target));
            QVERIFY(m_main.log.records().contains(QStringLiteral("ERROR 导出缓存失败")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QDir(backups).entryList(QDir::Files).size() > before.size(),
                                     20000);
            QStringList added = QDir(backups).entryList(QDir::Files);
            for (const QString &name : before)
                added.removeOne(name);
            QCOMPARE(added.size(), 1);
            target = QDir(backups).filePath(added.first());
            QVERIFY(QFileInfo(target).size() > 0);
        }
        const QRegularExpression name(
            QStringLiteral("^备份主播_%1_(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)\\.flv$")
                .arg(QRegularExpression::escape(inName)));
        const QRegularExpressionMatch match = name.match(QFileInfo(target).fileName());
        QVERIFY2(match.hasMatch(), qPrintable(target));
        const QDateTime time =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
        QVERIFY(time >= changed.addMSecs(-changed.time().msec()));
        QVERIFY(time <= QDateTime::currentDateTime());
    }

    // "导出视频缓存" on a player: without a cache file, and with a target the copy cannot
    // write, the box "导出失败"; the next export still copies.
    void cacheExportFailures()
    {
        MainWindow &window = open({kRooms[0]}, 0);
        VideoWidget *playing = window.grid().player(0);
        QString title, text, dialogTitle;
        {
            ModalAnswers answers({ModalAnswers::messageBox(&title, &text)});
            exportCache(window.grid().player(1)); // never had a room
            QVERIFY(answers.allAnswered());
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(title, QStringLiteral("导出失败"));
        QCOMPARE(text, QStringLiteral("未检测到有效缓存\n"));

        const QString cache = QDir(m_main.cacheFolder()).filePath(QStringLiteral("0.flv"));
        // Playing: the fetcher has reported the cache file to the player.
        QTRY_VERIFY_WITH_TIMEOUT(playing->isPlaying() && playing->isVisible(), 20000);
        QVERIFY(QFileInfo(cache).size() > 0);
        const QString unwritable = m_main.filePath(QStringLiteral("没有的文件夹/导出.flv"));
        m_main.log.skip();
        {
            ModalAnswers answers({ModalAnswers::fileDialog(&dialogTitle, unwritable),
                                  ModalAnswers::messageBox(&title, &text)});
            exportCache(playing);
            QCOMPARE(dialogTitle, QStringLiteral("选择保存路径"));
            // The tip window names the target while the copy runs.
            QVERIFY(visibleWindowTitled(QStringLiteral("导出缓存至") + unwritable));
            QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 20000);
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(title, QStringLiteral("导出失败"));
        QCOMPARE(text, unwritable);
        QVERIFY(!visibleWindowTitled(QStringLiteral("导出缓存至") + unwritable));
        QVERIFY(m_main.log.records().contains(QStringLiteral("ERROR 导出缓存失败")));

        const QString target = m_main.filePath(QStringLiteral("导出.flv"));
        {
            ModalAnswers answers({ModalAnswers::fileDialog(&dialogTitle, target),
                                  ModalAnswers::messageBox(&title, &text)});
            exportCache(playing);
            QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 20000);
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(title, QStringLiteral("导出完成"));
        QCOMPARE(text, target);
        QVERIFY(QFileInfo(target).size() > 0);
    }

    void muteAcrossAnExchange_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("sameSize");
        QTest::newRow("same size: the player keeps its mute") << 7 << true;
        QTest::newRow("other size: the mute stays with the slot") << 5 << false;
    }

    // The user mutes slot 0's player with its own button and drops it on slot 1's player.
    // Of the same size, each player keeps its sound; of another size, the sound stays with
    // the slots. Either way the document's entries are the slots' (written with the save
    // that the exchange asks for), and libVLC follows the players.
    void muteAcrossAnExchange()
    {
        QFETCH(int, preset);
        QFETCH(bool, sameSize);
        MainWindow &window = open(kRooms, preset);
        QVERIFY(m_main.waitForStart());
        VideoWidget *dragged = window.grid().player(0);
        VideoWidget *target = window.grid().player(1);
        QCOMPARE(qAbs(dragged->width() - target->width()) <= 3 &&
                     qAbs(dragged->height() - target->height()) <= 3,
                 sameSize);
        // The button toggles what libVLC says: it needs an audio output first.
        QTRY_VERIFY_WITH_TIMEOUT(hasAudioOutput(dragged) && hasAudioOutput(target), 20000);
        dragged->volumeButton->click();
        QVERIFY(dragged->muted);
        QCOMPARE(window.config().slotValue("muted", 0), 2);
        QTRY_VERIFY_WITH_TIMEOUT(libvlcHasOwnSound(dragged) && libvlcHasOwnSound(target), 20000);

        dropText(target, QStringLiteral("exchange:0:") + kRooms[0]);
        QCOMPARE(window.grid().player(1), dragged);
        QCOMPARE(window.grid().player(0), target);
        QCOMPARE(dragged->muted, sameSize);
        QCOMPARE(target->muted, !sameSize);
        QCOMPARE(window.config().slotValue("muted", 0), 2);
        QCOMPARE(window.config().slotValue("muted", 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(libvlcHasOwnSound(dragged) && libvlcHasOwnSound(target), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(window.dumpConfig().isIdle(), 10000);
        const Json stored = storedDocument(m_main.folder());
        QCOMPARE(stored["muted"][0], Json(2));
        QCOMPARE(stored["muted"][1], Json(1));
        QCOMPARE(QString::fromStdString(stored["player"][1].get<std::string>()), kRooms[0]);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
