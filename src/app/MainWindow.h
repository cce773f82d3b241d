#pragma once

#include "config/Document.h"
#include "layouts/LayoutConfig.h"

#include <QMainWindow>
#include <QStringList>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace comments {
class RoomEventWatch;
class TextOptions;
struct RoomEvent;
} // namespace comments
namespace config {
class DumpConfig;
}
namespace layouts {
class LayoutSettingPanel;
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
class DiskGuard;
class ControlWidget;
class DockWidget;
class GoLiveCentre;
class GoLiveLogWidget;
class HotKey;
class IdlePointerHider;
class LoginMenu;
class PlayerGrid;
class SlotSettingsWriter;
class StartLiveWindow;
class Version;

// The one main window: the player grid in the middle, the control and card docks, the menus
// and the small windows, and the routing of everything that concerns more than one player or
// the settings document. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // appDir is the application folder (the executable's); tests give a temporary one.
    MainWindow(const QString &cacheFolder, QProgressBar *progressBar, QLabel *progressText,
               QWidget *parent = nullptr, const QString &appDir = {});
    ~MainWindow() override;

    // The control dock's buttons and slider.
    struct GlobalControls
    {
        ControlWidget *widget = nullptr;
        widgets::PushButton *play = nullptr;
        widgets::PushButton *reload = nullptr;
        widgets::PushButton *stop = nullptr;
        widgets::PushButton *commentButton = nullptr;
        widgets::PushButton *volumeButton = nullptr;
        widgets::Slider *slider = nullptr;
        QPushButton *addButton = nullptr;
    };

    config::Document &config() { return m_config; }
    config::DumpConfig &dumpConfig() { return *m_dumpConfig; }
    PlayerGrid &grid() { return *m_grid; }
    const GlobalControls &controls() const { return m_controls; }
    DockWidget *controlDock() const { return m_controlDock; }
    DockWidget *cardDock() const { return m_cardDock; }
    roster::LiverPanel *liverPanel() const { return m_liverPanel; }
    layouts::LayoutSettingPanel *layoutSettingPanel() const { return m_layoutPanel; }
    LoginMenu &loginMenu() const { return *m_loginMenu; }
    comments::TextOptions *commentOptions() const { return m_commentOptions; }
    CacheSetting *cacheSetting() const { return m_cacheSetting; }
    Version *version() const { return m_version; }
    HotKey *hotKey() const { return m_hotKey; }
    StartLiveWindow *startLiveWindow() const { return m_startLiveWindow; }
    DockWidget *goLiveDock() const { return m_goLiveDock; }
    GoLiveLogWidget *goLiveLog() const;
    DiskGuard *diskGuard() const { return m_diskGuard; }

    // The layout chooser's choice: the grid takes it and the document keeps it.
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
    void setPlaybackStatusShown(bool shown);
    void setCache(const QString &sizeText, const QString &path);
    void openStartWithDanmuSetting();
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

protected:
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void connectGrid();
    void buildWindows();
    void buildControlDock();
    void buildCardDock();
    void buildTranslationDock();
    void buildMenus();
    void buildGoLiveDock();
    // Rooms of players and pinned cards tell the cards their state events: through the
    // player's comment connection, or a listener of their own.
    void watchRoomEvents();
    void updateEventWatch();
    void applyRoomEvent(const QString &roomID, const comments::RoomEvent &event);
    void applyDockState(bool controlShown, bool cardShown, bool menusShown);
    layouts::Layout currentLayout() const;
    // The cards' "开播时 ►" choices and the recording folder from the document.
    void loadGoLiveChoices();
    // The document's room of every slot, in slot order.
    QStringList slotRooms() const;

    const QString m_appDir;
    config::Document m_config;
    config::DumpConfig *m_dumpConfig = nullptr;
    SlotSettingsWriter *m_slotWriter = nullptr;
    PlayerGrid *m_grid = nullptr;
    IdlePointerHider *m_idlePointer = nullptr;
    LoginMenu *m_loginMenu = nullptr;
    layouts::LayoutSettingPanel *m_layoutPanel = nullptr;
    // The supporter dialog, made once; the menu entry that opens it comes with the menus.
    support::SupporterDialog *m_supporterDialog = nullptr;
    CommentServerLookup *m_commentServerLookup = nullptr;

    DockWidget *m_cardDock = nullptr;
    roster::ScrollArea *m_scrollArea = nullptr;
    roster::LiverPanel *m_liverPanel = nullptr;

    // The translation lines of all playing rooms ("同传汇总").
    DockWidget *m_translationDock = nullptr;

    DockWidget *m_controlDock = nullptr;
    GlobalControls m_controls;
    bool m_globalPlayToken = true;  // the next click of play pauses
    bool m_globalMuteToken = false; // the next click of the volume button mutes
    comments::TextOptions *m_commentOptions = nullptr;

    QMenu *m_optionMenu = nullptr;
    QMenu *m_versionMenu = nullptr;
    QMenu *m_payMenu = nullptr;
    bool m_controlBarLayoutToken = true;
    bool m_maximumToken = true;
    bool m_soloToken = false;

    Version *m_version = nullptr;
    CacheSetting *m_cacheSetting = nullptr;
    HotKey *m_hotKey = nullptr;
    StartLiveWindow *m_startLiveWindow = nullptr;
    GoLiveCentre *m_goLive = nullptr;
    comments::RoomEventWatch *m_eventWatch = nullptr;
    bool m_closing = false; // the close has begun
    DockWidget *m_goLiveDock = nullptr;
    DiskGuard *m_diskGuard = nullptr;
};

} // namespace app
