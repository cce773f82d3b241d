/*
 * Builds the messages of a comment server for tests: JSON bodies, packets around them and
 * compressed bundles of whole packets. Packets can be joined and given to zlibBundle() or
 * brotliBundle(), whose results are packets again and can be nested. Texts and prices enter the
 * JSON unescaped, so the caller answers for their validity. The brotli functions throw
 * std::runtime_error when compression fails.
 */
#include "CommentPackets.h"

#include <brotli/encode.h>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace testpackets {

// The length is not compared with the body, so a test can announce more or fewer bytes than
// follow.
QByteArray packetWithLength(quint32 length, quint16 version, quint32 operation,
                            const QByteArray &body)
{
    return comments::packetHeader(length, version, operation) + body;
}

QByteArray danmuBody(const QByteArray &text)
{
    // The text becomes the second element of info: hi gives "info":[[0,1,25],"hi",[7,"u"]].
    return R"({"cmd":"DANMU_MSG","info":[[0,1,25],")" + text + R"(",[7,"u"]]})";
}

QByteArray danmuPacket(const QByteArray &text, quint16 version)
{
    return framedPacket(version, comments::kOperationMessage, danmuBody(text));
}

QByteArray superChatPacket(const QByteArray &price, const QByteArray &text)
{
    // The price stands without quotes, so 30 arrives as a JSON number; a string price must bring
    // its own quotes.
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

QByteArray brotliStream(const QByteArray &bytes, int quality)
{
    // size goes in as the capacity of out and comes back as the length used, to which out is then
    // cut. A bound of 0 means that the encoder can give no limit for this input.
    std::size_t size = BrotliEncoderMaxCompressedSize(std::size_t(bytes.size()));
    QByteArray out(int(size), '\0');
    if (size == 0 ||
        !BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               std::size_t(bytes.size()),
                               reinterpret_cast<const std::uint8_t *>(bytes.constData()), &size,
                               reinterpret_cast<std::uint8_t *>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(int(size));
    return out;
}

QByteArray brotliBundle(const QByteArray &packets, int quality)
{
    return framedPacket(comments::kVersionBrotli, comments::kOperationMessage,
                        brotliStream(packets, quality));
}

QByteArray brotliOfZeros(qint64 count)
{
    // The smart pointer frees the encoder on the throwing paths as well.
    const std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState *)> encoder(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
    if (!encoder || !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 1))
        throw std::runtime_error("brotli encoder not available");
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    std::uint8_t buffer[16384];
    for (;;) {
        // A count of 2621440 is fed as 1048576, 1048576 and 524288 bytes; the last piece brings
        // count to 0 and selects the finish operation. A count of 0 finishes at once with an empty
        // piece.
        const std::size_t piece = std::size_t(qMin<qint64>(count, zeros.size()));
        count -= qint64(piece);
        std::size_t availableIn = piece;
        const auto *nextIn = reinterpret_cast<const std::uint8_t *>(zeros.constData());
        const BrotliEncoderOperation operation =
            count == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        // One call may stop with input unread or output pending because the buffer is full, so it
        // is repeated until both are used up. When finishing, it also runs until the encoder
        // reports the end, or the stream would be cut short.
        do {
            std::size_t availableOut = sizeof buffer;
            std::uint8_t *nextOut = buffer;
            if (!BrotliEncoderCompressStream(encoder.get(), operation, &availableIn, &nextIn,
                                             &availableOut, &nextOut, nullptr))
                throw std::runtime_error("brotli compression failed");
            out.append(reinterpret_cast<const char *>(buffer), int(sizeof buffer - availableOut));
        } while (availableIn > 0 || BrotliEncoderHasMoreOutput(encoder.get()) ||
                 (operation == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(encoder.get())));
        if (operation == BROTLI_OPERATION_FINISH)
            return out;
    }
}

} // namespace testpackets
