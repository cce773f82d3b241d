#pragma once

#include "LiveSim.h"
#include "TestLog.h"

#include <QTemporaryDir>

#include <memory>

// The setting of the room card and recorder tests: livesim with its basic scenario as this
// process's service, its live room 22637261, a logged application folder, and a fresh folder
// for the files of each test function.
class LiveRoomSetup
{
public:
    static constexpr qint64 kLiveRoom = 22637261;

    // For initTestCase: opens the log and starts livesim; false when either fails.
    bool start();
    // For init: points this process at livesim again, forgets its requests and path faults,
    // makes the room live without a fault, gives a new files folder and skips the log so far.
    void reset();

    QString appDir() const { return m_appDir.path(); }
    // A path in this test function's files folder.
    QString filePath(const QString &name) const { return m_files->filePath(name); }

    LiveSim sim{QStringLiteral(QUORVANE_FIXTURES_DIR "/livesim/basic.json")};
    TestLog log;

private:
    QTemporaryDir m_appDir;
    std::unique_ptr<QTemporaryDir> m_files;
};
