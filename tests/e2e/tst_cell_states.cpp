// What a cell says while it shows no moving picture, driven by the stand-in service's rooms
// and faults: a real player under Xvfb, its notice read from the widget and from the screen.
#include "LiveSim.h"
#include "PictureCheck.h"
#include "PlayerWindow.h"
#include "TestLog.h"
#include "comments/CommentWindow.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"
#include "widgets/PushButton.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using player::CellState;
using player::VideoWidget;

namespace {

constexpr qint64 kLiveRoom = 22637261;
const QString kLiveHost = QStringLiteral("测试主播甲");

QLabel *noticeOf(VideoWidget &widget)
{
    return widget.findChild<QLabel *>(QStringLiteral("cellNotice"));
}

// The notice's text while it is shown, empty while it is hidden.
QString shownNotice(VideoWidget &widget)
{
    QLabel *notice = noticeOf(widget);
    return notice && notice->isVisible() ? notice->text() : QString();
}

// The colour the screen shows a few pixels inside the notice's top-left corner.
QRgb screenInsideNotice(VideoWidget &widget)
{
    QLabel *notice = noticeOf(widget);
    const QPoint at = notice->mapToGlobal(QPoint(3, 3));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), 1, 1)
        .toImage()
        .pixel(0, 0);
}

// The reconnects the status line counts, -1 when it shows none.
int reconnects(VideoWidget &widget)
{
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("重连 (\\d+)$")).match(widget.statusLabel->text());
    return count.hasMatch() ? count.captured(1).toInt() : -1;
}

} // namespace

