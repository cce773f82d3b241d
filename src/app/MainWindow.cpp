#include "app/MainWindow.h"

#include "app/CacheSetting.h"
#include "app/CommentServerLookup.h"
#include "app/ControlRules.h"
#include "app/ControlWidget.h"
#include "app/DockWidget.h"
#include "app/HotKey.h"
#include "app/StartLiveWindow.h"
#include "app/Version.h"
#include "base/Defaults.h"
#include "base/log.h"
#include "comments/CommentWindow.h"
#include "comments/TextOptions.h"
#include "config/ConfigFiles.h"
#include "config/DumpConfig.h"
#include "layouts/LayoutSettingPanel.h"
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
#include <QCursor>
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
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <functional>

namespace app {

MainWindow::MainWindow(const QString &cacheFolder, QProgressBar *progressBar, QLabel *progressText,
                       QWidget *parent, const QString &appDir)
    : QMainWindow(parent), config(config::loadConfig(
                               appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir)),
      cacheFolder(cacheFolder),
      m_appDir(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir),
      m_playersDue([this](player::VideoWidget *p) { showDuePlayer(p); }),
      m_gridPlayersDue([this](player::VideoWidget *p) { showGridPlayer(p); })
{
    setWindowTitle(QStringLiteral("Quorvane"));
    resize(1600, 900);
    dumpConfig = new config::DumpConfig(config, m_appDir, this);

    auto *central = new QWidget(this);
    mainLayout = new QGridLayout(central);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    layoutSettingPanel = new layouts::LayoutSettingPanel();
    connect(layoutSettingPanel, &layouts::LayoutSettingPanel::layoutConfig, this,
            &MainWindow::changeLayout);
    supporterDialog = new support::SupporterDialog(this);
    buildWindows();

    buildPlayers(progressBar, progressText);

    m_layout = currentLayout();
    setPlayer();

    buildControlDock();
    buildCardDock();
    progressText->setText(QStringLiteral("设置主播选择控制..."));

    buildMenus();
    progressText->setText(QStringLiteral("设置选项菜单..."));
    // The splash repaints between the docks and the window's first show, which would
    // otherwise make one block of the GUI thread. The staged start waits for the end of
    // construction, so no player starts in here.
    QApplication::processEvents();

    oldMousePos = QPoint(0, 0);
    hideMouseCnt = 90;
    connect(&mouseTrackTimer, &QTimer::timeout, this, &MainWindow::checkMousePos);
    mouseTrackTimer.start(100);
    progressText->setText(QStringLiteral("设置UI..."));

    commentServerLookup = new CommentServerLookup(service::endpoints().danmaku.host(), this);
    commentServerLookup->start();
    loadDockLayout();
    setMediaTimer.start(10);
    base::logger().info(QStringLiteral("UI构造完毕"));
}

MainWindow::~MainWindow()
{
    // No thread is ever terminated: the lookup ends on its own.
    commentServerLookup->wait();
    // The writer reads the document, which as a member goes before the children do.
    delete dumpConfig;
    delete layoutSettingPanel;
}

void MainWindow::buildPlayers(QProgressBar *progressBar, QLabel *progressText)
{
    const int maxCacheSize = config.intValue("maxCacheSize", base::kDefaultMaxCacheSize);
    const QString saveCachePath = config.textValue("saveCachePath");
    const bool startWithDanmu = config.boolValue("startWithDanmu", true);
    const bool hardwareDecode = config.boolValue("hardwareDecode", true);
    int made = 0;
    for (int s = 0; s < base::kSlotCount; ++s) {
        progressText->setText(QStringLiteral("设置第%1个主层播放器...").arg(s + 1));
        const int volume = config.slotValue("volume", s);
        auto *embedded = new player::VideoWidget(s, volume, cacheFolder, false, {}, {},
                                                 config.danmu(s), maxCacheSize, saveCachePath,
                                                 startWithDanmu, hardwareDecode, centralWidget());
        progressBar->setValue(1 + ++made);
        connect(embedded, &player::VideoWidget::mutedChanged, this, &MainWindow::mutedChanged);
        connect(embedded, &player::VideoWidget::volumeChanged, this, &MainWindow::volumeChanged);
        connect(embedded, &player::VideoWidget::addMedia, this, &MainWindow::addMedia);
        connect(embedded, &player::VideoWidget::deleteMedia, this, &MainWindow::deleteMedia);
        connect(embedded, &player::VideoWidget::exchangeMedia, this, &MainWindow::exchangeMedia);
        connect(embedded, &player::VideoWidget::changeQuality, this, &MainWindow::setQuality);
        connect(embedded, &player::VideoWidget::popWindow, this, &MainWindow::popWindow);
        connect(embedded, &player::VideoWidget::hideBarKey, this, &MainWindow::openControlPanel);
        connect(embedded, &player::VideoWidget::fullScreenKey, this, &MainWindow::fullScreen);
        connect(embedded, &player::VideoWidget::muteExceptKey, this, &MainWindow::muteExcept);
        embedded->mediaMute(config.slotValue("muted", s), false);
        embedded->slider->setValue(volume);
        embedded->quality = config.slotValue("quality", s);
        embedded->audioChannel = config.slotValue("audioChannel", s);
        // A player a layout change has yet to show keeps its cell, so the grid is laid out
        // once for the change and not again for each player shown.
        QSizePolicy keepsCell = embedded->sizePolicy();
        keepsCell.setRetainSizeWhenHidden(true);
        embedded->setSizePolicy(keepsCell);
        embedded->hide();
        videoWidgetList.append(embedded);

        auto *floating = new player::VideoWidget(s + base::kSlotCount, volume, cacheFolder, true,
                                                 QStringLiteral("悬浮窗"), QSize(1280, 720),
                                                 nullptr, maxCacheSize, saveCachePath,
                                                 startWithDanmu, hardwareDecode, this);
        connect(floating, &player::VideoWidget::closePopWindow, this, &MainWindow::closePopWindow);
        floating->hide();
        popVideoWidgetList.append(floating);
        progressBar->setValue(1 + ++made);

        progressText->setText(QStringLiteral("设置第%1个悬浮窗播放器...").arg(s + 1));
        QApplication::processEvents();
        base::logger().info(QStringLiteral("VLC设置完毕 %1 / 16").arg(s + 1));
    }
}

void MainWindow::buildWindows()
{
    version = new Version(this);
    hotKey = new HotKey(this);
    startLiveWindow = new StartLiveWindow(this);
    cacheSetting = new CacheSetting(this);
    cacheSetting->maxCacheEdit->setText(
        cacheSizeField(config.intValue("maxCacheSize", base::kDefaultMaxCacheSize)));
    cacheSetting->savePathEdit->setText(config.textValue("saveCachePath"));
    connect(cacheSetting, &CacheSetting::setting, this, &MainWindow::setCache);

    commentOptions = new comments::TextOptions();
    commentOptions->setParent(this, commentOptions->windowFlags());
    commentOptions->setWindowTitle(QStringLiteral("全局弹幕窗设置"));
    connect(commentOptions->opacitySlider, &widgets::Slider::value, this,
            &MainWindow::setGlobalCommentOpacity);
    connect(commentOptions->horizontalCombobox, qOverload<int>(&QComboBox::currentIndexChanged),
            this, &MainWindow::setGlobalHorizontalPercent);
    connect(commentOptions->verticalCombobox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::setGlobalVerticalPercent);
    connect(commentOptions->translateCombobox, qOverload<int>(&QComboBox::currentIndexChanged),
            this, &MainWindow::setGlobalTranslateBrowser);
    connect(commentOptions->fontSizeCombox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::setGlobalFontSize);
    connect(commentOptions->translateFilter, &QLineEdit::textChanged, this,
            &MainWindow::setGlobalTranslateFilter);
}

void MainWindow::buildControlDock()
{
    controlBarLayoutToken = config.boolValue("control", true);
    controlDock = new DockWidget(QStringLiteral("控制条"), this);
    controlDock->setFixedWidth(178);
    addDockWidget(Qt::TopDockWidgetArea, controlDock);
    controlWidget = new ControlWidget(controlDock);
    controlDock->setWidget(controlWidget);
    controlBarLayout = new QGridLayout(controlWidget);

    const auto button = [this](QStyle::StandardPixmap icon, void (MainWindow::*click)()) {
        auto *b = new widgets::PushButton(style()->standardIcon(icon), {}, controlWidget);
        connect(b, &QPushButton::clicked, this, click);
        return b;
    };
    play = button(QStyle::SP_MediaPause, &MainWindow::globalMediaPlay);
    controlBarLayout->addWidget(play, 0, 0);
    reload = button(QStyle::SP_BrowserReload, &MainWindow::globalMediaReload);
    controlBarLayout->addWidget(reload, 0, 1);
    stop = button(QStyle::SP_DialogCancelButton, &MainWindow::globalMediaStop);
    controlBarLayout->addWidget(stop, 0, 2);
    commentButton = new widgets::PushButton(
        QIcon(QDir(m_appDir).filePath(QStringLiteral("utils/danmu.png"))), {}, controlWidget);
    connect(commentButton, &QPushButton::clicked, commentOptions, &QWidget::show);
    controlBarLayout->addWidget(commentButton, 0, 3);
    volumeButton = button(QStyle::SP_MediaVolume, &MainWindow::globalMediaMute);
    controlBarLayout->addWidget(volumeButton, 1, 0);
    slider = new widgets::Slider(controlWidget);
    slider->setValue(config.intValue("globalVolume", 30));
    connect(slider, &widgets::Slider::value, this, &MainWindow::globalSetVolume);
    controlBarLayout->addWidget(slider, 1, 1, 1, 3);

    addButton = new QPushButton(QStringLiteral("+"), controlWidget);
    addButton->setFixedSize(160, 90);
    addButton->setStyleSheet(QStringLiteral("border:3px dotted #EEEEEE"));
    addButton->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
    controlBarLayout->addWidget(addButton, 2, 0, 1, 4);
    connect(controlWidget, &ControlWidget::heightValue, this, &MainWindow::showAddButton);
}

void MainWindow::showAddButton(int height)
{
    addButton->setVisible(addButtonShown(height));
}

void MainWindow::buildMenus()
{
    const auto entry = [this](QMenu *menu, const QString &text, auto handler) {
        QAction *action = menu->addAction(text);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    optionMenu = menuBar()->addMenu(QStringLiteral("设置"));
    entry(optionMenu, QStringLiteral("布局方式"), &MainWindow::openLayoutSetting);
    QMenu *quality = optionMenu->addMenu(QStringLiteral("全局画质"));
    for (const auto &[text, code] : {std::pair{"原画", 10000}, std::pair{"蓝光", 400},
                                     std::pair{"超清", 250}, std::pair{"流畅", 80}})
        entry(quality, QString::fromUtf8(text), [this, code = code] { globalQuality(code); });
    QMenu *audio = optionMenu->addMenu(QStringLiteral("全局音效"));
    entry(audio, QStringLiteral("原始音效"), [this] { globalAudioChannel(0); });
    entry(audio, QStringLiteral("杜比音效"), [this] { globalAudioChannel(5); });
    QMenu *decode = optionMenu->addMenu(QStringLiteral("解码方案"));
    entry(decode, QStringLiteral("硬解"), [this] { setDecode(true); });
    entry(decode, QStringLiteral("软解"), [this] { setDecode(false); });
    QMenu *startLive = optionMenu->addMenu(QStringLiteral("开播提醒"));
    entry(startLive, QStringLiteral("打开"), [this] { setStartLive(true); });
    entry(startLive, QStringLiteral("关闭"), [this] { setStartLive(false); });
    entry(optionMenu, QStringLiteral("缓存设置"), &MainWindow::openCacheSetting);
    entry(optionMenu, QStringLiteral("自动加载弹幕设置"), &MainWindow::openStartWithDanmuSetting);
    entry(optionMenu, QStringLiteral("显示 / 隐藏控制条(H)"), &MainWindow::openControlPanel);
    fullScreenAction =
        entry(optionMenu, QStringLiteral("全屏(F) / 退出(Esc)"), &MainWindow::fullScreen);
    entry(optionMenu, QStringLiteral("导出预设"), &MainWindow::exportConfig);
    entry(optionMenu, QStringLiteral("导入预设"), &MainWindow::importConfig);

    versionMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    entry(versionMenu, QStringLiteral("B站视频"), &MainWindow::openBilibili);
    entry(versionMenu, QStringLiteral("快捷键"), &MainWindow::openHotKey);
    entry(versionMenu, QStringLiteral("检查版本"), &MainWindow::openVersion);

    payMenu = menuBar()->addMenu(QStringLiteral("开源和投喂"));
    entry(payMenu, QStringLiteral("GitHub"), &MainWindow::openGithub);
    entry(payMenu, QStringLiteral("投喂作者"), &MainWindow::openFeed);
}

layouts::Layout MainWindow::currentLayout() const
{
    // A hand-edited document may hold more rectangles than there are players.
    return layouts::layoutFromJson(config.value("layout")).mid(0, base::kSlotCount);
}

bool MainWindow::isOnGrid(int slot) const
{
    // Not the player's visibility: after a layout change the players joining the grid are
    // hidden until their turn to come up.
    return slot >= 0 && slot < m_layout.size();
}

void MainWindow::placeInGrid(player::VideoWidget *player, int slot)
{
    const layouts::LayoutRect &r = m_layout.at(slot);
    mainLayout->addWidget(player, r.row, r.column, r.rowSpan, r.columnSpan);
}

void MainWindow::setPlayer()
{
    for (int s = 0; s < m_layout.size(); ++s) {
        player::VideoWidget *p = videoWidgetList[s];
        p->roomID = config.player(s);
        // Now, before the staged start opens the first media: while libVLC loads its modules,
        // making a thread waits for it.
        p->prepareThreads();
        // Hidden in its cell, which keeps its size, until the window shows (showEvent).
        placeInGrid(p, s);
    }
    videoIndex = 0;
    m_stagedPlayers = videoWidgetList;
    connect(&setMediaTimer, &QTimer::timeout, this, &MainWindow::setMedia, Qt::UniqueConnection);
}

void MainWindow::setMedia()
{
    if (videoIndex == base::kSlotCount) {
        setMediaTimer.stop();
        return;
    }
    // Players, not list positions: an exchange during the staged start moves players between
    // slots, and each must still be brought up exactly once.
    player::VideoWidget *p = m_stagedPlayers.at(videoIndex);
    if (isOnGrid(videoWidgetList.indexOf(p)))
        p->mediaReload();
    else
        p->playerRestart();
    ++videoIndex;
}

void MainWindow::buildCardDock()
{
    cardDock = new DockWidget(QStringLiteral("卡片槽"), this);
    scrollArea = new roster::ScrollArea(cardDock);
    scrollArea->setStyleSheet(QStringLiteral("border-width:0px"));
    cardDock->setWidget(scrollArea);
    addDockWidget(Qt::TopDockWidgetArea, cardDock);

    liverPanel = new roster::LiverPanel(config.roomid(), m_appDir);
    scrollArea->setWidget(liverPanel);
    // The add-room dialog's hot lists are ready by the time the user opens it.
    liverPanel->addLiverRoomWidget->startHotLiverFetch();
    connect(liverPanel, &roster::LiverPanel::addToWindow, this, &MainWindow::addCoverToPlayer);
    connect(liverPanel, &roster::LiverPanel::dumpConfig, dumpConfig, &config::DumpConfig::save);
    connect(liverPanel, &roster::LiverPanel::startLiveList, this, &MainWindow::startLiveTip);
    connect(scrollArea, &roster::ScrollArea::multipleTimes, this,
            &MainWindow::changeLiverPanelLayout);
    connect(scrollArea, &roster::ScrollArea::addLiver, liverPanel,
            &roster::LiverPanel::openLiverRoomPanel);
    connect(scrollArea, &roster::ScrollArea::clearAll, this, &MainWindow::clearLiverPanel);
    connect(addButton, &QPushButton::clicked, liverPanel, &roster::LiverPanel::openLiverRoomPanel);
    updatePlayingStatus();
}

void MainWindow::updatePlayingStatus()
{
    QStringList rooms;
    for (int s = 0; s < base::kSlotCount; ++s)
        rooms.append(config.player(s));
    liverPanel->updatePlayingStatus(rooms);
}

void MainWindow::changeLiverPanelLayout(int multiple)
{
    liverPanel->multiple = multiple;
    liverPanel->refreshPanel();
}

void MainWindow::clearLiverPanel()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("清空卡片槽"),
                                              QStringLiteral("注意：是否要清空卡片槽？"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        liverPanel->deleteAll();
}

void MainWindow::startLiveTip(const QStringList &names)
{
    if (!config.boolValue("showStartLive", true))
        return;
    startLiveWindow->resize(240, 70);
    startLiveWindow->move(pos() + QPoint(50, 50));
    startLiveWindow->tipLabel->setText(startLiveText(names));
    startLiveWindow->show();
    startLiveWindow->hideTimer.start();
}

// ---- global controls ----

void MainWindow::globalMediaPlay()
{
    const int force = globalPlayToken ? 1 : 2;
    for (player::VideoWidget *p : videoWidgetList)
        p->mediaPlay(force, true);
    play->setIcon(
        style()->standardIcon(globalPlayToken ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    globalPlayToken = !globalPlayToken;
}

void MainWindow::globalMediaReload()
{
    for (int s = 0; s < m_layout.size(); ++s)
        videoWidgetList[s]->mediaReload();
}

void MainWindow::globalMediaStop()
{
    for (player::VideoWidget *p : videoWidgetList)
        p->mediaStop();
}

void MainWindow::globalMediaMute()
{
    const int force = globalMuteToken ? 1 : 2;
    for (player::VideoWidget *p : videoWidgetList)
        p->mediaMute(force);
    volumeButton->setIcon(style()->standardIcon(globalMuteToken ? QStyle::SP_MediaVolume
                                                                : QStyle::SP_MediaVolumeMuted));
    globalMuteToken = !globalMuteToken;
    config.setValue("muted", base::Json(std::vector<int>(base::kSlotCount, force)));
}

void MainWindow::globalSetVolume(int value)
{
    for (player::VideoWidget *p : videoWidgetList)
        p->setVolume(value);
    config.setValue("volume", base::Json(std::vector<int>(base::kSlotCount, value)));
    config.setValue("globalVolume", value);
}

void MainWindow::globalQuality(int quality)
{
    const auto reload = [quality](player::VideoWidget *p) {
        p->quality = quality;
        p->mediaReload();
    };
    for (int s = 0; s < base::kSlotCount; ++s) {
        if (isOnGrid(s))
            reload(videoWidgetList[s]);
        if (!popVideoWidgetList[s]->isHidden())
            reload(popVideoWidgetList[s]);
    }
    config.setValue("quality", base::Json(std::vector<int>(base::kSlotCount, quality)));
    dumpConfig->save();
}

void MainWindow::globalAudioChannel(int code)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setAudioChannel(code);
    config.setValue("audioChannel", base::Json(std::vector<int>(base::kSlotCount, code)));
}

void MainWindow::setDecode(bool hardware)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setHardwareDecode(hardware);
    globalMediaReload();
    config.setValue("hardwareDecode", hardware);
}

void MainWindow::setStartLive(bool show)
{
    config.setValue("showStartLive", show);
}

void MainWindow::setCache(const QString &sizeText, const QString &path)
{
    const CacheSizeChoice choice = cacheSizeChoice(sizeText);
    if (choice.kind == CacheSizeChoice::TooSmall) {
        QMessageBox::warning(this, QStringLiteral("大小错误"),
                             QStringLiteral("缓存大小不能小于为0GB!"), QMessageBox::Ok);
        return;
    }
    if (choice.kind != CacheSizeChoice::Accept)
        return;
    config.setValue("maxCacheSize", choice.chunks);
    config.setValue("saveCachePath", path.toStdString());
    dumpConfig->save();
    QMessageBox::information(this, QStringLiteral("缓存设置更改"),
                             QStringLiteral("设置成功 重启Quorvane后生效"), QMessageBox::Ok);
}

void MainWindow::openStartWithDanmuSetting()
{
    const QStringList items{QStringLiteral("加载(推荐，默认。但可能增加网络压力，可能会被限流。)"),
                            QStringLiteral("不加载")};
    const int current = config.boolValue("startWithDanmu", true) ? 0 : 1;
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(this, QStringLiteral("设置启动时是否加载弹幕"),
                              QStringLiteral("加载选项"), items, current, false, &ok);
    if (!ok)
        return;
    config.setValue("startWithDanmu", chosen == items.first());
    dumpConfig->save();
}

// The global comment settings: the players' own setters, on all 32 players. Their own panels
// keep what they show, and no window is moved.
void MainWindow::setGlobalCommentOpacity(int value)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setCommentOpacity(value);
}

void MainWindow::setGlobalHorizontalPercent(int index)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setHorizontalPercent(index);
}

