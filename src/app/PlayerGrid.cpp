#include "app/PlayerGrid.h"

#include "app/SlotHighlight.h"
#include "app/TranslationDigest.h"
#include "base/Defaults.h"
#include "base/log.h"
#include "config/Document.h"
#include "widgets/CommonWidget.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace app {

namespace {

constexpr int kStartTickMs = 10;

} // namespace

using player::VideoWidget;

PlayerGrid::PlayerGrid(const QString &cacheFolder, QWidget *parent)
    : QWidget(parent), m_cacheFolder(cacheFolder),
      m_playersDue([this](VideoWidget *p) { showDuePlayer(p); }),
      m_gridPlayersDue([this](VideoWidget *p) { showGridPlayer(p); })
{
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setSpacing(0);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    connect(&m_startTimer, &QTimer::timeout, this, &PlayerGrid::startNextPlayer);
    m_highlight = new SlotHighlight(this);
}

void PlayerGrid::buildPlayers(const config::Document &config, QProgressBar *progressBar,
                              QLabel *progressText)
{
    const int maxCacheSize = config.intValue("maxCacheSize", base::kDefaultMaxCacheSize);
    const QString saveCachePath = config.textValue("saveCachePath");
    const bool startWithDanmu = config.boolValue("startWithDanmu", true);
    const bool hardwareDecode = config.boolValue("hardwareDecode", true);
    const bool statusShown = config.boolValue(kPlaybackStatusKey, false);
    int made = 0;
    for (int s = 0; s < base::kSlotCount; ++s) {
        progressText->setText(QStringLiteral("设置第%1个主层播放器...").arg(s + 1));
        const int volume = config.slotValue("volume", s);
        auto *embedded =
            new VideoWidget(s, volume, m_cacheFolder, false, {}, {}, config.danmu(s), maxCacheSize,
                            saveCachePath, startWithDanmu, hardwareDecode, this);
        progressBar->setValue(1 + ++made);
        connect(embedded, &VideoWidget::mutedChanged, this, &PlayerGrid::mutedChanged);
        connect(embedded, &VideoWidget::volumeChanged, this, &PlayerGrid::volumeChanged);
        connect(embedded, &VideoWidget::addMedia, this, &PlayerGrid::addMedia);
        connect(embedded, &VideoWidget::deleteMedia, this, &PlayerGrid::deleteMedia);
        connect(embedded, &VideoWidget::exchangeMedia, this, &PlayerGrid::exchangeMedia);
        connect(embedded, &VideoWidget::changeQuality, this, &PlayerGrid::changeQuality);
        connect(embedded, &VideoWidget::popWindow, this, &PlayerGrid::popWindow);
        connect(embedded, &VideoWidget::hideBarKey, this, &PlayerGrid::hideBarKey);
        connect(embedded, &VideoWidget::fullScreenKey, this, &PlayerGrid::fullScreenKey);
        connect(embedded, &VideoWidget::muteExceptKey, this, &PlayerGrid::muteExceptKey);
        passCommentReports(embedded, 0);
        embedded->mediaMute(config.slotValue("muted", s), false);
        embedded->slider->setValue(volume);
        embedded->quality = config.slotValue("quality", s);
        embedded->audioChannel = config.slotValue("audioChannel", s);
        embedded->setPlaybackStatusShown(statusShown);
        // A player a layout change has yet to show keeps its cell, so the grid is laid out
        // once for the change and not again for each player shown.
        QSizePolicy keepsCell = embedded->sizePolicy();
        keepsCell.setRetainSizeWhenHidden(true);
        embedded->setSizePolicy(keepsCell);
        embedded->hide();
        m_players.append(embedded);

        auto *floating =
            new VideoWidget(s + base::kSlotCount, volume, m_cacheFolder, true,
                            QStringLiteral("悬浮窗"), QSize(1280, 720), nullptr, maxCacheSize,
                            saveCachePath, startWithDanmu, hardwareDecode, this);
        connect(floating, &VideoWidget::closePopWindow, this, &PlayerGrid::closePopWindow);
        floating->setPlaybackStatusShown(statusShown);
        passCommentReports(floating, base::kSlotCount);
        floating->hide();
        m_floating.append(floating);
        progressBar->setValue(1 + ++made);

        progressText->setText(QStringLiteral("设置第%1个悬浮窗播放器...").arg(s + 1));
        QApplication::processEvents();
        base::logger().info(QStringLiteral("VLC设置完毕 %1 / 16").arg(s + 1));
    }
}

