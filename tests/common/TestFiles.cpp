/*
 * Writes test files together with their missing folders, and loads fixtures whole.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool writeFile(const QString &path, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // Truncating drops the rest of a longer earlier file; a write of fewer bytes counts as a
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray fixtureBytes(const QString &relative)
{
    QFile file(QStringLiteral(QUORVANE_FIXTURES_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}
