/*
 * Turns a loaded JSON object into the configuration kept in memory, and back into JSON. Loading
 * runs in a fixed order: checkShape rejects what cannot be used, normalise fills gaps and converts
 * short forms, and adopt moves the room map and comment records into shared objects. The later
 * steps index and convert with few checks of their own, so they depend on the earlier ones. A new
 * document is built complete and goes straight to adopt. toJson puts the shared objects back under
 * their keys.
 */
#include "config/Document.h"

#include "base/Error.h"
#include "base/log.h"

#include <algorithm>

namespace config {
namespace {

// checkShape tests the entries of these lists, so that slotValue can convert them to int.
const char *const kIntegerLists[] = {"quality", "audioChannel", "muted", "volume"};

[[noreturn]] void unusable(const QString &why)
{
    throw base::Error(QStringLiteral("the configuration cannot be used: ") + why);
}

QString keyName(const char *key)
{
    return QString::fromUtf8(key);
}

Json repeated(const Json &item, int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(item);
    return list;
}

// Only ever lengthens: a list of 3 entries gains 13 fillers, while one of 16 or more is left as it
// is.
void padTo16(Json &list, const Json &filler)
{
    while (list.size() < std::size_t(kSlotCount))
        list.push_back(filler);
}

// A stored live-comment record: a bare flag, or six or seven values.
void checkRecord(const Json &record)
{
    if (record.is_boolean())
        return;
    // The six-value form lacks the font index. A copy is completed with 10, the value normalise
    // appends later, so one parser can check both forms. The parsed result is dropped; only a
    // throw matters.
    if (record.is_array() && record.size() == 6) {
        Json full = record;
        full.push_back(10);
        TextSetting::fromJson(full);
    } else {
        TextSetting::fromJson(record);
    }
}

Json roomText(const Json &entry)
{
    if (entry.is_string())
        return entry;
    // Unsigned comes first because is_number_integer is true for unsigned numbers too. Read as
    // signed, 18446744073709551615 would become "-1".
    if (entry.is_number_unsigned())
        return std::to_string(entry.get<std::uint64_t>());
    if (entry.is_number_integer())
        return std::to_string(entry.get<std::int64_t>());
    unusable(QStringLiteral("a room entry is neither text nor a whole number: ") +
             QString::fromStdString(entry.dump()));
}

} // namespace

Document Document::fresh()
{
    // This object skips checkShape and normalise, so the lists that adopt and the slot accessors
    // read must be full length and in final form here.
    Json rooms = Json::object();
    for (const char *room : {"21396545", "21402309", "22384516", "8792912"})
        rooms[room] = false;
    Json layout = Json::array();
    // Four single cells, given as row, column and spans, that form a 2 x 2 grid.
    for (const auto &rect : {Json::array({0, 0, 1, 1}), Json::array({0, 1, 1, 1}),
                             Json::array({1, 0, 1, 1}), Json::array({1, 1, 1, 1})})
        layout.push_back(rect);

    Json d = Json::object();
    d["roomid"] = rooms;
    d["layout"] = layout;
    d["player"] = repeated("0", kSlotCount);
    d["quality"] = repeated(base::kAutoQuality, kSlotCount);
    d["audioChannel"] = repeated(0, kSlotCount);
    d["muted"] = repeated(1, kSlotCount);
    d["volume"] = repeated(50, kSlotCount);
    d["danmu"] = repeated(TextSetting().toJson(), kSlotCount);
    d["globalVolume"] = 30;
    d["control"] = true;
    d["hardwareDecode"] = true;
    d["maxCacheSize"] = base::kDefaultMaxCacheSize;
    d["saveCachePath"] = "";
    d["startWithDanmu"] = true;
    d["showStartLive"] = true;
    return adopt(std::move(d));
}

Document Document::fromJson(Json value)
{
    // The check comes before any change, so an unusable object throws before normalise logs a
    // default.
    checkShape(value);
    normalise(value);
    return adopt(std::move(value));
}

void Document::checkShape(const Json &value)
{
    if (!value.is_object())
        unusable(QStringLiteral("not a JSON object"));
    // The contains test must come first: operator[] on a const object has undefined behaviour for
    // a missing key.
    const auto need = [&](const char *key) -> const Json & {
        if (!value.contains(key))
            unusable(QStringLiteral("the key %1 is missing").arg(keyName(key)));
        return value[key];
    };
    const auto needArray = [&](const char *key) -> const Json & {
        const Json &v = need(key);
        if (!v.is_array())
            unusable(QStringLiteral("%1 is not a list").arg(keyName(key)));
        return v;
    };

    // Rooms come either as a list of IDs or as an object of pinned flags. Both are only tried out
    // here; normalise does the conversion.
    const Json &rooms = need("roomid");
    if (rooms.is_array()) {
        for (const Json &room : rooms)
            roomText(room);
    } else {
        RoomMap::fromJson(rooms);
    }
    for (const Json &rect : needArray("layout")) {
        // The size is tested before the elements, and the dereferences of toInt below rely on
        // every element having passed.
        if (!rect.is_array() || rect.size() != 4 ||
            !std::all_of(rect.begin(), rect.end(),
                         [](const Json &n) { return toInt(n).has_value(); }))
            unusable(QStringLiteral("a layout entry is not four whole numbers"));
        // A cell far out or a huge span would make the player grid allocate and walk
        // millions of rows at every start.
        const int row = *toInt(rect[0]), column = *toInt(rect[1]);
        const int rowSpan = *toInt(rect[2]), columnSpan = *toInt(rect[3]);
        // Spans are known to be at least 1 before they are subtracted, and subtracting avoids the
        // overflow that row + rowSpan could cause. Row 14 with span 2 passes (14 > 14 is false);
        // row 15 with span 2 fails.
        if (row < 0 || column < 0 || rowSpan < 1 || columnSpan < 1 ||
            row > kLayoutGridCells - rowSpan || column > kLayoutGridCells - columnSpan)
            unusable(QStringLiteral("a layout entry lies outside the 16 x 16 grid"));
    }
    for (const Json &room : needArray("player"))
        roomText(room);
    for (const Json &record : needArray("danmu"))
        checkRecord(record);
    // These two lists are required, whereas quality and audioChannel may be absent and are skipped
    // in the loop below.
    needArray("volume");
    needArray("muted");
    for (const char *key : kIntegerLists) {
        if (!value.contains(key))
            continue;
        const Json &list = needArray(key);
        // Entries past the last slot are not checked, so an odd value there does not reject the
        // document.
        for (std::size_t i = 0; i < list.size() && i < std::size_t(kSlotCount); ++i) {
            if (!toInt(list[i]))
                unusable(QStringLiteral("an entry of %1 is not a whole number").arg(keyName(key)));
        }
    }
    if (!toInt(need("globalVolume")))
        unusable(QStringLiteral("globalVolume is not a whole number"));
    if (!need("control").is_boolean())
        unusable(QStringLiteral("control is not a boolean"));
}

void Document::normalise(Json &d)
{
    // An absent list gets 80 in each slot, unlike a new document, which starts with
    // base::kAutoQuality.
    if (!d.contains("quality"))
        d["quality"] = repeated(80, kSlotCount);
    if (!d.contains("audioChannel"))
        d["audioChannel"] = repeated(0, kSlotCount);

    padTo16(d["player"], "0");
    padTo16(d["volume"], 0);
    padTo16(d["danmu"], TextSetting().toJson());
    padTo16(d["muted"], 1);
    padTo16(d["quality"], 80);
    padTo16(d["audioChannel"], 0);

    // Numeric IDs become text, 123 turning into "123", because player() reads each entry as a
    // string.
    for (Json &room : d["player"])
        room = roomText(room);

    // A list of IDs becomes an object with each room unpinned. Duplicates fall together: [5, 5, 7]
    // gives {"5": false, "7": false}.
    if (d["roomid"].is_array()) {
        Json rooms = Json::object();
        for (const Json &room : d["roomid"])
            rooms[roomText(room).get<std::string>()] = false;
        d["roomid"] = std::move(rooms);
    }
    // "0" is also the filler of the player list, so it is not kept as a room. Erasing by key needs
    // an object, hence after the conversion above.
    d["roomid"].erase("0");

    if (!d.contains("translator"))
        d["translator"] = repeated(true, kSlotCount);

    // A bare flag grows to six values here and gets its seventh in the last loop, so that loop has
    // to come later. For instance, false becomes [false, 20, 1, 7, 0, filter] and then gains 10.
    for (Json &record : d["danmu"]) {
        if (record.is_boolean())
            record = Json::array(
                {record.get<bool>(), 20, 1, 7, 0, base::defaultTranslateFilter().toStdString()});
    }

    if (!d.contains("hardwareDecode"))
        d["hardwareDecode"] = true;
    if (!d.contains("maxCacheSize")) {
        d["maxCacheSize"] = base::kDefaultMaxCacheSize;
        base::logger().warning(QStringLiteral("最大缓存没有被设置，使用默认1G"));
    }
    if (!d.contains("saveCachePath")) {
        d["saveCachePath"] = "";
        base::logger().warning(QStringLiteral("默认缓存备份路径为空 即自动清空"));
    }
    if (!d.contains("startWithDanmu")) {
        d["startWithDanmu"] = true;
        base::logger().warning(QStringLiteral("启动时加载弹幕没有被设置，默认加载"));
    }
    if (!d.contains("showStartLive"))
        d["showStartLive"] = true;

    // TextSetting::fromJson accepts only seven values, so adopt would throw on a record left at
    // six.
    for (Json &record : d["danmu"]) {
        if (record.size() == 6)
            record.push_back(10);
    }
}

Document Document::adopt(Json value)
{
    Document doc;
    doc.m_roomid = std::make_shared<RoomMap>(RoomMap::fromJson(value["roomid"]));
    for (const Json &record : value["danmu"])
        doc.m_danmu.push_back(std::make_shared<TextSetting>(TextSetting::fromJson(record)));
    // The keys stay, holding null, instead of being erased: this keeps their place in the key
    // order for toJson.
    value["roomid"] = nullptr;
    value["danmu"] = nullptr;
    doc.m_members = std::move(value);
    return doc;
}

Json Document::toJson() const
{
    Json d = m_members;
    d["roomid"] = m_roomid->toJson();
    // Assigning to the existing key keeps its position. The reference stays valid because no key
    // is added to d after it is taken.
    Json &records = d["danmu"] = Json::array();
    for (const auto &record : m_danmu)
        records.push_back(record->toJson());
    return d;
}

// Whoever still holds the previous map no longer affects the document. The map must not be null,
// as toJson dereferences it.
void Document::setRoomid(std::shared_ptr<RoomMap> map)
{
    Q_ASSERT(map);
    m_roomid = std::move(map);
}

void Document::setDanmu(int slot, std::shared_ptr<TextSetting> record)
{
    Q_ASSERT(record);
    // at() throws for a slot out of range; a negative one becomes a huge index and throws as well.
    m_danmu.at(std::size_t(slot)) = std::move(record);
}

QString Document::player(int slot) const
{
    return QString::fromStdString(m_members["player"].at(slot).get<std::string>());
}

void Document::setPlayer(int slot, const QString &roomId)
{
    m_members["player"].at(slot) = roomId.toStdString();
}

int Document::slotValue(const char *key, int slot) const
{
    // value() throws if the entry is no whole number; checkShape has ruled that out for the loaded
    // slots.
    return toInt(m_members[key].at(slot)).value();
}

void Document::setSlotValue(const char *key, int slot, int value)
{
    m_members[key].at(slot) = value;
}

bool Document::isShared(const char *key)
{
    return qstrcmp(key, "roomid") == 0 || qstrcmp(key, "danmu") == 0;
}

const Json &Document::value(const char *key) const
{
    Q_ASSERT(!isShared(key));
    // Static, so the returned reference outlives the call. A reference to a real member may dangle
    // once setValue adds a key, since ordered_json stores its members in a vector.
    static const Json absent;
    const auto it = m_members.find(key);
    return it == m_members.end() ? absent : *it;
}

void Document::setValue(const char *key, Json value)
{
    Q_ASSERT(!isShared(key));
    // The type is not checked; the typed readers below return their fallback when it does not
    // match.
    m_members[key] = std::move(value);
}

int Document::intValue(const char *key, int fallback) const
{
    // An absent key arrives as null, for which toInt yields nothing, as it does for a number too
    // large for an int.
    return toInt(value(key)).value_or(fallback);
}

bool Document::boolValue(const char *key, bool fallback) const
{
    const Json &v = value(key);
    // Numbers are not converted: a stored 1 gives the fallback, not true.
    return v.is_boolean() ? v.get<bool>() : fallback;
}

QString Document::textValue(const char *key, const QString &fallback) const
{
    const Json &v = value(key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : fallback;
}

} // namespace config
