#pragma once

#include "app/DiskRules.h"

#include <QObject>
#include <QTimer>

class QLabel;
class QStatusBar;

namespace roster {
class LiverPanel;
}

namespace app {

class DiskWatch;
class PlayerGrid;

// Keeps the program from filling its disks: every 10 s its worker reads the free space of
// the cache folder's, the backup folder's and the running recordings' file systems, and the
// guard acts on DiskRules' verdict. While space is low, a warning in the status bar gives the
// free space and the time left; while a file system is critical, the recordings on it end as
// whole files (their cards say why), no finished cache file is kept for a backup, and one
// player per pass reloads at the live edge so that its old cache file goes. GUI thread.
class DiskGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPassMs = 10000;

    DiskGuard(const base::DiskThresholds &thresholds, const QString &cacheFolder,
              const QString &backupFolder, PlayerGrid &grid, roster::LiverPanel &cards,
              QStatusBar *statusBar, QObject *parent = nullptr);
    ~DiskGuard() override;

    // The first reading at once, then one per pass.
    void start();
    // At close: no reading starts and none is acted on any more.
    void stop();

    DiskLevel level() const { return m_level; }
    // The warning's label; visible while the level is not Ok.
    QLabel *warning() const { return m_warning; }

private:
    void readDisks();
    void apply(const DiskReading &reading);
    void reloadPlayer(int id);

    const QString m_cacheFolder;
    const QString m_backupFolder;
    PlayerGrid &m_grid;
    roster::LiverPanel &m_cards;
    QStatusBar *const m_statusBar;
    QLabel *const m_warning;
    DiskRules m_rules;
    DiskWatch *const m_watch;
    QTimer m_passes;
    DiskLevel m_level = DiskLevel::Ok;
    bool m_stopped = false;
};

} // namespace app