void MainWindow::setGlobalVerticalPercent(int index)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setVerticalPercent(index);
}

void MainWindow::setGlobalTranslateBrowser(int index)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setTranslateBrowser(index);
}

void MainWindow::setGlobalTranslateFilter(const QString &text)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setTranslateFilter(text);
}

void MainWindow::setGlobalFontSize(int index)
{
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setFontSize(index);
}

// ---- presets ----

void MainWindow::exportConfig()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("选择保存路径"),
                                     QStringLiteral("Quorvane预设"), QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    if (config::exportConfig(config, path))
        QMessageBox::information(this, QStringLiteral("导出预设"), QStringLiteral("导出完成"),
                                 QMessageBox::Ok);
}

void MainWindow::importConfig()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择预设"), QString(),
                                                      QStringLiteral("*.json"));
    if (path.isEmpty())
        return;
    const std::optional<config::RoomMap> rooms = config::importConfig(path, config);
    if (!rooms)
        return;
    liverPanel->addLiverRoomList(*rooms);
    QMessageBox::information(this, QStringLiteral("导入预设"), QStringLiteral("导入完成"),
                             QMessageBox::Ok);
}

// ---- docks, full screen, solo sound, keys ----

void MainWindow::applyDockState(bool controlShown, bool cardShown, bool menusShown)
{
    controlDock->setVisible(controlShown);
    cardDock->setVisible(cardShown);
    for (QMenu *menu : {optionMenu, versionMenu, payMenu})
        menu->menuAction()->setVisible(menusShown);
}

