#include "CommentPackets.h"

namespace testpackets {

QByteArray packetWithLength(quint32 length, quint16 version, quint32 operation,
                            const QByteArray &body)
{
    return comments::packetHeader(length, version, operation) + body;
}

QByteArray danmuBody(const QByteArray &text)
{
    return R"({"cmd":"DANMU_MSG","info":[[0,1,25],")" + text + R"(",[7,"u"]]})";
}

QByteArray danmuPacket(const QByteArray &text, quint16 version)
{
    return framedPacket(version, comments::kOperationMessage, danmuBody(text));
}

QByteArray superChatPacket(const QByteArray &price, const QByteArray &text)
{
    return framedPacket(0, comments::kOperationMessage,
                        R"({"cmd":"SUPER_CHAT_MESSAGE","data":{"price":)" + price +
                            R"(,"message":")" + text + R"("},"roomid":1})");
}

QString paidLine(const QString &price, const QString &text)
{
    return QStringLiteral("\nSC: ¥") + price + QStringLiteral("\n【") + text +
           QStringLiteral("】\n");
}

QByteArray zlibBundle(const QByteArray &packets, int level)
{
    // qCompress puts the 4-byte uncompressed size before the zlib stream.
    return framedPacket(comments::kVersionZlib, comments::kOperationMessage,
                        qCompress(packets, level).mid(4));
}

} // namespace testpackets