class TestCellStates : public QObject
{
    Q_OBJECT

private:
    LiveSim m_sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};
    QTemporaryDir m_cache;
    TestLog m_log;
    std::unique_ptr<PlayerWindow> m_window;

    VideoWidget &freshPlayer()
    {
        m_window = std::make_unique<PlayerWindow>(m_cache.path());
        return m_window->player();
    }

    static void play(VideoWidget &widget, qint64 room)
    {
        widget.roomID = QString::number(room);
        widget.mediaReload();
    }

    // Plays the live room until its picture moves and the notice has gone.
    bool playLive(VideoWidget &widget)
    {
        play(widget, kLiveRoom);
        return QTest::qWaitFor(
            [&widget] {
                return widget.cellState() == CellState::Picture && shownNotice(widget).isEmpty();
            },
            30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.startAsService());
        QVERIFY(m_log.open(m_cache.path()));
    }

    void cleanup()
    {
        m_sim.clearFaults();
        m_sim.setRoom(kLiveRoom, {{"fault", nullptr}, {"live_status", 1}});
        m_window.reset();
    }

    // An empty slot says how to fill it, over the cell, and opens no comment window.
    void emptyCellSaysHowToFillIt()
    {
        VideoWidget &widget = freshPlayer();
        widget.setCommentWindowVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(shownNotice(widget).contains(QStringLiteral("拖到这里")), 5000);
        QVERIFY(shownNotice(widget).contains(QStringLiteral("「添加直播间」")));
        QCOMPARE(widget.cellState(), CellState::Empty);
        QVERIFY(!widget.commentWindow()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(screenInsideNotice(widget), qRgb(0x29, 0x30, 0x38), 5000);

        // A room that plays takes the notice away and shows its comments; a stop brings both
        // back to the empty cell's.
        QVERIFY(playLive(widget));
        QTRY_VERIFY_WITH_TIMEOUT(widget.commentWindow()->isVisible(), 10000);
        widget.mediaStop(true);
        QVERIFY(!widget.commentWindow()->isVisible());
        QVERIFY(shownNotice(widget).contains(QStringLiteral("拖到这里")));
    }

    void roomWithoutStream_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QString>("notice");
        QTest::addRow("off air") << qint64(23058) << QStringLiteral("未开播\n3号直播间");
        QTest::addRow("replay loop") << qint64(5440) << QStringLiteral("未开播\n哔哩哔哩直播");
        QTest::addRow("missing") << qint64(12345678) << QStringLiteral("房间不存在\n房间 12345678");
        QTest::addRow("locked") << qint64(777) << QStringLiteral("房间已加密\n房间 777");
    }
    // A room with no stream to play says why as soon as its lookup answers.
    void roomWithoutStream()
    {
        QFETCH(qint64, room);
        QFETCH(QString, notice);
        VideoWidget &widget = freshPlayer();
        play(widget, room);
        QTRY_COMPARE_WITH_TIMEOUT(shownNotice(widget), notice, 10000);
    }

    // A live room connects, then plays without a notice. A stall that lasts says so over
    // the frozen picture, the reconnects count in the status line, and the notice goes once
    // the watchdog's reload brings the stream back.
    void stallSaysReconnectingUntilTheStreamIsBack()
    {
        VideoWidget &widget = freshPlayer();
        widget.setPlaybackStatusShown(true);
        m_sim.setRoom(kLiveRoom, {{"fault", {{"stall", true}}}});
        play(widget, kLiveRoom);
        QTRY_COMPARE_WITH_TIMEOUT(shownNotice(widget), QStringLiteral("连接中…\n") + kLiveHost,
                                  10000);
        m_sim.setRoom(kLiveRoom, {{"fault", nullptr}});
        QTRY_VERIFY_WITH_TIMEOUT(
            widget.cellState() == CellState::Picture && shownNotice(widget).isEmpty(), 30000);
        const int reconnectsBefore = reconnects(widget);
        QVERIFY(reconnectsBefore >= 0);

        m_sim.setRoom(kLiveRoom, {{"fault", {{"stall", true}}}});
        QTRY_COMPARE_WITH_TIMEOUT(shownNotice(widget), QStringLiteral("重连中…\n") + kLiveHost,
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(screenInsideNotice(widget), qRgb(0x29, 0x30, 0x38), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(reconnects(widget) > reconnectsBefore, 20000);

        m_sim.setRoom(kLiveRoom, {{"fault", nullptr}});
        QTRY_VERIFY_WITH_TIMEOUT(
            widget.cellState() == CellState::Picture && shownNotice(widget).isEmpty(), 40000);
        const QImage first = grabVideo(widget);
        QTRY_VERIFY_WITH_TIMEOUT(grabVideo(widget) != first, 20000);
    }

    // A live room that goes off air during play says so after the reload its ended stream
    // brings.
    void roomThatEndsSaysOffAir()
    {
        VideoWidget &widget = freshPlayer();
        QVERIFY(playLive(widget));
        m_sim.setRoom(kLiveRoom, {{"live_status", 0}});
        QTRY_COMPARE_WITH_TIMEOUT(shownNotice(widget), QStringLiteral("未开播\n") + kLiveHost,
                                  30000);
    }

    // A stream of bytes that are no media: the play watchdog rebuilds, reloads and gives up,
    // and the cell says it cannot play while the stream goes on arriving.
    void streamThatCannotBePlayedSaysSo()
    {
        VideoWidget &widget = freshPlayer();
        m_sim.setRoom(kLiveRoom, {{"fault", {{"garbage", true}}}});
        QSignalSpy opened(widget.getMediaURL, &player::GetMediaURL::cacheName);
        play(widget, kLiveRoom);
        QVERIFY(opened.wait(20000));
        QCOMPARE(shownNotice(widget), QStringLiteral("连接中…\n") + kLiveHost);
        QTRY_COMPARE_WITH_TIMEOUT(shownNotice(widget), QStringLiteral("无法播放\n") + kLiveHost,
                                  90000);
        // A reload by the user connects anew, and a stream that plays ends the notice.
        m_sim.setRoom(kLiveRoom, {{"fault", nullptr}});
        widget.reload->click();
        QCOMPARE(shownNotice(widget), QStringLiteral("连接中…\n") + kLiveHost);
        QTRY_VERIFY_WITH_TIMEOUT(
            widget.cellState() == CellState::Picture && shownNotice(widget).isEmpty(), 60000);
    }
};

QTEST_MAIN(TestCellStates)
#include "tst_cell_states.moc"
