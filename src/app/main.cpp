#include "app/GuardedApplication.h"
#include "app/MainWindow.h"
#include "app/StartupFolders.h"
#include "app/SystemReport.h"
#include "app/TerminationSignals.h"
#include "base/PlaybackLibrary.h"
#include "base/ReportException.h"
#include "base/log.h"
#include "base/platform.h"
#include "comments/ClosingSockets.h"
#include "roster/CommentFileWriter.h"
#include "roster/CommentFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    base::platform::prepareLibrarySearch();
    // Names the per-user folder (~/.local/share/Quorvane); the same as the executable's name,
    // so window classes do not change.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));

    base::platform::initWindowSystem();
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    app::GuardedApplication<QApplication> application(argc, argv);
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));

    // Qt's own answer on every system (the executable's real path where the system tells it,
    // else argv[0] looked up in PATH); it needs the application object, so the folders are
    // made right after it exists and before anything reads or writes in them.
    app::ApplicationFolder appFolder;
    app::StartupFolders folders;
    try {
        appFolder = app::chooseApplicationFolder(
            QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        folders = app::prepareStartupFolders(appFolder.path, QDateTime::currentSecsSinceEpoch());
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }
    const QString appDir = appFolder.path;
    QDir::setCurrent(appDir);

    QFile styleSheet(QDir(appDir).filePath(QStringLiteral("utils/qdark.qss")));
    if (!styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot read %1: %2")
                        .arg(styleSheet.fileName(), styleSheet.errorString()));
    application.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    application.setFont(QFont(QStringLiteral("微软雅黑"), 9));

    QString logError;
    if (!base::init_log(appDir, &logError))
        return fail(logError);
    base::installFaultHooks();
    base::logger().info(
        QStringLiteral("应用目录: ") + QDir::toNativeSeparators(appDir) +
        (appFolder.perUser ? QStringLiteral(" (程序目录不可写，使用用户目录)") : QString()));
    if (!appFolder.copied.isEmpty())
        base::logger().info(QStringLiteral("复制到用户目录: ") +
                            appFolder.copied.join(QStringLiteral(", ")));
    if (!folders.cleanupFailure.isEmpty())
        base::logger().write(base::LogLevel::Error, QStringLiteral("清除缓存失败"),
                             folders.cleanupFailure);
    // Comment files that a crash cut off are closed before a recording can begin.
    const QString commentJournal = roster::commentJournalPath(appDir);
    roster::closeCutCommentFiles(commentJournal);
    roster::CommentFileWriter::shared().setJournalPath(commentJournal);

    try {
        app::logSystemReport();
        base::logPlaybackLibrary();

        QSplashScreen splash(QPixmap(QDir(appDir).filePath(QStringLiteral("utils/splash.jpg"))),
                             Qt::WindowStaysOnTopHint);
        auto *progressBar = new QProgressBar(&splash);
        progressBar->setRange(0, 32);
        progressBar->setGeometry(0, splash.height() - 20, splash.width(), 20);
        auto *progressText = new QLabel(QStringLiteral("加载中..."), &splash);
        progressText->setGeometry(0, 0, 170, 20);
        splash.show();

        int exitCode = 0;
        {
            app::MainWindow mainWindow(folders.cacheFolder, progressBar, progressText, nullptr,
                                       appDir);
            app::TerminationSignals termination;
            QObject::connect(&termination, &app::TerminationSignals::terminationRequested,
                             &mainWindow, &QWidget::close);
            mainWindow.showMaximized();
            splash.hide();
            exitCode = application.exec();
        }
        // The players' comment connections have stopped with the window; their sockets may
        // still be closing, and none may outlive the static network and TLS state.
        comments::finishClosing();
        // The recordings ended with the window: every comment file is closed whole.
        roster::CommentFileWriter::shared().finish();
        return exitCode;
    } catch (...) {
        base::uncaughtExceptionHandler(std::current_exception(), base::currentExceptionTrace());
        return 1;
    }
}