void PlayerGrid::passCommentReports(VideoWidget *p, int slotOffset)
{
    // The player's id, not its place when connected: an exchange gives it another slot.
    connect(p, &VideoWidget::translationsShown, this,
            [this, p, slotOffset](const QStringList &lines) {
                emit translationsShown(p->id - slotOffset, roomMark(p->uname, p->roomID), lines);
            });
    connect(p, &VideoWidget::roomEvent, this, &PlayerGrid::roomEvent);
    connect(p, &VideoWidget::commentStreamChanged, this, &PlayerGrid::commentStreamsChanged);
}

QStringList PlayerGrid::playerRooms() const
{
    QStringList rooms;
    forEachPlayer([&rooms](VideoWidget *p) {
        if (p->roomID != QLatin1String("0") && !rooms.contains(p->roomID))
            rooms << p->roomID;
    });
    return rooms;
}

QStringList PlayerGrid::roomsWithCommentStreams() const
{
    QStringList rooms;
    forEachPlayer([&rooms](VideoWidget *p) {
        const QString room = p->commentOverlay()->streamRoom();
        if (!room.isEmpty())
            rooms << room;
    });
    return rooms;
}

void PlayerGrid::placePlayers(const layouts::Layout &layout, const QStringList &rooms)
{
    m_layout = layout.mid(0, base::kSlotCount);
    for (int s = 0; s < m_layout.size(); ++s) {
        VideoWidget *p = m_players[s];
        p->roomID = rooms.value(s, QStringLiteral("0"));
        // Now, before the staged start opens the first media: while libVLC loads its modules,
        // making a thread waits for it.
        p->prepareThreads();
        // Hidden in its cell, which keeps its size, until the grid shows (showEvent).
        placeInGrid(p, s);
    }
    m_started = 0;
    m_stagedPlayers = m_players;
}

void PlayerGrid::startPlayers()
{
    m_startTimer.start(kStartTickMs);
}

void PlayerGrid::startNextPlayer()
{
    if (m_started == m_stagedPlayers.size()) {
        m_startTimer.stop();
        emit stagedStartDone();
        return;
    }
    // Players, not list positions: an exchange during the staged start moves players between
    // slots, and each must still be brought up exactly once.
    VideoWidget *p = m_stagedPlayers.at(m_started);
    if (isOnGrid(m_players.indexOf(p)))
        p->mediaReload();
    else
        p->playerRestart();
    ++m_started;
    emit stagedPlayerStarted(p);
}

void PlayerGrid::stopStarting()
{
    m_startTimer.stop();
    m_playersDue.clear();
}

void PlayerGrid::shutdown()
{
    // A floating player reports the room "0" as it closes, which changes nothing.
    forEachPlayer([](VideoWidget *p) {
        p->shutdown();
        p->close();
    });
}

void PlayerGrid::forEachPlayer(const std::function<void(VideoWidget *)> &command) const
{
    for (const auto *list : {&m_players, &m_floating})
        for (VideoWidget *p : *list)
            command(p);
}

void PlayerGrid::forEachEmbedded(const std::function<void(VideoWidget *)> &command) const
{
    for (VideoWidget *p : m_players)
        command(p);
}

bool PlayerGrid::isOnGrid(int slot) const
{
    // Not the player's visibility: after a layout change the players joining the grid are
    // hidden until their turn to come up.
    return slot >= 0 && slot < m_layout.size();
}

void PlayerGrid::placeInGrid(VideoWidget *player, int slot)
{
    const layouts::LayoutRect &r = m_layout.at(slot);
    m_gridLayout->addWidget(player, r.row, r.column, r.rowSpan, r.columnSpan);
}

