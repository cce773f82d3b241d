// libFuzzer target for the settings document: any bytes as a preset file to import (UTF-8,
// else GBK), and as the text of utils/config.json through the loader with its backups. A
// preset that is taken must write a text that loads again to the same text. Not part of the
// test pass; see README.md for building and running.

#include "QuietLog.h"
#include "base/Error.h"
#include "config/ConfigFiles.h"
#include "config/Document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir &appFolder()
{
    static QTemporaryDir folder;
    static const bool made =
        folder.isValid() && QDir(folder.path()).mkpath(QStringLiteral("utils"));
    if (!made)
        std::abort();
    return folder;
}

void writeFile(const QString &path, const char *data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(data, qint64(size)) != qint64(size))
        std::abort();
}

// A normalised document writes a text that reads back to itself.
void checkRoundTrip(const QByteArray &text)
{
    const config::Document again = config::Document::fromJson(config::parseJson(text));
    if (again.toText() != text) {
        std::fprintf(stderr, "written text does not read back:\n%s\n%s\n", text.constData(),
                     again.toText().constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString appDir = appFolder().path();
    const auto *bytes = reinterpret_cast<const char *>(data);

    // A preset: the current document takes its place when it is usable.
    const QString preset = QDir(appDir).filePath(QStringLiteral("preset.json"));
    writeFile(preset, bytes, size);
    config::Document current = config::Document::fresh();
    if (config::importConfig(preset, current))
        checkRoundTrip(current.toText());

    // The same bytes as the main settings file: loading never throws; it falls back to the
    // fresh document.
    writeFile(config::configPath(appDir), bytes, size);
    (void)config::loadConfig(appDir);
    return 0;
}
