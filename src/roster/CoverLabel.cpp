/*
 * Shows one watched room as a card, drives its recorder and answers its menu and drags. Room
 * records enter through updateLabel, which sets liveState and starts the picture downloads; their
 * results come back later by signal and are dropped if the room is no longer live. Recording moves
 * recordState between idle, recording and waiting, from the menu or from the recorder's own
 * signals. Both states meet in refreshStateLabel, so a change to either is stored before that
 * call. A deleted card stays as a hidden object holding room "0", which the menu actions test for.
 */
#include "roster/CoverLabel.h"

#include "roster/CardRules.h"
#include "roster/CircleImage.h"
#include "roster/CommentFileWriter.h"
#include "roster/DownloadImage.h"
#include "roster/OutlinedLabel.h"
#include "roster/RecordThread.h"
#include "roster/RecordingComments.h"
#include "service/Endpoints.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

namespace roster {

// Members are initialised in the header's declaration order, so recordThread exists when
// recordingComments receives it. The width of 60 matters beyond scaling: DownloadImage picks the
// avatar form of the address by it. Only the key frame download is made with the flag that also
// delivers the full-size PNG.
CoverLabel::CoverLabel(const QString &roomID, bool topToken, QWidget *parent)
    : QLabel(parent), roomID(roomID), topToken(topToken), profile(new CircleImage(this)),
      titleLabel(new OutlinedLabel(QStringLiteral("NA"), titleColour(topToken),
                                   QStringLiteral("#222222"), 11, this)),
      stateLabel(new OutlinedLabel(QStringLiteral("检测中"), QStringLiteral("#FFFFFF"),
                                   QStringLiteral("#222222"), 13, this)),
      downloadFace(new DownloadImage(60, 60, false, this)),
      downloadKeyFrame(new DownloadImage(160, 90, true, this)),
      recordThread(new RecordThread(roomID, this)),
      recordingComments(new RecordingComments(recordThread, CommentFileWriter::shared(), this)),
      chooseSavePath(
          [](QWidget *parent, const QString &caption, const QString &name, const QString &filter) {
              return QFileDialog::getSaveFileName(parent, caption, name, filter);
          })
{
    setObjectName(QStringLiteral("cover"));
    setFixedSize(160, 90);
    setFrameShape(QFrame::Box);
    setAcceptDrops(true);
    setLook(topToken ? Look::Pinned : Look::Normal);

    auto *layout = new QGridLayout(this);
    // The avatar first, so that it lies under the right-hand ends of the text lines.
    layout->addWidget(profile, 0, 4, 2, 2);
    // Both text lines span all six columns, while the avatar takes the last two over both rows.
    layout->addWidget(titleLabel, 0, 0, 1, 6);
    layout->addWidget(stateLabel, 1, 0, 1, 6);

    // The tooltip font is the application's: set by the first card only, as every set visits
    // every widget of the program.
    static const bool tipFontSet = [] {
        QFont tipFont(QStringLiteral("微软雅黑"), 16);
        tipFont.setBold(true);
        QToolTip::setFont(tipFont);
        return true;
    }();
    Q_UNUSED(tipFontSet)

    connect(downloadFace, &DownloadImage::img, this, &CoverLabel::updateProfile);
    connect(downloadKeyFrame, &DownloadImage::img, this, &CoverLabel::updateKeyFrame);
    connect(downloadKeyFrame, &DownloadImage::img_origin, this, &CoverLabel::setToolTipKeyFrame);
    connect(recordThread, &RecordThread::downloadTimer, this, &CoverLabel::refreshStateLabel);
    connect(recordThread, &RecordThread::downloadError, this, &CoverLabel::recordError);
    connect(recordThread, &RecordThread::receivingChanged, this, &CoverLabel::showReceiving);
}

void CoverLabel::updateLabel(const RoomInfoRecord &record)
{
    // A short record carries no status. With liveState at -1, a key frame still on its way is
    // dropped when it arrives, and firstUpdateToken stays as it is, so the first full record still
    // fetches the avatar.
    if (!record.isFull()) {
        liveState = -1;
        roomTitle.clear();
        setToolTip(QString());
        const bool hasName = !record.uname.isEmpty();
        titleLabel->setText(hasName ? record.uname : roomID);
        stateLabel->setText(shortRecordStateText(hasName));
        setLook(Look::Missing);
        return;
    }
    // The avatar is fetched once per card, by the first full record; later records leave it and
    // title alone.
    if (firstUpdateToken) {
        firstUpdateToken = false;
        downloadFace->setUrl(record.face);
        downloadFace->start();
        title = record.uname;
        titleLabel->setText(record.uname);
    }
    if (record.liveStatus == 1) {
        liveState = 1;
        // Each live record asks for a fresh key frame. While a download is still running, start()
        // does nothing and the new address waits for the next call.
        downloadKeyFrame->setUrl(record.keyframe);
        downloadKeyFrame->start();
        roomTitle = record.title;
    } else {
        liveState = 0;
        roomTitle.clear();
        setToolTip(QString());
        // QLabel::clear() takes the key frame off the card; the labels on top are separate widgets
        // and keep their text.
        clear();
        setLook(lookAfterNotLive(isPlaying, topToken));
    }
    refreshStateLabel();
}

void CoverLabel::updateProfile(const QImage &picture)
{
    avatar = picture;
    profile->set_image(QPixmap::fromImage(picture));
}

void CoverLabel::updateKeyFrame(const QImage &picture)
{
    // A key frame that arrives after the room went off air would bring the picture back.
    if (liveState != 1)
        return;
    setPixmap(QPixmap::fromImage(picture));
}

void CoverLabel::setToolTipKeyFrame(const QByteArray &png)
{
    if (liveState != 1)
        return;
    // The title is the one held when the picture arrives, so a renamed room shows its new title
    // here with the next key frame.
    setToolTip(toolTipHtml(roomTitle, png.toBase64()));
}

void CoverLabel::setLook(Look look)
{
    // Setting a style sheet polishes the card and its labels again, changed or not; the
    // panel asks for the playing look of every card whenever a player changes its room.
    const QString style = lookStyle(look);
    if (styleSheet() != style)
        setStyleSheet(style);
}

void CoverLabel::refreshStateLabel(const QString &progress)
{
    const StateLine line = stateLine(liveState, recordState, progress);
    stateLabel->setBrush(QColor(line.colour));
    // With keepText only the colour changes, so a progress text already shown survives a refresh
    // that brings no progress.
    if (!line.keepText)
        stateLabel->setText(line.text);
}

void CoverLabel::startRecording()
{
    // The path is handed over before the thread starts. The state line is left to the caller:
    // recordEntry follows with "0min".
    recordThread->setSavePath(savePath);
    recordThread->start();
    recordThread->checkTimer->start(RecordThread::checkIntervalMs);
    recordState = 1;
}

void CoverLabel::stopRecording()
{
    // The state is cleared first, so the refresh below no longer draws a recording and a late
    // showReceiving is ignored. Clearing recordToken tells the recorder to end; nothing here waits
    // for its thread.
    recordState = 0;
    recordThread->checkTimer->stop();
    recordThread->recordToken = false;
    refreshStateLabel();
}

void CoverLabel::recordError(const QString &recordedRoomID)
{
    // A recorder that gave up records nothing: the card says the room is live.
    recordState = 0;
    recordThread->checkTimer->stop();
    refreshStateLabel();
    // The signal names the room recorded; the card may hold room "0" since its deletion.
    showRecordingEnd(
        QStringLiteral("%1 %2 录制结束 请检查网络或主播是否掉线").arg(title, recordedRoomID));
}

void CoverLabel::abortRecording(const QString &reason)
{
    stopRecording();
    // The two-argument arg() fills all places in one pass, so a host name that contains "%2" is
    // shown as it is and not filled in again.
    showRecordingEnd(QStringLiteral("%1 %2 录制结束 %3").arg(title, roomID, reason));
}

void CoverLabel::showRecordingEnd(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("录制中止"), text,
                                QMessageBox::Ok, this);
    // Host names come from outside the program; as plain text, one such as "<b>x</b>" is not taken
    // for markup.
    box->setTextFormat(Qt::PlainText);
    // Without this, every closed notice would remain as a child of the card until the card itself
    // goes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown without a nested event loop: the panel goes on polling while the box is open.
    box->show();
}

