#include "player/VideoWidget.h"

#include "base/Defaults.h"
#include "base/OnePerPass.h"
#include "base/ReportException.h"
#include "base/log.h"
#include "comments/CommentConnection.h"
#include "comments/CommentWindow.h"
#include "comments/CommentWindowRules.h"
#include "comments/TextOptions.h"
#include "player/CacheExports.h"
#include "player/ExportTip.h"
#include "player/GetMediaURL.h"
#include "player/PlayerRules.h"
#include "service/Endpoints.h"
#include "widgets/CommonWidget.h"
#include "widgets/PushButton.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <iostream>

namespace player {
namespace {

const QString kNoTitle = QStringLiteral("未定义的直播间");
const QString kNoUname = QStringLiteral("未定义");
// Comment lines that arrive within this time are shown together.
constexpr int kLinesIntervalMs = 200;
// How long the play watchdog leaves a media player that libVLC is still opening alone.
constexpr qint64 kOpeningGraceMs = 5000;

QString trueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

VideoFrame::VideoFrame(QWidget *parent) : QFrame(parent)
{
    setAcceptDrops(true);
    // libVLC draws into this widget's own native window. Nothing else needs one but the bars,
    // which must lie over it; by default Qt would make every sibling and every ancestor of a
    // native widget native too: each player, the window's centre and its docks. Qt asks the X
    // server for a native window's frame margins on each move (a walk up the window tree), and
    // all of them move as the window first shows: some 240 round trips in one pass.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
}

void VideoFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit rightClicked(event);
    else if (event->button() == Qt::LeftButton)
        emit leftClicked();
}

void VideoFrame::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked();
}

VideoWidget::VideoWidget(int id, int volume, const QString &cacheFolder, bool top,
                         const QString &title, const QSize &resize,
                         std::shared_ptr<config::TextSetting> textSetting, qint64 maxCacheSize,
                         const QString &saveCachePath, bool startWithDanmu, bool hardwareDecode,
                         QWidget *parent)
    : QFrame(parent), id(id), top(top),
      name_str((top ? QStringLiteral("悬浮窗") : QStringLiteral("嵌入窗")) + QString::number(id)),
      volume(volume),
      textSetting(textSetting ? std::move(textSetting)
                              : std::make_shared<config::TextSetting>(config::TextSetting{
                                    true, 20, 2, 6, 0, base::defaultTranslateFilter(), 10})),
      hardwareDecode(hardwareDecode), maxCacheSize(maxCacheSize), saveCachePath(saveCachePath),
      startWithDanmu(startWithDanmu)
{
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
    buildCommentWindow();
    videoFrame = new VideoFrame(this);
    connect(videoFrame, &VideoFrame::rightClicked, this, &VideoWidget::rightMouseClicked);
    connect(videoFrame, &VideoFrame::leftClicked, this, &VideoWidget::leftMouseClicked);
    connect(videoFrame, &VideoFrame::doubleClicked, this, &VideoWidget::doubleClick);
    videoLayout->addWidget(videoFrame);

    m_engine = std::make_unique<PlayerEngine>(QStringLiteral("VLC%1").arg(id),
                                              quintptr(videoFrame->winId()));
    newPlayer();

    buildBars();
    setTitle();

    getMediaURL = new GetMediaURL(id, cacheFolder, maxCacheSize, saveCachePath, this);
    connect(getMediaURL, &GetMediaURL::cacheName, this, &VideoWidget::setMedia);
    connect(getMediaURL, &GetMediaURL::copyFile, this, &VideoWidget::copyCache);
    connect(getMediaURL, &GetMediaURL::downloadError, this, &VideoWidget::mediaReload);
    danmu = new comments::CommentConnection(roomID, this);
    danmu->setObjectName(QStringLiteral("Danmu%1").arg(id)); // the thread's name in the log
    exportCache = new CacheExports(id, saveCachePath, this);
    exportTip = new ExportTip(exportCache, this);

    // The comment window is a top-level window: it finds its place once the player is shown.
    moveTimer.setInterval(50);
    connect(&moveTimer, &QTimer::timeout, this, &VideoWidget::initTextPos);
    moveTimer.start();
    connect(&checkPlaying, &QTimer::timeout, this, &VideoWidget::checkPlayStatus);
    m_linesTimer.setSingleShot(true);
    m_linesTimer.setInterval(kLinesIntervalMs);
    connect(&m_linesTimer, &QTimer::timeout, this, &VideoWidget::showPendingLines);
    if (resize.isValid())
        this->resize(resize);
    base::logger().info(name_str +
                        QStringLiteral(" VLC 播放器构造完毕, 缓存大小: %1kb, 缓存路径: %2, "
                                       "置顶?: %3, 启用弹幕?: %4")
                            .arg(maxCacheSize)
                            .arg(saveCachePath, trueFalse(top), trueFalse(startWithDanmu)));
    audioTimer.setInterval(100);
    connect(&audioTimer, &QTimer::timeout, this, &VideoWidget::checkAudio);
}

