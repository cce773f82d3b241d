/*
 * Keeps rooms and their pinned flags in a plain vector, so that the order of insertion survives
 * loading, editing and writing back. Lookups go through one linear search, and insert() uses it to
 * keep each room ID unique. Loading builds a separate map through insert() and returns it only
 * when every flag has proved to be a boolean.
 */
#include "config/RoomMap.h"

#include "base/Error.h"

#include <algorithm>

namespace config {

RoomMap RoomMap::fromJson(const Json &value)
{
    if (!value.is_object())
        throw base::Error(QStringLiteral("the room map is not an object"));
    RoomMap map;
    for (const auto &item : value.items()) {
        if (!item.value().is_boolean())
            throw base::Error(QStringLiteral("the pinned flag of room %1 is not a boolean")
                                  .arg(QString::fromStdString(item.key())));
        map.insert(QString::fromStdString(item.key()), item.value().get<bool>());
    }
    return map;
}

Json RoomMap::toJson() const
{
    Json object = Json::object();
    for (const Entry &e : m_entries)
        object[e.first.toStdString()] = e.second;
    return object;
}

namespace {

// A template, so that the const lookups get a const iterator while insert() gets one it can write
// the flag through.
template <class Entries> auto findRoom(Entries &entries, const QString &roomId)
{
    return std::find_if(entries.begin(), entries.end(),
                        [&](const RoomMap::Entry &e) { return e.first == roomId; });
}

} // namespace

bool RoomMap::contains(const QString &roomId) const
{
    return findRoom(m_entries, roomId) != m_entries.end();
}

bool RoomMap::pinned(const QString &roomId) const
{
    const auto it = findRoom(m_entries, roomId);
    return it != m_entries.end() && it->second;
}

void RoomMap::insert(const QString &roomId, bool pinned)
{
    const auto it = findRoom(m_entries, roomId);
    // With A and B stored, inserting A again changes its flag and leaves the order A, B.
    if (it != m_entries.end())
        it->second = pinned;
    else
        m_entries.emplace_back(roomId, pinned);
}

bool RoomMap::remove(const QString &roomId)
{
    const auto it = findRoom(m_entries, roomId);
    if (it == m_entries.end())
        return false;
    // Erasing shifts the later rooms forward, which keeps their order but invalidates iterators
    // held to them.
    m_entries.erase(it);
    return true;
}

QStringList RoomMap::keys() const
{
    QStringList keys;
    for (const Entry &e : m_entries)
        keys << e.first;
    return keys;
}

} // namespace config
