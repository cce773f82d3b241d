// libFuzzer target for the live-comment message parser: any bytes as one received message.
// Not part of the test pass. Built with clang (libFuzzer, AddressSanitizer, UBSan), from the
// repository root:
//
//   clang++ -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined \
//       -fno-sanitize-recover=undefined -DQT_NO_CAST_FROM_ASCII -Isrc \
//       $(pkg-config --cflags Qt5Core) fuzz/fuzz_comments.cpp src/comments/packet.cpp \
//       $(pkg-config --libs Qt5Core) -lsimdjson -lz -o /tmp/fuzz_comments
//   mkdir -p /tmp/fuzz_comments_corpus
//   /tmp/fuzz_comments -max_total_time=60 /tmp/fuzz_comments_corpus tests/fixtures/comments
//
// The recorded messages in tests/fixtures/comments seed the corpus (the .json files there
// are harmless extra seeds). libFuzzer writes new inputs into the first folder named, so
// that must be a scratch folder, never the fixtures. fuzz/CMakeLists.txt builds the same target when the compiler
// is clang.

#include "comments/packet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    qsizetype total = 0;
    comments::MessageParser parser([&](const QString &line) { total += line.size(); }, [] {});
    parser.printDM(reinterpret_cast<const char *>(data), size);
    return 0;
}
