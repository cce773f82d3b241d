#pragma once

#include <QString>
#include <QStringList>

// Writes utils/config.json under an application folder: a fresh document with the given
// rooms in slots 0.. and the given preset of the twenty layouts.
bool writeConfig(const QString &appDir, const QStringList &rooms, int preset);
