#pragma once

#include "base/Defaults.h"
#include "config/TextSetting.h"
#include "player/PlayerEngine.h"
#include "player/PlayerRules.h"
#include "player/RoomLookup.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMouseEvent;

namespace comments {
class CommentWindow;
class CommentConnection;
} // namespace comments

namespace widgets {
class PushButton;
class Slider;
} // namespace widgets

namespace player {

class CacheExports;
class ExportTip;
class GetMediaURL;

// The video area: the native window libVLC draws into. It accepts drops so that a drag
// over the picture reaches the player.
class VideoFrame : public QFrame
{
    Q_OBJECT
public:
    explicit VideoFrame(QWidget *parent = nullptr);

signals:
    void rightClicked(QMouseEvent *event);
    void leftClicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// One player: a libVLC media player drawing into videoFrame, fed from the cache file that
// its fetcher fills, with a play watchdog that rebuilds a stalled media player, an audio
// enforcer that applies the wanted volume and mute state, and a live-comment window.
// The widget runs on the GUI thread and never calls libVLC: its engine does, on a thread of
// its own, and the watchdog and the enforcer decide on the engine's latest state.
// The picture's native window is made in the constructor, under the parent's window: give the
// parent there. A player made without one and put into a window later keeps its picture in a
// top-level window of its own, outside the window it was put into.
class VideoWidget : public QFrame
{
    Q_OBJECT
public:
    VideoWidget(int id, int volume, const QString &cacheFolder, bool top = false,
                const QString &title = {}, const QSize &resize = {},
                std::shared_ptr<config::TextSetting> textSetting = nullptr,
                qint64 maxCacheSize = base::kDefaultMaxCacheSize, const QString &saveCachePath = {},
                bool startWithDanmu = true, bool hardwareDecode = true, QWidget *parent = nullptr);
    ~VideoWidget() override;

    // Playback lifecycle.
    // Makes the threads of this player's stream and comments, if not made yet. A thread made
    // while libVLC loads a module waits for the dynamic loader, up to 0.1 s: make them before
    // any media opens (at the latest, the first reload makes them).
    void prepareThreads();
    void mediaReload();
    void mediaStop(bool deleteMedia = true);
    // force: 1 pause, 2 play, anything else toggles.
    void mediaPlay(int force = 0, bool setUserPause = false);
    // force: mute token 1 sound on, 2 muted, anything else toggles.
    void mediaMute(int force = 0, bool emitChange = true);
    void setVolume(int value);
    void setMedia(const QString &cacheName);
    void playerRestart();
    void newPlayer();
    void setTitle();
    void checkPlayStatus();
    void checkAudio();

    // Live-comment window: the six setters write the record first, then apply it.
    void setCommentOpacity(int value);
    void setHorizontalPercent(int index);
    void setVerticalPercent(int index);
    void setTranslateBrowser(int index);
    void setTranslateFilter(const QString &text);
    void setFontSize(int index);
    void initTextPos();
    void moveTextBrowser(std::optional<QPoint> point = std::nullopt);
    void queueCommentLine(const QString &message);
    void toggleComments();
    void commentWindowClosed();
    void stopComments();
    // Applies the whole record after the main window swapped two players' records: colour,
    // fractions, pane visibility, filters and font, without resizing or moving the window.
    void applyTextSetting();
    // Top-left corner of the video area on the screen.
    QPoint videoOrigin() const;
    // Opens the comment window unless it is open.
    void openComments();
    // Shows the comment window when its record says it is on; hides it for false.
    void setCommentWindowVisible(bool visible);
    // Keeps the comment window at its place over the video after the main window moved.
    void followMainWindow();

    // Stops the room lookup, the fetcher and the play watchdog of a player that leaves the
    // screen; libVLC keeps its state.
    void stopStreaming();
    // At close: mediaStop without emptying the slot, and libVLC stops for good; waits for
    // none of them.
    void shutdown();
    // The libVLC side and the state it last reported.
    const PlayerEngine &engine() const { return *m_engine; }
    // libVLC plays the current media player.
    bool isPlaying() const;
    // libVLC's own mute state as a mute token (2 muted, 1 sound on) and its volume (the
    // player's own before libVLC has an audio output).
    int libvlcMuteToken() const;
    int libvlcVolume() const;
    // The top bar and the control bar over the picture.
    void setBarsVisible(bool visible);
    // After an exchange: "窗口<from + 1>" in the top bar becomes "窗口<to + 1>".
    void renumberTopBar(int from, int to);
    // The audio channel code, kept and handed to libVLC at once (and at every new media).
    void setAudioChannel(int code);
    // The decoding choice for the next media this player opens.
    void setHardwareDecode(bool on);
    bool isHardwareDecode() const { return hardwareDecode; }
    // The user (or a global control) paused this player; the play watchdog leaves it alone.
    bool isUserPaused() const { return userPause; }

