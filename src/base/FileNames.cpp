/*
 * Removes the listed characters one after another, so "a/b:c" becomes "abc".
 */
#include "base/FileNames.h"

namespace base {

QString cleanName(QString text)
{
    static const QString removed = QStringLiteral("/\\:*\"<>|\uFF1F");
    for (const QChar c : removed)
        text.remove(c);
    return text;
}

} // namespace base
