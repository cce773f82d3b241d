/*
 * Turns regular free-space readings into action on the GUI thread. Each timer pass gathers the
 * folders in use and hands them to a background worker; the finished reading returns through a
 * queued signal, is judged by the rules object, and the verdict drives the status bar, the
 * players' backup flag, the recordings and at most one player reload. A reading is keyed by folder
 * text, so the text asked for and the text looked up must be built the same way.
 */
#include "app/DiskGuard.h"

#include "app/DiskWatch.h"
#include "app/PlayerGrid.h"
#include "base/log.h"
#include "player/GetMediaURL.h"
#include "player/VideoWidget.h"
#include "roster/CoverLabel.h"
#include "roster/LiverPanel.h"

#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>

namespace app {

namespace {

// The folder a recording's files go to.
QString recordingFolder(const roster::CoverLabel *card)
{
    // savePath names a file; dropping the file name gives the key under which readDisks() asks and
    // apply() looks up.
    return QFileInfo(card->savePath).absolutePath();
}

} // namespace

DiskGuard::DiskGuard(const base::DiskThresholds &thresholds, const QString &cacheFolder,
                     const QString &backupFolder, PlayerGrid &grid, roster::LiverPanel &cards,
                     QStatusBar *statusBar, QObject *parent)
    : QObject(parent), m_cacheFolder(cacheFolder), m_backupFolder(backupFolder), m_grid(grid),
      m_cards(cards), m_statusBar(statusBar), m_warning(new QLabel(statusBar)), m_rules(thresholds),
      m_watch(new DiskWatch(cacheFolder, this))
{
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setStyleSheet(QStringLiteral("color: #FF6A6A;"));
    m_statusBar->addWidget(m_warning, 1);
    // The bar is there for the warning only: it takes no room while space suffices.
    m_statusBar->hide();
    // The signal is emitted by the worker's run, so the queued connection is what brings apply()
    // to the GUI thread, where it may touch widgets and cards.
    connect(m_watch, &DiskWatch::readingDone, this, &DiskGuard::apply, Qt::QueuedConnection);
    m_passes.setInterval(kPassMs);
    connect(&m_passes, &QTimer::timeout, this, &DiskGuard::readDisks);
}

DiskGuard::~DiskGuard() = default;

void DiskGuard::start()
{
    // The timer first fires only after a full kPassMs, so the first reading is asked for here.
    readDisks();
    m_passes.start();
}

void DiskGuard::stop()
{
    // Stopping the timer does not recall a reading under way or already queued; the flag makes
    // apply() drop it.
    m_stopped = true;
    m_passes.stop();
}

void DiskGuard::readDisks()
{
    QStringList folders;
    if (!m_backupFolder.isEmpty())
        folders << m_backupFolder;
    // Every card's recording folder, not only those of the cards that record now: a recording
    // the guard ended leaves its file system critical until it is seen with space again.
    for (const roster::CoverLabel *card : qAsConst(m_cards.coverList))
        if (!card->savePath.isEmpty())
            folders << recordingFolder(card);
    if (!m_cards.recordFolder.isEmpty())
        folders << m_cards.recordFolder;
    m_watch->read(folders);
}

void DiskGuard::apply(const DiskReading &reading)
{
    if (m_stopped)
        return;
    const DiskVerdict verdict = m_rules.judge(reading);
    m_level = verdict.level;
    if (verdict.level == DiskLevel::Ok) {
        m_statusBar->hide();
        if (verdict.changed)
            base::logger().info(QStringLiteral("磁盘空间已恢复"));
    } else {
        const QString text = diskWarningText(verdict.level, verdict.freeBytes, verdict.secondsLeft);
        m_warning->setText(text);
        m_statusBar->show();
        if (verdict.changed)
            base::logger().warning(text);
    }

    // A folder the worker left out has no root and so never counts as critical; this also covers
    // an empty backup folder.
    const auto critical = [&](const QString &folder) {
        return reading.rootOf.contains(folder) &&
               verdict.criticalRoots.contains(reading.rootOf.value(folder));
    };
    const bool stopBackups = critical(m_cacheFolder) || critical(m_backupFolder);
    // Set on every pass, in both directions, so backups resume once neither folder is critical and
    // players added since the last pass get the current value.
    m_grid.forEachPlayer(
        [stopBackups](player::VideoWidget *p) { p->getMediaURL->backupsStopped = stopBackups; });
    for (roster::CoverLabel *card : qAsConst(m_cards.coverList)) {
        if (card->recordState == 1 && critical(recordingFolder(card))) {
            base::logger().warning(QStringLiteral("磁盘空间不足，%1 的录制已停止: %2")
                                       .arg(card->roomID, card->savePath));
            card->abortRecording(QStringLiteral("磁盘空间不足"));
        }
    }
    if (verdict.reloadPlayer >= 0)
        reloadPlayer(verdict.reloadPlayer);
}

void DiskGuard::reloadPlayer(int id)
{
    m_grid.forEachPlayer([id](player::VideoWidget *p) {
        // A player whose room is "0" has nothing to reload.
        if (p->getMediaURL->id != id || p->roomID == QLatin1String("0"))
            return;
        base::logger().info(
            QStringLiteral("磁盘空间不足，播放器 %1 重新载入，删除旧的缓存文件").arg(id));
        p->mediaReload();
    });
}

} // namespace app