void PlayerGrid::changeLayout(const layouts::Layout &layout)
{
    for (VideoWidget *p : m_players)
        p->mediaPlay(1);
    const int shownBefore = m_layout.size();
    const int shownAfter = std::min<int>(layout.size(), base::kSlotCount);
    // The grid is laid out once, at the end: enabled, it would be laid out again for every
    // player placed, resizing every player and its comment window's text each time.
    m_gridLayout->setEnabled(false);
    for (int s = 0; s < m_layout.size(); ++s) {
        VideoWidget *p = m_players[s];
        m_gridLayout->removeWidget(p);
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
        VideoWidget *p = m_players[s];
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
    m_gridLayout->setEnabled(true);
    m_gridLayout->activate();
    for (int s = m_layout.size(); s < base::kSlotCount; ++s)
        m_players[s]->stopStreaming();
}

void PlayerGrid::showDuePlayer(VideoWidget *p)
{
    p->show();
    p->setCommentWindowVisible(true);
    if (p->roomID != QLatin1String("0"))
        p->mediaReload();
}

void PlayerGrid::exchangeMedia(int fromId, const QString & /*fromRoomID*/, int toId,
                               const QString & /*toRoomID*/)
{
    // The ids come from a drop text, which any program can make: only two shown slots swap.
    if (!isOnGrid(fromId) || !isOnGrid(toId) || fromId == toId) {
        base::logger().error(
            QStringLiteral("exchange of slots %1 and %2 ignored: not two shown slots")
                .arg(fromId)
                .arg(toId));
        return;
    }
    VideoWidget *fromPlayer = m_players.at(fromId);
    VideoWidget *toPlayer = m_players.at(toId);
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

    m_players.swapItemsAt(fromId, toId);
    // The players' own rooms: the drop text that named them may come from any program.
    emit slotsExchanged(fromId, toPlayer->roomID, toId, fromPlayer->roomID);
    placeInGrid(toPlayer, fromId);
    placeInGrid(fromPlayer, toId);
}

void PlayerGrid::popWindow(int id, const QString &roomID, int quality, bool maximised,
                           bool withComments)
{
    base::logger().info(
        QStringLiteral("%1 进入悬浮窗模式, 弹幕?: %2")
            .arg(roomID, withComments ? QStringLiteral("True") : QStringLiteral("False")));
    VideoWidget *floating = m_floating.at(id);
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

void PlayerGrid::closePopWindow(int id, const QString &roomID)
{
    const int slot = id - base::kSlotCount;
    if (slot < 0 || slot >= base::kSlotCount)
        return;
    if (!isOnGrid(slot) || roomID.isEmpty() || roomID == QLatin1String("0"))
        return;
    VideoWidget *embedded = m_players[slot];
    embedded->roomID = roomID;
    embedded->mediaReload();
    emit addMedia(slot, roomID);
}

void PlayerGrid::playRoom(int slot, const QString &roomID)
{
    emit addMedia(slot, roomID);
    VideoWidget *p = m_players[slot];
    p->roomID = roomID;
    p->mediaReload();
}

void PlayerGrid::highlightSlot(int slot)
{
    if (slot < 0 || slot >= base::kSlotCount)
        return;
    VideoWidget *target = m_floating.at(slot);
    if (target->isHidden()) {
        if (!isOnGrid(slot))
            return;
        target = m_players.at(slot);
    }
    target->window()->raise();
    target->window()->activateWindow();
    m_highlight->frame(target);
}

void PlayerGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A player's picture and its comment window are native windows, made, mapped and placed
    // with round trips to the X server: the sixteen players of the grid at once would hold
    // the window's first show up. They come up one per pass of the event loop, each with its
    // comment window, after the grid is laid out (a hidden player keeps its cell), so each
    // goes to its place once. Players a layout change put on the grid wait for their own turn
    // (m_playersDue).
    m_gridPlayersDue.clear();
    for (int s = 0; s < m_layout.size(); ++s)
        if (!m_playersDue.contains(m_players[s]))
            m_gridPlayersDue.add(m_players[s]);
}

void PlayerGrid::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_gridPlayersDue.clear();
    for (VideoWidget *p : m_players)
        p->setCommentWindowVisible(false);
}

void PlayerGrid::showGridPlayer(VideoWidget *p)
{
    // A layout change since may have taken the player off the grid, or off and back on, where
    // it waits for its turn to be shown and to play again.
    if (!isOnGrid(m_players.indexOf(p)) || m_playersDue.contains(p))
        return;
    p->show();
    p->setCommentWindowVisible(true);
}

} // namespace app
