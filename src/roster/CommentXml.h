#pragma once

#include "comments/CommentRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The comment file beside a recording part, in the danmaku XML form that desktop players and
// converters read: a declaration, then <i> holding one <d> per comment and one <sc> per paid
// message, each on a line of its own, then </i>. Plain functions: no thread, no widget.
namespace roster {

// The part's path with its suffix replaced by ".xml" (added when it has none); a part that
// is an .xml file itself gets ".xml" behind its whole name, so the two never meet.
QString commentFilePath(const QString &partPath);

QByteArray commentFileHead();
QByteArray commentFileTail();

// One element with its line end. Its time is the record's arrival in seconds since
// partStartMs, with three decimals, 0 for one that came before. A comment:
// <d p="<time>,1,25,<colour>,<sent ms>,0,<uid>,0" user="<name>">text</d>
// A paid message: <sc ts="<time>" price="<price>" user="<name>">text</sc>
QByteArray commentElement(const comments::CommentRecord &record, qint64 partStartMs);

// Text for an attribute value or element content: markup characters as entities, tab and
// line ends as character references, characters that XML 1.0 cannot hold left out.
QString escapedXmlText(const QString &text);

// What a comment file that was cut off becomes, given its bytes: cut back to its last whole
// element and closed; the head and the tail alone for a file cut inside its head (empty
// included). Nothing when the file is closed already, or does not begin with the head, as
// none of this program's comment files does.
std::optional<QByteArray> closedCommentFile(const QByteArray &content);

} // namespace roster
