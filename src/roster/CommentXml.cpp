/*
 * Builds the XML text of a comment file in pieces (head, one element per record, tail) and works
 * out the closed form of a file that broke off. commentElement() passes names, prices and texts
 * through escapedXmlText(), and closedCommentFile() relies on that when it searches for closing
 * tags. The functions keep no state between calls.
 */
#include "roster/CommentXml.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace roster {
namespace {

const QByteArray kHead = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n");
const QByteArray kTail = QByteArrayLiteral("</i>\n");

QByteArray secondsSince(qint64 ms, qint64 startMs)
{
    // A record received before the part began counts as second 0; 65042 ms after the start gives
    // "65.042", 7 ms gives "0.007".
    const qint64 elapsed = std::max<qint64>(0, ms - startMs);
    return QByteArray::number(elapsed / 1000) + '.' +
           QByteArray::number(elapsed % 1000).rightJustified(3, '0');
}

QByteArray attribute(const char *name, const QString &value)
{
    return QByteArray(" ") + name + "=\"" + escapedXmlText(value).toUtf8() + '"';
}

// Where the content's last element ending in closing ends, with its line end; -1 for none.
int endAfter(const QByteArray &content, const QByteArray &closing)
{
    const int at = content.lastIndexOf(closing);
    if (at < 0)
        return -1;
    const int end = at + closing.size();
    return end < content.size() && content.at(end) == '\n' ? end + 1 : end;
}

} // namespace

QString commentFilePath(const QString &partPath)
{
    const QFileInfo info(partPath);
    // These parts get .xml added instead of swapped in, so the comments never take the part's own
    // name: "a.xml" gives "a.xml.xml", while "a.b.flv" gives "a.b.xml".
    if (info.suffix().isEmpty() ||
        info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return partPath + QStringLiteral(".xml");
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".xml"));
}

QByteArray commentFileHead()
{
    return kHead;
}

QByteArray commentFileTail()
{
    return kTail;
}

QString escapedXmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        // Tabs and line breaks become character references, because an XML parser turns raw ones
        // inside an attribute into spaces.
        case '\t':
            out += QLatin1String("&#9;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        // XML 1.0 allows neither these two nor most control characters below 0x20, not even as
        // references, so they are dropped.
        case 0xFFFE:
        case 0xFFFF:
            break;
        default:
            if (c.unicode() >= 0x20)
                out += c;
        }
    }
    return out;
}

QByteArray commentElement(const comments::CommentRecord &record, qint64 partStartMs)
{
    const QByteArray time = secondsSince(record.receivedMs, partStartMs);
    const QByteArray text = escapedXmlText(record.text).toUtf8();
    if (record.kind == comments::CommentRecord::Kind::Paid)
        return "<sc ts=\"" + time + '"' + attribute("price", record.price) +
               attribute("user", record.user) + '>' + text + "</sc>\n";
    return "<d p=\"" + time + ",1,25," + QByteArray::number(record.colour) + ',' +
           QByteArray::number(record.sentMs) + ",0," + QByteArray::number(record.uid) + ",0\"" +
           attribute("user", record.user) + '>' + text + "</d>\n";
}

std::optional<QByteArray> closedCommentFile(const QByteArray &content)
{
    // Empty content, a head cut partway or exactly the head becomes a complete file without
    // elements.
    if (kHead.startsWith(content))
        return kHead + kTail;
    if (!content.startsWith(kHead) || content.trimmed().endsWith(kTail.trimmed()))
        return std::nullopt;
    // Text and values are escaped, so a closing tag in the file is always one of the program's.
    const int whole =
        std::max({kHead.size(), endAfter(content, "</d>"), endAfter(content, "</sc>")});
    // Bytes after the last whole element go, a half-written tail included; with no element found,
    // both -1 results lose to the head's size and only the head stays.
    return content.left(whole) + kTail;
}

} // namespace roster
