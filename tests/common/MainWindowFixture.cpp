/*
 * Runs a main window inside the test process against a simulated service and a temporary
 * application folder. A test calls start() once, then newFolder() to write the document, then
 * construct() or open(), which load from that folder, and waitForStart() before it relies on the
 * players. close() ends one window so that another can follow.
 */
#include "MainWindowFixture.h"

#include "ConfigFixture.h"
#include "app/MainWindow.h"
#include "app/PlayerGrid.h"

#include <QDir>
#include <QtTest>

MainWindowFixture::MainWindowFixture(const QString &scenario) : sim(scenario) {}

MainWindowFixture::~MainWindowFixture()
{
    close();
}

bool MainWindowFixture::start()
{
    return sim.startAsService() && log.open(m_logFolder.path());
}

bool MainWindowFixture::newFolder(const QStringList &rooms, int preset)
{
    // Replacing the pointer deletes the previous folder from disk, so close a window that still
    // uses it first.
    m_folder = std::make_unique<QTemporaryDir>();
    return m_folder->isValid() && writeConfig(m_folder->path(), rooms, preset) &&
           QDir(m_folder->path()).mkpath(QStringLiteral("cache/1"));
}

QString MainWindowFixture::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

QString MainWindowFixture::filePath(const QString &relative) const
{
    return QDir(folder()).filePath(relative);
}

app::MainWindow &MainWindowFixture::construct(const QString &appDir)
{
    const QString dir = appDir.isEmpty() ? folder() : appDir;
    // The splash's bar: one step per player, 32 in all.
    m_bar.setRange(0, 32);
    m_window = std::make_unique<app::MainWindow>(QDir(dir).filePath(QStringLiteral("cache/1")),
                                                 &m_bar, &m_label, nullptr, dir);
    return *m_window;
}

app::MainWindow &MainWindowFixture::open(const QSize &size)
{
    app::MainWindow &window = construct();
    window.resize(size);
    window.show();
    return window;
}

bool MainWindowFixture::waitForStart(int timeoutMs)
{
    if (!m_window || !QTest::qWaitForWindowExposed(m_window.get(), timeoutMs))
        return false;
    app::PlayerGrid &grid = m_window->grid();
    // The spy exists before isStarting() is asked, so an end of the start after that check is not
    // missed. Each of the two waits has the full timeout.
    QSignalSpy done(&grid, &app::PlayerGrid::stagedStartDone);
    return !grid.isStarting() || done.wait(timeoutMs);
}

void MainWindowFixture::close()
{
    if (m_window && m_window->isVisible())
        m_window->close();
    m_window.reset();
}
