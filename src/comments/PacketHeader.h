#pragma once

#include <QByteArray>
#include <QtEndian>

// The live-comment server's packet framing: every packet is a 16-byte big-endian header
// (packet length, header length, protocol version, operation, sequence) and a body.
// Header-only and Qt Core only, so the stand-in service and the tests frame packets with
// the very same code as the program.
namespace comments {

constexpr int kHeaderSize = 16;

constexpr quint16 kVersionSent = 1;
constexpr quint16 kVersionIgnored = 1;
constexpr quint16 kVersionZlib = 2;
constexpr quint16 kVersionBrotli = 3;

constexpr quint32 kOperationHeartbeat = 2;
constexpr quint32 kOperationHeartbeatReply = 3;
constexpr quint32 kOperationMessage = 5;
constexpr quint32 kOperationJoin = 7;
constexpr quint32 kOperationJoinReply = 8;

// A header whose length field says length, whatever the body that follows (tests give wrong
// lengths on purpose).
inline QByteArray packetHeader(quint32 length, quint16 version, quint32 operation)
{
    QByteArray header(kHeaderSize, '\0');
    auto *bytes = reinterpret_cast<uchar *>(header.data());
    qToBigEndian<quint32>(length, bytes);
    qToBigEndian<quint16>(kHeaderSize, bytes + 4);
    qToBigEndian<quint16>(version, bytes + 6);
    qToBigEndian<quint32>(operation, bytes + 8);
    qToBigEndian<quint32>(1, bytes + 12);
    return header;
}

// A whole packet: the header with the true length, then the body.
inline QByteArray framedPacket(quint16 version, quint32 operation, const QByteArray &body)
{
    return packetHeader(quint32(kHeaderSize + body.size()), version, operation) + body;
}

} // namespace comments
