#pragma once

#include "LiveSim.h"
#include "TestLog.h"

#include <QLabel>
#include <QProgressBar>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace app {
class MainWindow;
}

// The main window in the test's own process, built as the start-up builds it (with a
// splash's progress bar and text) on a temporary application folder, with livesim's four
// live rooms 31000001 to 31000004 (or another scenario) as the service and the program's
// log. A member of a test object: it needs the QApplication that QTEST_MAIN makes first.
class MainWindowFixture
{
public:
    explicit MainWindowFixture(const QString &scenario = QStringLiteral(QUORVANE_FIXTURES_DIR
                                                                        "/livesim/four.json"));
    ~MainWindowFixture();

    // For initTestCase: starts livesim as this process's service and opens the log (in a
    // folder of its own, so that it outlives the application folders); false on failure.
    bool start();
    LiveSim sim;
    TestLog log;

    // A fresh application folder: a document with the rooms in slots 0.. and the layout
    // preset (of the twenty), and the per-run cache folder "cache/1".
    bool newFolder(const QStringList &rooms, int preset);
    QString folder() const;
    QString filePath(const QString &relative) const;
    QString cacheFolder() const { return filePath(QStringLiteral("cache/1")); }

    // Builds the main window on the folder (or on another application folder that has a
    // "cache/1"); what the test wrote there before is what it loads. Not shown.
    app::MainWindow &construct(const QString &appDir = {});
    // Builds it on the folder, resizes and shows it. The staged start is still running.
    app::MainWindow &open(const QSize &size = QSize(1400, 900));
    // The shown window is exposed and its staged start has ended.
    bool waitForStart(int timeoutMs = 10000);

    app::MainWindow *window() const { return m_window.get(); }
    QProgressBar &progressBar() { return m_bar; }
    // Closes a shown window as the user does (the document is written), then destroys it.
    void close();

private:
    QTemporaryDir m_logFolder;
    std::unique_ptr<QTemporaryDir> m_folder;
    QProgressBar m_bar;
    QLabel m_label;
    std::unique_ptr<app::MainWindow> m_window;
};
