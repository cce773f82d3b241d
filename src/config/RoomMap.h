#pragma once

#include "config/JsonText.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace config {

// The watched rooms: room ID text to pinned flag, in insertion order. The document and the
// card panel hold the same object and the panel edits it in place.
class RoomMap
{
public:
    using Entry = std::pair<QString, bool>;

    // Throws base::Error unless the value is an object of booleans.
    static RoomMap fromJson(const Json &value);
    Json toJson() const;

    bool contains(const QString &roomId) const;
    // The pinned flag, or false for a room that is not in the map.
    bool pinned(const QString &roomId) const;
    // Adds the room at the end, or changes the flag of a room already there in its place.
    void insert(const QString &roomId, bool pinned);
    bool remove(const QString &roomId);
    void clear() { m_entries.clear(); }

    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    QStringList keys() const;
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    bool operator==(const RoomMap &other) const { return m_entries == other.m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace config
