#pragma once

#include "base/OnePerPass.h"
#include "config/Document.h"
#include "layouts/LayoutConfig.h"

#include <QMainWindow>
#include <QPoint>
#include <QTimer>
#include <QVector>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace comments {
class TextOptions;
}
namespace config {
class DumpConfig;
}
namespace layouts {
class LayoutSettingPanel;
}
namespace player {
class VideoWidget;
}
namespace roster {
class LiverPanel;
class ScrollArea;
} // namespace roster
namespace support {
class SupporterDialog;
}
namespace widgets {
class PushButton;
class Slider;
} // namespace widgets

namespace app {

class CacheSetting;
class CommentServerLookup;
class ControlWidget;
class DockWidget;
class HotKey;
class StartLiveWindow;
class Version;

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
    void popWindow(int id, const QString &roomID, int quality, bool maximised, bool withComments);
    void closePopWindow(int id, const QString &roomID);
    // A room sent to a slot from outside the players (the card panel).
    void addCoverToPlayer(int slot, const QString &roomID);
    void changeLayout(const layouts::Layout &layout);
    // The card panel: card columns, the question before clearing it, the rooms that just went
    // live, and the playing look of the cards whose rooms are in a slot.
    void changeLiverPanelLayout(int multiple);
    void clearLiverPanel();
    void startLiveTip(const QStringList &names);
    void updatePlayingStatus();
    void showAddButton(int height);

    // The control dock's global controls: the sixteen embedded players.
    void globalMediaPlay();
    void globalMediaReload();
    void globalMediaStop();
    void globalMediaMute();
    void globalSetVolume(int value);
    // Global settings of the "设置" menu.
    void globalQuality(int quality);
    void globalAudioChannel(int code);
    void setDecode(bool hardware);
    void setStartLive(bool show);
    void setCache(const QString &sizeText, const QString &path);
    void openStartWithDanmuSetting();
    // The global live-comment settings panel: every player, embedded and floating.
    void setGlobalCommentOpacity(int value);
    void setGlobalHorizontalPercent(int index);
    void setGlobalVerticalPercent(int index);
    void setGlobalTranslateBrowser(int index);
    void setGlobalTranslateFilter(const QString &text);
    void setGlobalFontSize(int index);
    // Presets: the current document to a file, and a file in its place.
    void exportConfig();
    void importConfig();
    // Docks, menus, full screen and solo sound (menu entries, keys, players' key signals).
    void openControlPanel();
    void fullScreen();
    void muteExcept();
    // The window geometry and dock arrangement in the document (Base64 of Qt's own form).
    void saveDockLayout();
    void loadDockLayout();
    // Openers of the small windows and pages.
    void openLayoutSetting();
    void openCacheSetting();
    void openVersion();
    void openHotKey();
    void openFeed();
    void openBilibili();
    void openGithub();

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
    QPoint oldMousePos;
    int hideMouseCnt = 90;
    QTimer mouseTrackTimer;
    layouts::LayoutSettingPanel *layoutSettingPanel;
    // The supporter dialog, made once; the menu entry that opens it comes with the menus.
    support::SupporterDialog *supporterDialog;
    CommentServerLookup *commentServerLookup;
    DockWidget *cardDock;
    roster::ScrollArea *scrollArea;
    roster::LiverPanel *liverPanel;

    DockWidget *controlDock;
    ControlWidget *controlWidget;
    QGridLayout *controlBarLayout;
    widgets::PushButton *play;
    widgets::PushButton *reload;
    widgets::PushButton *stop;
    widgets::PushButton *commentButton;
    widgets::PushButton *volumeButton;
    widgets::Slider *slider;
    QPushButton *addButton;
    bool globalPlayToken = true;  // the next click of play pauses
    bool globalMuteToken = false; // the next click of volumeButton mutes
    comments::TextOptions *commentOptions;

    QMenu *optionMenu;
    QMenu *versionMenu;
    QMenu *payMenu;
    QAction *fullScreenAction;
    bool controlBarLayoutToken = true;
    bool maximumToken = true;
    bool soloToken = false;

    Version *version;
    CacheSetting *cacheSetting;
    HotKey *hotKey;
    StartLiveWindow *startLiveWindow;

protected:
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildPlayers(QProgressBar *progressBar, QLabel *progressText);
    void buildWindows();
    void buildControlDock();
    void buildCardDock();
    void buildMenus();
    void applyDockState(bool controlShown, bool cardShown, bool menusShown);
    layouts::Layout currentLayout() const;
    bool isOnGrid(int slot) const;
    void placeInGrid(player::VideoWidget *player, int slot);
    void showDuePlayer(player::VideoWidget *p);
    void showGridPlayer(player::VideoWidget *p);

    const QString m_appDir;
    layouts::Layout m_layout;
    QVector<player::VideoWidget *> m_stagedPlayers; // in slot order when the staged start began
    // Players a layout change put on the grid, hidden in their cells until their turn comes to
    // be shown and to play, one per pass of the event loop.
    base::OnePerPass<player::VideoWidget> m_playersDue;
    // The players of the grid, each with its comment window, shown as the window shows, one
    // per pass of the event loop.
    base::OnePerPass<player::VideoWidget> m_gridPlayersDue;
};

} // namespace app
