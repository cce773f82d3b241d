// The dock "同传汇总" in the main window, under Xvfb, against livesim: the translation lines of
// the playing rooms, embedded and floating, and the player a click on a line points out.
#include "MainWindowFixture.h"
#include "app/DockWidget.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "app/SlotHighlight.h"
#include "app/TranslationDigest.h"
#include "app/TranslationPane.h"
#include "comments/CommentWindow.h"
#include "comments/CommentWindowRules.h"
#include "comments/TextOptions.h"
#include "player/VideoWidget.h"
#include "widgets/CommonWidget.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <algorithm>

using app::MainWindow;
using app::TranslationPane;
using player::VideoWidget;

using Json = nlohmann::ordered_json;

namespace {

const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};
// The 2 x 2 layout.
constexpr int kFourCells = 7;

// The pane's lines, oldest first.
QStringList paneLines(const TranslationPane *pane)
{
    QStringList lines;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        if (!b.text().isEmpty())
            lines << b.text();
    return lines;
}

QColor screenPixel(const QPoint &at)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

} // namespace

class TestTranslationDigest : public QObject
{
    Q_OBJECT

private:
    MainWindowFixture m_main;

    // Rooms 1 to 4 in the 2 x 2 layout, the third room sent to its floating window, every
    // player showing its streamer's name with its comment connection joined.
    MainWindow &openWithFloatingRoom()
    {
        [&] { QVERIFY(m_main.newFolder(kRooms, kFourCells)); }();
        MainWindow &window = m_main.open(QSize(1200, 800));
        [&] {
            QVERIFY(m_main.waitForStart());
            VideoWidget *third = window.grid().player(2);
            QTRY_VERIFY_WITH_TIMEOUT(third->titleLabel->text() == QStringLiteral("主播3"), 20000);
            QTest::mouseDClick(third->videoFrame, Qt::LeftButton);
            VideoWidget *floating = window.grid().floating(2);
            QVERIFY(floating->isVisible());
            // A small floating window in the screen's corner, clear of the main window.
            floating->showNormal();
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            floating->setGeometry(screen.right() - 380, screen.bottom() - 280, 360, 240);
            for (int s : {0, 1})
                QTRY_VERIFY_WITH_TIMEOUT(window.grid().player(s)->titleLabel->text() ==
                                             QStringLiteral("主播%1").arg(s + 1),
                                         20000);
            QTRY_VERIFY_WITH_TIMEOUT(floating->titleLabel->text() == QStringLiteral("主播3"),
                                     20000);
            // The floating player's is the newest connection of room 3.
            QTRY_VERIFY_WITH_TIMEOUT(joined(31000001) && joined(31000002) && joined(31000003, 2),
                                     60000);
        }();
        return window;
    }

    // The newest of at least `made` comment connections of the room is open and was let in.
    bool joined(qint64 room, std::size_t made = 1)
    {
        std::vector<Json> found;
        const Json answer = m_main.sim.control("GET", QStringLiteral("/_sim/connections"));
        for (const Json &c : answer["connections"])
            if (c["room"] == room)
                found.push_back(c);
        std::sort(found.begin(), found.end(),
                  [](const Json &a, const Json &b) { return a["id"] < b["id"]; });
        return found.size() >= made && found.back()["open"].get<bool>() &&
               !found.back()["refused"].get<bool>();
    }

    void push(qint64 room, const QStringList &comments)
    {
        Json items = Json::array();
        for (const QString &c : comments)
            items.push_back({{"danmu", c.toStdString()}});
        QVERIFY(m_main.sim.push(room, items)["connections"].get<int>() >= 1);
    }

    static app::DockWidget *dock(MainWindow &window)
    {
        return window.findChild<app::DockWidget *>(QStringLiteral("dock-同传汇总"));
    }

    static TranslationPane *pane(MainWindow &window)
    {
        return window.findChild<TranslationPane *>();
    }

    // The menu entry "设置" / "同传汇总", as the user picks it.
    static void openDockFromMenu(MainWindow &window)
    {
        for (QAction *menu : window.menuBar()->actions())
            if (menu->text() == QStringLiteral("设置"))
                for (QAction *action : menu->menu()->actions())
                    if (action->text() == QStringLiteral("同传汇总"))
                        action->trigger();
    }

private slots:
    void initTestCase() { QVERIFY(m_main.start()); }

    void cleanup() { m_main.close(); }

