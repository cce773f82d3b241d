/*
 * Handles go-lives in a fixed order: announce() logs the room, plays it if its choice asks for
 * that, and only then sends the notice, which can so report a missing cell. A notice that the
 * desktop service leaves unanswered comes back through a signal and ends in addWindowLines(), as
 * do failed plays from the log widget. The configuration document tells which slots are taken, and
 * the grid gives the number of cells and plays the room.
 */
#include "app/GoLiveCentre.h"

#include "app/ControlRules.h"
#include "app/DesktopNotifier.h"
#include "app/GoLiveLog.h"
#include "app/GoLiveLogWidget.h"
#include "app/PlayerGrid.h"
#include "app/StartLiveWindow.h"
#include "base/log.h"
#include "config/Document.h"

#include <QDateTime>
#include <QLabel>

namespace app {
namespace {

QString noFreeCellLine()
{
    return QStringLiteral("  没有空闲的窗口，未能播放  \n");
}

} // namespace

GoLiveCentre::GoLiveCentre(config::Document &config, PlayerGrid &grid, StartLiveWindow *window,
                           QWidget *owner)
    : QObject(owner), m_config(config), m_grid(grid), m_window(window), m_owner(owner),
      m_notifier(new DesktopNotifier(this)), m_logWidget(new GoLiveLogWidget(owner))
{
    connect(m_notifier, &DesktopNotifier::unanswered, this, [this](const GoLiveNotice &notice) {
        addWindowLines(startLiveText({notice.name}) +
                       (notice.noFreeCell ? noFreeCellLine() : QString()));
    });
    connect(m_logWidget, &GoLiveLogWidget::playRequested, this, [this](const QString &roomID) {
        if (!playInFreeSlot(roomID))
            addWindowLines(noFreeCellLine());
    });
    connect(m_logWidget, &GoLiveLogWidget::testRequested, this, &GoLiveCentre::showTestNotice);
}

void GoLiveCentre::announce(const QList<roster::GoLive> &rooms)
{
    // The switch governs notices only; logging and playing go on when it is off.
    const bool noticesOn = m_config.boolValue("showStartLive", true);
    for (const roster::GoLive &room : rooms) {
        base::logger().info(
            QStringLiteral("%1 (%2) 开播: %3").arg(room.name, room.roomID, room.title));
        m_logWidget->log()->add({QDateTime::currentDateTime(), room.roomID, room.name, room.title});
        // Stays true for a room that was not to play, so its notice does not speak of a missing
        // cell.
        bool played = true;
        if (room.action == roster::GoLiveAction::NotifyAndPlay)
            played = playInFreeSlot(room.roomID);
        if (noticesOn && room.action != roster::GoLiveAction::Silent)
            m_notifier->notify({room.roomID, room.name, room.title, room.avatar, !played});
    }
}

void GoLiveCentre::showTestNotice()
{
    m_notifier->notify({QStringLiteral("0"),
                        QStringLiteral("测试主播"),
                        QStringLiteral("这是一条测试提醒"),
                        {},
                        false});
}

bool GoLiveCentre::playInFreeSlot(const QString &roomID)
{
    QStringList rooms;
    for (int slot = 0; slot < config::kSlotCount; ++slot)
        rooms << m_config.player(slot);
    if (rooms.contains(roomID))
        return true;
    // With rooms 5, 0 and 7 and three cells the answer is slot 1; with one cell it is -1 and
    // nothing plays.
    const int slot = firstFreeSlot(rooms, m_grid.cells().size());
    if (slot < 0)
        return false;
    m_grid.playRoom(slot, roomID);
    return true;
}

void GoLiveCentre::showInWindow(const QStringList &names)
{
    addWindowLines(startLiveText(names));
}

void GoLiveCentre::addWindowLines(const QString &lines)
{
    if (!m_window->isVisible())
        m_windowText.clear();
    m_windowText += lines;
    m_window->resize(240, 70);
    // An owner at (100, 80) puts the window at (150, 130).
    m_window->move(m_owner->pos() + QPoint(50, 50));
    m_window->tipLabel->setText(m_windowText);
    m_window->show();
    m_window->hideTimer.start();
}

} // namespace app
