#include "app/MainWindow.h"

#include "app/CheckDanmmuProvider.h"
#include "app/log.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>

namespace app {
namespace {

QString danmakuHost()
{
    return QUrl(qEnvironmentVariable("QUORVANE_DANMAKU_URL",
                                     QStringLiteral("wss://broadcastlv.chat.bilibili.com:2245/sub")))
        .host();
}

} // namespace

MainWindow::MainWindow(const QString &cacheFolder, QProgressBar *progressBar,
                       QLabel *progressText, QWidget *parent)
    : QMainWindow(parent), cacheFolder(cacheFolder)
{
    setWindowTitle(QStringLiteral("Quorvane"));
    resize(1600, 900);

    // The players come with the player grid; until then the window only walks the splash's
    // bar through its 33 steps.
    for (int slot = 0; slot < 16; ++slot) {
        progressText->setText(QStringLiteral("设置第%1个主层播放器...").arg(slot + 1));
        progressBar->setValue(2 * slot + 1);
        progressBar->setValue(2 * slot + 2);
        progressText->setText(QStringLiteral("设置第%1个悬浮窗播放器...").arg(slot + 1));
        QApplication::processEvents();
    }
    progressBar->setValue(33);
    progressText->setText(QStringLiteral("设置UI..."));

    checkDanmmuProvider = new CheckDanmmuProvider(danmakuHost(), this);
    checkDanmmuProvider->start();
    logger().info(QStringLiteral("UI构造完毕"));
}

MainWindow::~MainWindow()
{
    // No thread is ever terminated: the lookup ends on its own.
    checkDanmmuProvider->wait();
}

} // namespace app
