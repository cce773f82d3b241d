/*
 * Builds and reads the settings files the tests work on, as plain JSON, so a test can look at or
 * change any key. The two readers give a discarded value when the file cannot be opened or parsed,
 * and playerRooms() turns such a value into an empty list. writeConfig() goes through the
 * program's own document class, while storeDocument() dumps the JSON as given.
 */
#include "ConfigFixture.h"

#include "base/Defaults.h"
#include "base/Json.h"
#include "config/ConfigFiles.h"
#include "config/Document.h"
#include "layouts/LayoutConfig.h"

#include <QDir>
#include <QFile>

#include <vector>

nlohmann::ordered_json storedDocument(const QString &appDir)
{
    QFile file(config::configPath(appDir));
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

QString demoFolder()
{
    return QStringLiteral(QUORVANE_SOURCE_DIR "/tools/livesim/");
}

nlohmann::ordered_json demoDocument()
{
    QFile file(demoFolder() + QStringLiteral("demo-config.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

QStringList playerRooms(const nlohmann::ordered_json &document)
{
    // Entries that are not strings are skipped, so a list index equals the slot only when each
    // earlier slot holds a string.
    QStringList rooms;
    if (document.is_object() && document.contains("player"))
        for (const auto &room : document["player"])
            if (room.is_string())
                rooms << QString::fromStdString(room.get<std::string>());
    return rooms;
}

bool storeDocument(const QString &appDir, const nlohmann::ordered_json &document)
{
    // Opening for writing truncates the old file but makes no folder, so utils must exist already,
    // for example from writeConfig().
    QFile file(config::configPath(appDir));
    return file.open(QIODevice::WriteOnly) &&
           file.write(QByteArray::fromStdString(document.dump())) > 0;
}

bool writeConfig(const QString &appDir, const QStringList &rooms, int preset)
{
    config::Document document = config::Document::fresh();
    for (int slot = 0; slot < rooms.size(); ++slot)
        document.setPlayer(slot, rooms[slot]);
    document.setValue("layout", layouts::layoutToJson(layouts::layoutList().at(preset)));
    // The rooms send livesim's one small sample, and "自动" would switch every player once
    // after its first picture; the automatic quality has tests of its own.
    document.setValue("quality", base::Json(std::vector<int>(base::kSlotCount, 80)));
    // QFile creates no missing folders, and a fresh application folder may have no utils yet.
    QDir().mkpath(QDir(appDir).filePath(QStringLiteral("utils")));
    QFile file(config::configPath(appDir));
    return file.open(QIODevice::WriteOnly) && file.write(document.toText()) > 0;
}
