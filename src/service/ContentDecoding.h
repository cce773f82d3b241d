#pragma once

#include <QByteArray>

namespace service {

// Largest body that an inflated answer may grow to; a larger one is refused.
constexpr qint64 maxInflatedSize = qint64(64) * 1024 * 1024;

// Decodes a body by its Content-Encoding: "gzip" and "deflate" (zlib-wrapped or raw) are
// inflated, anything else ("identity", empty) is returned as it is. Throws base::Error on a
// corrupt body or one that inflates past maxInflatedSize.
QByteArray decodeContent(const QByteArray &body, const QByteArray &contentEncoding);

} // namespace service
