#pragma once

#include "base/Defaults.h"
#include "config/JsonText.h"
#include "config/RoomMap.h"
#include "config/TextSetting.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace config {

// Slots of the per-slot lists; longer stored lists keep their extra entries unused.
using base::kSlotCount;
// A stored layout's rectangles lie within this many rows and columns.
constexpr int kLayoutGridCells = 16;

// The configuration document: one JSON object whose key order, unknown keys included, is
// kept and written back. The room map and the live-comment records are shared objects: the
// card panel and the embedded players hold them and change them in place, and the next
// text of the document shows their changes. Used on the GUI thread only.
class Document
{
public:
    // Move-only: a copy would share the room map and the records with the original.
    Document(Document &&) = default;
    Document &operator=(Document &&) = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // The document used when nothing could be loaded.
    static Document fresh();
    // Checks a loaded or imported object and brings it up to date; writes a WARNING record
    // for each documented default it supplies. Throws base::Error when the object cannot be
    // used: not an object, or a key the program needs is missing or of the wrong shape.
    static Document fromJson(Json value);

    Json toJson() const;
    QByteArray toText() const { return config::toText(toJson()); }

    const std::shared_ptr<RoomMap> &roomid() const { return m_roomid; }
    void setRoomid(std::shared_ptr<RoomMap> map);

    int danmuCount() const { return int(m_danmu.size()); }
    const std::shared_ptr<TextSetting> &danmu(int slot) const { return m_danmu.at(slot); }
    // Puts another record under the slot, e.g. when two players exchange theirs.
    void setDanmu(int slot, std::shared_ptr<TextSetting> record);

    QString player(int slot) const;
    void setPlayer(int slot, const QString &roomId);
    // Entries of the integer lists quality, audioChannel, muted and volume.
    int slotValue(const char *key, int slot) const;
    void setSlotValue(const char *key, int slot, int value);

    bool contains(const char *key) const { return m_members.contains(key); }
    // Any other member; a null value when absent. Not for roomid and danmu.
    const Json &value(const char *key) const;
    // Changes a member in place or adds it at the end. Not for roomid and danmu.
    void setValue(const char *key, Json value);
    // Typed reads of single members; the fallback stands in for an absent or odd value.
    int intValue(const char *key, int fallback) const;
    bool boolValue(const char *key, bool fallback) const;
    QString textValue(const char *key, const QString &fallback = {}) const;

private:
    // ordered_json's noexcept default constructor holds a throw that a null value never
    // reaches.
    Document() = default; // NOLINT(bugprone-exception-escape)
    static void checkShape(const Json &value);
    static void normalise(Json &value);
    static Document adopt(Json value);
    static bool isShared(const char *key);

    Json m_members; // roomid and danmu hold null here; their content is in the shared objects
    std::shared_ptr<RoomMap> m_roomid;
    std::vector<std::shared_ptr<TextSetting>> m_danmu;
};

} // namespace config
