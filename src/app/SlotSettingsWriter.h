#pragma once

#include <QObject>

namespace config {
class Document;
class DumpConfig;
} // namespace config

namespace app {

// Writes what the players report about their slots into the settings document: rooms and
// quality go to the file at once, mute and volume with the next write. GUI thread only.
class SlotSettingsWriter : public QObject
{
    Q_OBJECT
public:
    // Both outlive this object.
    SlotSettingsWriter(config::Document &config, config::DumpConfig &dumpConfig,
                       QObject *parent = nullptr);

    void setRoom(int slot, const QString &roomID);
    void clearRoom(int slot);
    // The rooms now in the two slots after their players swapped.
    void exchangeRooms(int fromId, const QString &fromRoomID, int toId, const QString &toRoomID);
    void setQuality(int slot, int quality);
    void setMuted(int slot, bool muted);
    void setVolume(int slot, int volume);

signals:
    // A slot took another room (not after an exchange, which keeps the set of rooms); emitted
    // after the document changed and before the write is asked for.
    void roomsChanged();

private:
    config::Document &m_config;
    config::DumpConfig &m_dumpConfig;
};

} // namespace app