void MainWindow::openControlPanel()
{
    DockState state;
    state.controlDockShown = !controlDock->isHidden();
    state.cardDockShown = !cardDock->isHidden();
    state = toggleControlPanel(state);
    applyDockState(state.controlDockShown, state.cardDockShown, state.menusShown);
    controlBarLayoutToken = state.controlBarLayoutToken;
}

void MainWindow::fullScreen()
{
    DockState state;
    state.controlDockShown = !controlDock->isHidden();
    state.cardDockShown = !cardDock->isHidden();
    state.fullScreen = isFullScreen();
    state.maximised = isMaximized();
    state.controlBarLayoutToken = controlBarLayoutToken;
    state.maximumToken = maximumToken;
    state = toggleFullScreen(state);
    maximumToken = state.maximumToken;
    applyDockState(state.controlDockShown, state.cardDockShown, state.menusShown);
    if (state.fullScreen)
        showFullScreen();
    else if (state.maximised)
        showMaximized();
    else
        showNormal();
}

void MainWindow::muteExcept()
{
    QVector<SoloPlayer> players;
    for (int s = 0; s < videoWidgetList.size(); ++s)
        players.append({isOnGrid(s), videoWidgetList[s]->hoverToken});
    const QVector<int> forces = soloForces(players, soloToken);
    for (int i = 0; i < forces.size(); ++i)
        if (forces[i] != 0)
            videoWidgetList[i]->mediaMute(forces[i]);
    soloToken = !soloToken;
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
        QMainWindow::keyPressEvent(event);
    }
}

