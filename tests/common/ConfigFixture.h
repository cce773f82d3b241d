#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// Writes utils/config.json under an application folder: a fresh document with the given
// rooms in slots 0.. and the given preset of the twenty layouts.
bool writeConfig(const QString &appDir, const QStringList &rooms, int preset);

// Writes the document to utils/config.json as it is (the program's own order and layout are
// not imposed), for documents a test edits by hand.
bool storeDocument(const QString &appDir, const nlohmann::ordered_json &document);

// The document in utils/config.json as it is on disk; a discarded value when it is missing or
// not JSON.
nlohmann::ordered_json storedDocument(const QString &appDir);
