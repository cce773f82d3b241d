/*
 * Copies slot changes into the settings document and, for rooms and quality, asks for a save
 * straight after. Mute and volume only change the document.
 */
#include "app/SlotSettingsWriter.h"

#include "config/Document.h"
#include "config/DumpConfig.h"

namespace app {

SlotSettingsWriter::SlotSettingsWriter(config::Document &config, config::DumpConfig &dumpConfig,
                                       QObject *parent)
    : QObject(parent), m_config(config), m_dumpConfig(dumpConfig)
{
}

void SlotSettingsWriter::setRoom(int slot, const QString &roomID)
{
    m_config.setPlayer(slot, roomID);
    emit roomsChanged();
    m_dumpConfig.save();
}

void SlotSettingsWriter::clearRoom(int slot)
{
    // "0" stands for a slot without a room; going through setRoom also emits roomsChanged and
    // saves.
    setRoom(slot, QStringLiteral("0"));
}

void SlotSettingsWriter::exchangeRooms(int fromId, const QString &fromRoomID, int toId,
                                       const QString &toRoomID)
{
    m_config.setPlayer(toId, toRoomID);
    m_config.setPlayer(fromId, fromRoomID);
    m_dumpConfig.save();
}

void SlotSettingsWriter::setQuality(int slot, int quality)
{
    m_config.setSlotValue("quality", slot, quality);
    m_dumpConfig.save();
}

void SlotSettingsWriter::setMuted(int slot, bool muted)
{
    // Stored as a number: 2 for muted, 1 for not muted.
    m_config.setSlotValue("muted", slot, muted ? 2 : 1);
}

void SlotSettingsWriter::setVolume(int slot, int volume)
{
    m_config.setSlotValue("volume", slot, volume);
}

} // namespace app