void MainWindow::saveDockLayout()
{
    config.setValue("geometry", saveGeometry().toBase64().toStdString());
    config.setValue("windowState", saveState().toBase64().toStdString());
    base::logger().info(QStringLiteral("save Window layout."));
}

void MainWindow::loadDockLayout()
{
    // A text that does not decode or that Qt refuses leaves the construction's size and docks.
    const auto restore = [this](const char *key,
                                const std::function<bool(const QByteArray &)> &apply) {
        if (!config.contains(key))
            return;
        const QString text = config.textValue(key);
        const std::optional<QByteArray> bytes = decodeWindowLayout(text);
        if (!bytes || !apply(*bytes))
            base::logger().warning(QStringLiteral("%1 is not a saved window layout; ignored")
                                       .arg(QString::fromLatin1(key)));
    };
    restore("geometry", [this](const QByteArray &bytes) { return restoreGeometry(bytes); });
    restore("windowState", [this](const QByteArray &bytes) { return restoreState(bytes); });
    base::logger().info(QStringLiteral("restore Window layout."));
}

// ---- openers ----

namespace {

// Hiding first brings a window that is open already to the front.
void reopen(QWidget *window)
{
    window->hide();
    window->show();
}

} // namespace

void MainWindow::openLayoutSetting()
{
    reopen(layoutSettingPanel);
}

