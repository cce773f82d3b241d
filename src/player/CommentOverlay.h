#pragma once

#include "comments/RoomEvent.h"
#include "config/TextSetting.h"

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace comments {
class CommentConnection;
class CommentWindow;
} // namespace comments

namespace player {

// A player's live comments: the comment window over its video, the record that the window's
// settings write, the window's size and place, and the comment stream that fills its panes.
// The window is a top-level window of its own, owned by the player widget. It takes its size
// as fractions of the player's and keeps to the video area; the lines of the stream reach
// the panes in batches, each line in the comment or the translation pane by the record's
// filters. GUI thread only.
class CommentOverlay : public QObject
{
    Q_OBJECT
public:
    // player: the widget whose size the window follows, and the window's owner; video: the
    // area the window lies over. The record is applied to the window and its settings panel;
    // with startWithStream false the record's "on" turns false and the window stays hidden.
    // streamName names the stream's thread in the log.
    CommentOverlay(QWidget *player, QWidget *video, std::shared_ptr<config::TextSetting> record,
                   bool startWithStream, const QString &streamName);

    comments::CommentWindow *window() const { return m_window; }
    const std::shared_ptr<config::TextSetting> &record() const { return m_record; }
    // Each new stream starts the comment stream and shows the window.
    bool startsWithStream() const { return m_startWithStream; }

    // The six settings: each writes the record first, then applies it.
    void setCommentOpacity(int value);
    void setHorizontalPercent(int index);
    void setVerticalPercent(int index);
    void setTranslateBrowser(int index);
    void setTranslateFilter(const QString &text);
    void setFontSize(int index);
    // Takes another record and applies it whole: colour, fractions, pane visibility, filters
    // and font, without resizing or moving the window; "on" is left as it is.
    void applyRecord(std::shared_ptr<config::TextSetting> record);

    // The window's width and height as fractions of the player's.
    double widthFraction() const { return m_widthFraction; }
    double heightFraction() const { return m_heightFraction; }
    // The window's place relative to the video's top-left corner.
    QPoint offset() const { return m_offset; }
    // The first placement on the video's corner has not ended yet.
    bool isPlacing() const { return m_placementTimer.isActive(); }
    // Ends the first placement where it stands (at close).
    void endPlacement() { m_placementTimer.stop(); }
    // Moves the window to the requested top-left corner (its own position when none is
    // given), held inside the video area, and takes its offset from there.
    void placeWindow(std::optional<QPoint> requested = std::nullopt);
    // The player moved: the window keeps its offset.
    void followPlayer();
    // The main window moved: the window keeps its offset, then takes it again from where the
    // window system put it.
    void followMainWindow();
    // The player was resized: a hidden window takes its new size at once, a shown one in a
    // later pass of the event loop.
    void playerResized();

    // The comment button: shows a hidden window (starting the stream when it does not run
    // with the player's streams) or hides a shown one, and records which.
    void toggle();
    // Shows the window unless it is shown.
    void open();
    // Shows the window when its record says it is on; hides it for false.
    void setVisible(bool visible);

    // Makes the stream's thread, if not made yet.
    void prepare();
    // A new stream of the player for this room: when comments run with streams, the stream
    // starts again for the room and the window shows.
    void startStream(const QString &roomID);
    // Detaches the stream from the panes and asks it to end; returns at once.
    void stopStream();
    // One line from the stream: lines that arrive close together reach the panes together.
    void queueCommentLine(const QString &line);
    void clearPanes();
    // The room of the comment stream's run that goes on (connecting or connected), empty when
    // none does.
    QString streamRoom() const;

signals:
    // The lines that went into the translation pane, after the filters, in their order.
    void translationsShown(const QStringList &lines);
    // The stream's state commands: the room went live or off air, or changed its title.
    // The room is the one of the run that read them, which the player may have left since.
    void roomEvent(const QString &roomID, const comments::RoomEvent &event);
    // A run of the stream began or ended: streamRoom() may say something else.
    void streamRunsChanged();

private:
    void placeInitially();
    void fitToPlayer();
    void attachStream();
    // Drops the stream -> panes connection; logs "停止弹幕出错" when there is none.
    void detachStream();
    void showPendingLines();

    QWidget *const m_player;
    QWidget *const m_video;
    std::shared_ptr<config::TextSetting> m_record;
    bool m_startWithStream;
    comments::CommentWindow *m_window;
    comments::CommentConnection *m_stream;
    double m_widthFraction = 0.2;
    double m_heightFraction = 0.8;
    QStringList m_filters;
    QPoint m_offset;
    QTimer m_placementTimer;
    QStringList m_pendingLines; // comment lines not in the panes yet
    QTimer m_linesTimer;
    QMetaObject::Connection m_streamLines;
};

} // namespace player
