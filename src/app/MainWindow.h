#pragma once

#include "config/Document.h"
#include "layouts/LayoutConfig.h"

#include <QMainWindow>
#include <QPoint>
#include <QTimer>
#include <QVector>

class QGridLayout;
class QLabel;
class QProgressBar;

namespace config {
class DumpConfig;
}
namespace layouts {
class LayoutSettingPanel;
}
namespace player {
class VideoWidget;
}
namespace support {
class pay;
}

namespace app {

class CheckDanmmuProvider;

// The one main window: sixteen embedded players on a grid laid out by the current layout,
// a floating player per slot, and the routing of everything that concerns more than one
// player or the configuration document. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // appDir is the application folder (the executable's); tests give a temporary one.
    MainWindow(const QString &cacheFolder, QProgressBar *progressBar, QLabel *progressText,
               QWidget *parent = nullptr, const QString &appDir = {});
    ~MainWindow() override;

    // Slot entries, reported by the embedded players.
    void addMedia(int id, const QString &roomID);
    void deleteMedia(int id);
    void exchangeMedia(int fromId, const QString &fromRoomID, int toId, const QString &toRoomID);
    void setQuality(int id, int quality);
    void mutedChanged(int id, bool muted);
    void volumeChanged(int id, int value);
    void popWindow(int id, const QString &roomID, int quality, bool maximised, bool withDanmu);
    void closePopWindow(int id, const QString &roomID);
    // A room sent to a slot from outside the players (the card panel).
    void addCoverToPlayer(int slot, const QString &roomID);
    void changeLayout(const layouts::Layout &layout);
    void checkMousePos();
    void setPlayer();
    void setMedia();

    config::Document config;
    config::DumpConfig *dumpConfig;
    const QString cacheFolder;
    QGridLayout *mainLayout;
    QVector<player::VideoWidget *> videoWidgetList;
    QVector<player::VideoWidget *> popVideoWidgetList;
    int videoIndex = 0;
    QTimer setMediaTimer;
    QVector<player::VideoWidget *> m_stagedPlayers; // in slot order when the staged start began
    QPoint oldMousePos;
    int hideMouseCnt = 90;
    QTimer mouseTrackTimer;
    layouts::LayoutSettingPanel *layoutSettingPanel;
    // The supporter dialog, made once; the menu entry that opens it comes with the menus.
    support::pay *pay;
    CheckDanmmuProvider *checkDanmmuProvider;

protected:
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPlayers(QProgressBar *progressBar, QLabel *progressText);
    void buildMenus();
    layouts::Layout currentLayout() const;
    void placeInGrid(player::VideoWidget *player, int slot);

    const QString m_appDir;
    layouts::Layout m_layout;
};

} // namespace app
