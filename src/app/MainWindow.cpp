/*
 * Builds the main window around the player grid and routes signals between the grid, the card
 * panel, the go-live centre, the docks and the menus. The settings document m_config is the state
 * they share: it is loaded first, the widgets are filled from it, and setting handlers write their
 * changes back, some asking m_dumpConfig for a save at once and others leaving that to a later
 * save. The build steps of the constructor depend on one another, because each connects to objects
 * that earlier steps made. Players start only at the end of construction, and closeEvent undoes
 * the running parts in a fixed order before the last write.
 */
#include "app/MainWindow.h"

#include "app/CacheSetting.h"
#include "app/CommentServerLookup.h"
#include "app/ControlRules.h"
#include "app/ControlWidget.h"
#include "app/DiskGuard.h"
#include "app/DockWidget.h"
#include "app/GoLiveCentre.h"
#include "app/GoLiveLogWidget.h"
#include "app/HotKey.h"
#include "app/IdlePointerHider.h"
#include "app/LoginMenu.h"
#include "app/PlayerGrid.h"
#include "app/SlotSettingsWriter.h"
#include "app/StartLiveWindow.h"
#include "app/TranslationDigest.h"
#include "app/TranslationPane.h"
#include "app/Version.h"
#include "base/Defaults.h"
#include "base/log.h"
#include "comments/RoomEventWatch.h"
#include "comments/TextOptions.h"
#include "config/ConfigFiles.h"
#include "config/DumpConfig.h"
#include "layouts/LayoutSettingPanel.h"
#include "player/PlayerRules.h"
#include "player/VideoWidget.h"
#include "roster/AddLiverRoomWidget.h"
#include "roster/LiverPanel.h"
#include "roster/ScrollArea.h"
#include "service/Endpoints.h"
#include "support/SupporterDialog.h"
#include "widgets/CommonWidget.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <functional>