    void linesOfThePlayingRoomsMarkedByName()
    {
        MainWindow &window = openWithFloatingRoom();
        app::DockWidget *digestDock = dock(window);
        TranslationPane *digestPane = pane(window);
        QVERIFY(digestDock && digestPane);
        QVERIFY(digestDock->isHidden());

        // A line that arrives while the dock is hidden is there when it opens.
        push(31000001, {QStringLiteral("【翻译】一")});
        QTRY_COMPARE_WITH_TIMEOUT(
            window.grid().player(0)->commentWindow()->translationPane->toPlainText(),
            QStringLiteral("【翻译】一"), 20000);
        openDockFromMenu(window);
        QVERIFY(digestDock->isVisible());
        QCOMPARE(paneLines(digestPane), QStringList{QStringLiteral("主播1: 【翻译】一")});

        // One room at a time, so that the order of arrival is the order of the pushes. Only
        // what the players' filters select arrives.
        const QStringList expected{
            QStringLiteral("主播1: 【翻译】一"), QStringLiteral("主播3: 【翻译】二"),
            QStringLiteral("主播2: [翻译] 三"), QStringLiteral("主播1: {翻译} 四")};
        push(31000003, {QStringLiteral("普通弹幕"), QStringLiteral("【翻译】二")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane), expected.mid(0, 2), 20000);
        push(31000002, {QStringLiteral("[翻译] 三"), QStringLiteral("普通弹幕")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane), expected.mid(0, 3), 20000);
        push(31000001, {QStringLiteral("{翻译} 四")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane), expected, 20000);

        // Each name in its slot's colour (the floating player of slot 2 counts as slot 2), the
        // line itself in the pane's own.
        const int lineSlots[] = {0, 2, 1, 0};
        QTextBlock block = digestPane->document()->begin();
        for (int slot : lineSlots) {
            QTextCursor name(block);
            name.setPosition(block.position() + 1);
            QCOMPARE(name.charFormat().foreground().color(), QColor(app::slotColour(slot)));
            QTextCursor text(block);
            text.setPosition(block.position() + block.length() - 1);
            QCOMPARE(text.charFormat().foreground().style(), Qt::NoBrush);
            block = block.next();
        }

        // The global comment settings' font size and opacity, as the players take them.
        comments::TextOptions *options = window.commentOptions();
        options->fontSizeCombox->setCurrentIndex(3);
        QCOMPARE(digestPane->font().pointSize(), comments::fontPointSize(3));
        QCOMPARE(digestPane->font(),
                 window.grid().player(0)->commentWindow()->translationPane->font());
        emit options->opacitySlider->value(80);
        QCOMPARE(digestPane->styleSheet(), comments::opacityStyleSheet(80));
        QCOMPARE(digestPane->styleSheet(),
                 window.grid().player(1)->commentWindow()->translationPane->styleSheet());
    }

    // Hidden at the first start; the saved dock arrangement brings it back after a restart.
    void dockReturnsWithTheSavedArrangement()
    {
        QVERIFY(m_main.newFolder(kRooms, kFourCells));
        MainWindow &first = m_main.open(QSize(1200, 800));
        QVERIFY(m_main.waitForStart());
        QVERIFY(dock(first)->isHidden());
        openDockFromMenu(first);
        QVERIFY(dock(first)->isVisible());
        m_main.close();

        MainWindow &second = m_main.open(QSize(1200, 800));
        QVERIFY(m_main.waitForStart());
        QVERIFY(dock(second)->isVisible());
        dock(second)->close();
        m_main.close();
        QVERIFY(dock(m_main.open(QSize(1200, 800)))->isHidden());
    }

    void stayAtTheNewestLineUnlessScrolledUp()
    {
        MainWindow &window = openWithFloatingRoom();
        openDockFromMenu(window);
        TranslationPane *digestPane = pane(window);
        QStringList many;
        for (int i = 0; i < 60; ++i)
            many << QStringLiteral("【翻译】第%1句").arg(i);
        push(31000001, many);
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane).size(), 60, 20000);
        QScrollBar *bar = digestPane->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolled up, the pane stays where the user put it while lines arrive.
        bar->setValue(bar->maximum() / 2);
        const int readingAt = bar->value();
        push(31000002, {QStringLiteral("【翻译】后来")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane).size(), 61, 20000);
        QCOMPARE(bar->value(), readingAt);
        bar->setValue(bar->maximum());
        push(31000002, {QStringLiteral("【翻译】最后")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane).size(), 62, 20000);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void clickOnALineFramesItsPlayerForTwoSeconds()
    {
        MainWindow &window = openWithFloatingRoom();
        openDockFromMenu(window);
        TranslationPane *digestPane = pane(window);
        push(31000002, {QStringLiteral("【翻译】二号")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane).size(), 1, 20000);
        push(31000003, {QStringLiteral("【翻译】三号")});
        QTRY_COMPARE_WITH_TIMEOUT(paneLines(digestPane).size(), 2, 20000);
        auto *highlight = window.findChild<app::SlotHighlight *>();
        QVERIFY(highlight);

        // The line of room 2 points at slot 1's embedded player, room 3's at slot 2's
        // floating player.
        const QVector<VideoWidget *> players{window.grid().player(1), window.grid().floating(2)};
        QSignalSpy clicked(digestPane, &TranslationPane::slotClicked);
        for (int line = 0; line < 2; ++line) {
            VideoWidget *player = players[line];
            const QRect area(player->mapToGlobal(QPoint(0, 0)), player->size());
            // On the left edge, halfway down: the frame's ring, the player's own picture when
            // there is no frame.
            const QPoint ring(area.left() + app::SlotHighlight::kWidth / 2, area.center().y());
            QVERIFY(screenPixel(ring) != app::SlotHighlight::kColour);

            const QTextBlock block = digestPane->document()->findBlockByNumber(line);
            const QPoint at = digestPane->cursorRect(QTextCursor(block)).center();
            QTest::mouseClick(digestPane->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(clicked.size(), line + 1);
            QCOMPARE(clicked.last().at(0).toInt(), line + 1);

            QElapsedTimer shown;
            shown.start();
            QTRY_VERIFY_WITH_TIMEOUT(screenPixel(ring) == app::SlotHighlight::kColour, 5000);
            QCOMPARE(highlight->geometry(), area);
            QTRY_VERIFY_WITH_TIMEOUT(highlight->isHidden(), 5000);
            QVERIFY2(shown.elapsed() >= app::SlotHighlight::kShownMs - 200,
                     qPrintable(QString::number(shown.elapsed())));
            QTRY_VERIFY_WITH_TIMEOUT(screenPixel(ring) != app::SlotHighlight::kColour, 5000);
        }
    }
};

QTEST_MAIN(TestTranslationDigest)
#include "tst_translation_digest.moc"
