#pragma once

#include "base/Defaults.h"
#include "config/TextSetting.h"
#include "player/AutoQuality.h"
#include "player/CommentOverlay.h"
#include "player/PlaybackHealth.h"
#include "player/PlayerEngine.h"
#include "player/PlayerMenu.h"
#include "player/PlayerRules.h"
#include "player/RoomLookup.h"
#include "player/VideoFrame.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <memory>
#include <optional>

class QLabel;
class QMenu;

namespace widgets {
class PushButton;
class Slider;
} // namespace widgets

namespace player {

class CacheExports;
class CellNotice;
class GetMediaURL;

// One player: a libVLC media player drawing into videoFrame, fed from the cache file that
// its fetcher fills, with a play watchdog that rebuilds a stalled media player and an audio
// enforcer that applies the wanted volume and mute state. Its live comments are a
// CommentOverlay, and what the user does to it besides the bars (menu, drag and drop, keys)
// a PlayerMenu; the player forwards their documented operations and signals.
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

    // Playback lifecycle. A reload from here connects anew; the player's own reloads after a
    // stall or a stream that cannot be played count as reconnects.
    // Makes the threads of this player's stream and comments, if not made yet. A thread made
    // while libVLC loads a module waits for the dynamic loader: make them before any media
    // opens (at the latest, the first reload makes them).
    void prepareThreads();
    void mediaReload();
    void mediaStop(bool deleteMedia = true);
    // force: 1 pause, 2 play, anything else toggles.
    void mediaPlay(int force = 0, bool setUserPause = false);
    // force: mute token 1 sound on, 2 muted, anything else toggles.
    void mediaMute(int force = 0, bool emitChange = true);
    void setVolume(int value);
    // The boost of the volume libVLC is given; the audio enforcer applies it.
    void setVolumeAmplify(double factor);
    void setMedia(const QString &cacheName);
    void playerRestart();
    void newPlayer();
    void setTitle();
    void checkPlayStatus();
    void checkAudio();

    // Live comments (CommentOverlay): the six setters write the record first, then apply it.
    void setCommentOpacity(int value) { m_comments->setCommentOpacity(value); }
    void setHorizontalPercent(int index) { m_comments->setHorizontalPercent(index); }
    void setVerticalPercent(int index) { m_comments->setVerticalPercent(index); }
    void setTranslateBrowser(int index) { m_comments->setTranslateBrowser(index); }
    void setTranslateFilter(const QString &text) { m_comments->setTranslateFilter(text); }
    void setFontSize(int index) { m_comments->setFontSize(index); }
    // Applies the whole of textSetting after the main window swapped two players' records:
    // colour, fractions, pane visibility, filters and font, without resizing or moving the
    // window.
    void applyTextSetting() { m_comments->applyRecord(textSetting); }
    // Moves the comment window to a point held inside the video (its own position for none).
    void moveTextBrowser(std::optional<QPoint> point = std::nullopt)
    {
        m_comments->placeWindow(point);
    }
    // The comment button: shows or hides the comment window.
    void toggleComments() { m_comments->toggle(); }
    // Opens the comment window unless it is open.
    void openComments() { m_comments->open(); }
    // Shows the comment window when its record says it is on and the player has a room (an
    // empty cell shows no empty comment window); hides it for false.
    void setCommentWindowVisible(bool visible)
    {
        m_comments->setVisible(visible && roomID != QLatin1String("0"));
    }
    // Keeps the comment window at its place over the video after the main window moved.
    void followMainWindow() { m_comments->followMainWindow(); }
    // Detaches the comment stream from the panes and stops it.
    void stopComments() { m_comments->stopStream(); }
    comments::CommentWindow *commentWindow() const { return m_comments->window(); }
    CommentOverlay *commentOverlay() const { return m_comments; }
    // Top-left corner of the video area on the screen.
    QPoint videoOrigin() const;

    // The waits between the attempts of a room lookup that keeps failing (tests shorten them).
    void setLookupRetryDelays(int firstMs, int lastMs) { m_lookupDelays = {firstMs, lastMs}; }
    // How long the player's end waits for libVLC to stop (tests shorten it).
    void setEngineShutdownWait(int ms) { m_engineShutdownWaitMs = ms; }

    // Stops the room lookup, the fetcher, the play watchdog and the automatic quality's
    // decisions of a player that leaves the screen; libVLC keeps its state.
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
    // The top bar's status line (download rate, buffered seconds, recent reconnects); while it
    // is shown the top bar stays over the picture.
    void setPlaybackStatusShown(bool shown);
    // Why the cell shows no moving picture, as its notice says; Picture when it moves.
    CellState cellState() const;
    // After an exchange: "窗口<from + 1>" in the top bar becomes "窗口<to + 1>".
    void renumberTopBar(int from, int to);
    // The audio channel code, kept and handed to libVLC at once (and at every new media).
    void setAudioChannel(int code);
    // The decoding choice for the next media this player opens.
    void setHardwareDecode(bool on);
    bool isHardwareDecode() const { return hardwareDecode; }
    // The user (or a global control) paused this player; the play watchdog leaves it alone.
    bool isUserPaused() const { return userPause; }
    // The cache file the current media plays.
    const QString &cacheFile() const { return cacheName; }

