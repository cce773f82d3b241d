#pragma once

#include <QWidget>

namespace player {

class CacheExports;

// The empty 600 x 100 window whose title tells the user that an export runs, and the two
// dialogs of the user export. A top-level window owned by dialogParent (the player), which
// also parents the dialogs.
class ExportTip : public QWidget
{
    Q_OBJECT
public:
    ExportTip(CacheExports *exports, QWidget *dialogParent);

    // The context-menu action "导出视频缓存" for the player's current cache file and room.
    void exportAction(const QString &cacheName, const QString &uname, const QString &title);
    // Slot for the exporter's finish.
    void exportFinish(bool success, const QString &target);

private:
    CacheExports *const m_exports;
    QWidget *const m_dialogParent;
};

} // namespace player
