#pragma once

// Live-comment messages as the server sends them, for the tests and benchmarks. The framing
// is the program's own (comments/PacketHeader.h); this adds the bodies and the zlib and
// brotli bundles.

#include "comments/PacketHeader.h"

#include <QByteArray>
#include <QString>

namespace testpackets {

using comments::framedPacket;

// A packet whose header's length field says length, whatever the body that follows.
QByteArray packetWithLength(quint32 length, quint16 version, quint32 operation,
                            const QByteArray &body);

// The body of a DANMU_MSG command carrying text (put in the JSON as it is: escapes stay).
QByteArray danmuBody(const QByteArray &text);
// A comment: an operation-5 packet with a DANMU_MSG body.
QByteArray danmuPacket(const QByteArray &text, quint16 version = 0);
// A paid message: an operation-5 packet with a SUPER_CHAT_MESSAGE body.
QByteArray superChatPacket(const QByteArray &price, const QByteArray &text);
// The line the player is given for a paid message of that price and text.
QString paidLine(const QString &price, const QString &text);
// A version-2 packet: the zlib stream of the packets given, at that compression level.
QByteArray zlibBundle(const QByteArray &packets, int level = -1);
// The brotli stream of the bytes given, at that quality (0 to 11).
QByteArray brotliStream(const QByteArray &bytes, int quality = 5);
// A version-3 packet: the brotli stream of the packets given.
QByteArray brotliBundle(const QByteArray &packets, int quality = 5);
// A brotli stream of count zero bytes, made piece by piece so that the bytes it stands for
// never exist at once: a small stream that unfolds past any budget.
QByteArray brotliOfZeros(qint64 count);

} // namespace testpackets