void MainWindow::openCacheSetting()
{
    reopen(cacheSetting);
}

void MainWindow::openVersion()
{
    reopen(version);
}

void MainWindow::openHotKey()
{
    reopen(hotKey);
}

void MainWindow::openFeed()
{
    supporterDialog->showDialog();
}

void MainWindow::openBilibili()
{
    QDesktopServices::openUrl(service::introVideoUrl());
}

void MainWindow::openGithub()
{
    QDesktopServices::openUrl(service::repositoryUrl());
}

void MainWindow::addMedia(int id, const QString &roomID)
{
    config.setPlayer(id, roomID);
    updatePlayingStatus();
    dumpConfig->save();
}

void MainWindow::deleteMedia(int id)
{
    config.setPlayer(id, QStringLiteral("0"));
    updatePlayingStatus();
    dumpConfig->save();
}

void MainWindow::addCoverToPlayer(int slot, const QString &roomID)
{
    addMedia(slot, roomID);
    player::VideoWidget *p = videoWidgetList[slot];
    p->roomID = roomID;
    p->mediaReload();
}

void MainWindow::mutedChanged(int id, bool muted)
{
    config.setSlotValue("muted", id, muted ? 2 : 1);
}

void MainWindow::volumeChanged(int id, int value)
{
    config.setSlotValue("volume", id, value);
}

