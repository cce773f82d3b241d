#pragma once

// Live-comment messages as the server sends them, for the tests and benchmarks. The framing
// is the program's own (comments/PacketHeader.h); this adds the bodies and the zlib bundles.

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

} // namespace testpackets
