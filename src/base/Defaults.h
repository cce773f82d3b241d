#pragma once

#include <QString>

namespace base {

// Embedded players sit in slots 0 to 15; the floating player of slot s has the id s + 16.
constexpr int kSlotCount = 16;

// The stored quality value of "自动": a player picks the quality that fits its own size.
// Documents written before it never hold it; a new document gives it to every slot.
constexpr int kAutoQuality = -1;

// The cache size limit of a fetcher, in bytes, when the document gives none.
constexpr qint64 kDefaultMaxCacheSize = 2048000;

// The comment window's translation filter when nothing else is set: the characters that
// start a translated line, separated by single spaces.
inline QString defaultTranslateFilter()
{
    return QStringLiteral("【 [ {");
}

// A non-empty run of the ASCII digits, no sign, no spaces: the form of room numbers and user
// ids, which go into requests and the settings document as they are.
bool isDigits(const QString &text);

} // namespace base