VideoWidget::~VideoWidget()
{
    checkPlaying.stop();
    audioTimer.stop();
    // The video thread must stop drawing before the window it draws into goes away.
    m_engine.reset();
}

void VideoWidget::buildBars()
{
    // The bars lie over the picture outside the layout, which holds the picture alone: in it
    // they would raise the player's minimum size while shown, and in a small grid cell the
    // whole grid would move under the pointer that showed them, which hides them again.
    topLabel = new QLabel(this);
    topLabel->setTextFormat(Qt::PlainText);
    topLabel->setFixedHeight(30);
    topLabel->setObjectName(QStringLiteral("frame"));
    topLabel->setStyleSheet(QStringLiteral("background-color:#293038"));
    topLabel->setFont(QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold));

    frame = new QWidget(this);
    // Native windows of their own, as the picture's, to lie over it.
    for (QWidget *bar : {static_cast<QWidget *>(topLabel), frame}) {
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
    slider->setValue(volume);
    commentButton = new widgets::PushButton({}, QStringLiteral("弹"), frame);
    stop = new widgets::PushButton(icon(QStyle::SP_DialogCancelButton), {}, frame);
    for (QWidget *control : {static_cast<QWidget *>(titleLabel), static_cast<QWidget *>(play),
                             static_cast<QWidget *>(reload), static_cast<QWidget *>(volumeButton),
                             static_cast<QWidget *>(slider), static_cast<QWidget *>(commentButton),
                             static_cast<QWidget *>(stop)})
        controls->addWidget(control);

    connect(play, &QPushButton::clicked, this, [this] { mediaPlay(); });
    connect(reload, &QPushButton::clicked, this, &VideoWidget::mediaReload);
    connect(volumeButton, &QPushButton::clicked, this, [this] { mediaMute(0, true); });
    connect(slider, &widgets::Slider::value, this, &VideoWidget::setVolume);
    connect(commentButton, &QPushButton::clicked, this, &VideoWidget::toggleComments);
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
    m_engine->restart();
}

void VideoWidget::stopFetcher()
{
    getMediaURL->stop();
    checkPlaying.stop();
}

void VideoWidget::mediaReload()
{
    stopFetcher();
    if (roomID == QLatin1String("0")) {
        mediaStop(true);
        return;
    }
    prepareThreads();
    playerRestart();
    setTitle();
}

void VideoWidget::prepareThreads()
{
    getMediaURL->prepare();
    danmu->prepare();
}

void VideoWidget::setTitle()
{
    if (title != kNoTitle)
        oldTitle = title;
    if (uname != kNoUname)
        oldUname = uname;
    cancelLookup();
    if (roomID == QLatin1String("0")) {
        title = kNoTitle;
        uname = kNoUname;
        showTitles();
        return;
    }
    m_lookup = new RoomLookup(roomID, m_lookupTicket, this);
    connect(m_lookup, &RoomLookup::answered, this, &VideoWidget::onRoomAnswer);
    connect(m_lookup, &RoomLookup::finished, m_lookup, &QObject::deleteLater);
    m_lookup->start();
}

void VideoWidget::cancelLookup()
{
    // A newer lookup or a stop overtakes a running one, whose answer is then dropped.
    ++m_lookupTicket;
    if (m_lookup) {
        m_lookup->requestStop();
        m_lookup = nullptr;
    }
}

void VideoWidget::onRoomAnswer(quint64 ticket, const RoomAnswer &answer)
{
    if (ticket != m_lookupTicket)
        return;
    m_lookup = nullptr;
    const RoomTitle shown = describeRoom(answer, roomID, liveStatus);
    title = shown.title;
    uname = shown.uname;
    liveStatus = shown.liveStatus;
    showTitles();
    // The rest of the reload, once the room is known.
    if (liveStatus == 1) {
        getMediaURL->setConfig(roomID, quality);
        getMediaURL->start();
        getMediaURL->checkTimer->start(3000);
    }
}