void MainWindow::setQuality(int id, int quality)
{
    config.setSlotValue("quality", id, quality);
    dumpConfig->save();
}

void MainWindow::exchangeMedia(int fromId, const QString & /*fromRoomID*/, int toId,
                               const QString & /*toRoomID*/)
{
    // The ids come from a drop text, which any program can make: only two shown slots swap.
    if (fromId < 0 || toId < 0 || fromId >= m_layout.size() || toId >= m_layout.size() ||
        fromId == toId) {
        base::logger().error(
            QStringLiteral("exchange of slots %1 and %2 ignored: not two shown slots")
                .arg(fromId)
                .arg(toId));
        return;
    }
    player::VideoWidget *fromPlayer = videoWidgetList.at(fromId);
    player::VideoWidget *toPlayer = videoWidgetList.at(toId);
    fromPlayer->id = toId;
    toPlayer->id = fromId;
    fromPlayer->renumberTopBar(fromId, toId);
    toPlayer->renumberTopBar(toId, fromId);

    const QSize fromSize = fromPlayer->size();
    const QSize toSize = toPlayer->size();
    if (qAbs(fromSize.width() - toSize.width()) > 3 ||
        qAbs(fromSize.height() - toSize.height()) > 3) {
        // Different sizes: sound and comment settings stay with the positions.
        const int fromMute = fromPlayer->libvlcMuteToken();
        const int toMute = toPlayer->libvlcMuteToken();
        const int fromVolume = fromPlayer->libvlcVolume();
        const int toVolume = toPlayer->libvlcVolume();
        fromPlayer->mediaMute(toMute);
        fromPlayer->setVolume(toVolume);
        toPlayer->mediaMute(fromMute);
        toPlayer->setVolume(fromVolume);
        std::swap(fromPlayer->textSetting, toPlayer->textSetting);
        fromPlayer->applyTextSetting();
        toPlayer->applyTextSetting();
    }

    videoWidgetList.swapItemsAt(fromId, toId);
    // The players' own rooms: the drop text that named them may come from any program.
    config.setPlayer(toId, fromPlayer->roomID);
    config.setPlayer(fromId, toPlayer->roomID);
    dumpConfig->save();
    placeInGrid(toPlayer, fromId);
    placeInGrid(fromPlayer, toId);
}

