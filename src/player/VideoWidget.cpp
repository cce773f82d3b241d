/*
 * Runs one player: it looks up the room, has GetMediaURL fetch the stream into a cache file and
 * has PlayerEngine play that file in the video area's native window. A start goes from setTitle
 * through lookUpRoom and onRoomAnswer to the fetcher, whose cacheName signal leads to setMedia and
 * playMedia. Three timers then watch over it: checkPlaying rebuilds a player that stopped,
 * audioTimer repeats volume and mute until the engine reports them, and m_healthTimer samples
 * progress for the notice and the status text. A roomID of "0" means no room, and a raised
 * m_lookupTicket makes late answers void.
 */
#include "player/VideoWidget.h"

#include "base/Defaults.h"
#include "base/log.h"
#include "comments/CommentWindow.h"
#include "player/CacheExports.h"
#include "player/CellNotice.h"
#include "player/CommentOverlay.h"
#include "player/GetMediaURL.h"
#include "player/PlayerMenu.h"
#include "player/PlayerRules.h"
#include "widgets/CommonWidget.h"
#include "widgets/PushButton.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace player {
namespace {

// Also a marker: setTitle compares with these two placeholders so that they never replace the last
// real names.
const QString kNoTitle = QStringLiteral("未定义的直播间");
const QString kNoUname = QStringLiteral("未定义");
// How long the play watchdog leaves a media player that libVLC is still opening alone.
constexpr qint64 kOpeningGraceMs = 5000;
// Counted in ticks of m_healthTimer, which fires once a second, so a line comes about every 5 s.
constexpr int kStatsEveryTicks = 5;

bool playbackStatsLogged()
{
    // Read once, at the first call; setting the variable later changes nothing. Its value does not
    // matter, its presence does.
    static const bool logged = qEnvironmentVariableIsSet("QUORVANE_PLAYBACK_STATS");
    return logged;
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// The order of construction matters: videoFrame comes first because the comments, the engine and
// the notice are built on it, m_comments comes before buildBars, which connects a button to it,
// and the bars come before setTitle, which writes their labels.
VideoWidget::VideoWidget(int id, int volume, const QString &cacheFolder, bool top,
                         const QString &title, const QSize &resize,
                         std::shared_ptr<config::TextSetting> textSetting, qint64 maxCacheSize,
                         const QString &saveCachePath, bool startWithDanmu, bool hardwareDecode,
                         QWidget *parent)
    : QFrame(parent), id(id), top(top),
      logName((top ? QStringLiteral("悬浮窗") : QStringLiteral("嵌入窗")) + QString::number(id)),
      volume(volume),
      textSetting(textSetting ? std::move(textSetting)
                              : std::make_shared<config::TextSetting>(config::TextSetting{
                                    true, 20, 2, 6, 0, base::defaultTranslateFilter(), 10})),
      hardwareDecode(hardwareDecode), maxCacheSize(maxCacheSize), saveCachePath(saveCachePath)
{
    // The times handed to m_health are readings of this clock, so they are comparable with each
    // other.
    m_clock.start();
    setAcceptDrops(true);
    setFrameShape(QFrame::Box);
    setObjectName(QStringLiteral("video"));
    if (top)
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    else
        setStyleSheet(
            QStringLiteral("#video{border-width:1px;border-style:solid;border-color:gray}"));
    // The floating windows count their slots from 1 like the embedded ones.
    if (!title.isEmpty())
        setWindowTitle(QStringLiteral("%1 %2").arg(title).arg(top ? id - 15 : id + 1));

    auto *videoLayout = new QVBoxLayout(this);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    videoFrame = new VideoFrame(this);
    videoLayout->addWidget(videoFrame);
    // this->textSetting, because the parameter of the same name was moved from in the initialiser
    // list and is empty when the caller passed one.
    m_comments = new CommentOverlay(this, videoFrame, this->textSetting, startWithDanmu,
                                    QStringLiteral("Danmu%1").arg(id));
    connect(m_comments, &CommentOverlay::translationsShown, this, &VideoWidget::translationsShown);
    connect(m_comments, &CommentOverlay::roomEvent, this, &VideoWidget::roomEvent);
    connect(m_comments, &CommentOverlay::streamRunsChanged, this,
            &VideoWidget::commentStreamChanged);

    // The engine gets the bare window handle and does not own the frame, so the frame has to
    // outlive it; the destructor sees to that.
    m_engine = std::make_unique<PlayerEngine>(QStringLiteral("VLC%1").arg(id),
                                              quintptr(videoFrame->winId()));
    newPlayer();

    m_autoQuality = new AutoQuality([this] { return pictureAreaHeight(); }, this);
    connect(m_autoQuality, &AutoQuality::switchDue, this, &VideoWidget::switchQuality);

    m_notice = new CellNotice(videoFrame, this);
    buildBars();
    // Runs before getMediaURL exists. That works because lookUpRoom touches the labels, m_health
    // and the lookup; the fetcher comes in with onRoomAnswer, after an answer.
    setTitle();

    getMediaURL = new GetMediaURL(id, cacheFolder, maxCacheSize, saveCachePath, this);
    connect(getMediaURL, &GetMediaURL::cacheName, this, &VideoWidget::setMedia);
    connect(getMediaURL, &GetMediaURL::copyFile, this, &VideoWidget::copyCache);
    // A failed download is tried again through a new lookup, while a failed write to the cache
    // stops the player and keeps it stopped.
    connect(getMediaURL, &GetMediaURL::downloadError, this, &VideoWidget::reconnect);
    connect(getMediaURL, &GetMediaURL::cacheWriteFailed, this, &VideoWidget::stopAfterCacheFailure);
    exportCache = new CacheExports(id, saveCachePath, this);

    m_menu = new PlayerMenu(this);
    connect(videoFrame, &VideoFrame::rightClicked, m_menu, &PlayerMenu::popUp);
    connect(videoFrame, &VideoFrame::leftClicked, m_menu, &PlayerMenu::startDrag);
    connect(videoFrame, &VideoFrame::doubleClicked, m_menu, &PlayerMenu::doubleClick);
    connect(m_menu, &PlayerMenu::addMedia, this, &VideoWidget::addMedia);
    connect(m_menu, &PlayerMenu::exchangeMedia, this, &VideoWidget::exchangeMedia);
    connect(m_menu, &PlayerMenu::changeQuality, this, &VideoWidget::changeQuality);
    connect(m_menu, &PlayerMenu::popWindow, this, &VideoWidget::popWindow);
    connect(m_menu, &PlayerMenu::hideBarKey, this, &VideoWidget::hideBarKey);
    connect(m_menu, &PlayerMenu::fullScreenKey, this, &VideoWidget::fullScreenKey);
    connect(m_menu, &PlayerMenu::muteExceptKey, this, &VideoWidget::muteExceptKey);

    connect(&checkPlaying, &QTimer::timeout, this, &VideoWidget::checkPlayStatus);
    // One failed lookup arms one wait; the next failure arms the next, with a longer delay.
    m_lookupRetry.setSingleShot(true);
    connect(&m_lookupRetry, &QTimer::timeout, this, &VideoWidget::lookUpRoom);
    // this-> is needed, since the parameter resize hides the method.
    if (resize.isValid())
        this->resize(resize);
    base::logger().info(logName +
                        QStringLiteral(" VLC 播放器构造完毕, 缓存大小: %1kb, 缓存路径: %2, "
                                       "置顶?: %3, 启用弹幕?: %4")
                            .arg(maxCacheSize)
                            .arg(saveCachePath, trueFalse(top), trueFalse(startWithDanmu)));
    // Gets its interval here but is not started: setMedia, mediaMute and setVolumeAmplify start it
    // when there is something to apply, and checkAudio stops it again.
    audioTimer.setInterval(100);
    connect(&audioTimer, &QTimer::timeout, this, &VideoWidget::checkAudio);
    connect(&m_healthTimer, &QTimer::timeout, this, &VideoWidget::sampleHealth);
    // Runs from here until shutdown, with or without a room, so that the notice and the status
    // text stay current.
    m_healthTimer.start(1000);
}

VideoWidget::~VideoWidget()
{
    // The timers and the fetcher end first, so that none of them gives the engine new work while
    // it shuts down.
    checkPlaying.stop();
    audioTimer.stop();
    getMediaURL->end();
    // The video thread must stop drawing before the window it draws into goes away. When it
    // does not stop in time, the window leaves this player, hidden, and goes after the thread.
    m_engine->shutdown();
    if (!m_engine->waitForShutdown(m_engineShutdownWaitMs)) {
        videoFrame->hide();
        // Without a parent the frame is no longer deleted with this widget; from here
        // deleteWhenStopped alone is responsible for it.
        videoFrame->setParent(nullptr);
        m_engine->deleteWhenStopped(videoFrame);
    }
    // Ends the engine ahead of the other members. Qt deletes the child widgets later still, in the
    // base class destructor, so a frame that is still a child outlives the engine.
    m_engine.reset();
}

void VideoWidget::buildBars()
{
    // The bars lie over the picture outside the layout, which holds the picture alone: in it
    // they would raise the player's minimum size while shown, and in a small grid cell the
    // whole grid would move under the pointer that showed them, which hides them again.
    topLabel = new QLabel(this);
    // Titles come from the room service; as plain text, markup in one is shown as it was written
    // instead of being rendered.
    topLabel->setTextFormat(Qt::PlainText);
    topLabel->setFixedHeight(30);
    topLabel->setObjectName(QStringLiteral("frame"));
    topLabel->setStyleSheet(QStringLiteral("background-color:#293038"));
    topLabel->setFont(QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold));
    // A child of the top bar, so it can be seen only while the top bar is shown; setBarsVisible
    // and setPlaybackStatusShown keep the bar up for it.
    statusLabel = new QLabel(topLabel);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusLabel->setStyleSheet(QStringLiteral("background-color:#293038;color:#9FB4C8"));
    statusLabel->setFont(QFont(QStringLiteral("微软雅黑"), 10));
    statusLabel->hide();

    frame = new QWidget(this);
    // Native windows of their own, as the picture's, to lie over it.
    for (QWidget *bar : {static_cast<QWidget *>(topLabel), frame}) {
        // Set before WA_NativeWindow, so that it already holds when the native window is made.
        bar->setAttribute(Qt::WA_DontCreateNativeAncestors);
        bar->setAttribute(Qt::WA_NativeWindow);
    }
    frame->setFixedHeight(50);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(QStringLiteral("background-color:#293038"));
    auto *controls = new QHBoxLayout(frame);
    controls->setContentsMargins(0, 0, 0, 0);

    titleLabel = new QLabel(frame);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setMaximumWidth(150);
    titleLabel->setStyleSheet(QStringLiteral("background-color:#00000000"));
    play = new widgets::PushButton(icon(QStyle::SP_MediaPause), {}, frame);
    reload = new widgets::PushButton(icon(QStyle::SP_BrowserReload), {}, frame);
    volumeButton = new widgets::PushButton(icon(QStyle::SP_MediaVolume), {}, frame);
    slider = new widgets::Slider(frame);
    slider->setStyleSheet(QStringLiteral("background-color:#00000000"));
    // The value is set before the slider's signal is connected below, so building the bars does
    // not run setVolume.
    slider->setValue(volume);
    commentButton = new widgets::PushButton({}, QStringLiteral("弹"), frame);
    stop = new widgets::PushButton(icon(QStyle::SP_DialogCancelButton), {}, frame);
    // The order of this list is the order of the controls from left to right.
    for (QWidget *control : {static_cast<QWidget *>(titleLabel), static_cast<QWidget *>(play),
                             static_cast<QWidget *>(reload), static_cast<QWidget *>(volumeButton),
                             static_cast<QWidget *>(slider), static_cast<QWidget *>(commentButton),
                             static_cast<QWidget *>(stop)})
        controls->addWidget(control);

    // The lambda drops the bool that clicked carries, which would otherwise convert to mediaPlay's
    // force argument.
    connect(play, &QPushButton::clicked, this, [this] { mediaPlay(); });
    connect(reload, &QPushButton::clicked, this, &VideoWidget::mediaReload);
    // Force 0 toggles, and true announces the change through mutedChanged.
    connect(volumeButton, &QPushButton::clicked, this, [this] { mediaMute(0, true); });
    connect(slider, &widgets::Slider::value, this, &VideoWidget::setVolume);
    connect(commentButton, &QPushButton::clicked, m_comments, &CommentOverlay::toggle);
    connect(stop, &QPushButton::clicked, this, [this] { mediaStop(true); });
    // The bars appear while the pointer is over the player.
    setBarsVisible(false);
}

void VideoWidget::newPlayer()
{
    m_engine->restart();
}

void VideoWidget::playerRestart()
{
    // Without continueLive the next media starts at the beginning of its file, as it should for a
    // new cache file. The watchdog's rebuild in checkPlayStatus reopens the same file and
    // therefore asks for true.
    m_engine->restart();
}

// The watchdog stops together with the fetcher: left running without new data, it would count
// rebuilds and in the end call reconnect. setMedia starts it again.
void VideoWidget::stopFetcher()
{
    getMediaURL->stop();
    checkPlaying.stop();
}

// Differs from reconnect in what m_health is told: a restart here, a reconnect there. The stream
// itself is restarted the same way.
void VideoWidget::mediaReload()
{
    m_health.restart(m_clock.elapsed());
    restartStream();
    showCellNotice();
}

void VideoWidget::reconnect()
{
    m_health.reconnected(m_clock.elapsed());
    restartStream();
}

// Ends the current stream and asks for the room anew. Nothing plays when this returns: the fetcher
// starts in onRoomAnswer, if the room is live, and the picture in setMedia.
void VideoWidget::restartStream()
{
    stopFetcher();
    if (roomID == QLatin1String("0")) {
        // mediaStop restarts the engine itself and does not come back here, so this cannot loop.
        mediaStop(true);
        return;
    }
    prepareThreads();
    playerRestart();
    setTitle();
}

void VideoWidget::prepareThreads()
{
    // Both are prepared before setTitle begins the lookup, because its answer leads to
    // getMediaURL->start and later to m_comments->startStream.
    getMediaURL->prepare();
    m_comments->prepare();
}

void VideoWidget::setTitle()
{
    // Keeps the last real title over a lookup that has not answered; copyCache passes the old and
    // the current names on together. mediaStop clears the old ones, so they do not carry over to
    // another room.
    if (title != kNoTitle)
        oldTitle = title;
    if (uname != kNoUname)
        oldUname = uname;
    // A reload or a room change asks at once, and a failure then waits the shortest time.
    m_lookupDelays.reset();
    lookUpRoom();
}

void VideoWidget::lookUpRoom()
{
    // Comes first because it raises the ticket: the lookup made below then carries a number no
    // earlier one had.
    cancelLookup();
    m_health.setRoom(roomID);
    if (roomID == QLatin1String("0")) {
        title = kNoTitle;
        uname = kNoUname;
        showTitles();
        return;
    }
    m_lookup = new RoomLookup(roomID, m_lookupTicket, this);
    connect(m_lookup, &RoomLookup::answered, this, &VideoWidget::onRoomAnswer);
    // finished also follows an answer, but onRoomAnswer has cleared m_lookup by then. The ticket
    // is captured by value, so an overtaken lookup compares its old number with the new one and
    // does not arm a retry.
    connect(m_lookup, &RoomLookup::finished, this, [this, ticket = m_lookupTicket] {
        if (ticket == m_lookupTicket && m_lookup)
            retryLookupLater(); // still current, and no answer came
    });
    connect(m_lookup, &RoomLookup::finished, m_lookup, &QObject::deleteLater);
    m_lookup->start();
}

void VideoWidget::cancelLookup()
{
    // A newer lookup or a stop overtakes a running or pending one, whose answer is then
    // dropped.
    ++m_lookupTicket;
    // Without this a wait left by an earlier failure would fire and replace the newer lookup.
    m_lookupRetry.stop();
    if (m_lookup) {
        // requestStop does not wait, so the object may still be at work and must not be deleted
        // here. Its finished signal deletes it, or else this widget does as its parent.
        m_lookup->requestStop();
        m_lookup = nullptr;
    }
}

// The timer leads back to lookUpRoom, not to setTitle, because setTitle resets the delays and the
// waits would then never grow.
void VideoWidget::retryLookupLater()
{
    m_lookup = nullptr;
    // A reload, a stop or a room change meanwhile cancels the wait.
    m_lookupRetry.start(m_lookupDelays.next());
}

void VideoWidget::onRoomAnswer(quint64 ticket, const RoomAnswer &answer)
{
    // The room may have changed, or been stopped, since this lookup was started; its answer must
    // not name or start the wrong one.
    if (ticket != m_lookupTicket)
        return;
    // Tells the finished handler in lookUpRoom that an answer came, so that it does not ask again.
    m_lookup = nullptr;
    m_lookupDelays.reset();
    // The previous live status goes in because a locked or missing room keeps it.
    const RoomTitle shown = describeRoom(answer, roomID, liveStatus);
    title = shown.title;
    uname = shown.uname;
    liveStatus = shown.liveStatus;
    m_health.answered(answer);
    showTitles();
    showCellNotice();
    // The rest of the reload, once the room is known.
    if (liveStatus == 1) {
        // The room and the quality have to be set before start. streamQuality is asked anew at
        // each live answer, which is how a reload takes up a changed quality.
        getMediaURL->setConfig(roomID, streamQuality());
        getMediaURL->start();
        getMediaURL->checkTimer->start(3000);
    }
}

void VideoWidget::showTitles()
{
    topLabel->setText(topBarText(id, title));
    // The control bar's titleLabel shows uname; the room's title goes into the top bar.
    titleLabel->setText(uname);
}

// Begins playback once the fetcher has named its cache file. The name is kept because
// checkPlayStatus opens the same file again after a rebuild.
void VideoWidget::setMedia(const QString &cacheName)
{
    // A new cache file gets its full ten rebuilds.
    retryTimes = 0;
    this->cacheName = cacheName;
    play->setIcon(icon(QStyle::SP_MediaPause));

    m_comments->startStream(roomID);

    playMedia(hardwareDecode ? QStringLiteral("avcodec-hw=any")
                             : QStringLiteral("avcodec-hw=none"));
    checkPlaying.start(1000);
    // The newly opened media has to be given the volume and mute state again; checkAudio repeats
    // them until they hold.
    audioTimer.start();
}

void VideoWidget::playMedia(const QString &decoding)
{
    const QScreen *shownOn = screen();
    // The load follows the size of the cell at this moment; a later resize takes effect when media
    // is next opened. Without a screen the default load is used.
    const DecoderLoad load =
        decoderLoadFor(videoFrame->size(), shownOn ? shownOn->size() : QSize());
    m_engine->open(cacheName, decoding, audioChannel, load);
    // Starts the grace period that checkPlayStatus allows for opening.
    m_sinceOpen.start();
    m_health.mediaOpened(m_clock.elapsed());
}

bool VideoWidget::isPlaying() const
{
    // Until the engine is settled its state may still come from the player before a restart, and
    // that one's "playing" would hide that the new one has not begun.
    return m_engine->isSettled() && m_engine->state().playing;
}

void VideoWidget::checkPlayStatus()
{
    // A player whose commands have not all run yet is neither playing nor stalled; nor is one
    // that libVLC is still opening, for a while: on a busy machine that takes longer than a
    // tick, and rebuilding it then starts the opening again, for ever.
    if (!m_engine->isSettled() ||
        (m_engine->isOpening() && m_sinceOpen.elapsed() < kOpeningGraceMs))
        return;
    // A player that is hidden, paused by the user or in a room that is not live is meant to stand
    // still, so its silence is no stall.
    if (isPlaying() || isHidden() || liveStatus == 0 || userPause)
        return;
    ++retryTimes;
    // Counts the rebuilds since setMedia, not failures in a row: a tick that finds the player
    // playing returns without clearing the count. Ten stalled ticks rebuild the player, the
    // eleventh gives up on the file and reconnects.
    if (retryTimes > 10) {
        m_health.gaveUp();
        reconnect();
        return;
    }
    // Rebuild with the other decoding options: a fresh media player often carries on where
    // the old one stopped at the end of the data it had read, and it starts there, at the
    // live edge, not at the start of the cache file.
    m_engine->restart(true);
    // With hardware decoding off the empty text passes no decoding option, unlike setMedia, which
    // asks for avcodec-hw=none.
    playMedia(hardwareDecode ? hardwareRebuildDecoding() : QString());
    audioTimer.stop();
    audioTimer.start();
}

// Sends at most one command per tick and then waits for the engine to settle, so the next
// comparison sees its result. With volume 50 and a boost of 1.5 the wanted value is 75: a reported
// -1 sends 75, a later tick reads 75 and moves on to mute, and once both match the timer stops.
void VideoWidget::checkAudio()
{
    if (!m_engine->isSettled())
        return; // the last command has not run yet
    const PlayerState &state = m_engine->state();
    const int wanted = amplifiedVolume(volume, volumeAmplify);
    if (state.volume != wanted) {
        m_engine->setVolume(wanted);
        return;
    }
    // An unknown mute state of -1 differs from both 0 and 1, so the command is repeated until
    // libVLC reports one of them.
    if (state.mute != int(muted)) {
        m_engine->setMute(muted);
        return;
    }
    audioTimer.stop();
}

// Empties the player. deleteMedia says whether the owner is told through the signal of that name.
void VideoWidget::mediaStop(bool deleteMedia)
{
    oldTitle.clear();
    oldUname.clear();
    // Cleared before the signal below, so a receiver that looks at the player already finds it
    // without a room.
    roomID = QStringLiteral("0");
    // Otherwise a late answer or a pending retry could start the fetcher again after the stop.
    cancelLookup();
    topLabel->setText(topBarText(id, kNoTitle));
    titleLabel->setText(kNoUname);
    playerRestart();
    play->setIcon(icon(QStyle::SP_MediaPlay));
    // this-> picks the signal, which the bool parameter hides.
    if (deleteMedia)
        emit this->deleteMedia(id);
    m_comments->stopStream();
    m_comments->setVisible(false);
    stopFetcher();
    m_autoQuality->clear();
    m_health.setRoom(roomID);
    showCellNotice();
}

// Force 1 pauses, 2 plays, and any other value toggles. With setUserPause false a forced call
// leaves userPause as it was.
void VideoWidget::mediaPlay(int force, bool setUserPause)
{
    bool pause;
    if (force == 1 || force == 2) {
        pause = force == 1;
        if (setUserPause)
            userPause = pause;
    } else {
        // playingState counts commands that are still waiting to run, so a second quick press
        // undoes the first one instead of repeating it.
        pause = m_engine->playingState();
        // checkPlayStatus and switchQuality read this, so that a pause the user wants is neither
        // rebuilt as a stall nor ended by a change of quality.
        userPause = pause;
    }
    m_engine->setPaused(pause);
    play->setIcon(icon(pause ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    base::logger().debug(logName + QStringLiteral("按下暂停/播放键"));
}

void VideoWidget::mediaMute(int force, bool emitChange)
{
    const auto muteText = [this] {
        return m_engine->mute() == 1 ? QStringLiteral("音量Off") : QStringLiteral("音量On");
    };
    base::logger().debug(logName + QStringLiteral("按下音量开关键"));
    base::logger().debug(
        QStringLiteral("  force=%1, emit=%2").arg(force).arg(trueFalse(emitChange)));
    base::logger().debug(QStringLiteral("  bgein mute status=") + muteText());
    // Force 1 unmutes, 2 mutes, and any other value toggles. A toggle mutes only when the engine
    // reports 0; while the state is still unknown (-1) it ends up unmuted.
    if (force == 1)
        muted = false;
    else if (force == 2)
        muted = true;
    else
        muted = m_engine->mute() == 0;
    volumeButton->setIcon(icon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    // The engine is not told here: checkAudio sends muted at a later tick. The text logged last in
    // this method can therefore still show the state from before.
    audioTimer.start();
    if (emitChange)
        emit mutedChanged(id, muted);
    base::logger().debug(QStringLiteral("  final mute status=") + muteText());
}

void VideoWidget::setVolume(int value)
{
    // The engine gets the boosted value, the field and the slider keep the user's own: 80 with a
    // boost of 1.5 sends 120 and stores 80. checkAudio applies the same boost, so the two agree.
    m_engine->setVolume(amplifiedVolume(value, volumeAmplify));
    volume = value;
    slider->setValue(value);
    emit volumeChanged(id, value);
}

void VideoWidget::setVolumeAmplify(double factor)
{
    volumeAmplify = factor;
    // checkAudio works out the new boosted volume and sends it.
    audioTimer.start();
}

void VideoWidget::setAudioChannel(int code)
{
    // Kept as well as sent: the call changes the current player, and playMedia hands the field to
    // each later open.
    audioChannel = code;
    m_engine->setAudioChannel(code);
}

void VideoWidget::setHardwareDecode(bool on)
{
    // Takes effect when media is next opened, by setMedia or by a rebuild; what is playing keeps
    // its decoder.
    hardwareDecode = on;
}

void VideoWidget::copyCache(const QString &copyFile)
{
    exportCache->copyCache(copyFile, oldTitle, title, oldUname, uname);
}

// ---- geometry, bars, events ----

QPoint VideoWidget::videoOrigin() const
{
    return videoFrame->mapToGlobal(QPoint(0, 0));
}

void VideoWidget::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    m_comments->followPlayer();
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QRect area = contentsRect();
    topLabel->setGeometry(area.x(), area.y(), area.width(), topLabel->height());
    // QRect::bottom is the last row inside the area, hence the 1: with y 1 and height 200 it is
    // 200, and a bar 50 high starts at 151 and ends on row 200.
    frame->setGeometry(area.x(), area.bottom() + 1 - frame->height(), area.width(),
                       frame->height());
    // The status text has the right half of the top bar, 6 pixels short of its edge, and leaves
    // the left half to the title.
    statusLabel->setGeometry(topLabel->width() / 2, 0, topLabel->width() / 2 - 6,
                             topLabel->height());
    showCellNotice();
    const BarControls shown = barControlsShown(width());
    titleLabel->setVisible(shown.titleLabel);
    play->setVisible(shown.play);
    commentButton->setVisible(shown.commentButton);
    slider->setVisible(shown.slider);
    m_comments->playerResized();
    // A new cell size can call for another quality, which comes back through switchDue to
    // switchQuality.
    m_autoQuality->cellResized();
}

void VideoWidget::setBarsVisible(bool visible)
{
    // The top bar stays while the status text is on, since that text lies inside it.
    topLabel->setVisible(visible || m_statusShown);
    frame->setVisible(visible);
}

void VideoWidget::setPlaybackStatusShown(bool shown)
{
    m_statusShown = shown;
    statusLabel->setVisible(shown);
    topLabel->setVisible(shown || hoverToken);
    // Fills in the text at once instead of at the next tick, up to a second later.
    sampleHealth();
}

CellState VideoWidget::cellState() const
{
    return m_health.state(m_clock.elapsed(), userPause);
}

void VideoWidget::sampleHealth()
{
    const qint64 now = m_clock.elapsed();
    // A room without video that plays its sound counts as playing.
    const PlayerState &state = m_engine->state();
    // Sound counts as playing when more of it was decoded since the last sample: 100 then 140
    // does, 100 then 100 does not. After a change of media the counter may be lower than before,
    // and that one sample then shows no sound.
    const bool sound = state.decodedAudio > m_decodedAudio;
    m_decodedAudio = state.decodedAudio;
    m_health.sample(now, getMediaURL->bytesWritten, isPlaying() && (state.hasVideo || sound));
    showCellNotice();
    if (isPlaying() && state.videoHeight > 0)
        m_autoQuality->pictureHeight(state.videoHeight);
    if (playbackStatsLogged())
        logPlaybackStats();
    if (m_statusShown)
        statusLabel->setText(
            playbackStatusText(m_health.bytesPerSecond(), bufferedMs(), m_health.reconnects(now)));
}

void VideoWidget::logPlaybackStats()
{
    const PlayerState &state = m_engine->state();
    // Sampled at each tick, ahead of the return below, so that media replaced between two log
    // lines still adds its counts.
    m_totals.sample(state.media,
                    {state.shownPictures, state.lostPictures, state.playedAudio, state.lostAudio});
    // The count goes up whether or not a line is written, so a fifth tick that finds the player
    // not playing is skipped, not made up for on the next one.
    if (++m_healthTicks % kStatsEveryTicks != 0 || !isPlaying())
        return;
    const PlaybackTotals::Counts counts = m_totals.totals();
    base::logger().info(
        QStringLiteral("playback stats: player %1 room %2 quality %3 size %4x%5 shown %6 lost %7 "
                       "audio_played %8 audio_lost %9")
            .arg(id)
            .arg(roomID)
            .arg(quality == base::kAutoQuality ? m_autoQuality->current() : quality)
            .arg(state.videoWidth)
            .arg(state.videoHeight)
            .arg(counts.shownPictures)
            .arg(counts.lostPictures)
            .arg(counts.playedAudio)
            .arg(counts.lostAudio));
}

int VideoWidget::streamQuality()
{
    if (quality != base::kAutoQuality) {
        // A fixed quality drops what the automatic choice has gathered, so it cannot go on from
        // there when it is turned on again.
        m_autoQuality->clear();
        return quality;
    }
    return m_autoQuality->pick(roomID);
}

void VideoWidget::switchQuality(int from, int to)
{
    // The switch reloads the stream, so it is left out wherever a reload would disturb or start
    // something: a fixed quality, no live room, a user's pause, a hidden player.
    if (quality != base::kAutoQuality || roomID == QLatin1String("0") || liveStatus != 1 ||
        userPause || isHidden())
        return;
    base::logger().info(logName + QStringLiteral(" 自动画质: %1 → %2, 画面高 %3 像素")
                                      .arg(from)
                                      .arg(to)
                                      .arg(pictureAreaHeight()));
    // The values from and to are only logged. The reload ends in onRoomAnswer, where streamQuality
    // asks m_autoQuality for its pick.
    mediaReload();
}

int VideoWidget::pictureAreaHeight() const
{
    // In physical pixels, to be comparable with the height of a video: 540 at a ratio of 1.5 gives
    // 810.
    return int(videoFrame->height() * videoFrame->devicePixelRatioF());
}

// How much of the cache file lies ahead of the picture: a span of 12000 with the player at 9500
// gives 2500. -1 means unknown, and a player ahead of the last known span gives 0.
qint64 VideoWidget::bufferedMs() const
{
    const qint64 span = getMediaURL->fileSpanMs;
    const qint64 shown = m_engine->state().timeMs;
    if (span < 0 || shown < 0 || !isPlaying())
        return -1;
    return std::max<qint64>(0, span - shown);
}

void VideoWidget::showCellNotice()
{
    // The picture fills the player's contents.
    m_notice->showText(cellNoticeText(cellState(), m_health.name()), contentsRect());
}

void VideoWidget::renumberTopBar(int from, int to)
{
    QString text = topLabel->text();
    // Ids count from 0 and the bar from 1: from 2 and to 5 turn 窗口3 into 窗口6. The label alone
    // changes here, not the player's id.
    text.replace(QStringLiteral("窗口%1").arg(from + 1), QStringLiteral("窗口%1").arg(to + 1));
    topLabel->setText(text);
}

// Stops what brings in new data but leaves the room, the comments and the engine alone. The lookup
// is cancelled first, since its answer would start the fetcher again.
void VideoWidget::stopStreaming()
{
    cancelLookup();
    stopFetcher();
    m_autoQuality->clear();
}

// Unlike mediaStop this keeps roomID and the titles, so a press on reload starts the same room
// again.
void VideoWidget::stopAfterCacheFailure()
{
    m_health.stopped();
    stopStreaming();
    m_comments->stopStream();
    playerRestart();
    play->setIcon(icon(QStyle::SP_MediaPlay));
}

void VideoWidget::shutdown()
{
    m_healthTimer.stop();
    m_comments->endPlacement();
    audioTimer.stop();
    // Comes before mediaStop, whose restart of the engine would otherwise build a new media player
    // during the shutdown.
    m_engine->shutdown();
    // False keeps deleteMedia from being emitted, so closing down is not reported as the user
    // emptying the player.
    mediaStop(false); // its libVLC part does nothing now
}

int VideoWidget::libvlcMuteToken() const
{
    // The same codes as mediaMute's force, so the result can be passed back to it. An unknown
    // state counts as unmuted.
    return m_engine->mute() == 1 ? 2 : 1;
}

int VideoWidget::libvlcVolume() const
{
    const int value = m_engine->volume();
    // The engine's value includes the boost. Before it knows one, the user's own volume stands in,
    // without the boost.
    return value >= 0 ? value : volume;
}

void VideoWidget::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    hoverToken = true;
    setBarsVisible(true);
}

void VideoWidget::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    // The picture and the bars are native windows: when a bar appears under the pointer, a
    // busy GUI thread can see the picture's window left before the bar's entered, which Qt
    // then reports as the player left. Hiding the bars for it would bring the pointer back to
    // the picture, show them again, and so on for as long as the pointer rests there.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    hoverToken = false;
    setBarsVisible(false);
}

void VideoWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts whatever is dragged in; PlayerMenu reads the text when it is dropped.
    event->accept();
}

void VideoWidget::dropEvent(QDropEvent *event)
{
    m_menu->drop(event);
}

void VideoWidget::keyPressEvent(QKeyEvent *event)
{
    if (!m_menu->pressKey(event))
        QFrame::keyPressEvent(event);
}

std::unique_ptr<QMenu> VideoWidget::contextMenu()
{
    return m_menu->contextMenu();
}

void VideoWidget::closeEvent(QCloseEvent *event)
{
    // The player lives for the whole run: a floating one only hides.
    event->ignore();
    if (top)
        hideFloating();
}

void VideoWidget::hideFloating()
{
    // Has to come before mediaStop, which sets roomID to "0": the receiver needs the room that was
    // playing.
    emit closePopWindow(id, roomID);
    hide();
    mediaStop(true);
    m_comments->window()->hide();
    base::logger().debug(logName + QStringLiteral("隐藏"));
}

QIcon VideoWidget::icon(QStyle::StandardPixmap which)
{
    auto known = m_icons.constFind(which);
    if (known == m_icons.cend())
        known = m_icons.insert(which, style()->standardIcon(which));
    return *known;
}

} // namespace player