void VideoWidget::showTitles()
{
    topLabel->setText(topBarText(id, title));
    titleLabel->setText(uname);
}

void VideoWidget::detachCommentLines()
{
    try {
        if (!m_commentLines)
            throw base::Error(QStringLiteral("message is not connected to queueCommentLine"));
        disconnect(m_commentLines);
        m_commentLines = {};
        m_pendingLines.clear();
    } catch (const base::Error &) {
        base::logger().exception(QStringLiteral("停止弹幕出错"));
    }
}

void VideoWidget::setMedia(const QString &cacheName)
{
    retryTimes = 0;
    this->cacheName = cacheName;
    play->setIcon(icon(QStyle::SP_MediaPause));

    danmu->setRoomID(roomID);
    detachCommentLines();
    if (startWithDanmu) {
        m_commentLines = connect(danmu, &comments::CommentConnection::message, this,
                                 &VideoWidget::queueCommentLine);
        danmu->restart();
        commentWindow->show();
    }

    playMedia(hardwareDecode ? QStringLiteral("avcodec-hw=any")
                             : QStringLiteral("avcodec-hw=none"));
    checkPlaying.start(1000);
    audioTimer.start();
}

void VideoWidget::playMedia(const QString &option)
{
    m_engine->open(cacheName, option, audioChannel);
    m_sinceOpen.start();
}

bool VideoWidget::isPlaying() const
{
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
    if (isPlaying() || isHidden() || liveStatus == 0 || userPause)
        return;
    ++retryTimes;
    if (retryTimes > 10) {
        mediaReload();
        return;
    }
    // Rebuild with the other decoding options: a fresh media player often carries on where
    // the old one stopped at the end of the data it had read, and it starts there, at the
    // live edge, not at the start of the cache file.
    m_engine->restart(true);
    playMedia(hardwareDecode ? QStringLiteral("avcodec-hw=dxva2") : QString());
    audioTimer.stop();
    audioTimer.start();
}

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
    if (state.mute != int(muted)) {
        m_engine->setMute(muted);
        return;
    }
    audioTimer.stop();
}

void VideoWidget::mediaStop(bool deleteMedia)
{
    oldTitle.clear();
    oldUname.clear();
    roomID = QStringLiteral("0");
    cancelLookup();
    topLabel->setText(topBarText(id, kNoTitle));
    titleLabel->setText(kNoUname);
    playerRestart();
    play->setIcon(icon(QStyle::SP_MediaPlay));
    if (deleteMedia)
        emit this->deleteMedia(id);
    detachCommentLines();
    stopFetcher();
    danmu->requestStop();
}