    // Backup of a finished cache file into saveCachePath.
    void copyCache(const QString &copyFile);

    // Mouse on the video area.
    // Shows the context menu at the pointer and runs the chosen entry.
    void rightMouseClicked(QMouseEvent *event);
    // Drags this player: "exchange:<id>:<room>" from an embedded player, nothing from a
    // floating one.
    void leftMouseClicked();
    // An embedded player moves its room into the floating window of its slot.
    void doubleClick();
    // The context menu as it stands now, with its check marks; rightMouseClicked shows it.
    std::unique_ptr<QMenu> contextMenu();

    int id;
    const bool top;
    const QString name_str;
    QString roomID = QStringLiteral("0");
    int liveStatus = 0;
    QString title;
    QString uname;
    int quality = 250;
    int audioChannel = 0;
    int volume;
    double volumeAmplify = 1.0;
    bool muted = false;
    std::shared_ptr<config::TextSetting> textSetting;
    bool hoverToken = false;
    int opacity = 100;
    double horiPercent = 0.2;
    QPoint textPosDelta;

    VideoFrame *videoFrame;
    QLabel *topLabel;
    QWidget *frame;
    QLabel *titleLabel;
    widgets::PushButton *play;
    widgets::PushButton *reload;
    widgets::PushButton *volumeButton;
    widgets::Slider *slider;
    widgets::PushButton *commentButton;
    widgets::PushButton *stop;
    GetMediaURL *getMediaURL;
    comments::CommentWindow *commentWindow;
    CacheExports *exportCache;
    QTimer checkPlaying;
    QTimer audioTimer;
    QTimer moveTimer;

signals:
    void mutedChanged(int id, bool muted);
    void volumeChanged(int id, int volume);
    void deleteMedia(int id);
    // Emitted by the controls, drag and drop, the context menu and the keys.
    void addMedia(int id, const QString &roomID);
    void exchangeMedia(int fromId, const QString &fromRoomID, int id, const QString &roomID);
    void changeQuality(int id, int quality);
    void popWindow(int id, const QString &roomID, int quality, bool maximised, bool withComments);
    void closePopWindow(int id, const QString &roomID);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildBars();
    void buildCommentWindow();
    void onRoomAnswer(quint64 ticket, const player::RoomAnswer &answer);
    void cancelLookup();
    void showTitles();
    void stopFetcher();
    // Drops the message -> queueCommentLine connection; logs "停止弹幕出错" when there is none.
    void detachCommentLines();
    void playMedia(const QString &option);
    void resizeTextBrowser();
    void showPendingLines();
    void takeDroppedRoom(const QString &room);
    // Close of a floating player: report the room, hide and stop.
    void hideFloating();
    // A submenu of choices; the entry matching current carries the check mark.
    void addChoiceMenu(QMenu *menu, const QString &title, const QVector<MenuChoice> &choices,
                       double current, const std::function<void(double)> &choose);
    // One of the style's icons, made once: each standardIcon call reads the icon's pictures
    // again, and a layout change or a reload of sixteen players asks for dozens.
    QIcon icon(QStyle::StandardPixmap which);

    QString oldTitle;
    QString oldUname;
    bool userPause = false;
    bool hardwareDecode;
    QString cacheName;
    int retryTimes = 0;
    const qint64 maxCacheSize;
    const QString saveCachePath;
    bool startWithDanmu;
    double vertPercent = 0.8;
    QStringList filters;
    comments::CommentConnection *danmu;
    ExportTip *exportTip;

    std::unique_ptr<PlayerEngine> m_engine;
    QElapsedTimer m_sinceOpen;  // since the last media was given to the engine
    QStringList m_pendingLines; // comment lines not in the panes yet
    QTimer m_linesTimer;
    QMetaObject::Connection m_commentLines;
    QPointer<RoomLookup> m_lookup; // deleted by itself when its job ends
    quint64 m_lookupTicket = 0;
    QHash<int, QIcon> m_icons;
};

} // namespace player