void CoverLabel::showReceiving(bool receiving)
{
    // A signal queued before the recording ended changes nothing.
    if (recordState != 1)
        return;
    if (receiving) {
        // Whole minutes, rounded down: a downloadTime of 59 gives "0min", 119 gives "1min".
        refreshStateLabel(QStringLiteral("%1min").arg(recordThread->checks.downloadTime / 60));
        return;
    }
    const StateLine line = recordRetryStateLine();
    stateLabel->setBrush(QColor(line.colour));
    stateLabel->setText(line.text);
}

QMenu *CoverLabel::contextMenu()
{
    auto *menu = new QMenu(this);
    QMenu *windows = menu->addMenu(QStringLiteral("添加至窗口 ►"));
    for (int slot = 0; slot < kMenuSlots; ++slot) {
        QAction *action = windows->addAction(QStringLiteral("窗口%1").arg(slot + 1));
        // Slots count from 0 in the signal and from 1 in the menu: "窗口1" emits slot 0.
        connect(action, &QAction::triggered, this,
                [this, slot] { emit addToWindow(slot, roomID); });
    }
    connect(menu->addAction(topToken ? QStringLiteral("取消置顶") : QStringLiteral("添加置顶")),
            &QAction::triggered, this, &CoverLabel::togglePinned);
    QMenu *onGoLive = menu->addMenu(QStringLiteral("开播时 ►"));
    for (const GoLiveChoice &choice : goLiveChoices()) {
        QAction *action = onGoLive->addAction(choice.text);
        action->setCheckable(true);
        // The tick is read from goLiveAction as the menu is built. Choosing an entry only emits
        // the wish and leaves goLiveAction unchanged here, as the panel may first have to ask for
        // a folder.
        action->setChecked(choice.action == goLiveAction);
        connect(action, &QAction::triggered, this,
                [this, chosen = choice.action] { emit goLiveActionChosen(roomID, chosen); });
    }
    const QString record = recordEntryText(recordState, liveState);
    // An empty text means that the present states offer no recording action, so the entry is left
    // out.
    if (!record.isEmpty())
        connect(menu->addAction(record), &QAction::triggered, this, &CoverLabel::recordEntry);
    connect(menu->addAction(QStringLiteral("打开直播间")), &QAction::triggered, this, [this] {
        if (roomID != QLatin1String("0"))
            QDesktopServices::openUrl(service::roomPageUrl(roomID));
    });
    connect(menu->addAction(QStringLiteral("复制房号 %1").arg(roomID)), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(roomID); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("删除")), &QAction::triggered, this,
            &CoverLabel::deleteSelf);
    return menu;
}