void VideoWidget::mediaPlay(int force, bool setUserPause)
{
    bool pause;
    if (force == 1 || force == 2) {
        pause = force == 1;
        if (setUserPause)
            userPause = pause;
    } else {
        pause = m_engine->playingState();
        userPause = pause;
    }
    m_engine->setPaused(pause);
    play->setIcon(icon(pause ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    base::logger().debug(name_str + QStringLiteral("按下暂停/播放键"));
}

void VideoWidget::mediaMute(int force, bool emitChange)
{
    const auto muteText = [this] {
        return m_engine->mute() == 1 ? QStringLiteral("音量Off") : QStringLiteral("音量On");
    };
    base::logger().debug(name_str + QStringLiteral("按下音量开关键"));
    base::logger().debug(
        QStringLiteral("  force=%1, emit=%2").arg(force).arg(trueFalse(emitChange)));
    base::logger().debug(QStringLiteral("  bgein mute status=") + muteText());
    if (force == 1)
        muted = false;
    else if (force == 2)
        muted = true;
    else
        muted = m_engine->mute() == 0;
    volumeButton->setIcon(icon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    audioTimer.start();
    if (emitChange)
        emit mutedChanged(id, muted);
    base::logger().debug(QStringLiteral("  final mute status=") + muteText());
}

void VideoWidget::setVolume(int value)
{
    m_engine->setVolume(amplifiedVolume(value, volumeAmplify));
    volume = value;
    slider->setValue(value);
    emit volumeChanged(id, value);
}

void VideoWidget::setAudioChannel(int code)
{
    audioChannel = code;
    m_engine->setAudioChannel(code);
}

void VideoWidget::setHardwareDecode(bool on)
{
    hardwareDecode = on;
}

void VideoWidget::copyCache(const QString &copyFile)
{
    exportCache->copyCache(copyFile, oldTitle, title, oldUname, uname);
}

// ---- live-comment window ----

void VideoWidget::buildCommentWindow()
{
    commentWindow = new comments::CommentWindow(this);
    comments::TextOptions *panel = commentWindow->optionWidget;
    const config::TextSetting record = *textSetting;

    // For each field: apply the value, set the control, and only then connect the control,
    // so that building the panel calls no setter.
    setCommentOpacity(record.opacity);
    panel->opacitySlider->setValue(record.opacity);
    connect(panel->opacitySlider, &widgets::Slider::value, this, &VideoWidget::setCommentOpacity);

    const auto bindCombo = [this](QComboBox *box, int index, void (VideoWidget::*setter)(int)) {
        (this->*setter)(index);
        box->setCurrentIndex(index);
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, setter);
    };
    bindCombo(panel->horizontalCombobox, record.widthIndex, &VideoWidget::setHorizontalPercent);
    bindCombo(panel->verticalCombobox, record.heightIndex, &VideoWidget::setVerticalPercent);
    bindCombo(panel->translateCombobox, record.paneMode, &VideoWidget::setTranslateBrowser);

    setTranslateFilter(record.filterText);
    panel->translateFilter->setText(record.filterText);
    connect(panel->translateFilter, &QLineEdit::textChanged, this,
            &VideoWidget::setTranslateFilter);

    bindCombo(panel->fontSizeCombox, record.fontIndex, &VideoWidget::setFontSize);

    if (!startWithDanmu) {
        textSetting->on = false;
        commentWindow->hide();
    }
    connect(commentWindow, &comments::CommentWindow::closeSignal, this,
            &VideoWidget::commentWindowClosed);
    connect(commentWindow, &comments::CommentWindow::moveSignal, this,
            [this](const QPoint &point) { moveTextBrowser(point); });
}

void VideoWidget::setCommentOpacity(int value)
{
    textSetting->opacity = comments::clampOpacity(value);
    commentWindow->applyOpacity(textSetting->opacity);
}

void VideoWidget::setHorizontalPercent(int index)
{
    textSetting->widthIndex = index;
    horiPercent = comments::percentOf(index);
    commentWindow->resize(int(width() * horiPercent), commentWindow->height());
    commentWindow->scrollToEnd();
}

void VideoWidget::setVerticalPercent(int index)
{
    textSetting->heightIndex = index;
    vertPercent = comments::percentOf(index);
    commentWindow->resize(commentWindow->width(), int(height() * vertPercent));
    commentWindow->scrollToEnd();
}

void VideoWidget::setTranslateBrowser(int index)
{
    textSetting->paneMode = index;
    commentWindow->applyPaneMode(index);
    commentWindow->resize(int(width() * horiPercent), int(height() * vertPercent));
}

void VideoWidget::setTranslateFilter(const QString &text)
{
    textSetting->filterText = text;
    filters = comments::splitFilters(text);
}

void VideoWidget::setFontSize(int index)
{
    textSetting->fontIndex = index;
    commentWindow->applyFont(index);
}

void VideoWidget::applyTextSetting()
{
    commentWindow->applyOpacity(textSetting->opacity);
    horiPercent = comments::percentOf(textSetting->widthIndex);
    vertPercent = comments::percentOf(textSetting->heightIndex);
    commentWindow->applyPaneMode(textSetting->paneMode);
    filters = comments::splitFilters(textSetting->filterText);
    commentWindow->applyFont(textSetting->fontIndex);
}

QPoint VideoWidget::videoOrigin() const
{
    return videoFrame->mapToGlobal(QPoint(0, 0));
}

void VideoWidget::initTextPos()
{
    const QPoint origin = videoOrigin();
    if (commentWindow->pos() != origin)
        commentWindow->move(origin);
    else
        moveTimer.stop();
}

void VideoWidget::moveTextBrowser(std::optional<QPoint> point)
{
    const QPoint origin = videoOrigin();
    const QPoint target = comments::clampPlacement(point.value_or(commentWindow->pos()), origin,
                                                   videoFrame->size(), commentWindow->size());
    commentWindow->move(target);
    textPosDelta = commentWindow->pos() - origin;
}

void VideoWidget::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    commentWindow->move(videoOrigin() + textPosDelta);
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QRect area = contentsRect();
    topLabel->setGeometry(area.x(), area.y(), area.width(), topLabel->height());
    frame->setGeometry(area.x(), area.bottom() + 1 - frame->height(), area.width(),
                       frame->height());
    const BarControls shown = barControlsShown(width());
    titleLabel->setVisible(shown.titleLabel);
    play->setVisible(shown.play);
    commentButton->setVisible(shown.commentButton);
    slider->setVisible(shown.slider);
    if (!commentWindow->isVisible()) {
        resizeTextBrowser(); // only recorded until it shows
        return;
    }
    // A shown comment window lays its panes' text out again at its new size, a few
    // milliseconds with full panes; a resize of the main window or a layout change resizes
    // every player of the grid at once, so the comment windows follow one per pass of the
    // event loop. Made once and never destroyed, so that its timer never outlives the
    // application.
    static auto *resizes =
        new base::OnePerPass<VideoWidget>([](VideoWidget *p) { p->resizeTextBrowser(); });
    resizes->add(this);
}

void VideoWidget::resizeTextBrowser()
{
    commentWindow->resize(int(width() * horiPercent), int(height() * vertPercent));
    commentWindow->scrollToEnd();
    moveTextBrowser();
}

void VideoWidget::queueCommentLine(const QString &message)
{
    // A busy room sends many lines a second: they reach the panes together, laid out once.
    m_pendingLines << message;
    if (!m_linesTimer.isActive())
        m_linesTimer.start();
}

void VideoWidget::showPendingLines()
{
    QStringList comments;
    QStringList translations;
    for (const QString &line : qAsConst(m_pendingLines))
        (comments::isTranslation(filters, line) ? translations : comments) << line;
    m_pendingLines.clear();
    commentWindow->appendComments(comments);
    commentWindow->appendTranslations(translations);
}

void VideoWidget::toggleComments()
{
    if (commentWindow->isHidden()) {
        commentWindow->show();
        if (!startWithDanmu) {
            if (!m_commentLines)
                m_commentLines = connect(danmu, &comments::CommentConnection::message, this,
                                         &VideoWidget::queueCommentLine);
            danmu->restart();
            startWithDanmu = true;
        }
    } else {
        commentWindow->hide();
        startWithDanmu = false;
    }
    textSetting->on = !commentWindow->isHidden();
}

void VideoWidget::openComments()
{
    if (commentWindow->isHidden())
        toggleComments();
}

void VideoWidget::commentWindowClosed()
{
    textSetting->on = false;
}

void VideoWidget::stopComments()
{
    detachCommentLines();
    danmu->requestStop();
}

// ---- controls, menu, drag and drop, keys ----

void VideoWidget::setBarsVisible(bool visible)
{
    topLabel->setVisible(visible);
    frame->setVisible(visible);
}

void VideoWidget::renumberTopBar(int from, int to)
{
    QString text = topLabel->text();
    text.replace(QStringLiteral("窗口%1").arg(from + 1), QStringLiteral("窗口%1").arg(to + 1));
    topLabel->setText(text);
}

void VideoWidget::stopStreaming()
{
    cancelLookup();
    stopFetcher();
}

void VideoWidget::shutdown()
{
    moveTimer.stop();
    audioTimer.stop();
    m_engine->shutdown();
    mediaStop(false); // its libVLC part does nothing now
}

int VideoWidget::libvlcMuteToken() const
{
    return m_engine->mute() == 1 ? 2 : 1;
}

int VideoWidget::libvlcVolume() const
{
    const int value = m_engine->volume();
    return value >= 0 ? value : volume;
}

void VideoWidget::setCommentWindowVisible(bool visible)
{
    commentWindow->setVisible(visible && textSetting->on);
}

void VideoWidget::followMainWindow()
{
    const QPoint origin = videoOrigin();
    commentWindow->move(origin + textPosDelta);
    textPosDelta = commentWindow->pos() - origin;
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

void VideoWidget::doubleClick()
{
    if (top)
        return;
    emit popWindow(id, roomID, quality, true, startWithDanmu);
    mediaStop(true);
}

void VideoWidget::leftMouseClicked()
{
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(dragText(top, id, roomID));
    drag->setMimeData(data);
    drag->exec();
    base::logger().debug(name_str + QStringLiteral(" drag exchange:%1:%2").arg(id).arg(roomID));
}

void VideoWidget::dragEnterEvent(QDragEnterEvent *event)
{
    event->accept();
}

void VideoWidget::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    const QString text = event->mimeData()->hasText() ? event->mimeData()->text() : QString();
    std::cout << text.toStdString() << std::endl;
    DropRequest request;
    try {
        request = readDropText(text);
    } catch (const base::Error &) {
        // A foreign or damaged text changes nothing; the fault hook records it.
        base::uncaughtExceptionHandler(std::current_exception(), base::currentExceptionTrace());
        return;
    }
    switch (request.kind) {
    case DropRequest::Room:
        takeDroppedRoom(request.roomID);
        break;
    case DropRequest::Exchange:
        std::cout << request.senderId << ' ' << id << std::endl;
        if (request.senderId != id)
            emit exchangeMedia(request.senderId, request.roomID, id, roomID);
        break;
    case DropRequest::Nothing:
        break;
    }
}

void VideoWidget::takeDroppedRoom(const QString &room)
{
    stopComments();
    roomID = room;
    emit addMedia(id, roomID);
    mediaReload();
    commentWindow->commentPane->clear();
    commentWindow->translationPane->clear();
}

void VideoWidget::rightMouseClicked(QMouseEvent *event)
{
    const std::unique_ptr<QMenu> menu = contextMenu();
    menu->exec(videoFrame->mapToGlobal(event->pos()));
}

QIcon VideoWidget::icon(QStyle::StandardPixmap which)
{
    auto known = m_icons.constFind(which);
    if (known == m_icons.cend())
        known = m_icons.insert(which, style()->standardIcon(which));
    return *known;
}

void VideoWidget::addChoiceMenu(QMenu *menu, const QString &title,
                                const QVector<MenuChoice> &choices, double current,
                                const std::function<void(double)> &choose)
{
    QMenu *sub = menu->addMenu(title + QStringLiteral(" ►"));
    const int checked = checkedChoice(choices, current);
    for (int i = 0; i < choices.size(); ++i) {
        QAction *action = sub->addAction(choices[i].text);
        if (i == checked)
            action->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        const double value = choices[i].value;
        connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
    }
}

std::unique_ptr<QMenu> VideoWidget::contextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(QStringLiteral("导出视频缓存")), &QAction::triggered, this,
            [this] { exportTip->exportAction(cacheName, uname, title); });
    connect(menu->addAction(QStringLiteral("打开直播间")), &QAction::triggered, this, [this] {
        if (roomID != QLatin1String("0"))
            QDesktopServices::openUrl(service::roomPageUrl(roomID));
    });
    addChoiceMenu(menu.get(), QStringLiteral("选择画质"), qualityChoices(), quality,
                  [this](double value) {
                      const int code = int(value);
                      emit changeQuality(id, code);
                      quality = code;
                      mediaReload();
                  });
    addChoiceMenu(menu.get(), QStringLiteral("选择音效"), audioChoices(), audioChannel,
                  [this](double value) { setAudioChannel(int(value)); });
    addChoiceMenu(menu.get(), QStringLiteral("音量增大"), amplifyChoices(), volumeAmplify,
                  [this](double value) {
                      volumeAmplify = value;
                      audioTimer.start();
                  });
    if (!top) {
        connect(menu->addAction(QStringLiteral("悬浮窗播放")), &QAction::triggered, this, [this] {
            emit popWindow(id, roomID, quality, false, startWithDanmu);
            mediaStop(true);
        });
        return menu;
    }
    addChoiceMenu(menu.get(), QStringLiteral("调节透明度"), opacityChoices(), opacity,
                  [this](double value) {
                      opacity = int(value);
                      setWindowOpacity(value / 100.0);
                  });
    if (isFullScreen())
        connect(menu->addAction(QStringLiteral("退出全屏")), &QAction::triggered, this,
                &QWidget::showNormal);
    else
        connect(menu->addAction(QStringLiteral("全屏")), &QAction::triggered, this,
                &QWidget::showFullScreen);
    connect(menu->addAction(QStringLiteral("退出")), &QAction::triggered, this,
            &VideoWidget::hideFloating);
    return menu;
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
    emit closePopWindow(id, roomID);
    hide();
    mediaStop(true);
    commentWindow->hide();
    base::logger().debug(name_str + QStringLiteral("隐藏"));
}

void VideoWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (top && isFullScreen())
            showNormal();
        else
            emit fullScreenKey();
        break;
    case Qt::Key_H:
        emit hideBarKey();
        break;
    case Qt::Key_F:
        emit fullScreenKey();
        break;
    case Qt::Key_M:
    case Qt::Key_S:
        emit muteExceptKey();
        break;
    default:
        QFrame::keyPressEvent(event);
    }
}

} // namespace player
