#pragma once

#include "config/RoomMap.h"
#include "roster/AddRoomRules.h"
#include "roster/GetHotLiver.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class QTableWidget;

namespace roster {

class DownloadVTBList;
class GetFollows;
class HotLiverTable;
class PushButton;

// The add-room window: room numbers typed into one line or collected by clicking the row
// headers of three tables (the service's hot lists, the virtual-streamer list of
// utils/vtb.csv, the live rooms a user follows). "完成" hands them on through roomList as
// not pinned. Made once by the card panel; lives for the whole run. GUI thread only; the
// three list fetches run in its workers.
class AddLiverRoomWidget : public QWidget
{
    Q_OBJECT
public:
    // Reads <appDir>/utils/vtb.csv. hotPauseMs is the hot-list fetch's pause after each page.
    explicit AddLiverRoomWidget(const QString &appDir, QWidget *parent = nullptr,
                                int hotPauseMs = GetHotLiver::defaultPauseMs);
    // Stops the three fetches and waits for them.
    ~AddLiverRoomWidget() override;

    const QString appDir;
    QMap<int, LiverRows> hotLiverDict; // area index -> the area's hot-list rows
    int currentPage = 0;               // the selected area
    QList<PushButton *> buttonList;    // the area buttons, in area order
    QList<QStringList> vtbList;        // rows of the virtual-streamer list
    QStringList followLiverList;       // room IDs of the follow table's rows

    QProgressBar *const busyBar;
    QLineEdit *const roomEdit;
    QTabWidget *const tabs;
    HotLiverTable *const hotLiverTable;
    PushButton *const refreshButton;
    PushButton *const vtbSearchButton;
    QTableWidget *const hacoTable;
    QLineEdit *const uidEdit;
    QLabel *const followStatus; // why the follow list cannot be read
    QTableWidget *const followTable;

    GetHotLiver *const getHotLiver;
    GetFollows *const getFollows;
    DownloadVTBList *const downloadVTBList;

signals:
    void roomList(const config::RoomMap &rooms);

public slots:
    // Starts the hot-list fetch unless one runs: by the card panel when it opens the window
    // and by the main window once at start-up.
    void startHotLiverFetch();

    void collectHotLiverInfo(const QList<roster::LiverRows> &lists);
    void switchHotLiver(int index);
    // Row-header clicks of the three tables.
    void hotLiverAdd(int row);
    void hacoAdd(int row);
    void followLiverAdd(int row);
    void refreshHacoList();
    void collectVTBList(const QStringList &lines);
    void vtbSearch();
    void checkFollows();
    void collectFollowLiverInfo(const roster::LiverRows &rows);
    void sendSelectedRoom();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void readVtbFile();
    void setUpHotTable();
    void fillHotTable();
    void setUpHacoTable(int rows);
    void appendRoomID(const QString &roomID);
    void vtbListFailed();
    void endListUpdate(const QString &result);
    QString vtbFilePath() const;

    QMetaObject::Connection m_refreshClick;
};

} // namespace roster