namespace app {

using player::VideoWidget;

namespace {

// Hiding first brings a window that is open already to the front.
void reopen(QWidget *window)
{
    window->hide();
    window->show();
}

} // namespace

// An empty appDir means the folder of the executable. The initialiser of m_config reads m_appDir,
// and members are initialised in the order the class declares them, so m_appDir must stay declared
// ahead of m_config.
MainWindow::MainWindow(const QString &cacheFolder, QProgressBar *progressBar, QLabel *progressText,
                       QWidget *parent, const QString &appDir)
    : QMainWindow(parent),
      m_appDir(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir),
      m_config(config::loadConfig(m_appDir))
{
    setWindowTitle(QStringLiteral("Quorvane"));
    resize(1600, 900);
    m_dumpConfig = new config::DumpConfig(m_config, m_appDir, this);
    // The slot writer takes both the document and its saver, and connectGrid() uses it as the
    // receiver of the grid's signals, so the saver, the writer and the grid have to exist, in this
    // order, before that call.
    m_slotWriter = new SlotSettingsWriter(m_config, *m_dumpConfig, this);
    m_grid = new PlayerGrid(cacheFolder, this);
    setCentralWidget(m_grid);
    connectGrid();

    // The panel gets no parent, so Qt's child clean-up does not reach it; the destructor deletes
    // it and closeEvent closes it.
    m_layoutPanel = new layouts::LayoutSettingPanel();
    connect(m_layoutPanel, &layouts::LayoutSettingPanel::layoutConfig, this,
            &MainWindow::changeLayout);
    m_supporterDialog = new support::SupporterDialog(this);
    // Has to run before the docks are built: the control dock's comment button and the translation
    // dock use m_commentOptions, and the go-live dock hands m_startLiveWindow on.
    buildWindows();

    m_grid->buildPlayers(m_config, progressBar, progressText);
    m_grid->placePlayers(currentLayout(), slotRooms());

    // The card dock comes after the two before it, since it connects the "+" button of the control
    // dock and the go-live centre. watchRoomEvents() follows because room events are applied to
    // the card panel.
    buildControlDock();
    buildGoLiveDock();
    buildCardDock();
    watchRoomEvents();
    buildTranslationDock();
    progressText->setText(QStringLiteral("设置主播选择控制..."));

    buildMenus();
    progressText->setText(QStringLiteral("设置选项菜单..."));
    // The splash repaints between the docks and the window's first show, which would
    // otherwise make one block of the GUI thread. The staged start waits for the end of
    // construction, so no player starts in here.
    QApplication::processEvents();

    m_idlePointer = new IdlePointerHider(this);
    connect(m_idlePointer, &IdlePointerHider::resting, this,
            [this] { m_grid->forEachPlayer([](VideoWidget *p) { p->setBarsVisible(false); }); });
    m_idlePointer->start();
    progressText->setText(QStringLiteral("设置UI..."));

    m_commentServerLookup = new CommentServerLookup(service::endpoints().danmaku.host(), this);
    m_commentServerLookup->start();
    // restoreState() can arrange only docks the window already has, so this waits until every dock
    // is built. It also comes after the hide() calls of the go-live and translation docks, which a
    // saved arrangement may override.
    loadDockLayout();
    // Comes after watchRoomEvents(), so that the handler of stagedStartDone is in place before the
    // staged start can report its end.
    m_grid->startPlayers();
    const base::DiskThresholds thresholds = base::diskThresholds();
    // One set of thresholds serves both sides: the saver gets the settings limit and the disk
    // guard below gets the whole set.
    m_dumpConfig->setMinimumFreeBytes(thresholds.settingsBytes);
    // The cache path is read once, here. setCache() writes a new path only to the document and
    // tells the user that it takes effect after a restart.
    m_diskGuard = new DiskGuard(thresholds, cacheFolder, m_config.textValue("saveCachePath"),
                                *m_grid, *m_liverPanel, statusBar(), this);
    m_diskGuard->start();
    base::logger().info(QStringLiteral("UI构造完毕"));
}

MainWindow::~MainWindow()
{
    // No thread is ever terminated: the lookup ends on its own.
    m_commentServerLookup->wait();
    // The writer reads the document, which as a member goes before the children do.
    delete m_dumpConfig;
    // Deleting a QObject that has a parent, as m_dumpConfig does, also removes it from the
    // parent's children, so it is not deleted twice. This panel has no parent and would leak
    // without the line.
    delete m_layoutPanel;
}

// Changes that belong to one slot go straight to the slot writer, without passing through this
// class. The three key signals end in the same methods as the window's own keyPressEvent(), so a
// key has one effect whether a player or the window has the focus.
void MainWindow::connectGrid()
{
    connect(m_grid, &PlayerGrid::addMedia, m_slotWriter, &SlotSettingsWriter::setRoom);
    connect(m_grid, &PlayerGrid::deleteMedia, m_slotWriter, &SlotSettingsWriter::clearRoom);
    connect(m_grid, &PlayerGrid::slotsExchanged, m_slotWriter, &SlotSettingsWriter::exchangeRooms);
    connect(m_grid, &PlayerGrid::changeQuality, m_slotWriter, &SlotSettingsWriter::setQuality);
    connect(m_grid, &PlayerGrid::mutedChanged, m_slotWriter, &SlotSettingsWriter::setMuted);
    connect(m_grid, &PlayerGrid::volumeChanged, m_slotWriter, &SlotSettingsWriter::setVolume);
    connect(m_grid, &PlayerGrid::hideBarKey, this, &MainWindow::openControlPanel);
    connect(m_grid, &PlayerGrid::fullScreenKey, this, &MainWindow::fullScreen);
    connect(m_grid, &PlayerGrid::muteExceptKey, this, &MainWindow::muteExcept);
}

void MainWindow::buildWindows()
{
    m_version = new Version(this);
    m_hotKey = new HotKey(this);
    m_startLiveWindow = new StartLiveWindow(this);
    m_cacheSetting = new CacheSetting(this);
    // The document holds the size in the unit of CacheSizeChoice::chunks, not as the text shown.
    // cacheSizeField() turns it into the field's text, and setCache() uses cacheSizeChoice() for
    // the way back, so the two conversions have to match.
    m_cacheSetting->maxCacheEdit->setText(
        cacheSizeField(m_config.intValue("maxCacheSize", base::kDefaultMaxCacheSize)));
    m_cacheSetting->savePathEdit->setText(m_config.textValue("saveCachePath"));
    connect(m_cacheSetting, &CacheSetting::setting, this, &MainWindow::setCache);

    m_commentOptions = new comments::TextOptions();
    // Passing the flags keeps the panel a window of its own. setParent() with the parent alone
    // drops the window type, and the panel would be drawn inside the main window.
    m_commentOptions->setParent(this, m_commentOptions->windowFlags());
    m_commentOptions->setWindowTitle(QStringLiteral("全局弹幕窗设置"));
    // The players' own setters, on all 32 players: their own panels keep what they show, and
    // no window is moved.
    const auto toEveryPlayer = [this](auto setter) {
        // The setter is captured by value because the returned handler lives as long as the
        // connection, well after buildWindows() has returned. The auto parameter lets one helper
        // serve signals that carry an int and the filter's QString: text "abc" in the filter
        // becomes setTranslateFilter("abc") on each player.
        return [this, setter](auto value) {
            m_grid->forEachPlayer([&](VideoWidget *p) { (p->*setter)(value); });
        };
    };
    // The signal is overloaded in Qt 5, so the form has to be named. The int form is chosen, and
    // the setters therefore get the index of the choice, not its text; reordering a combo box's
    // entries changes what the players receive.
    const auto choice = qOverload<int>(&QComboBox::currentIndexChanged);
    const comments::TextOptions *o = m_commentOptions;
    connect(o->opacitySlider, &widgets::Slider::value, this,
            toEveryPlayer(&VideoWidget::setCommentOpacity));
    connect(o->horizontalCombobox, choice, this, toEveryPlayer(&VideoWidget::setHorizontalPercent));
    connect(o->verticalCombobox, choice, this, toEveryPlayer(&VideoWidget::setVerticalPercent));
    connect(o->translateCombobox, choice, this, toEveryPlayer(&VideoWidget::setTranslateBrowser));
    connect(o->fontSizeCombox, choice, this, toEveryPlayer(&VideoWidget::setFontSize));
    connect(o->translateFilter, &QLineEdit::textChanged, this,
            toEveryPlayer(&VideoWidget::setTranslateFilter));
}

void MainWindow::buildControlDock()
{
    // The token is the remembered wish for the control bar. openControlPanel() replaces it and
    // fullScreen() hands it to toggleFullScreen().
    m_controlBarLayoutToken = m_config.boolValue("control", true);
    m_controlDock = new DockWidget(QStringLiteral("控制条"), this);
    m_controlDock->setFixedWidth(178);
    addDockWidget(Qt::TopDockWidgetArea, m_controlDock);
    GlobalControls &c = m_controls;
    c.widget = new ControlWidget(m_controlDock);
    m_controlDock->setWidget(c.widget);
    auto *grid = new QGridLayout(c.widget);

    // The button is a child of m_controls.widget, which must be set before the first call. The
    // click handler is a member pointer with no parameters; Qt drops the checked flag that
    // clicked() carries.
    const auto button = [this](QStyle::StandardPixmap icon, void (MainWindow::*click)()) {
        auto *b = new widgets::PushButton(style()->standardIcon(icon), {}, m_controls.widget);
        connect(b, &QPushButton::clicked, this, click);
        return b;
    };
    c.play = button(QStyle::SP_MediaPause, &MainWindow::globalMediaPlay);
    grid->addWidget(c.play, 0, 0);
    c.reload = button(QStyle::SP_BrowserReload, &MainWindow::globalMediaReload);
    grid->addWidget(c.reload, 0, 1);
    c.stop = button(QStyle::SP_DialogCancelButton, &MainWindow::globalMediaStop);
    grid->addWidget(c.stop, 0, 2);
    c.commentButton = new widgets::PushButton(
        QIcon(QDir(m_appDir).filePath(QStringLiteral("utils/danmu.png"))), {}, c.widget);
    connect(c.commentButton, &QPushButton::clicked, m_commentOptions, &QWidget::show);
    grid->addWidget(c.commentButton, 0, 3);
    c.volumeButton = button(QStyle::SP_MediaVolume, &MainWindow::globalMediaMute);
    grid->addWidget(c.volumeButton, 1, 0);
    c.slider = new widgets::Slider(c.widget);
    // The value is set before the signal is connected. The other way round, a signal from this
    // call would run globalSetVolume() and overwrite the saved volume of every slot with the
    // global one.
    c.slider->setValue(m_config.intValue("globalVolume", 30));
    connect(c.slider, &widgets::Slider::value, this, &MainWindow::globalSetVolume);
    grid->addWidget(c.slider, 1, 1, 1, 3);

    c.addButton = new QPushButton(QStringLiteral("+"), c.widget);
    c.addButton->setFixedSize(160, 90);
    c.addButton->setStyleSheet(QStringLiteral("border:3px dotted #EEEEEE"));
    c.addButton->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
    grid->addWidget(c.addButton, 2, 0, 1, 4);
    // The dock's content reports its height, and showAddButton() shows or hides the "+" button by
    // it, so the 90-pixel button gives way according to the rule in addButtonShown().
    connect(c.widget, &ControlWidget::heightValue, this, &MainWindow::showAddButton);
}

void MainWindow::showAddButton(int height)
{
    m_controls.addButton->setVisible(addButtonShown(height));
}

void MainWindow::buildMenus()
{
    // The handler may be a lambda or a member function of this class. The window is the context
    // object of the connection, so no handler runs once the window is gone.
    const auto entry = [this](QMenu *menu, const QString &text, auto handler) {
        connect(menu->addAction(text), &QAction::triggered, this, handler);
    };
    // Turns a table into one menu entry per row. Each entry keeps its own copy of the function and
    // of the row's number, because the loop variable and the arguments are gone when the user
    // clicks. For two rows with the values 1 and 2, the entries call choose(1) and choose(2).
    const auto choices = [&entry](QMenu *menu, const QVector<player::MenuChoice> &table,
                                  const std::function<void(int)> &choose) {
        for (const player::MenuChoice &choice : table)
            entry(menu, choice.text, [choose, value = int(choice.value)] { choose(value); });
    };
    m_optionMenu = menuBar()->addMenu(QStringLiteral("设置"));
    entry(m_optionMenu, QStringLiteral("布局方式"), [this] { reopen(m_layoutPanel); });
    choices(m_optionMenu->addMenu(QStringLiteral("全局画质")), player::qualityChoices(),
            [this](int quality) { globalQuality(quality); });
    choices(m_optionMenu->addMenu(QStringLiteral("全局音效")), player::audioChoices(),
            [this](int code) { globalAudioChannel(code); });
    QMenu *decode = m_optionMenu->addMenu(QStringLiteral("解码方案"));
    entry(decode, QStringLiteral("硬解"), [this] { setDecode(true); });
    entry(decode, QStringLiteral("软解"), [this] { setDecode(false); });
    QMenu *startLive = m_optionMenu->addMenu(QStringLiteral("开播提醒"));
    entry(startLive, QStringLiteral("打开"), [this] { setStartLive(true); });
    entry(startLive, QStringLiteral("关闭"), [this] { setStartLive(false); });
    entry(m_optionMenu, QStringLiteral("开播记录"), [this] { reopen(m_goLiveDock); });
    entry(m_optionMenu, QStringLiteral("同传汇总"), [this] { reopen(m_translationDock); });
    QAction *status = m_optionMenu->addAction(QStringLiteral("显示播放状态"));
    status->setCheckable(true);
    // Set before toggled() is connected, so restoring the saved tick does not run
    // setPlaybackStatusShown() and its save.
    status->setChecked(m_config.boolValue(kPlaybackStatusKey, false));
    connect(status, &QAction::toggled, this, &MainWindow::setPlaybackStatusShown);
    entry(m_optionMenu, QStringLiteral("缓存设置"), [this] { reopen(m_cacheSetting); });
    entry(m_optionMenu, QStringLiteral("自动加载弹幕设置"), &MainWindow::openStartWithDanmuSetting);
    entry(m_optionMenu, QStringLiteral("显示 / 隐藏控制条(H)"), &MainWindow::openControlPanel);
    entry(m_optionMenu, QStringLiteral("全屏(F) / 退出(Esc)"), &MainWindow::fullScreen);
    entry(m_optionMenu, QStringLiteral("导出预设"), &MainWindow::exportConfig);
    entry(m_optionMenu, QStringLiteral("导入预设"), &MainWindow::importConfig);
    m_loginMenu = new LoginMenu(m_optionMenu, m_appDir, this);

    m_versionMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    entry(m_versionMenu, QStringLiteral("B站视频"),
          [] { QDesktopServices::openUrl(service::introVideoUrl()); });
    entry(m_versionMenu, QStringLiteral("快捷键"), [this] { reopen(m_hotKey); });
    entry(m_versionMenu, QStringLiteral("检查版本"), [this] { reopen(m_version); });

    m_payMenu = menuBar()->addMenu(QStringLiteral("开源和投喂"));
    entry(m_payMenu, QStringLiteral("GitHub"),
          [] { QDesktopServices::openUrl(service::repositoryUrl()); });
    entry(m_payMenu, QStringLiteral("投喂作者"), [this] { m_supporterDialog->showDialog(); });
}

layouts::Layout MainWindow::currentLayout() const
{
    // A hand-edited document may hold more rectangles than there are players.
    return layouts::layoutFromJson(m_config.value("layout")).mid(0, base::kSlotCount);
}

// The index in the list is the slot number, and slots without a place in the layout are included,
// so the list has kSlotCount entries. The rooms come from the document, not from the players,
// unlike the list that updateEventWatch() takes from the grid.
QStringList MainWindow::slotRooms() const
{
    QStringList rooms;
    for (int s = 0; s < base::kSlotCount; ++s)
        rooms.append(m_config.player(s));
    return rooms;
}

void MainWindow::changeLayout(const layouts::Layout &layout)
{
    m_grid->changeLayout(layout);
    // The grid's own cells are stored, not the argument, so the document records the layout that
    // the grid really took up.
    m_config.setValue("layout", layouts::layoutToJson(m_grid->cells()));
    m_dumpConfig->save();
}

void MainWindow::buildCardDock()
{
    m_cardDock = new DockWidget(QStringLiteral("卡片槽"), this);
    m_scrollArea = new roster::ScrollArea(m_cardDock);
    m_scrollArea->setStyleSheet(QStringLiteral("border-width:0px"));
    m_cardDock->setWidget(m_scrollArea);
    addDockWidget(Qt::TopDockWidgetArea, m_cardDock);

    // The panel gets a pointer to the document's own room map, the same map that
    // updateEventWatch() reads for the cards' rooms.
    m_liverPanel = new roster::LiverPanel(m_config.roomid(), m_appDir);
    m_scrollArea->setWidget(m_liverPanel);
    // Runs before the connection below, so filling in the stored choices cannot cause them to be
    // written back and saved.
    loadGoLiveChoices();
    connect(m_liverPanel, &roster::LiverPanel::goLiveActionsChanged, this, [this] {
        m_config.setValue("startLiveAction", m_liverPanel->goLiveActions.toJson());
        // An empty folder is not written: the document then keeps the folder it had.
        if (!m_liverPanel->recordFolder.isEmpty())
            m_config.setValue("recordFolder", m_liverPanel->recordFolder.toStdString());
        m_dumpConfig->save();
    });
    // The add-room dialog's hot lists are ready by the time the user opens it.
    m_liverPanel->addLiverRoomWidget->startHotLiverFetch();
    connect(m_liverPanel, &roster::LiverPanel::addToWindow, m_grid, &PlayerGrid::playRoom);
    connect(m_liverPanel, &roster::LiverPanel::dumpConfig, m_dumpConfig, &config::DumpConfig::save);
    connect(m_liverPanel, &roster::LiverPanel::wentLive, m_goLive, &GoLiveCentre::announce);
    connect(m_scrollArea, &roster::ScrollArea::multipleTimes, this,
            &MainWindow::changeLiverPanelLayout);
    connect(m_scrollArea, &roster::ScrollArea::addLiver, m_liverPanel,
            &roster::LiverPanel::openLiverRoomPanel);
    connect(m_scrollArea, &roster::ScrollArea::clearAll, this, &MainWindow::clearLiverPanel);
    connect(m_controls.addButton, &QPushButton::clicked, m_liverPanel,
            &roster::LiverPanel::openLiverRoomPanel);
    // The connection reports later changes only; the call at the end of this method marks the
    // rooms that the document already assigns to slots.
    connect(m_slotWriter, &SlotSettingsWriter::roomsChanged, this,
            &MainWindow::updatePlayingStatus);
    updatePlayingStatus();
}

// Room events come from two sources, the players' own comment connections through the grid and the
// separate listeners of m_eventWatch, and both end in applyRoomEvent(). updateEventWatch() decides
// which rooms get a listener.
void MainWindow::watchRoomEvents()
{
    m_eventWatch = new comments::RoomEventWatch(this);
    connect(m_eventWatch, &comments::RoomEventWatch::roomEvent, this, &MainWindow::applyRoomEvent);
    connect(m_grid, &PlayerGrid::roomEvent, this, &MainWindow::applyRoomEvent);
    // Listeners begin once the staged start has started the players' own connections, so
    // that no room's listener opens only to close again a moment later. Changes are queued:
    // one may come from inside a listener's own event, which must not close it there.
    connect(m_grid, &PlayerGrid::stagedStartDone, this, [this] {
        connect(m_grid, &PlayerGrid::commentStreamsChanged, this, &MainWindow::updateEventWatch,
                Qt::QueuedConnection);
        connect(m_slotWriter, &SlotSettingsWriter::roomsChanged, this,
                &MainWindow::updateEventWatch, Qt::QueuedConnection);
        // Every change of the cards' rooms or pins asks for a save.
        connect(m_liverPanel, &roster::LiverPanel::dumpConfig, this, &MainWindow::updateEventWatch,
                Qt::QueuedConnection);
        // Changes made during the staged start had no receiver here, so the first list is computed
        // directly, without waiting for another change.
        updateEventWatch();
    });
}

void MainWindow::updateEventWatch()
{
    // The connections are queued, so a call may still arrive after closeEvent() has emptied the
    // listeners' list. Without this check it would fill the list again.
    if (m_closing)
        return;
    // The whole list is computed anew from the present state: the players' rooms, the cards' rooms
    // and the rooms that have a comment stream already. Several queued changes in a row therefore
    // lead to the same result as one.
    m_eventWatch->setRooms(listenerRooms(m_grid->playerRooms(), *m_config.roomid(),
                                         m_grid->roomsWithCommentStreams()));
}

void MainWindow::applyRoomEvent(const QString &roomID, const comments::RoomEvent &event)
{
    // Events that arrive during the close are dropped. The panel's wentLive signal leads to
    // GoLiveCentre::announce(), which must not act once the close has begun.
    if (m_closing)
        return;
    switch (event.kind) {
    case comments::RoomEvent::Kind::Live:
        m_liverPanel->roomWentLive(roomID);
        break;
    case comments::RoomEvent::Kind::Preparing:
        m_liverPanel->roomWentOff(roomID);
        break;
    case comments::RoomEvent::Kind::RoomChange:
        m_liverPanel->roomRetitled(roomID, event.title);
        break;
    }
}

// Used both at construction and after an import. An entry that cannot be read costs only itself:
// it is logged, and the remaining choices still reach the panel.
void MainWindow::loadGoLiveChoices()
{
    QStringList rejected;
    const roster::GoLiveActions actions =
        roster::GoLiveActions::fromJson(m_config.value("startLiveAction"), &rejected);
    for (const QString &entry : qAsConst(rejected))
        base::logger().warning(QStringLiteral("忽略无法识别的开播设置: %1").arg(entry));
    m_liverPanel->setGoLiveChoices(actions, m_config.textValue("recordFolder"));
}

// Translated lines flow from the grid into the digest, which the pane displays, and a click in the
// pane goes back to the grid to highlight the slot it came from.
void MainWindow::buildTranslationDock()
{
    m_translationDock = new DockWidget(QStringLiteral("同传汇总"), this);
    auto *digest = new TranslationDigest(m_translationDock);
    auto *pane = new TranslationPane(*digest, m_translationDock);
    m_translationDock->setWidget(pane);
    addDockWidget(Qt::RightDockWidgetArea, m_translationDock);
    // Hidden until the user opens it, or until a saved arrangement that shows it is restored.
    m_translationDock->hide();
    connect(m_grid, &PlayerGrid::translationsShown, digest, &TranslationDigest::append);
    connect(pane, &TranslationPane::slotClicked, m_grid, &PlayerGrid::highlightSlot);
    // The global comment settings, as the players' panes take them.
    const comments::TextOptions *o = m_commentOptions;
    // The signals connected below report changes only, so the pane takes the present font and
    // opacity here.
    pane->applyFont(o->fontSizeCombox->currentIndex());
    // widgets::Slider has a signal named value that hides the value() getter of QAbstractSlider.
    // The cast to the base class reaches the getter.
    pane->applyOpacity(static_cast<const QAbstractSlider *>(o->opacitySlider)->value());
    connect(o->fontSizeCombox, qOverload<int>(&QComboBox::currentIndexChanged), pane,
            &TranslationPane::applyFont);
    connect(o->opacitySlider, &widgets::Slider::value, pane, &TranslationPane::applyOpacity);
}

void MainWindow::updatePlayingStatus()
{
    m_liverPanel->updatePlayingStatus(slotRooms());
}

void MainWindow::changeLiverPanelLayout(int multiple)
{
    m_liverPanel->multiple = multiple;
    m_liverPanel->refreshPanel();
}

void MainWindow::clearLiverPanel()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("清空卡片槽"),
                                              QStringLiteral("注意：是否要清空卡片槽？"),
                                              QMessageBox::Yes | QMessageBox::No);
    // Clears on an explicit Yes only; dismissing the box leaves the cards alone.
    if (answer == QMessageBox::Yes)
        m_liverPanel->deleteAll();
}

