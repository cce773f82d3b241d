#include "service/ContentDecoding.h"

#include "base/Error.h"

#include <zlib.h>

namespace service {

namespace {

// windowBits as zlib takes them: 15 + 16 gzip, 15 zlib wrapper, -15 raw deflate.
bool inflateWith(const QByteArray &body, int windowBits, QByteArray *out, QString *reason)
{
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        *reason = QStringLiteral("zlib could not start");
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    zs.avail_in = static_cast<uInt>(body.size());
    out->clear();
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            *reason = QString::fromLatin1(zs.msg ? zs.msg : "truncated data");
            break;
        }
        out->append(buffer, static_cast<int>(sizeof buffer - zs.avail_out));
        if (out->size() > maxInflatedSize) {
            *reason = QStringLiteral("inflated body larger than %1 bytes").arg(maxInflatedSize);
            rc = Z_DATA_ERROR;
            break;
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            *reason = QStringLiteral("truncated data");
            rc = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

} // namespace

QByteArray decodeContent(const QByteArray &body, const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    QByteArray out;
    QString reason;
    if (encoding == "gzip" || encoding == "x-gzip") {
        if (!inflateWith(body, 15 + 16, &out, &reason))
            throw base::Error(QStringLiteral("cannot decode the gzip answer: %1").arg(reason));
        return out;
    }
    if (encoding == "deflate") {
        // Servers send "deflate" both with and without the zlib wrapper.
        if (inflateWith(body, 15, &out, &reason) || inflateWith(body, -15, &out, &reason))
            return out;
        throw base::Error(QStringLiteral("cannot decode the deflate answer: %1").arg(reason));
    }
    return body;
}

} // namespace service
