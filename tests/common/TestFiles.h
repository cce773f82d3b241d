#pragma once

#include <QByteArray>
#include <QString>

// Files of the tests: written in a temporary folder, or read from tests/fixtures.

// Writes data as the whole file, making its folder first; false when any of it failed.
bool writeFile(const QString &path, const QByteArray &data);

// The bytes of tests/fixtures/<relative>. A missing fixture is a broken checkout, not a test
// outcome: it ends the test program with a message naming the file.
QByteArray fixtureBytes(const QString &relative);