void MainWindow::popWindow(int id, const QString &roomID, int quality, bool maximised,
                           bool withComments)
{
    base::logger().info(
        QStringLiteral("%1 进入悬浮窗模式, 弹幕?: %2")
            .arg(roomID, withComments ? QStringLiteral("True") : QStringLiteral("False")));
    player::VideoWidget *floating = popVideoWidgetList.at(id);
    floating->roomID = roomID;
    floating->quality = quality;
    floating->resize(1280, 720);
    floating->show();
    if (withComments)
        floating->openComments();
    if (maximised)
        floating->showMaximized();
    floating->mediaReload();
}

void MainWindow::closePopWindow(int id, const QString &roomID)
{
    const int slot = id - base::kSlotCount;
    if (slot < 0 || slot >= base::kSlotCount)
        return;
    if (!isOnGrid(slot) || roomID.isEmpty() || roomID == QLatin1String("0"))
        return;
    player::VideoWidget *embedded = videoWidgetList[slot];
    embedded->roomID = roomID;
    embedded->mediaReload();
    config.setPlayer(slot, roomID);
    updatePlayingStatus();
    dumpConfig->save();
}

void MainWindow::changeLayout(const layouts::Layout &layout)
{
    for (player::VideoWidget *p : videoWidgetList)
        p->mediaPlay(1);
    const int shownBefore = m_layout.size();
    const int shownAfter = std::min<int>(layout.size(), base::kSlotCount);
    // The grid is laid out once, at the end: enabled, it would be laid out again for every
    // player placed, resizing every player and its comment window's text each time.
    mainLayout->setEnabled(false);
    for (int s = 0; s < m_layout.size(); ++s) {
        player::VideoWidget *p = videoWidgetList[s];
        mainLayout->removeWidget(p);
        // A player that stays on the grid stays shown: hiding and showing it again would
        // take down and remake its native windows and its comment window for nothing.
        if (s >= shownAfter) {
            p->hide();
            p->setCommentWindowVisible(false);
            m_playersDue.remove(p);
        }
    }
    m_layout = layout.mid(0, base::kSlotCount);
    for (int s = 0; s < m_layout.size(); ++s) {
        player::VideoWidget *p = videoWidgetList[s];
        placeInGrid(p, s);
        if (m_playersDue.contains(p))
            continue;
        // A slot that was hidden stopped streaming: its file is stale, so it plays live again
        // when its turn comes. Showing a player maps its native windows and its comment
        // window, each a round trip to the X server, and paints them: one player per pass of
        // the event loop keeps the window answering while twelve come up.
        if (s >= shownBefore)
            m_playersDue.add(p);
        else if (p->roomID != QLatin1String("0"))
            p->mediaPlay(2);
    }
    mainLayout->setEnabled(true);
    mainLayout->activate();
    for (int s = m_layout.size(); s < base::kSlotCount; ++s)
        videoWidgetList[s]->stopStreaming();
    config.setValue("layout", layouts::layoutToJson(m_layout));
    dumpConfig->save();
}

