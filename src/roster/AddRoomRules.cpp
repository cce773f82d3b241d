/*
 * Turns outside text and JSON into the plain values of the add-room window. The text half reads
 * the room line, the list file and the list page, whose rows parseVtbPage writes in the form
 * parseVtbFile reads. The JSON half steps from an answer's data to rows or ids. There an absent or
 * empty list gives an empty result, while a field of the wrong type throws base::Error naming its
 * JSON path. The functions keep no state between calls.
 */
#include "roster/AddRoomRules.h"

#include "base/Defaults.h"
#include "base/Error.h"
#include "service/LiveApi.h"

#include <QSet>

namespace roster {

namespace {

// The names are UTF-16 literals, so the table is constant data; hotAreaName makes a QString from
// them on each call.
struct HotArea
{
    const char16_t *name;
    int id;
};
// The position is the area index shared by hotAreaId and hotAreaName, so name and id must move
// together: index 2 gives u"手游" and 3.
const HotArea hotAreas[kHotAreaCount] = {
    {u"虚拟主播", 9}, {u"网游", 2}, {u"手游", 3}, {u"单机", 6}, {u"娱乐", 1}};

// A number of the answer as decimal text; the service sends room numbers as numbers, but
// a text of digits is taken as it is.
QString decimalText(const base::Json &value, const QString &path)
{
    // Tested before the signed case because is_number_integer is true for unsigned values too; one
    // above the qint64 range would come out negative there.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_string()) {
        QString text = QString::fromStdString(value.get<std::string>());
        if (base::isDigits(text))
            return text;
    }
    throw base::Error(QStringLiteral("%1 is no room number").arg(path));
}

// The path goes into the message, so a bad field reads like "data.list[3].uname is null, not a
// text".
QString textOf(const base::Json &object, const char *key, const QString &path)
{
    const base::Json &value = service::member(object, key, path);
    if (!value.is_string())
        throw base::Error(QStringLiteral("%1.%2 is %3, not a text")
                              .arg(path, QLatin1String(key), QString::fromUtf8(value.type_name())));
    return QString::fromStdString(value.get<std::string>());
}

// The text between the line's first ">" and the next "<" or ">".
QString cellText(const QString &line)
{
    // For "<td>Abc</td>" this finds index 3 and the result is "Abc". A cell that opens with a
    // nested tag, as in "<td><a>Abc", gives an empty text because the next "<" follows at once.
    const int open = line.indexOf(QLatin1Char('>'));
    if (open < 0)
        throw base::Error(
            QStringLiteral("list page: a cell line without \">\": %1").arg(line.left(80)));
    int close = open + 1;
    while (close < line.size() && line[close] != QLatin1Char('<') &&
           line[close] != QLatin1Char('>'))
        ++close;
    return line.mid(open + 1, close - open - 1);
}

} // namespace

int hotAreaId(int index)
{
    // index must be from 0 to kHotAreaCount - 1; the array is read without a check.
    return hotAreas[index].id;
}

QString hotAreaName(int index)
{
    return QString::fromUtf16(hotAreas[index].name);
}

config::RoomMap roomTokens(const QString &text)
{
    config::RoomMap rooms;
    QString line = text.trimmed();
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // "12 ab 7 12" gives the rooms 12 and 7, both with the value false for not pinned.
    for (const QString &token : line.split(QLatin1Char(' '))) {
        if (base::isDigits(token) && !rooms.contains(token))
            rooms.insert(token, false);
    }
    return rooms;
}

QString withRoomID(const QString &text, const QString &roomID)
{
    if (text.contains(roomID))
        return text;
    // An empty line becomes " 123"; roomTokens trims the leading space when it reads the line
    // back.
    return text + QLatin1Char(' ') + roomID;
}

VtbFile parseVtbFile(const QString &text)
{
    VtbFile file;
    // Empty text splits into one empty string, which is removed below, so lineCount is 0. "a\n\n"
    // loses just its last empty piece and counts 2 lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A last line break ends the last line; it does not begin another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    file.lineCount = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // The three empty fields let a blank line pass the size check and keep its row, so rows[i]
        // belongs to line i + 1. Trimming also takes off the "\r" of a Windows line break.
        const QStringList fields = line.isEmpty() ? QStringList{QString(), QString(), QString()}
                                                  : line.split(QLatin1Char(','));
        if (fields.size() < 3) {
            file.error =
                QStringLiteral("line %1 has %2 fields, not 3").arg(i + 1).arg(fields.size());
            break;
        }
        file.rows << fields;
    }
    return file;
}

