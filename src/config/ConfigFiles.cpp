/*
 * Loads, exports and imports the configuration document and replaces files as a whole. Reading
 * runs from raw bytes through an encoding check and parseJson() to Document::fromJson(), and a
 * failure on the way travels as an exception. loadConfig(), exportConfig() and importConfig()
 * catch and log it and return a fallback result, while writeFileAtomically() passes it on to its
 * caller.
 */
#include "config/ConfigFiles.h"

#include "base/Error.h"
#include "base/log.h"
#include "config/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>

namespace config {
namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw base::Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() returns the bytes it got even after a read error, so a cut-off file would
    // otherwise pass as complete.
    if (file.error() != QFileDevice::NoError)
        throw base::Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

bool hasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

Json parseUtf8(const QByteArray &bytes)
{
    if (!isValidUtf8(bytes))
        throw base::Error(QStringLiteral("the text is not UTF-8"));
    return parseJson(bytes);
}

// Bytes that are not UTF-8 are read once more as GBK, the older presets' encoding.
Json parsePreset(const QByteArray &bytes)
{
    if (isValidUtf8(bytes))
        return parseJson(bytes);
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    if (!gbk)
        throw base::Error(QStringLiteral("the text is not UTF-8 and no GBK codec is available"));
    QTextCodec::ConverterState state;
    const QString text = gbk->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a text that ends in the middle of a two-byte character.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw base::Error(QStringLiteral("the text is neither UTF-8 nor GBK"));
    return parseJson(text.toUtf8());
}

} // namespace

QString configPath(const QString &appDir)
{
    return QDir(appDir).filePath(QStringLiteral("utils/config.json"));
}

QString backupPath(const QString &appDir, int number)
{
    return QDir(appDir).filePath(QStringLiteral("utils/config_备份%1.json").arg(number));
}

Document loadConfig(const QString &appDir)
{
    const QString mainPath = configPath(appDir);
    if (hasContent(mainPath)) {
        // The document is built inside the try, so valid JSON of an unusable shape also falls back
        // to the backups.
        try {
            const Json value = parseUtf8(readWhole(mainPath));
            if (!isEmptyValue(value))
                return Document::fromJson(value);
        } catch (...) {
            base::logger().exception(QStringLiteral("json 配置读取失败"));
        }
    }
    for (int number = 1; number <= 3; ++number) {
        const QString path = backupPath(appDir, number);
        if (!hasContent(path))
            continue;
        try {
            const Json value = parseUtf8(readWhole(path));
            // An empty value ends the search, unlike a broken file: with backup 1 broken and 2
            // empty, 3 is not read and the fresh document is returned.
            if (isEmptyValue(value))
                break;
            return Document::fromJson(value);
        } catch (...) {
            base::logger().exception(QStringLiteral("json 备份配置读取失败"));
        }
    }
    return Document::fresh();
}

void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(permissions)))
        throw base::Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // Qt 5's commit() renames the file over the target even when its last flush fails (a
    // full disk): the flush is checked here, before the rename.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Saved first, because cancelWriting() sets an error text of its own.
        const QString why = file.errorString();
        file.cancelWriting();
        throw base::Error(QStringLiteral("cannot write %1: %2").arg(path, why));
    }
    if (!file.commit())
        throw base::Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

bool exportConfig(const Document &config, const QString &path)
{
    try {
        writeFileAtomically(path, config.toText());
        return true;
    } catch (...) {
        base::logger().exception(QStringLiteral("json 配置导出失败"));
        return false;
    }
}

std::optional<RoomMap> importConfig(const QString &path, Document &config)
{
    // The size is also 0 for a file that does not exist, so that case returns nothing and logs
    // nothing.
    if (QFileInfo(path).size() == 0)
        return std::nullopt;
    try {
        Json value = parsePreset(readWhole(path));
        if (isEmptyValue(value))
            return std::nullopt;
        // Put in before the check, so a preset with a missing or unusable layout can still be
        // imported. A value that is not an object is left for fromJson() to reject.
        if (value.is_object())
            value["layout"] = config.value("layout");
        Document imported = Document::fromJson(std::move(value));
        // Copied before setRoomid() releases the imported map.
        RoomMap rooms = *imported.roomid();
        imported.setRoomid(config.roomid());
        // The current document changes here, after the preset has been parsed and checked. Its
        // room map stays the same object, so holders of that pointer stay connected; the danmu
        // records become new objects.
        config = std::move(imported);
        return rooms;
    } catch (...) {
        base::logger().exception(QStringLiteral("json 配置导入失败"));
        return std::nullopt;
    }
}

} // namespace config