void CoverLabel::togglePinned()
{
    const bool pinned = !topToken;
    titleLabel->setBrush(QColor(titleColour(pinned)));
    setLook(lookAfterPinToggle(isPlaying, pinned));
    // Stored before the signal goes out, so whoever handles it already sees the new flag on the
    // card.
    topToken = pinned;
    emit changeTopToken(roomID, pinned);
}

void CoverLabel::recordEntry()
{
    if (roomID == QLatin1String("0"))
        return;
    switch (recordState) {
    case 0: {
        const QString name = recordingFileName(title, roomTitle, QDateTime::currentDateTime());
        savePath =
            chooseSavePath(this, QStringLiteral("选择保存路径"), name, QStringLiteral("*.flv"));
        // Cancelling leaves recordState at 0, with savePath now empty.
        if (savePath.isEmpty())
            return;
        // The room may have changed while the dialog was open: its state now decides.
        if (liveState == 1) {
            startRecording();
            refreshStateLabel(QStringLiteral("0min"));
        } else if (liveState == 0) {
            // Waiting keeps the chosen savePath but starts no thread; startRecording uses that
            // path later. A missing room (-1) takes neither branch and stays idle.
            recordState = 2;
            refreshStateLabel();
        }
        break;
    }
    case 1:
    case 2:
        stopRecording();
        break;
    }
}

void CoverLabel::deleteSelf()
{
    // The order matters: the recorder is told to stop, then the signal names the room while roomID
    // still holds it. After that "0" marks the card as deleted, and it is hidden, not destroyed.
    stopRecording();
    emit deleteCover(roomID);
    roomID = QStringLiteral("0");
    hide();
}

void CoverLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setText(QStringLiteral("roomID:%1").arg(roomID));
        drag->setMimeData(data);
        // Blocks until the drag ends. The drag object owns its data, and Qt disposes of both.
        drag->exec();
    } else if (event->button() == Qt::RightButton) {
        QMenu *menu = contextMenu();
        menu->exec(event->globalPos());
        // exec() returns once the menu has closed; the menu belongs to this function and would
        // otherwise pile up under the card with every right press.
        menu->deleteLater();
    }
}

void CoverLabel::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

// Drags of any kind are accepted on entry, so a drop over a card ends here, without effect, and is
// not passed to the widget behind it.
void CoverLabel::dropEvent(QDropEvent *) {}

} // namespace roster