QStringList parseVtbPage(const QString &page)
{
    const QStringList lines = page.split(QLatin1Char('\n'));
    QStringList result;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1String("blob-num js-line-number")))
            continue;
        // The cells are at i + 1 to i + 3. With 10 lines a marker at index 6 still has its cells,
        // while one at index 7 throws.
        if (i + 3 >= lines.size())
            throw base::Error(
                QStringLiteral("list page: row at line %1 has no three cells").arg(i + 1));
        result << QStringLiteral("%1,%2,%3\n")
                      .arg(cellText(lines[i + 1]), cellText(lines[i + 2]), cellText(lines[i + 3]));
    }
    return result;
}

LiverRows hotRowsOf(const base::Json &answer)
{
    const base::Json &data = service::member(answer, "data", QStringLiteral("hot list answer"));
    LiverRows rows;
    const auto list = data.is_object() ? data.find("list") : data.end();
    // No list means no rows rather than a failure; a list of another type is an error below.
    if (!data.is_object() || list == data.end() || service::isEmptyValue(*list))
        return rows;
    if (!list->is_array())
        throw base::Error(QStringLiteral("data.list is %1, not a list")
                              .arg(QString::fromUtf8(list->type_name())));
    for (std::size_t i = 0; i < list->size(); ++i) {
        const QString path = QStringLiteral("data.list[%1]").arg(i);
        const base::Json &entry = (*list)[i];
        // One unreadable entry throws away the whole page, as the exception leaves before rows is
        // returned.
        rows.append({textOf(entry, "uname", path), textOf(entry, "title", path),
                     decimalText(service::member(entry, "roomid", path),
                                 path + QStringLiteral(".roomid"))});
    }
    return rows;
}

QList<qint64> followMidsOf(const base::Json &answer)
{
    const base::Json &data = service::member(answer, "data", QStringLiteral("follow list answer"));
    QList<qint64> mids;
    const auto list = data.is_object() ? data.find("list") : data.end();
    if (!data.is_object() || list == data.end() || service::isEmptyValue(*list))
        return mids;
    if (!list->is_array())
        throw base::Error(QStringLiteral("data.list is %1, not a list")
                              .arg(QString::fromUtf8(list->type_name())));
    for (std::size_t i = 0; i < list->size(); ++i) {
        const QString path = QStringLiteral("data.list[%1]").arg(i);
        const base::Json &mid = service::member((*list)[i], "mid", path);
        // Unlike room numbers in decimalText, an id sent as a text of digits is refused.
        if (!mid.is_number_integer())
            throw base::Error(QStringLiteral("%1.mid is no number").arg(path));
        mids << mid.get<qint64>();
    }
    return mids;
}

bool asksForLogin(const base::Json &answer)
{
    // Looked up with find, so an answer without a code counts as no refusal instead of throwing.
    const auto code = answer.find("code");
    return code != answer.end() && code->is_number_integer() && code->get<qint64>() == -101;
}

LiverRows followRowsOf(const QList<qint64> &uids, const base::Json &answer)
{
    const base::Json &data = service::member(answer, "data", QStringLiteral("status answer"));
    LiverRows rows;
    if (!data.is_object())
        return rows;
    // Walking uids rather than the members of data gives the rows the order of the ids; uid 42 is
    // looked up under the key "42".
    for (qint64 uid : uids) {
        const auto entry = data.find(QString::number(uid).toStdString());
        if (entry == data.end() || entry->is_null())
            continue;
        const QString path = QStringLiteral("data.%1").arg(uid);
        rows.append({textOf(*entry, "uname", path), textOf(*entry, "title", path),
                     decimalText(service::member(*entry, "room_id", path),
                                 path + QStringLiteral(".room_id"))});
    }
    return rows;
}

} // namespace roster
