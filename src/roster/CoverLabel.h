#pragma once

#include "roster/CardRules.h"
#include "roster/GoLive.h"
#include "roster/LiverInfo.h"

#include <QLabel>

#include <functional>

class QMenu;

namespace roster {

class CircleImage;
class DownloadImage;
class OutlinedLabel;
class RecordThread;
class RecordingComments;

// One watched room's card (160 x 90): host name, state line, round avatar and, while the room
// is live, its key frame as the picture and in the tooltip. It is dragged onto a player
// ("roomID:<room>"), carries the room's menu and owns the room's recorder. Only the card
// panel tells it about its room (updateLabel, the playing look, waiting recordings).
class CoverLabel : public QLabel
{
    Q_OBJECT
public:
    CoverLabel(const QString &roomID, bool topToken, QWidget *parent = nullptr);

    QString roomID;
    bool topToken;
    bool isPlaying = false;
    QString title = QStringLiteral("NA");
    QString roomTitle;
    int liveState = 0;   // 1 live, 0 not live, -1 missing
    int recordState = 0; // 0 idle, 1 recording, 2 waiting for the room to go live
    QString savePath;
    bool firstUpdateToken = true;
    QImage avatar;                                    // the host's picture once downloaded
    GoLiveAction goLiveAction = GoLiveAction::Notify; // checked under "开播时 ►"

    CircleImage *const profile;
    OutlinedLabel *const titleLabel;
    OutlinedLabel *const stateLabel;
    DownloadImage *const downloadFace;
    DownloadImage *const downloadKeyFrame;
    RecordThread *const recordThread;
    RecordingComments *const recordingComments; // the comment file beside each part

    // Asks for the recording's file: (parent, caption, suggested name, filter) -> path, empty
    // when cancelled. A file dialog unless replaced (the tests answer it themselves).
    std::function<QString(QWidget *, const QString &, const QString &, const QString &)>
        chooseSavePath;

    void updateLabel(const roster::RoomInfoRecord &record);
    // The card's colours; a look it already has is not set again.
    void setLook(Look look);
    // Starts the recorder on savePath with its 3000 ms check; recordState becomes 1.
    void startRecording();
    // Ends a recording (its file stays whole) or a waiting one; recordState becomes 0.
    void stopRecording();
    // Ends a running recording for a reason of the program's own (too little disk space) and
    // names it in the "录制中止" notice.
    void abortRecording(const QString &reason);
    // The context menu, made anew for every right press; the caller owns it.
    QMenu *contextMenu();
    // The menu's actions.
    void togglePinned();
    void recordEntry();
    void deleteSelf();

public slots:
    void updateProfile(const QImage &picture);
    void updateKeyFrame(const QImage &picture);
    void setToolTipKeyFrame(const QByteArray &png);
    void refreshStateLabel(const QString &progress = QString());
    void recordError(const QString &roomID);
    void showReceiving(bool receiving);

signals:
    void addToWindow(int slot, const QString &roomID);
    void deleteCover(const QString &roomID);
    void changeTopToken(const QString &roomID, bool topToken);
    void goLiveActionChosen(const QString &roomID, roster::GoLiveAction action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The "录制中止" notice, shown without a nested event loop.
    void showRecordingEnd(const QString &text);
};

} // namespace roster
