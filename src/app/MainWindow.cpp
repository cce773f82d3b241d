#include "app/MainWindow.h"

#include "app/CheckDanmmuProvider.h"
#include "app/DockWidget.h"
#include "base/Defaults.h"
#include "base/log.h"
#include "config/ConfigFiles.h"
#include "config/DumpConfig.h"
#include "layouts/LayoutPanel.h"
#include "player/VideoWidget.h"
#include "roster/LiverPanel.h"
#include "roster/ScrollArea.h"
#include "service/Endpoints.h"
#include "support/pay.h"
#include "widgets/CommonWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>

namespace app {

MainWindow::MainWindow(const QString &cacheFolder, QProgressBar *progressBar, QLabel *progressText,
                       QWidget *parent, const QString &appDir)
    : QMainWindow(parent), config(config::loadConfig(
                               appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir)),
      cacheFolder(cacheFolder),
      m_appDir(appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir)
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
    pay = new support::pay(this);

    buildPlayers(progressBar, progressText);

    m_layout = currentLayout();
    setPlayer();

    buildCardDock();
    progressText->setText(QStringLiteral("设置主播选择控制..."));

    buildMenus();
    progressText->setText(QStringLiteral("设置选项菜单..."));

    oldMousePos = QPoint(0, 0);
    hideMouseCnt = 90;
    connect(&mouseTrackTimer, &QTimer::timeout, this, &MainWindow::checkMousePos);
    mouseTrackTimer.start(100);
    progressText->setText(QStringLiteral("设置UI..."));

    checkDanmmuProvider = new CheckDanmmuProvider(service::endpoints().danmaku.host(), this);
    checkDanmmuProvider->start();
    base::logger().info(QStringLiteral("UI构造完毕"));
}

MainWindow::~MainWindow()
{
    // No thread is ever terminated: the lookup ends on its own.
    checkDanmmuProvider->wait();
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
        embedded->mediaMute(config.slotValue("muted", s), false);
        embedded->slider->setValue(volume);
        embedded->quality = config.slotValue("quality", s);
        embedded->audioChannel = config.slotValue("audioChannel", s);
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

void MainWindow::buildMenus()
{
    QMenu *settings = menuBar()->addMenu(QStringLiteral("设置"));
    QAction *layoutAction = settings->addAction(QStringLiteral("布局方式"));
    connect(layoutAction, &QAction::triggered, this, [this] {
        // Hiding first brings an open chooser to the front.
        layoutSettingPanel->hide();
        layoutSettingPanel->show();
    });
}

layouts::Layout MainWindow::currentLayout() const
{
    // A hand-edited document may hold more rectangles than there are players.
    return layouts::layoutFromJson(config.value("layout")).mid(0, base::kSlotCount);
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
        placeInGrid(p, s);
        p->show();
    }
    videoIndex = 0;
    m_stagedPlayers = videoWidgetList;
    connect(&setMediaTimer, &QTimer::timeout, this, &MainWindow::setMedia, Qt::UniqueConnection);
    setMediaTimer.start(10);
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
    if (videoWidgetList.indexOf(p) < m_layout.size())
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
    connect(liverPanel, &roster::LiverPanel::addToWindow, this, &MainWindow::addCoverToPlayer);
    connect(liverPanel, &roster::LiverPanel::dumpConfig, dumpConfig, &config::DumpConfig::save);
    connect(liverPanel, &roster::LiverPanel::startLiveList, this, &MainWindow::startLiveTip);
    connect(scrollArea, &roster::ScrollArea::multipleTimes, this,
            &MainWindow::changeLiverPanelLayout);
    connect(scrollArea, &roster::ScrollArea::addLiver, liverPanel,
            &roster::LiverPanel::openLiverRoomPanel);
    connect(scrollArea, &roster::ScrollArea::clearAll, this, &MainWindow::clearLiverPanel);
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
    // The start-live notice window comes with the control dock; until then the log says who.
    base::logger().info(QStringLiteral("开播: ") + names.join(QStringLiteral(", ")));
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
                           bool withDanmu)
{
    base::logger().info(
        QStringLiteral("%1 进入悬浮窗模式, 弹幕?: %2")
            .arg(roomID, withDanmu ? QStringLiteral("True") : QStringLiteral("False")));
    player::VideoWidget *floating = popVideoWidgetList.at(id);
    floating->roomID = roomID;
    floating->quality = quality;
    floating->resize(1280, 720);
    floating->show();
    if (withDanmu)
        floating->openDanmu();
    if (maximised)
        floating->showMaximized();
    floating->mediaReload();
}

void MainWindow::closePopWindow(int id, const QString &roomID)
{
    const int slot = id - base::kSlotCount;
    if (slot < 0 || slot >= base::kSlotCount)
        return;
    player::VideoWidget *embedded = videoWidgetList[slot];
    if (embedded->isHidden() || roomID.isEmpty() || roomID == QLatin1String("0"))
        return;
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
    for (int s = 0; s < m_layout.size(); ++s) {
        player::VideoWidget *p = videoWidgetList[s];
        mainLayout->removeWidget(p);
        p->hide();
        p->setDanmuWindowVisible(false);
    }
    m_layout = layout.mid(0, base::kSlotCount);
    for (int s = 0; s < m_layout.size(); ++s) {
        player::VideoWidget *p = videoWidgetList[s];
        p->show();
        p->setDanmuWindowVisible(true);
        placeInGrid(p, s);
        if (p->roomID == QLatin1String("0"))
            continue;
        // A slot that was hidden stopped streaming: its file is stale, so it plays live again.
        if (s < shownBefore)
            p->mediaPlay(2);
        else
            p->mediaReload();
    }
    for (int s = m_layout.size(); s < base::kSlotCount; ++s)
        videoWidgetList[s]->stopStreaming();
    config.setValue("layout", layouts::layoutToJson(m_layout));
    dumpConfig->save();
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
    for (player::VideoWidget *p : videoWidgetList)
        p->setDanmuWindowVisible(false);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    for (player::VideoWidget *p : videoWidgetList)
        if (!p->isHidden())
            p->setDanmuWindowVisible(true);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Nothing may start a player or touch a slot once the close has begun.
    setMediaTimer.stop();
    mouseTrackTimer.stop();
    hide();
    layoutSettingPanel->close();
    // Let all live-comment connections close at once; each stop below then only waits.
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList})
        for (player::VideoWidget *p : *list)
            p->requestDanmuStop();
    for (const auto *list : {&videoWidgetList, &popVideoWidgetList}) {
        for (player::VideoWidget *p : *list) {
            p->stopStreaming();
            p->mediaStop(false);
            p->close();
        }
    }
    dumpConfig->save();
    // The process ends only after the last write has finished.
    dumpConfig->finishWrites();
    event->accept();
}

} // namespace app
