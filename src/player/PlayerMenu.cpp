/*
 * Turns the mouse, key, drag and drop input of one video player into changes on that player or
 * into signals for whoever holds the players. A drag packs the player's id and room into a text;
 * the player that receives the drop parses that text and either takes over a room or asks for an
 * exchange. The context menu is built afresh at each opening from the player's current fields, and
 * its actions write back to those fields. The player is held by reference and is also the QObject
 * parent, so it must not be null.
 */
#include "player/PlayerMenu.h"

#include "base/Error.h"
#include "base/ReportException.h"
#include "base/log.h"
#include "player/CommentOverlay.h"
#include "player/ExportTip.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"

#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>

#include <iostream>

namespace player {

PlayerMenu::PlayerMenu(VideoWidget *player)
    : QObject(player), m_player(*player), m_exportTip(new ExportTip(player->exportCache, player))
{
}

void PlayerMenu::popUp(QMouseEvent *event)
{
    // exec() blocks until the menu closes and a chosen action's handler runs inside it, so the
    // menu can be destroyed when this method returns.
    const std::unique_ptr<QMenu> menu = contextMenu();
    menu->exec(m_player.videoFrame->mapToGlobal(event->pos()));
}

void PlayerMenu::startDrag()
{
    // Qt deletes the QDrag itself once the drag is over, and the drag owns its data, so neither is
    // deleted here.
    auto *drag = new QDrag(&m_player);
    auto *data = new QMimeData;
    data->setText(dragText(m_player.top, m_player.id, m_player.roomID));
    drag->setMimeData(data);
    drag->exec();
    base::logger().debug(
        m_player.logName +
        QStringLiteral(" drag exchange:%1:%2").arg(m_player.id).arg(m_player.roomID));
}

void PlayerMenu::doubleClick()
{
    // A player that is already a floating window ignores the double click.
    if (!m_player.top)
        popOut(true);
}

void PlayerMenu::popOut(bool maximised)
{
    emit popWindow(m_player.id, m_player.roomID, m_player.quality, maximised,
                   m_player.commentOverlay()->startsWithStream());
    m_player.mediaStop(true);
}

void PlayerMenu::drop(QDropEvent *event)
{
    // Accepted before the text is parsed, so the drag source sees an accepted drop even when the
    // text turns out to be unusable.
    event->acceptProposedAction();
    const QString text = event->mimeData()->hasText() ? event->mimeData()->text() : QString();
    // Standard output reaches the log as INFO records: every drop leaves its text there.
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
        std::cout << request.senderId << ' ' << m_player.id << std::endl;
        // A player dropped on itself changes nothing: with id 3 on both sides, "3 3" is printed
        // and no signal goes out.
        if (request.senderId != m_player.id)
            emit exchangeMedia(request.senderId, request.roomID, m_player.id, m_player.roomID);
        break;
    case DropRequest::Nothing:
        break;
    }
}

void PlayerMenu::takeDroppedRoom(const QString &room)
{
    // Comments stop while roomID still names the old room; the new room is stored before the
    // signal and the reload.
    m_player.stopComments();
    m_player.roomID = room;
    emit addMedia(m_player.id, m_player.roomID);
    m_player.mediaReload();
    m_player.commentOverlay()->clearPanes();
}

// True means the key was used up here. Modifiers are not looked at, so Ctrl+H acts like H.
bool PlayerMenu::pressKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_player.top && m_player.isFullScreen())
            m_player.showNormal();
        else
            emit fullScreenKey();
        return true;
    case Qt::Key_H:
        emit hideBarKey();
        return true;
    case Qt::Key_F:
        emit fullScreenKey();
        return true;
    case Qt::Key_M:
    case Qt::Key_S:
        emit muteExceptKey();
        return true;
    default:
        return false;
    }
}

void PlayerMenu::addChoiceMenu(QMenu *menu, const QString &title,
                               const QVector<MenuChoice> &choices, double current,
                               const std::function<void(double)> &choose)
{
    QMenu *sub = menu->addMenu(title + QStringLiteral(" ►"));
    const int checked = checkedChoice(choices, current);
    for (int i = 0; i < choices.size(); ++i) {
        QAction *action = sub->addAction(choices[i].text);
        if (i == checked)
            action->setIcon(m_player.style()->standardIcon(QStyle::SP_DialogApplyButton));
        // The value and the callback are copied into the connection, because the loop variable and
        // the caller's function object are gone by the time an action is triggered.
        const double value = choices[i].value;
        connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
    }
}

std::unique_ptr<QMenu> PlayerMenu::contextMenu()
{
    VideoWidget &p = m_player;
    auto menu = std::make_unique<QMenu>(&p);
    connect(menu->addAction(QStringLiteral("导出视频缓存")), &QAction::triggered, this,
            [this, &p] { m_exportTip->exportAction(p.cacheFile(), p.uname, p.title); });
    connect(menu->addAction(QStringLiteral("打开直播间")), &QAction::triggered, this, [&p] {
        // Room "0" opens no page.
        if (p.roomID != QLatin1String("0"))
            QDesktopServices::openUrl(service::roomPageUrl(p.roomID));
    });
    addChoiceMenu(menu.get(), QStringLiteral("选择画质"), qualityChoices(), p.quality,
                  [this, &p](double value) {
                      const int code = int(value);
                      // The signal goes out while the player still holds its old quality; the new
                      // one is stored before the reload begins.
                      emit changeQuality(p.id, code);
                      p.quality = code;
                      p.mediaReload();
                  });
    addChoiceMenu(menu.get(), QStringLiteral("选择音效"), audioChoices(), p.audioChannel,
                  [&p](double value) { p.setAudioChannel(int(value)); });
    addChoiceMenu(menu.get(), QStringLiteral("音量增大"), amplifyChoices(), p.volumeAmplify,
                  [&p](double value) { p.setVolumeAmplify(value); });
    // A player that is not floating gets its menu here, without the opacity, full screen and exit
    // entries.
    if (!p.top) {
        connect(menu->addAction(QStringLiteral("悬浮窗播放")), &QAction::triggered, this,
                [this] { popOut(false); });
        return menu;
    }
    addChoiceMenu(menu.get(), QStringLiteral("调节透明度"), opacityChoices(), p.opacity,
                  [&p](double value) {
                      // Opacity is kept in percent, while Qt takes a fraction: 80 becomes 0.8.
                      p.opacity = int(value);
                      p.setWindowOpacity(value / 100.0);
                  });
    if (p.isFullScreen())
        connect(menu->addAction(QStringLiteral("退出全屏")), &QAction::triggered, &p,
                &QWidget::showNormal);
    else
        connect(menu->addAction(QStringLiteral("全屏")), &QAction::triggered, &p,
                &QWidget::showFullScreen);
    connect(menu->addAction(QStringLiteral("退出")), &QAction::triggered, &p,
            &VideoWidget::hideFloating);
    return menu;
}

} // namespace player
