#pragma once

#include "app/GoLiveNotice.h"
#include "roster/LiverPanel.h"

#include <QObject>
#include <QStringList>

namespace config {
class Document;
}

namespace app {

class DesktopNotifier;
class GoLiveLogWidget;
class PlayerGrid;
class StartLiveWindow;

// What the program does when watched rooms go live: each go-live enters the log, a room whose
// choice is "提醒并播放" plays in the first free cell, and the notice goes to the desktop's
// notification service, or to the notice window when none answers. GUI thread only.
class GoLiveCentre : public QObject
{
    Q_OBJECT
public:
    // window is the notice window; owner places it and parents the log's widget.
    GoLiveCentre(config::Document &config, PlayerGrid &grid, StartLiveWindow *window,
                 QWidget *owner);

    // The content of the dock "开播记录".
    GoLiveLogWidget *logWidget() const { return m_logWidget; }
    DesktopNotifier &notifier() const { return *m_notifier; }

    void announce(const QList<roster::GoLive> &rooms);
    // A notice for a sample room, shown whatever the start-live switch says.
    void showTestNotice();
    // Plays the room in the first free cell unless a slot holds it already; false when every
    // cell is taken.
    bool playInFreeSlot(const QString &roomID);
    // The notice window with one line per name, after the lines it shows while it is open.
    void showInWindow(const QStringList &names);

private:
    void addWindowLines(const QString &lines);

    config::Document &m_config;
    PlayerGrid &m_grid;
    StartLiveWindow *const m_window;
    QWidget *const m_owner;
    DesktopNotifier *const m_notifier;
    GoLiveLogWidget *const m_logWidget;
    QString m_windowText; // what the open notice window shows
};

} // namespace app