    // Backup of a finished cache file into saveCachePath.
    void copyCache(const QString &copyFile);

    // The context menu as it stands now, with its check marks (PlayerMenu).
    std::unique_ptr<QMenu> contextMenu();
    // Close of a floating player: report the room, hide and stop.
    void hideFloating();

    int id;
    const bool top;
    const QString logName; // the prefix of the player's log records
    QString roomID = QStringLiteral("0");
    int liveStatus = 0;
    QString title;
    QString uname;
    int quality = 250;
    int audioChannel = 0;
    int volume;
    double volumeAmplify = 1.0;
    bool muted = false;
    // The record of the comment settings; after replacing it, call applyTextSetting.
    std::shared_ptr<config::TextSetting> textSetting;
    bool hoverToken = false;
    int opacity = 100;

    VideoFrame *videoFrame;
    QLabel *topLabel;
    QLabel *statusLabel; // in the top bar, shown with the status line
    QWidget *frame;
    QLabel *titleLabel;
    widgets::PushButton *play;
    widgets::PushButton *reload;
    widgets::PushButton *volumeButton;
    widgets::Slider *slider;
    widgets::PushButton *commentButton;
    widgets::PushButton *stop;
    GetMediaURL *getMediaURL;
    CacheExports *exportCache;
    QTimer checkPlaying;
    QTimer audioTimer;

signals:
    void mutedChanged(int id, bool muted);
    void volumeChanged(int id, int volume);
    void deleteMedia(int id);
    // Passed on from the controls, drag and drop, the context menu and the keys.
    void addMedia(int id, const QString &roomID);
    void exchangeMedia(int fromId, const QString &fromRoomID, int id, const QString &roomID);
    void changeQuality(int id, int quality);
    void popWindow(int id, const QString &roomID, int quality, bool maximised, bool withComments);
    void closePopWindow(int id, const QString &roomID);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();
    // The lines the comment window put into its translation pane.
    void translationsShown(const QStringList &lines);
    // The state commands of the player's comment connection, and the start or end of its runs.
    void roomEvent(const QString &roomID, const comments::RoomEvent &event);
    void commentStreamChanged();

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
    void onRoomAnswer(quint64 ticket, const player::RoomAnswer &answer);
    void lookUpRoom();
    void cancelLookup();
    // The cache file could not be written: the player stops and keeps its room, so that the
    // reload button tries again once there is room.
    void stopAfterCacheFailure();
    // A lookup ended without an answer: the room is asked for again after a while.
    void retryLookupLater();
    void showTitles();
    void stopFetcher();
    // A reload after a fault: the fetcher's stall or size limit, the play watchdog's give-up.
    void reconnect();
    void restartStream();
    void playMedia(const QString &decoding);
    // The quality the next stream asks for: the stored one, or the automatic choice.
    int streamQuality();
    void switchQuality(int from, int to);
    int pictureAreaHeight() const;
    // Every 5 s with QUORVANE_PLAYBACK_STATS set: the totals of pictures and sound, for the
    // benchmarks.
    void logPlaybackStats();
    // Once a second: the stream's and the picture's progress, the notice and the status line.
    void sampleHealth();
    void showCellNotice();
    qint64 bufferedMs() const;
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
    CommentOverlay *m_comments;
    PlayerMenu *m_menu;

    std::unique_ptr<PlayerEngine> m_engine;
    QElapsedTimer m_sinceOpen;     // since the last media was given to the engine
    QPointer<RoomLookup> m_lookup; // deleted by itself when its job ends
    quint64 m_lookupTicket = 0;
    // A lookup that ended without an answer (no connection, a time-out, an error status, an
    // unreadable answer) is made again after these waits, so that a short outage of the
    // service does not end playback; an answer starts them over.
    RetryDelays m_lookupDelays{kFirstLookupRetryMs, kLastLookupRetryMs};
    QTimer m_lookupRetry;
    int m_engineShutdownWaitMs = PlayerEngine::kShutdownWaitMs;
    QHash<int, QIcon> m_icons;

    PlaybackHealth m_health;
    QElapsedTimer m_clock; // the health's time
    QTimer m_healthTimer;
    CellNotice *m_notice;
    bool m_statusShown = false;
    qint64 m_decodedAudio = 0; // the sound libVLC had decoded at the last sample
    AutoQuality *m_autoQuality;
    PlaybackTotals m_totals;
    int m_healthTicks = 0;
};

} // namespace player
