/*
 * Brings up livesim and the log once with start(); reset() then has to run before filePath(),
 * whose folder it creates.
 */
#include "LiveRoomSetup.h"

bool LiveRoomSetup::start()
{
    return log.open(m_appDir.path()) && sim.startAsService();
}

void LiveRoomSetup::reset()
{
    sim.useAsService();
    sim.reset();
    sim.setRoom(kLiveRoom, {{"live_status", 1}, {"fault", nlohmann::ordered_json::object()}});
    m_files = std::make_unique<QTemporaryDir>();
    log.skip();
}
