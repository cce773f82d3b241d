// libFuzzer target for the live-comment message parser: any bytes as one received message.
// Not part of the test pass. Built by fuzz/CMakeLists.txt in a clang build (see there), then
// from the repository root:
//
//   mkdir -p /tmp/fuzz_comments_corpus
//   build-fuzz/bin/fuzz_comments -max_total_time=60 /tmp/fuzz_comments_corpus
//   tests/fixtures/comments
//
// The recorded messages in tests/fixtures/comments seed the corpus (the .json files there
// are harmless extra seeds). libFuzzer writes new inputs into the first folder named, so
// that must be a scratch folder, never the fixtures.

#include "comments/Packets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    qsizetype total = 0;
    comments::MessageParser parser([&](const QString &line) { total += line.size(); }, [] {});
    parser.printDM(reinterpret_cast<const char *>(data), size);
    return 0;
}
