#pragma once

#include "config/Document.h"
#include "config/RoomMap.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace config {

// The main file and its three backups, under the application folder.
QString configPath(const QString &appDir);
QString backupPath(const QString &appDir, int number);

// The current document at start-up: the main file, else the first backup (1, 2, 3) that
// parses, else the fresh document. Every failure is logged; nothing is written.
Document loadConfig(const QString &appDir);

// Replaces the file's content as a whole (a temporary file in the same folder, renamed over
// the target), so a failure or a crash leaves the previous content. With permissions, the
// file has exactly those from its first byte on. Throws base::Error.
void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions permissions = {});

// Writes the document's text to the chosen file. False after a failure, which is logged.
bool exportConfig(const Document &config, const QString &path);

// Reads a preset in place of the current document: it takes the current layout and the
// current room map object, and its own room map is returned for the card panel to merge.
// Nothing when the import did not happen (empty file, empty value, or a logged failure);
// the current document then stays as it was.
std::optional<RoomMap> importConfig(const QString &path, Document &config);

} // namespace config