void MainWindow::startLiveTip(const QStringList &names)
{
    // The setting is read at each notice, so a choice from the menu holds from the next one on. A
    // document without the key counts as switched on.
    if (m_config.boolValue("showStartLive", true))
        m_goLive->showInWindow(names);
}

// Valid only once buildGoLiveDock() has made the centre.
GoLiveLogWidget *MainWindow::goLiveLog() const
{
    return m_goLive->logWidget();
}

void MainWindow::buildGoLiveDock()
{
    // buildCardDock() connects the panel's wentLive signal to this object, so the go-live dock has
    // to be built first.
    m_goLive = new GoLiveCentre(m_config, *m_grid, m_startLiveWindow, this);
    m_goLiveDock = new DockWidget(QStringLiteral("开播记录"), this);
    m_goLiveDock->setWidget(m_goLive->logWidget());
    addDockWidget(Qt::RightDockWidgetArea, m_goLiveDock);
    // Hidden until the user opens it; a saved dock state may show it again.
    m_goLiveDock->hide();
}

// ---- global controls ----

void MainWindow::globalMediaPlay()
{
    // The force and the icon both follow from the token before it flips. With the token true the
    // players get 1 and the button turns to the play icon; the next click sends 2 and brings the
    // pause icon back. Flipping the token earlier would pair the wrong icon with the force.
    const int force = m_globalPlayToken ? 1 : 2;
    m_grid->forEachEmbedded([force](VideoWidget *p) { p->mediaPlay(force, true); });
    m_controls.play->setIcon(
        style()->standardIcon(m_globalPlayToken ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    m_globalPlayToken = !m_globalPlayToken;
}

void MainWindow::globalMediaReload()
{
    // Relies on the slots with a cell being the first ones: with four cells, players 0 to 3 reload
    // and the others are left alone.
    for (int s = 0; s < m_grid->cells().size(); ++s)
        m_grid->player(s)->mediaReload();
}

void MainWindow::globalMediaStop()
{
    m_grid->forEachEmbedded([](VideoWidget *p) { p->mediaStop(); });
}

void MainWindow::globalMediaMute()
{
    const int force = m_globalMuteToken ? 1 : 2;
    m_grid->forEachEmbedded([force](VideoWidget *p) { p->mediaMute(force); });
    m_controls.volumeButton->setIcon(style()->standardIcon(
        m_globalMuteToken ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
    m_globalMuteToken = !m_globalMuteToken;
    // The force itself is stored, 1 or 2, not a boolean, and for every slot, including those
    // without a cell. No save is requested here; the one in closeEvent() writes it at the latest.
    m_config.setValue("muted", base::Json(std::vector<int>(base::kSlotCount, force)));
}

// Dragging the slider may call this many times, and each call changes only the players and the
// document in memory. The value goes into the list of slot volumes and, separately, into the key
// from which the slider is filled at the next start.
void MainWindow::globalSetVolume(int value)
{
    m_grid->forEachEmbedded([value](VideoWidget *p) { p->setVolume(value); });
    m_config.setValue("volume", base::Json(std::vector<int>(base::kSlotCount, value)));
    m_config.setValue("globalVolume", value);
}

void MainWindow::globalQuality(int quality)
{
    // The quality is assigned before the reload, so the stream is opened again with the new value
    // in place.
    const auto reload = [quality](VideoWidget *p) {
        p->quality = quality;
        p->mediaReload();
    };
    // The embedded player and the floating window of a slot are tested separately, so a slot that
    // shows both reloads both.
    for (int s = 0; s < base::kSlotCount; ++s) {
        if (m_grid->isOnGrid(s))
            reload(m_grid->player(s));
        if (!m_grid->floating(s)->isHidden())
            reload(m_grid->floating(s));
    }
    m_config.setValue("quality", base::Json(std::vector<int>(base::kSlotCount, quality)));
    m_dumpConfig->save();
}

void MainWindow::globalAudioChannel(int code)
{
    m_grid->forEachPlayer([code](VideoWidget *p) { p->setAudioChannel(code); });
    m_config.setValue("audioChannel", base::Json(std::vector<int>(base::kSlotCount, code)));
}

void MainWindow::setDecode(bool hardware)
{
    m_grid->forEachPlayer([hardware](VideoWidget *p) { p->setHardwareDecode(hardware); });
    // Follows the loop above, so the players on the grid start again with the new decoding choice
    // already set.
    globalMediaReload();
    m_config.setValue("hardwareDecode", hardware);
}

void MainWindow::setPlaybackStatusShown(bool shown)
{
    m_grid->forEachPlayer([shown](VideoWidget *p) { p->setPlaybackStatusShown(shown); });
    m_config.setValue(kPlaybackStatusKey, shown);
    m_dumpConfig->save();
}

void MainWindow::setStartLive(bool show)
{
    // startLiveTip() reads this value from the document, so the choice works at once; writing it
    // to disk is left to a later save.
    m_config.setValue("showStartLive", show);
}

void MainWindow::setCache(const QString &sizeText, const QString &path)
{
    const CacheSizeChoice choice = cacheSizeChoice(sizeText);
    if (choice.kind == CacheSizeChoice::TooSmall) {
        QMessageBox::warning(this, QStringLiteral("大小错误"),
                             QStringLiteral("缓存大小不能小于为0GB!"), QMessageBox::Ok);
        return;
    }
    // A result that is neither too small nor acceptable ends here without a message. In both
    // refused cases the path is dropped along with the size, so the document never takes one
    // without the other.
    if (choice.kind != CacheSizeChoice::Accept)
        return;
    m_config.setValue("maxCacheSize", choice.chunks);
    m_config.setValue("saveCachePath", path.toStdString());
    m_dumpConfig->save();
    QMessageBox::information(this, QStringLiteral("缓存设置更改"),
                             QStringLiteral("设置成功 重启Quorvane后生效"), QMessageBox::Ok);
}

void MainWindow::openStartWithDanmuSetting()
{
    const QStringList items{QStringLiteral("加载(推荐，默认。但可能增加网络压力，可能会被限流。)"),
                            QStringLiteral("不加载")};
    // The index follows the order of the items: 0 loads the comments, 1 does not. A document
    // without the key preselects 0.
    const int current = m_config.boolValue("startWithDanmu", true) ? 0 : 1;
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(this, QStringLiteral("设置启动时是否加载弹幕"),
                              QStringLiteral("加载选项"), items, current, false, &ok);
    if (!ok)
        return;
    // The list is not editable, so the answer is one of the two texts, and comparing it with the
    // first gives the boolean. The entry that means loading must stay first.
    m_config.setValue("startWithDanmu", chosen == items.first());
    m_dumpConfig->save();
}

// ---- presets ----

void MainWindow::exportConfig()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("选择保存路径"),
                                     QStringLiteral("Quorvane预设"), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    if (config::exportConfig(m_config, path))
        QMessageBox::information(this, QStringLiteral("导出预设"), QStringLiteral("导出完成"),
                                 QMessageBox::Ok);
}

void MainWindow::importConfig()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择预设"), QString(),
                                                      QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    // The import works on the live document. An empty optional means failure and leaves the panel
    // untouched, while a preset with no rooms still counts as a success and goes on.
    const std::optional<config::RoomMap> rooms = config::importConfig(path, m_config);
    if (!rooms)
        return;
    // The panel holds its own go-live choices, so they are read again from the document, before
    // the imported rooms are added.
    loadGoLiveChoices();
    m_liverPanel->addLiverRoomList(*rooms);
    QMessageBox::information(this, QStringLiteral("导入预设"), QStringLiteral("导入完成"),
                             QMessageBox::Ok);
}

// ---- docks, full screen, solo sound, keys ----

void MainWindow::applyDockState(bool controlShown, bool cardShown, bool menusShown)
{
    m_controlDock->setVisible(controlShown);
    m_cardDock->setVisible(cardShown);
    // A menu's title in the menu bar belongs to its menuAction(). Hiding the QMenu itself would
    // affect only the popup and leave the title in place.
    for (QMenu *menu : {m_optionMenu, m_versionMenu, m_payMenu})
        menu->menuAction()->setVisible(menusShown);
}

void MainWindow::openControlPanel()
{
    DockState state;
    // The docks are asked each time, because the user may have closed one by hand since the last
    // toggle. isHidden() tells the dock's own state, whereas isVisible() would also be false
    // whenever the main window is not shown.
    state.controlDockShown = !m_controlDock->isHidden();
    state.cardDockShown = !m_cardDock->isHidden();
    state = toggleControlPanel(state);
    applyDockState(state.controlDockShown, state.cardDockShown, state.menusShown);
    m_controlBarLayoutToken = state.controlBarLayoutToken;
}

// Gathers the state of the window and the docks, lets toggleFullScreen() compute the next one and
// applies it. m_maximumToken carries a value from one call to the next, so it has to be stored
// back; m_controlBarLayoutToken is only read here.
void MainWindow::fullScreen()
{
    DockState state;
    state.controlDockShown = !m_controlDock->isHidden();
    state.cardDockShown = !m_cardDock->isHidden();
    state.fullScreen = isFullScreen();
    state.maximised = isMaximized();
    state.controlBarLayoutToken = m_controlBarLayoutToken;
    state.maximumToken = m_maximumToken;
    state = toggleFullScreen(state);
    m_maximumToken = state.maximumToken;
    applyDockState(state.controlDockShown, state.cardDockShown, state.menusShown);
    // Full screen takes precedence: if the new state has both flags set, the window goes full
    // screen and not merely maximised.
    if (state.fullScreen)
        showFullScreen();
    else if (state.maximised)
        showMaximized();
    else
        showNormal();
}

void MainWindow::muteExcept()
{
    // One entry per slot, in slot order, because the answer of soloForces() is matched to the
    // players by index. A force of 0 leaves that player's sound as it is.
    QVector<SoloPlayer> players;
    for (int s = 0; s < base::kSlotCount; ++s)
        players.append({m_grid->isOnGrid(s), m_grid->player(s)->hoverToken});
    const QVector<int> forces = soloForces(players, m_soloToken);
    for (int i = 0; i < forces.size(); ++i)
        if (forces[i] != 0)
            m_grid->player(i)->mediaMute(forces[i]);
    // Each call passes the opposite token, which is how a second press can be told from the first.
    m_soloToken = !m_soloToken;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_F:
        fullScreen();
        break;
    case Qt::Key_H:
        openControlPanel();
        break;
    case Qt::Key_M:
    case Qt::Key_S:
        muteExcept();
        break;
    default:
        // Keys not handled here go to the base class, which leaves them unaccepted so that Qt can
        // offer them elsewhere.
        QMainWindow::keyPressEvent(event);
    }
}

void MainWindow::saveDockLayout()
{
    // Both values are raw bytes, which a JSON text cannot hold as they are; Base64 makes them
    // plain ASCII. loadDockLayout() reads the same two keys.
    m_config.setValue("geometry", saveGeometry().toBase64().toStdString());
    m_config.setValue("windowState", saveState().toBase64().toStdString());
    base::logger().info(QStringLiteral("save Window layout."));
}

void MainWindow::loadDockLayout()
{
    // A text that does not decode or that Qt refuses leaves the construction's size and docks.
    const auto restore = [this](const char *key,
                                const std::function<bool(const QByteArray &)> &apply) {
        // A missing key is normal, as on a first start, and passes without a warning.
        if (!m_config.contains(key))
            return;
        const QString text = m_config.textValue(key);
        const std::optional<QByteArray> bytes = decodeWindowLayout(text);
        // A text that fails to decode never reaches Qt, since the test stops at the first failure;
        // both failures give the same warning, and the other key is still tried.
        if (!bytes || !apply(*bytes))
            base::logger().warning(QStringLiteral("%1 is not a saved window layout; ignored")
                                       .arg(QString::fromLatin1(key)));
    };
    // The geometry comes first, so that the saved dock sizes are fitted into a window that already
    // has its saved size.
    restore("geometry", [this](const QByteArray &bytes) { return restoreGeometry(bytes); });
    restore("windowState", [this](const QByteArray &bytes) { return restoreState(bytes); });
    base::logger().info(QStringLiteral("restore Window layout."));
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // A child widget gets no move event when only its top-level window moves, so the embedded
    // players have to be told.
    m_grid->forEachEmbedded([](VideoWidget *p) { p->followMainWindow(); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Nothing may start a player or touch a slot once the close has begun: no go-live plays,
    // and no listener opens for the rooms of the players that stop.
    m_closing = true;
    m_diskGuard->stop();
    // Has to follow the setting of m_closing; otherwise an update still in the queue could open
    // listeners again.
    m_eventWatch->setRooms({});
    m_grid->stopStarting();
    m_idlePointer->stop();
    hide();
    // Without a parent the panel does not vanish with the main window, and left open it would keep
    // Qt from seeing the last window closed.
    m_layoutPanel->close();
    m_liverPanel->addLiverRoomWidget->close(); // ends a running hot-list fetch
    saveDockLayout();
    // saveDockLayout() changes only the document in memory, so the save has to come after it for
    // the window's arrangement to reach the disk.
    m_dumpConfig->save();
    // The document is final: all players stop at once, each on its own threads, and the
    // window's destruction joins them after the event loop has ended.
    m_grid->shutdown();
    // The process ends only after the last write has finished.
    m_dumpConfig->finishWrites();
    event->accept();
}

} // namespace app
