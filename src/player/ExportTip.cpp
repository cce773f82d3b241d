/*
 * Leads the user through an export: without a valid cache it only shows a message, otherwise it
 * asks for a target, hands the job to CacheExports and shows itself while the job runs. The
 * exporter's finish signal hides it again and reports the result.
 */
#include "player/ExportTip.h"

#include "player/CacheExports.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace player {

ExportTip::ExportTip(CacheExports *exports, QWidget *dialogParent)
    : QWidget(dialogParent, Qt::Window), m_exports(exports), m_dialogParent(dialogParent)
{
    resize(600, 100);
    connect(exports->exporter, &ExportCache::finish, this, &ExportTip::exportFinish);
}

void ExportTip::exportAction(const QString &cacheName, const QString &uname, const QString &title)
{
    if (!CacheExports::hasValidCache(cacheName)) {
        QMessageBox::information(m_dialogParent, QStringLiteral("导出失败"),
                                 CacheExports::missingCacheText(cacheName), QMessageBox::Ok);
        return;
    }
    // The filter follows the cache file's own suffix: a cache ending in .flv gives "*.flv".
    const QString target = QFileDialog::getSaveFileName(
        m_dialogParent, QStringLiteral("选择保存路径"), CacheExports::proposedName(uname, title),
        QStringLiteral("*.") + QFileInfo(cacheName).suffix());
    // The name is empty when the user cancels; nothing has been started by then.
    if (target.isEmpty())
        return;
    m_exports->exportCache(cacheName, target);
    setWindowTitle(CacheExports::tipTitle(target));
    show();
}

void ExportTip::exportFinish(bool success, const QString &target)
{
    hide();
    QMessageBox::information(m_dialogParent, CacheExports::finishTitle(success), target,
                             QMessageBox::Ok);
}

} // namespace player
