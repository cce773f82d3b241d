#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// Writes utils/config.json under an application folder: a fresh document with the given
// rooms in slots 0.., the given preset of the twenty layouts, and quality 80 in every slot.
bool writeConfig(const QString &appDir, const QStringList &rooms, int preset);

// Writes the document to utils/config.json as it is (the program's own order and layout are
// not imposed), for documents a test edits by hand.
bool storeDocument(const QString &appDir, const nlohmann::ordered_json &document);

// The document in utils/config.json as it is on disk; a discarded value when it is missing or
// not JSON.
nlohmann::ordered_json storedDocument(const QString &appDir);

// livesim's demo folder: demo.json, the scenario of sixteen live rooms, and demo-config.json,
// the settings that play them in a 4 x 4 grid.
QString demoFolder();
// The demo's settings document; a discarded value when it cannot be read.
nlohmann::ordered_json demoDocument();
// The rooms of a document's slots ("player"), in slot order.
QStringList playerRooms(const nlohmann::ordered_json &document);
