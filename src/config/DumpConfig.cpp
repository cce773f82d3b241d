#include "config/DumpConfig.h"

#include "base/log.h"
#include "config/ConfigFiles.h"
#include "config/Document.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace config {

DumpConfig::DumpConfig(const Document &config, const QString &appDir, QObject *parent)
    : base::WorkerTask(QStringLiteral("DumpConfig"), parent), m_config(config), m_appDir(appDir)
{
    connect(this, &DumpConfig::writeDone, this, &DumpConfig::onWriteDone, Qt::QueuedConnection);
}

DumpConfig::~DumpConfig()
{
    wait();
}

void DumpConfig::save()
{
    if (m_busy) {
        m_pending = true;
        return;
    }
    m_busy = true;
    beginWrite();
}

void DumpConfig::beginWrite()
{
    m_text = m_config.toText();
    m_backup = m_nextBackup;
    m_nextBackup = m_nextBackup % 3 + 1;
    ++m_writeId;
    start();
}

void DumpConfig::job()
{
    // Even a write that fails unexpectedly must be reported, or no save would run again.
    const auto notify = qScopeGuard([this] { emit writeDone(m_writeId, QPrivateSignal()); });
    // A write on a nearly full disk may leave the file system with no room for anything else,
    // and the old files are whole: they stay.
    const QString folder = QFileInfo(configPath(m_appDir)).absolutePath();
    const qint64 free = base::freeBytes(folder);
    m_skipped = free >= 0 && free < m_minimumFree;
    if (m_skipped) {
        if (!m_skippingLogged.exchange(true))
            base::logger().error(QStringLiteral("config.json 未写入: %1 所在磁盘只剩 %2 字节")
                                     .arg(folder)
                                     .arg(free));
        return;
    }
    m_skippingLogged = false;
    writeFiles(m_text, m_backup);
}

void DumpConfig::writeFiles(const QByteArray &text, int backup)
{
    try {
        writeFileAtomically(configPath(m_appDir), text);
    } catch (...) {
        base::logger().exception(QStringLiteral("config.json 写入失败"));
    }
    try {
        writeFileAtomically(backupPath(m_appDir, backup), text);
    } catch (...) {
        base::logger().exception(QStringLiteral("config_备份.json 备份配置文件写入失败"));
    }
}

void DumpConfig::onWriteDone(quint64 writeId)
{
    // A notice of a write that finishWrites() has already seen to is stale.
    if (!m_busy || writeId != m_writeId)
        return;
    endWrite();
}

void DumpConfig::endWrite()
{
    // The job has returned but the thread may still be winding down; start() would then do
    // nothing.
    wait();
    if (m_skipped)
        m_nextBackup = m_backup;
    if (m_pending) {
        m_pending = false;
        beginWrite();
        return;
    }
    m_busy = false;
    emit idle();
}

void DumpConfig::finishWrites()
{
    while (m_busy)
        endWrite();
}

} // namespace config
