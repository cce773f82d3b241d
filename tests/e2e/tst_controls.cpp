// The control dock, the menus and the small windows of the main window in this process, under
// Xvfb, against livesim; the dock arrangement also across a restart of the real executable.
#include "AppFolder.h"
#include "ConfigFixture.h"
#include "LiveSim.h"
#include "MainWindowFixture.h"
#include "ModalAnswers.h"
#include "TestLog.h"
#include "WidgetEvents.h"
#include "app/CacheSetting.h"
#include "app/ControlWidget.h"
#include "app/DockWidget.h"
#include "app/HotKey.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"
#include "app/StartLiveWindow.h"
#include "app/Version.h"
#include "base/Defaults.h"
#include "comments/CommentWindow.h"
#include "comments/TextOptions.h"
#include "config/ConfigFiles.h"
#include "config/DumpConfig.h"
#include "player/VideoWidget.h"
#include "roster/CoverLabel.h"
#include "roster/LiverPanel.h"
#include "service/Endpoints.h"
#include "widgets/CommonWidget.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QtTest>

#include <csignal>
#include <functional>

using app::MainWindow;
using player::VideoWidget;
using Json = nlohmann::ordered_json;

namespace {

// Four rooms to match the four shown slots of the layout below. The counts in the tests rest on
// this: waitForStreams(4), the `s < 4` checks and the four room lookups after a change of
// decoding.
const QStringList kRooms{"31000001", "31000002", "31000003", "31000004"};
constexpr int kTwoByTwo = 7; // the layout preset with four slots

// The entry reached by a path of menu texts under one of the window's menus.
QAction *menuEntry(QMenu *menu, const QStringList &path)
{
    // Compares the exact text at each level and goes down one submenu per path element: for
    // {"全局画质", "原画"} it finds the first, then calls itself on that submenu with {"原画"}. The path
    // must not be empty, since first() needs an element.
    for (QAction *action : menu->actions()) {
        if (action->text() != path.first())
            continue;
        if (path.size() == 1)
            return action;
        // The first entry with a matching text decides: if it has no submenu while the path goes
        // on, the answer is null and later entries with the same text are not tried. Callers use
        // the result at once, so a path has to name an existing entry.
        return action->menu() ? menuEntry(action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

// One of the window's menus, by its title on the menu bar.
QMenu *windowMenu(MainWindow &window, const QString &title)
{
    // Takes the menu from the action on the bar, so a hidden menu is still found; dockKeys relies
    // on that when it asks for the menus in full screen.
    for (QAction *action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// The sixteen embedded players in slot order, and all 32 with the floating ones after them.
QVector<VideoWidget *> embeddedPlayers(MainWindow &window)
{
    // Includes the slots the layout does not show: with four slots on screen, indexes 4 to 15 are
    // hidden players. Tests that loop over this list therefore check hidden players too.
    QVector<VideoWidget *> players;
    for (int s = 0; s < 16; ++s)
        players.append(window.grid().player(s));
    return players;
}

QVector<VideoWidget *> allPlayers(MainWindow &window)
{
    // Index 0 to 15 are the embedded players, 16 to 31 the floating ones, so first() is the player
    // of slot 0.
    QVector<VideoWidget *> players = embeddedPlayers(window);
    for (int s = 0; s < 16; ++s)
        players.append(window.grid().floating(s));
    return players;
}

// Stands in for the system browser: QDesktopServices hands it the pages the program opens.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Collects in order of opening, without dropping duplicates, so a page opened twice shows up
    // as two entries.
    QList<QUrl> urls;
    // QDesktopServices calls the handler by its name through the meta-object system, so the method
    // has to stay invokable, take one QUrl and keep the name given to setUrlHandler.
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// Each test gets a fresh folder from init(), builds the window on it with open(), acts through the
// real buttons, menus and keys, and then compares up to four places: the widgets, the config in
// memory, the stored document and the requests livesim received. Changes to the window happen
// inside the click or trigger and are checked at once; network, libVLC and file results come later
// and are waited for.
class TestControls : public QObject
{
    Q_OBJECT

private:
    // One fixture serves the whole run: its livesim is started once, while folder and window are
    // replaced around each test.
    MainWindowFixture m_main;

    // The main window on the test's folder, shown, after its staged start.
    MainWindow &open()
    {
        MainWindow &window = m_main.open();
        // QVERIFY leaves the enclosing function with a plain `return;`, which would not compile in
        // a function that returns a reference, hence the lambda. A failed wait marks the test as
        // failed, but open() still returns the window and the test goes on.
        [&] { QVERIFY(m_main.waitForStart()); }();
        return window;
    }

    // Waits until every shown slot with a room has asked for its stream address once.
    void waitForStreams(int count)
    {
        // Counts the requests livesim holds in total, not per slot. After four requests,
        // waitForStreams(5) waits for one more; after clearRequests() the count starts from zero.
        // Call clearRequests() before an action whose own reloads are to be counted, or earlier
        // requests satisfy the wait at once.
        QTRY_VERIFY_WITH_TIMEOUT(
            int(m_main.sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")).size()) >= count,
            15000);
    }

    static QMenu *settingsMenu(MainWindow &window)
    {
        return windowMenu(window, QStringLiteral("设置"));
    }
    static QMenu *helpMenu(MainWindow &window)
    {
        return windowMenu(window, QStringLiteral("帮助"));
    }
    static QMenu *sourceMenu(MainWindow &window)
    {
        return windowMenu(window, QStringLiteral("开源和投喂"));
    }

private slots:
    // When initTestCase fails, Qt Test runs none of the tests, so a livesim that does not start
    // gives one failure instead of a row of timeouts.
    void initTestCase() { QVERIFY(m_main.start()); }

    void init()
    {
        // Qt Test calls init() before each test function and again before each data row, so a row
        // never sees the requests or the stored document of the row before it.
        m_main.sim.reset();
        QVERIFY(m_main.newFolder(kRooms, kTwoByTwo));
    }

    // Runs after a failed test as well. Some tests have already closed the window themselves, so
    // this can be a second close in a row.
    void cleanup() { m_main.close(); }

    void menusInOrder()
    {
        MainWindow &window = open();
        QStringList menus;
        for (QAction *action : window.menuBar()->actions())
            menus.append(action->text());
        // The extra parentheses keep the commas in the braces from being read as further arguments
        // of the macro; the other list comparisons do the same.
        QCOMPARE(menus, (QStringList{"设置", "帮助", "开源和投喂"}));
        const auto texts = [](QMenu *menu) {
            QStringList list;
            // A separator is listed as "-", so one that is added to a menu changes the list and
            // fails the comparison instead of passing as an empty text.
            for (QAction *action : menu->actions())
                list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            return list;
        };
        // Text and order are both compared. The other tests find their entries by these same
        // texts, so a renamed entry has to be changed there as well.
        QCOMPARE(texts(settingsMenu(window)),
                 (QStringList{"布局方式", "全局画质", "全局音效", "解码方案", "开播提醒",
                              "开播记录", "同传汇总", "显示播放状态", "缓存设置",
                              "自动加载弹幕设置", "显示 / 隐藏控制条(H)", "全屏(F) / 退出(Esc)",
                              "导出预设", "导入预设", "登录"}));
        QCOMPARE(texts(menuEntry(settingsMenu(window), {"全局画质"})->menu()),
                 (QStringList{"自动", "原画", "蓝光", "超清", "流畅"}));
        QCOMPARE(texts(menuEntry(settingsMenu(window), {"全局音效"})->menu()),
                 (QStringList{"原始音效", "杜比音效"}));
        QCOMPARE(texts(helpMenu(window)), (QStringList{"B站视频", "快捷键", "检查版本"}));
        QCOMPARE(texts(sourceMenu(window)), (QStringList{"GitHub", "投喂作者"}));
        QCOMPARE(window.controlDock()->objectName(), QStringLiteral("dock-控制条"));
        QCOMPARE(window.controlDock()->width(), 178);
        QCOMPARE(window.commentOptions()->windowTitle(), QStringLiteral("全局弹幕窗设置"));
        // The dock has to start hidden for the next check to mean anything: the entry then has to
        // show it.
        QVERIFY(window.goLiveDock()->isHidden());
        menuEntry(settingsMenu(window), {"开播记录"})->trigger();
        QVERIFY(window.goLiveDock()->isVisible());
        QCOMPARE(window.goLiveDock()->objectName(), QStringLiteral("dock-开播记录"));

        // The openers show the windows made once with the main window.
        menuEntry(helpMenu(window), {"检查版本"})->trigger();
        QVERIFY(window.version()->isVisible());
        QCOMPARE(window.version()->windowTitle(), QStringLiteral("当前版本"));
        menuEntry(helpMenu(window), {"快捷键"})->trigger();
        QVERIFY(window.hotKey()->isVisible());
        QCOMPARE(window.hotKey()->windowTitle(), QStringLiteral("快捷键"));
        menuEntry(settingsMenu(window), {"缓存设置"})->trigger();
        QVERIFY(window.cacheSetting()->isVisible());
        QCOMPARE(window.cacheSetting()->windowTitle(), QStringLiteral("缓存设置"));

        // The full-screen entry does what the F key does.
        menuEntry(settingsMenu(window), {"全屏(F) / 退出(Esc)"})->trigger();
        // Waited for, because the window system takes part in the change to full screen. The docks
        // are checked only after it has happened.
        QTRY_VERIFY(window.isFullScreen());
        QVERIFY(window.controlDock()->isHidden() && window.cardDock()->isHidden());
    }

    void playTwicePausesThenPlaysAll()
    {
        MainWindow &window = open();
        // QIcon has no comparison operator, so the icons are compared as images. Both expected
        // images come from the window's own style, which makes the test independent of the style
        // in use.
        const QImage pauseIcon = iconImage(window.style()->standardIcon(QStyle::SP_MediaPause));
        const QImage playIcon = iconImage(window.style()->standardIcon(QStyle::SP_MediaPlay));
        // The icon shows what the next click does: the pause icon stands while the players run,
        // the play icon once they are paused by the user.
        QCOMPARE(iconImage(window.controls().play->icon()), pauseIcon);
        // click() runs the connected slots before it returns, so the players can be checked on the
        // next line without waiting.
        window.controls().play->click();
        for (VideoWidget *p : embeddedPlayers(window))
            QVERIFY(p->isUserPaused()); // shown and hidden alike
        QCOMPARE(iconImage(window.controls().play->icon()), playIcon);
        window.controls().play->click();
        // Going through all sixteen again shows that the second click reaches the hidden players
        // as well, not just the four on screen.
        for (VideoWidget *p : embeddedPlayers(window))
            QVERIFY(!p->isUserPaused());
        QCOMPARE(iconImage(window.controls().play->icon()), pauseIcon);
    }

    void globalMuteIgnoresAPlayersOwnChange()
    {
        MainWindow &window = open();
        // Player 1's mute is later read back from libVLC itself, so the shown slots first get as
        // far as asking for their streams.
        waitForStreams(4);
        window.controls().volumeButton->click();
        for (VideoWidget *p : embeddedPlayers(window))
            QVERIFY(p->muted);
        // The player's own button toggles libVLC's state: wait until the mute has reached it.
        QTRY_COMPARE_WITH_TIMEOUT(window.grid().player(1)->libvlcMuteToken(), 2, 15000);
        // The document holds one number for each of the sixteen embedded slots: 2 while the slot
        // is muted, 1 while it has its sound. libVLC's token above uses 2 for muted as well.
        QCOMPARE(window.config().value("muted"), Json(std::vector<int>(16, 2)));
        // A player's own button gives it its sound back; the global token does not follow.
        window.grid().player(1)->volumeButton->click();
        // Checks the precondition of the next step: one player now differs from the other fifteen
        // and from the global button.
        QVERIFY(!window.grid().player(1)->muted);
        // The global button works from its own state. If it had followed player 1, which already
        // has its sound, this click would mute all players again instead of giving them their
        // sound.
        window.controls().volumeButton->click();
        for (VideoWidget *p : embeddedPlayers(window))
            QVERIFY(!p->muted);
        QCOMPARE(window.config().value("muted"), Json(std::vector<int>(16, 1)));
    }

    void globalVolumeUsesEachPlayersFactor()
    {
        MainWindow &window = open();
        waitForStreams(4);
        VideoWidget *loud = window.grid().player(0);
        // Set on one player only, so player 1 with its plain volume is the comparison: the same
        // slider value must reach libVLC as two different volumes.
        loud->volumeAmplify = 1.5;
        // A press on the global slider at x = 40 sets 40.
        QTest::mouseClick(window.controls().slider, Qt::LeftButton, {},
                          QPoint(40, window.controls().slider->height() / 2));
        // 40 on the slider times the factor 1.5 gives 60 in libVLC, while player 1 without a
        // raised factor gets 40.
        QTRY_COMPARE_WITH_TIMEOUT(loud->libvlcVolume(), 60, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window.grid().player(1)->libvlcVolume(), 40, 15000);
        for (VideoWidget *p : embeddedPlayers(window)) {
            // The factor is applied only on the way to libVLC. The player's own volume and its
            // slider stay at 40, also for the amplified player, so the factor is not multiplied in
            // twice.
            QCOMPARE(p->volume, 40);
            QCOMPARE(p->slider->sliderPosition(), 40);
        }
        // The slider's value is stored in two places, once for each embedded slot and once as the
        // global volume. Neither contains the factor.
        QCOMPARE(window.config().value("volume"), Json(std::vector<int>(16, 40)));
        QCOMPARE(window.config().intValue("globalVolume", 0), 40);
    }

    void bestQualityReloadsTheShownPlayersOnly()
    {
        MainWindow &window = open();
        waitForStreams(4);
        // A floating player on screen counts as shown.
        window.grid().popWindow(0, kRooms[0], 80, false, false);
        VideoWidget *floating = window.grid().floating(0);
        QVERIFY(floating->isVisible());
        // The four earlier requests still count, so this waits for just one more, that of the
        // floating player.
        waitForStreams(5);
        // Remembered instead of written as a number, because the test sets no quality for this
        // hidden player; it only has to stay the same.
        const int hiddenFloatingBefore = window.grid().floating(1)->quality;
        // Without this the five requests made so far would satisfy the next wait before any player
        // had reloaded.
        m_main.sim.clearRequests();

        menuEntry(settingsMenu(window), {"全局画质", "原画"})->trigger();
        // Slots 0 to 3 are shown and take the new quality; slots 4 to 15 are hidden and keep 80.
        // The document differs from the players here: it gets 10000 for all sixteen slots.
        for (int s = 0; s < 16; ++s)
            QCOMPARE(window.grid().player(s)->quality, s < 4 ? 10000 : 80);
        QCOMPARE(floating->quality, 10000);
        QCOMPARE(window.grid().floating(1)->quality, hiddenFloatingBefore);
        QCOMPARE(window.config().value("quality"), Json(std::vector<int>(16, 10000)));
        // Four embedded players and the floating one ask for their streams again, in 原画.
        waitForStreams(5);
        // The loop passes on an empty list, so it depends on the wait before it. The quality
        // travels in the query as text, hence the comparison of strings.
        for (const Json &request : m_main.sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")))
            QCOMPARE(QString::fromStdString(request["query"]["qn"].get<std::string>()),
                     QStringLiteral("10000"));
        // The setter changes the document in memory and the file follows later. Reading the file
        // before the writer is idle could still find the former values.
        QTRY_VERIFY_WITH_TIMEOUT(window.dumpConfig().isIdle(), 10000);
        QCOMPARE(storedDocument(m_main.folder())["quality"], Json(std::vector<int>(16, 10000)));

        // "自动" is stored as -1, and the shown players ask for the quality that fits them.
        m_main.sim.clearRequests();
        menuEntry(settingsMenu(window), {"全局画质", "自动"})->trigger();
        QCOMPARE(window.config().value("quality"), Json(std::vector<int>(16, base::kAutoQuality)));
        QCOMPARE(floating->quality, base::kAutoQuality);
        waitForStreams(5);
        // Which quality fits depends on the size of the player, so only the bound is checked:
        // after "自动" no request may still ask for 10000, the value set before.
        for (const Json &request : m_main.sim.requestsTo(QStringLiteral("/room/v1/Room/playUrl")))
            QVERIFY(request["query"]["qn"].get<std::string>() != "10000");
    }

    void audioModeAndDecodingReachAll32()
    {
        MainWindow &window = open();
        waitForStreams(4);
        menuEntry(settingsMenu(window), {"全局音效", "杜比音效"})->trigger();
        // Unlike the quality, the audio mode is given to hidden and floating players too, so the
        // check runs over all 32.
        for (VideoWidget *p : allPlayers(window))
            QCOMPARE(p->audioChannel, 5);
        // Only the sixteen embedded slots have an entry in the document, although 32 players were
        // changed.
        QCOMPARE(window.config().value("audioChannel"), Json(std::vector<int>(16, 5)));

        // Each shown player already looked its room up at the start. Clearing the list makes the
        // count of four below stand for the reloads alone.
        m_main.sim.clearRequests();
        menuEntry(settingsMenu(window), {"解码方案", "软解"})->trigger();
        for (VideoWidget *p : allPlayers(window))
            QVERIFY(!p->isHardwareDecode());
        // The fallback is the opposite of the expected value, so a key that was not written at all
        // fails here. Other boolean checks in this class pass their fallback in the same way.
        QCOMPARE(window.config().boolValue("hardwareDecode", true), false);
        // The shown players reload with the new choice: each looks its room up again.
        QTRY_COMPARE_WITH_TIMEOUT(
            int(m_main.sim.requestsTo(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"))
                    .size()),
            4, 15000);
    }

    void globalCommentSettingsReachAll32()
    {
        MainWindow &window = open();
        comments::TextOptions *panel = window.commentOptions();
        window.controls().commentButton->click();
        QVERIFY(panel->isVisible());
        const int ownFont =
            window.grid().player(0)->commentWindow()->optionWidget->fontSizeCombox->currentIndex();
        // Index 3 has to be a real change. If the players' panels already stood on 3, the check
        // that they keep their former value could not tell a kept value from an overwritten one.
        QVERIFY(ownFont != 3);
        panel->fontSizeCombox->setCurrentIndex(3);
        // A press at the slider's left end asks for 0, which becomes 7.
        QTest::mouseClick(panel->opacitySlider, Qt::LeftButton, {},
                          QPoint(0, panel->opacitySlider->height() / 2));
        panel->translateFilter->setText(QStringLiteral("【"));
        // The settings are read from each player's own record, so a setting that reached only the
        // shown players would fail at slot 4.
        for (VideoWidget *p : allPlayers(window)) {
            QCOMPARE(p->textSetting->fontIndex, 3);
            QCOMPARE(p->textSetting->opacity, 7);
            QCOMPARE(p->textSetting->filterText, QStringLiteral("【"));
            // The players' own panels keep showing their former values.
            QCOMPARE(p->commentWindow()->optionWidget->fontSizeCombox->currentIndex(), ownFont);
        }
        // The embedded players' records are the document's.
        QCOMPARE(window.config().danmu(5)->fontIndex, 3);
    }

    void cacheSettings_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<int>("maxCacheSize");
        // The field is in GB and the document stores 1024000 units for each: 3 * 1024000 =
        // 3072000. The two other rows keep 2048000, which is 2 * 1024000.
        QTest::newRow("3 accepted") << "3"
                                    << "缓存设置更改"
                                    << "设置成功 重启Quorvane后生效" << 3072000;
        // A refused size brings a box, but neither the size nor the path typed beside it is
        // stored.
        QTest::newRow("0 refused") << "0"
                                   << "大小错误"
                                   << "缓存大小不能小于为0GB!" << 2048000;
        // Empty box texts mean that no box is expected. The difference from "0" is only in the
        // box; the document stays as it was in both rows.
        QTest::newRow("empty ignored") << ""
                                       << ""
                                       << "" << 2048000;
    }

    void cacheSettings()
    {
        QFETCH(QString, typed);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QFETCH(int, maxCacheSize);
        MainWindow &window = open();
        app::CacheSetting *dialog = window.cacheSetting();
        menuEntry(settingsMenu(window), {"缓存设置"})->trigger();
        QVERIFY(dialog->isVisible());
        // The new folder's size of 2048000 is shown as 2048000 / 1024000 = 2.
        QCOMPARE(dialog->maxCacheEdit->text(), QStringLiteral("2"));
        dialog->maxCacheEdit->clear();
        // Typed as key events, so that whatever restricts the field's input applies. The next line
        // makes sure nothing was swallowed; for the empty row no key is sent and the field stays
        // cleared.
        QTest::keyClicks(dialog->maxCacheEdit, typed);
        QCOMPARE(dialog->maxCacheEdit->text(), typed);
        // Filled in for all rows, also those whose size is not accepted, so that the end of the
        // test can show that the path is then not stored either.
        dialog->savePathEdit->setText(m_main.filePath(QStringLiteral("backup")));

        QString title, text;
        // For the empty row no step is queued, and title and text stay empty, just as the row
        // states them.
        QList<ModalAnswers::Step> steps;
        if (!boxTitle.isEmpty())
            steps.append(ModalAnswers::messageBox(&title, &text));
        // Has to exist before the click: a modal box holds up click() until it is answered, so the
        // answer must be waiting already.
        ModalAnswers answers(steps);
        QPushButton *ok = nullptr;
        // The dialog's buttons are not reached through members here but found by their label. A
        // changed label leaves the pointer null, and the check after the loop stops the test.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("OK"))
                ok = b;
        QVERIFY(ok);
        ok->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.unexpected, QStringList());
        QCOMPARE(title, boxTitle);
        QCOMPARE(text, boxText);
        QCOMPARE(window.config().intValue("maxCacheSize", 0), maxCacheSize);
        // Tells the rows apart by the expected size: both the refused and the ignored input keep
        // 2048000, and for them the path must have stayed empty.
        if (maxCacheSize == 2048000) {
            QCOMPARE(window.config().textValue("saveCachePath"), QString());
            return;
        }
        QCOMPARE(window.config().textValue("saveCachePath"),
                 m_main.filePath(QStringLiteral("backup")));
        QTRY_VERIFY_WITH_TIMEOUT(window.dumpConfig().isIdle(), 10000);
        QCOMPARE(storedDocument(m_main.folder())["maxCacheSize"], Json(3072000));
        // The next start shows the stored size.
        m_main.close();
        // The window is built again on the same folder, so the value has gone through the file:
        // 3072000 / 1024000 = 3.
        QCOMPARE(open().cacheSetting()->maxCacheEdit->text(), QStringLiteral("3"));
    }

    // "备份路径": Qt's folder dialog, folders only; the chosen folder goes into the field, and
    // "OK" stores it. A cancelled dialog leaves the field as it was.
    void backupFolderThroughItsDialog()
    {
        MainWindow &window = open();
        app::CacheSetting *dialog = window.cacheSetting();
        menuEntry(settingsMenu(window), {"缓存设置"})->trigger();
        QPushButton *choose = nullptr;
        QPushButton *ok = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("备份路径"))
                choose = b;
            if (b->text() == QStringLiteral("OK"))
                ok = b;
        }
        QVERIFY(choose && ok);
        // The name has a space and Chinese characters, so the field, the document and the JSON
        // file each have to carry both unchanged.
        const QString folder = m_main.filePath(QStringLiteral("录播 备份"));
        // The folder is made first, since a dialog that selects folders works with existing ones.
        QVERIFY(QDir().mkpath(folder));

        QString title;
        // Set by the handler while the dialog is open and checked after it has closed, because the
        // dialog object need not outlive the click.
        bool foldersOnly = false;
        {
            // Written out by hand, as this step has to look at the dialog's options and then
            // cancel it. The block around it ends this set of answers before the next one is made.
            ModalAnswers answers({[&](QWidget *modal) {
                auto *files = qobject_cast<QFileDialog *>(modal);
                QVERIFY(files);
                title = files->windowTitle();
                foldersOnly = files->testOption(QFileDialog::ShowDirsOnly);
                files->reject();
            }});
            QTest::mouseClick(choose, Qt::LeftButton);
            QVERIFY(answers.allAnswered());
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(title, QStringLiteral("选择备份缓存路径"));
        QVERIFY(foldersOnly);
        // The field was empty before, as the new folder has no stored path, and cancelling must
        // not put anything into it.
        QCOMPARE(dialog->savePathEdit->text(), QString());

        {
            // Same button, now with the dialog accepted. The path arrives in the field only; the
            // document gets it with "OK" further down.
            ModalAnswers answers({ModalAnswers::fileDialog(&title, folder)});
            QTest::mouseClick(choose, Qt::LeftButton);
            QVERIFY(answers.allAnswered());
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(dialog->savePathEdit->text(), folder);
        QString boxTitle, boxText;
        {
            // The size field is left at its stored value, so "OK" accepts it and saves the path
            // with it, which brings the same box as a changed size.
            ModalAnswers answers({ModalAnswers::messageBox(&boxTitle, &boxText)});
            QTest::mouseClick(ok, Qt::LeftButton);
            QVERIFY(answers.allAnswered());
        }
        QCOMPARE(boxTitle, QStringLiteral("缓存设置更改"));
        QCOMPARE(window.config().textValue("saveCachePath"), folder);
        QTRY_VERIFY_WITH_TIMEOUT(window.dumpConfig().isIdle(), 10000);
        QCOMPARE(storedDocument(m_main.folder())["saveCachePath"], Json(folder.toStdString()));
        // The next start shows the stored folder.
        m_main.close();
        QCOMPARE(open().cacheSetting()->savePathEdit->text(), folder);
    }

    // The menu entries and the version window's button and link that open web pages: the
    // system browser gets the addresses of service/Endpoints, which stay the real pages
    // while the program's service addresses point at livesim.
    void pageOpeners()
    {
        MainWindow &window = open();
        UrlCatcher browser;
        // Both schemes are caught, so that a page with plain http would also land in the list
        // instead of starting a real browser on the test machine.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        // Declared after `browser`, so it is destroyed first: the handlers are gone before the
        // object they point to. A failed check returns early and still passes through here, which
        // keeps later tests from calling a dead object.
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        });

        // Opens the window by its menu entry each time, so the two openers that use it do not
        // depend on their order in the table.
        const auto versionWindow = [&window] {
            menuEntry(helpMenu(window), {"检查版本"})->trigger();
            return window.version();
        };
        // Each row has the name for the failure message, the action and the page it must open. The
        // actions refer to locals of this test and are run only in the loop below.
        const struct
        {
            const char *opener;
            std::function<void()> open;
            QUrl page;
        } openers[] = {
            {"B站视频", [&] { menuEntry(helpMenu(window), {"B站视频"})->trigger(); },
             service::introVideoUrl()},
            {"GitHub", [&] { menuEntry(sourceMenu(window), {"GitHub"})->trigger(); },
             service::repositoryUrl()},
            {"检查更新",
             [&] {
                 for (QPushButton *b : versionWindow()->findChildren<QPushButton *>())
                     if (b->text() == QStringLiteral("检查更新"))
                         QTest::mouseClick(b, Qt::LeftButton);
             },
             service::releasesUrl()},
            {"the version window's link",
             [&] {
                 app::Version *version = versionWindow();
                 // The click below is placed by the label's geometry, which is settled once the
                 // window has been laid out and shown.
                 QVERIFY(QTest::qWaitForWindowExposed(version));
                 for (QLabel *label : version->findChildren<QLabel *>()) {
                     // The label with the link is the one that opens external links by itself; the
                     // window's other labels are passed over.
                     if (!label->openExternalLinks())
                         continue;
                     // The link is the label's whole text, on its right edge.
                     const int width = label->fontMetrics().horizontalAdvance(
                         service::authorPageUrl().toString());
                     // Aims at the middle of the link's text, not of the label. With the right
                     // edge at 300 and a text 120 wide, the click goes to x = 240, while the
                     // middle of a wide label could miss the text.
                     QTest::mouseClick(
                         label, Qt::LeftButton, {},
                         QPoint(label->contentsRect().right() - width / 2, label->height() / 2));
                 }
             },
             service::authorPageUrl()},
        };
        // The list is emptied before each opener and compared with a list of exactly one page, so
        // an opener that does nothing and one that opens its page twice both fail.
        for (const auto &opener : openers) {
            browser.urls.clear();
            opener.open();
            QCOMPARE(browser.urls, QList<QUrl>{opener.page});
            QVERIFY2(opener.page.scheme() == QLatin1String("https") &&
                         opener.page.host() != QUrl(m_main.sim.serviceUrl()).host(),
                     opener.opener);
        }
    }

    void addButtonFrom181Pixels()
    {
        MainWindow &window = open();
        // The top dock area gives the control widget the card area's height: no room for "+".
        QTRY_VERIFY(window.controls().widget->height() < 181);
        QVERIFY(window.controls().addButton->isHidden());
        // Docked on the left it gets the window's height, and the button shows.
        window.addDockWidget(Qt::LeftDockWidgetArea, window.controlDock());
        // Moving the dock takes effect when the layout is next worked out, so height and button
        // are both waited for.
        QTRY_VERIFY(window.controls().widget->height() >= 181);
        QTRY_VERIFY(!window.controls().addButton->isHidden());

        // The boundary, with resize events of the given heights: the dock's own layout would
        // answer a real resize at once with a height of its own.
        const auto resizeTo = [&](int height) {
            // sendEvent() calls the handler directly and does not change the widget's real size.
            // The button therefore has to be decided from the size in the event; the widget's own
            // height is still that of the dock on the left.
            QResizeEvent event(QSize(178, height), window.controls().widget->size());
            QCoreApplication::sendEvent(window.controls().widget, &event);
        };
        // 180 is the last height without the button and 181 the first with it, one pixel on each
        // side of the limit.
        resizeTo(180);
        QVERIFY(window.controls().addButton->isHidden());
        resizeTo(181);
        QVERIFY(!window.controls().addButton->isHidden());
    }

    void dockKeys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("docksShown");
        QTest::addColumn<bool>("menusShown");
        QTest::addColumn<bool>("fullScreen");
        // H hides the docks, the second H brings them back, and F hides docks and menus on the way
        // into full screen.
        QTest::newRow("H H F") << QList<int>{Qt::Key_H, Qt::Key_H, Qt::Key_F} << false << false
                               << true;
        // The second F undoes the first: the docks were shown before full screen, so they return
        // together with the menus.
        QTest::newRow("H H F F") << QList<int>{Qt::Key_H, Qt::Key_H, Qt::Key_F, Qt::Key_F} << true
                                 << true << false;
        // H hides the docks but not the menus. Leaving full screen restores the state from before
        // it, so the menus come back and the docks stay hidden.
        QTest::newRow("H F F") << QList<int>{Qt::Key_H, Qt::Key_F, Qt::Key_F} << false << true
                               << false;
        // Esc is a switch like F, not only a way out: pressed in the normal window it enters full
        // screen.
        QTest::newRow("Esc enters full screen")
            << QList<int>{Qt::Key_Escape} << false << false << true;
        // The lower-case letter enters full screen and Esc leaves it again, so either key can end
        // what the other began.
        QTest::newRow("f and esc toggle alike")
            << QList<int>{'f', Qt::Key_Escape} << true << true << false;
    }

    void dockKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, docksShown);
        QFETCH(bool, menusShown);
        QFETCH(bool, fullScreen);
        MainWindow &window = open();
        for (int key : keys) {
            // The list holds plain numbers, in which 'f' is 102 and Qt::Key_F is 70, so the two
            // stay distinct. The letter goes through the overload for characters, the rest through
            // the one for key codes.
            if (key == 'f')
                QTest::keyClick(&window, 'f');
            else
                QTest::keyClick(&window, Qt::Key(key));
        }
        // Asks whether the dock was hidden explicitly, not whether it can be seen at this moment,
        // which would also depend on the window around it.
        QCOMPARE(!window.controlDock()->isHidden(), docksShown);
        QCOMPARE(!window.cardDock()->isHidden(), docksShown);
        // The menus are hidden one by one through their actions on the bar, so each of them is
        // checked.
        for (QMenu *menu : {settingsMenu(window), helpMenu(window), sourceMenu(window)})
            QCOMPARE(menu->menuAction()->isVisible(), menusShown);
        QTRY_COMPARE(window.isFullScreen(), fullScreen);
    }

    void soloSoundFollowsThePointer()
    {
        MainWindow &window = open();
        VideoWidget *target = window.grid().player(1);
        // xdotool works in screen coordinates, so the centre of the video frame is translated from
        // the widget's own.
        const QPoint at = target->videoFrame->mapToGlobal(target->videoFrame->rect().center());
        QProcess move;
        // Moves the real pointer of the X display, so that the player learns of it from the window
        // system as it would from a user. The tool has to be installed where the test runs.
        move.start(QStringLiteral("xdotool"),
                   {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QVERIFY(move.waitForFinished(10000));
        QCOMPARE(move.exitCode(), 0);
        // The M key picks the player under the pointer. Pressed before the player has noticed the
        // pointer, it would not find slot 1.
        QTRY_VERIFY_WITH_TIMEOUT(target->hoverToken, 10000);

        QTest::keyClick(&window, Qt::Key_M);
        // Slot 1 alone keeps its sound. The hidden slots are muted as well, which still shows
        // after S further down.
        for (int s = 0; s < 16; ++s)
            QCOMPARE(window.grid().player(s)->muted, s != 1);
        // In the document 1 stands for sound and 2 for muted, as with the global mute.
        QCOMPARE(window.config().slotValue("muted", 1), 1);
        QCOMPARE(window.config().slotValue("muted", 0), 2);
        QTest::keyClick(&window, Qt::Key_S);
        // Back: the shown players get their sound, the hidden ones stay muted.
        for (int s = 0; s < 16; ++s)
            QCOMPARE(window.grid().player(s)->muted, s >= 4);
    }

    // "显示播放状态" gives every player its status line, with the top bar kept over the
    // picture, and is stored: a window built on the stored document starts with it.
    void playbackStatusSwitch()
    {
        MainWindow &window = open();
        waitForStreams(4);
        QAction *status = menuEntry(settingsMenu(window), {"显示播放状态"});
        QVERIFY(status->isCheckable());
        QVERIFY(!status->isChecked());
        for (VideoWidget *p : allPlayers(window))
            QVERIFY(p->statusLabel->isHidden());
        // trigger() flips a checkable action, so this switches the status on; the checks before it
        // made sure it was off.
        status->trigger();
        QCOMPARE(window.config().boolValue("showPlaybackStatus", false), true);
        for (VideoWidget *p : allPlayers(window))
            QVERIFY(!p->statusLabel->isHidden());
        VideoWidget *playing = allPlayers(window).first();
        // The top bar could also be up because the pointer is over the player. With that ruled
        // out, the switch alone accounts for it.
        QVERIFY(!playing->hoverToken);
        QVERIFY(playing->topLabel->isVisible());
        // Matches for example "312 KB/s  缓冲 1.2 s  重连 0", with two spaces between the parts. The
        // pattern also allows "--" for an unknown buffer; the wait below turns that and a rate of
        // 0 down.
        const QRegularExpression line(
            QStringLiteral("^(\\d+ KB/s|\\d+\\.\\d MB/s)  缓冲 (--|\\d+\\.\\d s)  重连 \\d+$"));
        // The room's stream flows: the rate is more than nothing, and libVLC plays with a
        // buffer it can be told.
        QTRY_VERIFY_WITH_TIMEOUT(
            line.match(playing->statusLabel->text()).hasMatch() &&
                !playing->statusLabel->text().startsWith(QLatin1String("0 ")) &&
                !playing->statusLabel->text().contains(QLatin1String("--")),
            20000);
        m_main.close();
        // Read without waiting for the writer: once the window is closed, the document has to be
        // on disk.
        QCOMPARE(storedDocument(m_main.folder()).value("showPlaybackStatus", false), true);

        // construct() is used without the wait for the staged start, so entry and status lines
        // must already be right when the constructor returns.
        MainWindow &again = m_main.construct(m_main.folder());
        QVERIFY(menuEntry(settingsMenu(again), {"显示播放状态"})->isChecked());
        for (VideoWidget *p : allPlayers(again))
            QVERIFY(!p->statusLabel->isHidden());
        m_main.close();
    }

    void startLiveNotice()
    {
        MainWindow &window = open();
        app::StartLiveWindow *notice = window.startLiveWindow();
        // Several names share one notice: each gives a line of its own with two spaces on either
        // side and a line break at the end, so the text for two names ends with a break too.
        window.startLiveTip({QStringLiteral("主播1"), QStringLiteral("主播2")});
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->tipLabel->text(),
                 QStringLiteral("  主播1 开播啦!~  \n  主播2 开播啦!~  \n"));
        // The notice is placed relative to the main window, 50 pixels to the right and 50 down
        // from its corner.
        QCOMPARE(notice->pos(), window.pos() + QPoint(50, 50));
        QCOMPARE(notice->windowTitle(), QStringLiteral("开播提醒"));
        // Untouched, it goes after its ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 15000);

        window.startLiveTip({QStringLiteral("主播3")});
        QVERIFY(notice->isVisible());
        // The press is what keeps the notice open; without it the notice would go as it did above.
        QTest::mouseClick(notice, Qt::LeftButton);
        // A pressed notice stays: wait past the ten seconds on purpose.
        QTest::qWait(11000);
        QVERIFY(notice->isVisible());
        // Closed by hand, since the pressed notice no longer goes by itself. Left open, it would
        // make the last check of this test fail.
        notice->close();

        // The switch is read when a tip arrives, so the next call shows nothing and the notice
        // stays hidden.
        menuEntry(settingsMenu(window), {"开播提醒", "关闭"})->trigger();
        QCOMPARE(window.config().boolValue("showStartLive", true), false);
        window.startLiveTip({QStringLiteral("主播4")});
        QVERIFY(!notice->isVisible());
    }

    void presetRoundTripThroughTheDialogs()
    {
        MainWindow &window = open();
        // Made before the rooms are added, so that a signal sent during the call itself is
        // counted.
        QSignalSpy added(window.liverPanel(), &roster::LiverPanel::roomsAdded);
        config::RoomMap pinned;
        pinned.insert(QStringLiteral("31000002"), true);
        window.liverPanel()->addLiverRoomList(pinned);
        // The signal may have come already or may still be on its way. wait() only reacts to a new
        // one and would time out in the first case, so the count is asked first.
        QVERIFY(added.count() == 1 || added.wait(10000));
        // A value the test can recognise: 61 goes into the preset, 12 replaces it later, and 61
        // has to come back with the import.
        window.config().setValue("globalVolume", 61);
        const QString preset = m_main.filePath(QStringLiteral("preset.json"));

        QString dialogTitle, boxTitle, boxText;
        {
            // The answers are given in this order: first the file dialog with the path, then the
            // box that reports the result.
            ModalAnswers answers({ModalAnswers::fileDialog(&dialogTitle, preset),
                                  ModalAnswers::messageBox(&boxTitle, &boxText)});
            menuEntry(settingsMenu(window), {"导出预设"})->trigger();
            QVERIFY(answers.allAnswered());
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(dialogTitle, QStringLiteral("选择保存路径"));
        QCOMPARE(boxTitle, QStringLiteral("导出预设"));
        QCOMPARE(boxText, QStringLiteral("导出完成"));
        QFile exported(preset);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // The preset is the document's own text byte for byte, not a selection of its keys.
        QCOMPARE(exported.readAll(), window.config().toText());

        // The document moves on: rooms cleared, another volume. The import brings both back.
        window.liverPanel()->deleteAll();
        // Makes sure the rooms are really gone, so that finding them later can only be due to the
        // import.
        QVERIFY(window.config().roomid()->isEmpty());
        window.config().setValue("globalVolume", 12);
        // The signals of the first part are dropped, so the count at the end of the import belongs
        // to the import.
        added.clear();
        {
            ModalAnswers answers({ModalAnswers::fileDialog(&dialogTitle, preset),
                                  ModalAnswers::messageBox(&boxTitle, &boxText)});
            menuEntry(settingsMenu(window), {"导入预设"})->trigger();
            QVERIFY(answers.allAnswered());
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(dialogTitle, QStringLiteral("选择预设"));
        QCOMPARE(boxTitle, QStringLiteral("导入预设"));
        QCOMPARE(boxText, QStringLiteral("导入完成"));
        QCOMPARE(window.config().intValue("globalVolume", 0), 61);
        // The card panel still works on the document's room map, now with the preset's rooms.
        QVERIFY(window.config().roomid() == window.liverPanel()->roomIDDict);
        QVERIFY(window.config().roomid()->contains(QStringLiteral("31000002")));
        QVERIFY(window.config().roomid()->pinned(QStringLiteral("31000002")));
        QVERIFY(window.config().roomid()->contains(QStringLiteral("21396545")));
        QVERIFY(added.count() == 1 || added.wait(10000));

        // A preset that is not JSON: the failure is logged, no box, the document stays.
        const QString broken = m_main.filePath(QStringLiteral("broken.json"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Begins like a preset with a volume of 99 and then breaks off. A reader that took over
        // values as it went would leave 99 behind instead of the 33 set below.
        file.write("{\"globalVolume\": 99,");
        // Closed before the import, so that the text is on disk when the program reads the file.
        file.close();
        window.config().setValue("globalVolume", 33);
        // Passes over the records so far, so that the message found at the end comes from this
        // import.
        m_main.log.skip();
        {
            // Only the file dialog has an answer here, as no result box is expected after it.
            ModalAnswers answers({ModalAnswers::fileDialog(&dialogTitle, broken)});
            menuEntry(settingsMenu(window), {"导入预设"})->trigger();
            QVERIFY(answers.allAnswered());
            QCOMPARE(answers.unexpected, QStringList());
        }
        QCOMPARE(window.config().intValue("globalVolume", 0), 33);
        QVERIFY(m_main.log.records().contains(QStringLiteral("ERROR json 配置导入失败")));
    }

    void startWithCommentsDialog_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("choose"); // -1 cancels
        QTest::addColumn<bool>("result");
        // Index 0 is 加载 and index 1 is 不加载. The first two rows choose the entry that is not
        // preselected, so an unchanged setting cannot pass as a stored choice.
        QTest::newRow("off preselects 不加载, load chosen") << false << 0 << true;
        QTest::newRow("on preselects 加载, 不加载 chosen") << true << 1 << false;
        // Cancelling has to leave the setting as it was, so the result equals the stored value.
        QTest::newRow("cancel keeps off") << false << -1 << false;
    }

    void startWithCommentsDialog()
    {
        QFETCH(bool, stored);
        QFETCH(int, choose);
        QFETCH(bool, result);
        MainWindow &window = open();
        window.config().setValue("startWithDanmu", stored);
        QString title, label, preselected;
        QStringList items;
        // The handler runs while trigger() is held up by the dialog; it copies what the dialog
        // shows into the locals, which are compared after the dialog is gone.
        ModalAnswers answers({[&](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            QVERIFY(dialog);
            title = dialog->windowTitle();
            label = dialog->labelText();
            items = dialog->comboBoxItems();
            preselected = dialog->textValue();
            if (choose < 0) {
                dialog->reject();
                return;
            }
            // The choice is made by the entry's text, taken from the dialog's own list, so the
            // rows need only the index.
            dialog->setTextValue(items.value(choose));
            dialog->accept();
        }});
        menuEntry(settingsMenu(window), {"自动加载弹幕设置"})->trigger();
        QVERIFY(answers.allAnswered());
        QCOMPARE(title, QStringLiteral("设置启动时是否加载弹幕"));
        QCOMPARE(label, QStringLiteral("加载选项"));
        QCOMPARE(items,
                 (QStringList{"加载(推荐，默认。但可能增加网络压力，可能会被限流。)", "不加载"}));
        // A stored true preselects index 0 and a stored false index 1, so the index runs opposite
        // to the value.
        QCOMPARE(preselected, items.value(stored ? 0 : 1));
        QCOMPARE(window.config().boolValue("startWithDanmu", !result), result);
        // Only an accepted dialog must have written the document; after a cancel just the value in
        // memory is checked.
        if (choose >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(window.dumpConfig().isIdle(), 10000);
            QCOMPARE(storedDocument(m_main.folder())["startWithDanmu"], Json(result));
        }
    }

    void unusableWindowLayoutIsIgnored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("geometry not Base64") << "geometry"
                                             << "!!not base64!!";
        QTest::newRow("geometry refused by Qt") << "geometry"
                                                << "AAAAAAAA";
        QTest::newRow("state refused by Qt") << "windowState"
                                             << "AAAAAAAA";
        // The empty text is a sign for the test below: it stores the number 5 instead of a text.
        QTest::newRow("state not text") << "windowState"
                                        << "";
    }

    void unusableWindowLayoutIsIgnored()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The folder already has its document from init(). Only one key is replaced, so the layout
        // value is the sole thing wrong with it.
        Json document = storedDocument(m_main.folder());
        if (text.isEmpty())
            document[key.toStdString()] = 5;
        else
            document[key.toStdString()] = text.toStdString();
        QVERIFY(storeDocument(m_main.folder(), document));
        m_main.log.skip();
        // The window is only constructed, not waited for: the layout is restored in the
        // constructor, so its messages are in the log by now.
        MainWindow &window = m_main.construct();
        const QStringList records = m_main.log.records();
        QVERIFY2(records.contains(
                     QStringLiteral("WARNI %1 is not a saved window layout; ignored").arg(key)),
                 qPrintable(records.join(QLatin1Char('\n'))));
        // The restore runs to its end in spite of the bad value, so the window is still usable.
        QVERIFY(records.contains(QStringLiteral("INFO restore Window layout.")));
        // With the layout ignored, the window has its built-in arrangement: 1600 x 900 with both
        // docks at the top.
        QCOMPARE(window.size(), QSize(1600, 900));
        QCOMPARE(window.dockWidgetArea(window.cardDock()), Qt::TopDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(window.controlDock()), Qt::TopDockWidgetArea);
    }

    void cardDockStaysLeftAcrossARestart()
    {
        // The user moves the card dock to the left and closes the window.
        MainWindow &first = open();
        first.addDockWidget(Qt::LeftDockWidgetArea, first.cardDock());
        QCOMPARE(first.dockWidgetArea(first.cardDock()), Qt::LeftDockWidgetArea);
        m_main.log.skip();
        // Closing is what writes the layout, so the document is read only after it.
        m_main.close();
        QVERIFY(m_main.log.records().contains(QStringLiteral("INFO save Window layout.")));
        const Json saved = storedDocument(m_main.folder());
        QVERIFY(saved.contains("windowState") && saved.contains("geometry"));

        // The real program starts from that document and is closed again; it writes back what
        // it restored.
        AppFolder folder;
        // The program gets a folder of its own with a copy of the document, so what it saves does
        // not mix with the fixture's folder.
        QVERIFY(storeDocument(folder.path(), saved));
        folder.start(m_main.sim.serviceVariables());
        QVERIFY(folder.waitForLog(QStringLiteral("UI构造完毕"), 60000));
        QVERIFY(folder.logMessages().contains(QStringLiteral("restore Window layout.")));
        // SIGTERM leads to a normal close in which the layout is saved, as the log message checked
        // next shows.
        QVERIFY(folder.stop(SIGTERM, 60000));
        QVERIFY(folder.logMessages().contains(QStringLiteral("save Window layout.")));
        const Json after = storedDocument(folder.path());
        QVERIFY(after.contains("windowState"));

        // construct() is given a folder that newFolder() did not set up, so the cache folder is
        // made here.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("cache/1")));
        MainWindow &third = m_main.construct(folder.path());
        // The position has been saved and restored twice by now, once by the window in this
        // process and once by the real program. The control dock, which was not moved, must still
        // be at the top.
        QCOMPARE(third.dockWidgetArea(third.cardDock()), Qt::LeftDockWidgetArea);
        QCOMPARE(third.dockWidgetArea(third.controlDock()), Qt::TopDockWidgetArea);
        // Closed here and not left to cleanup(): the window works in `folder`, which is destroyed
        // at the end of this function, before cleanup() runs.
        m_main.close();
    }
};

// The widgets need a QApplication, which this macro creates. The moc file is included below
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