void MainWindow::showDuePlayer(player::VideoWidget *p)
{
    p->show();
    p->setCommentWindowVisible(true);
    if (p->roomID != QLatin1String("0"))
        p->mediaReload();
}

void MainWindow::checkMousePos()
{
    const QPoint position = QCursor::pos();
    if (position != oldMousePos) {
        setCursor(Qt::ArrowCursor);
        oldMousePos = position;
        hideMouseCnt = 20;
    }
    if (hideMouseCnt > 0) {
        --hideMouseCnt;
        return;
    }
    setCursor(Qt::BlankCursor);
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->setBarsVisible(false);
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    for (player::VideoWidget *p : videoWidgetList)
        p->followMainWindow();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    m_gridPlayersDue.clear();
    for (player::VideoWidget *p : videoWidgetList)
        p->setCommentWindowVisible(false);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A player's picture and its comment window are native windows, made, mapped and placed
    // with round trips to the X server: the sixteen players of the grid at once held the
    // window's first show up for 50-100 ms. They come up one per pass of the event loop, each
    // with its comment window, after the grid is laid out (a hidden player keeps its cell), so
    // each goes to its place once. Players a layout change put on the grid wait for their own
    // turn (m_playersDue).
    m_gridPlayersDue.clear();
    for (int s = 0; s < m_layout.size(); ++s)
        if (!m_playersDue.contains(videoWidgetList[s]))
            m_gridPlayersDue.add(videoWidgetList[s]);
}

void MainWindow::showGridPlayer(player::VideoWidget *p)
{
    // A layout change since may have taken the player off the grid, or off and back on, where
    // it waits for its turn to be shown and to play again.
    if (!isOnGrid(videoWidgetList.indexOf(p)) || m_playersDue.contains(p))
        return;
    p->show();
    p->setCommentWindowVisible(true);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Nothing may start a player or touch a slot once the close has begun.
    setMediaTimer.stop();
    mouseTrackTimer.stop();
    m_playersDue.clear();
    hide();
    layoutSettingPanel->close();
    liverPanel->addLiverRoomWidget->close(); // ends a running hot-list fetch
    saveDockLayout();
    dumpConfig->save();
    // The document is final: all players stop at once, each on its own threads, and the
    // window's destruction joins them after the event loop has ended. A floating player
    // reports the room "0" as it closes, which changes nothing.
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList}) {
        for (player::VideoWidget *p : *list) {
            p->shutdown();
            p->close();
        }
    }
    // The process ends only after the last write has finished.
    dumpConfig->finishWrites();
    event->accept();
}

} // namespace app
