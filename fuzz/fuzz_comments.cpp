// libFuzzer target for the live-comment message parser, its lines, records and room events: any
// bytes as one received message, and the same bytes packed into a brotli bundle, so that
// mutations of the packets reach the parser through the brotli decoder as well as straight.
// Not part of the test pass. Built by fuzz/CMakeLists.txt in a clang build (see there), then
// from the repository root:
//
//   mkdir -p /tmp/fuzz_comments_corpus
//   build-fuzz/bin/fuzz_comments -max_total_time=60 /tmp/fuzz_comments_corpus
//   tests/fixtures/comments
//
// The recorded messages in tests/fixtures/comments seed the corpus, zlib and brotli bundles
// among them (the .json files there are harmless extra seeds). libFuzzer writes new inputs
// into the first folder named, so that must be a scratch folder, never the fixtures.

#include "comments/Packets.h"

#include <brotli/encode.h>
#include <cstddef>
#include <cstdint>

namespace {

// A version-3 packet holding the brotli stream of the bytes, or an empty array when the
// encoder fails. Quality 0: the fuzzer wants many runs, not small streams.
QByteArray brotliBundle(const std::uint8_t *data, std::size_t size)
{
    std::size_t compressed = BrotliEncoderMaxCompressedSize(size);
    QByteArray stream(int(compressed), '\0');
    if (compressed == 0 ||
        !BrotliEncoderCompress(0, BROTLI_MIN_WINDOW_BITS, BROTLI_MODE_GENERIC, size, data,
                               &compressed, reinterpret_cast<std::uint8_t *>(stream.data())))
        return {};
    stream.resize(int(compressed));
    return comments::framedPacket(comments::kVersionBrotli, comments::kOperationMessage, stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    qsizetype total = 0;
    comments::MessageParser parser(
        [&](const QString &line) { total += line.size(); }, [] {},
        [&](const comments::RoomEvent &event) { total += event.title.size() + event.area.size(); });
    parser.setRecordHandler([&](const comments::CommentRecord &record) {
        total += record.text.size() + record.user.size() + record.price.size();
    });
    parser.printDM(reinterpret_cast<const char *>(data), size);
    if (size <= (1u << 20))
        parser.printDM(brotliBundle(data, size));
    return 0;
}
