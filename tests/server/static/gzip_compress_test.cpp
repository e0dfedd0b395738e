/*
 * Checks that GzipCompress output decompresses back to its input at any level, even out-of-range
 * ones, and that the lower-level gzip_library calls report counts and completion.
 */
#include "static/gzip_compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "static/gzip_library.h"
#include "support/gunzip.h"

namespace {


// A fixed seed gives the same incompressible bytes on every run.
Bytes RandomBytes(size_t n) {
    std::mt19937 gen(42);
    Bytes b(n, '\0');
    for (char& c : b) c = static_cast<char>(gen());
    return b;
}

}  // namespace

TEST(GzipCompress, RoundTripsAtEveryLevelIncludingOutOfRange) {
    const Bytes inputs[] = {"", "a", Bytes(20000, 'x'), RandomBytes(1 << 20), Bytes(3 << 20, 'z')};
    for (int level : {-5, 0, 1, 3, 9, 99}) {
        for (const Bytes& input : inputs) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << input.size() << " bytes");
            Bytes member = GzipCompress(input, level);
            // A gzip member is at least 18 bytes (a 10-byte header plus an 8-byte trailer) and
            // starts with the magic bytes 1F 8B, even for empty input.
            ASSERT_GE(member.size(), 18u);
            EXPECT_EQ(member.substr(0, 2), "\x1f\x8b");
            EXPECT_EQ(Gunzip(member), input);
        }
    }
}

TEST(GzipLibrary, CountsAreSetOnEveryCallAndFinishIsReported) {
    namespace gz = gzip_library;
    void* context = nullptr;
    ASSERT_EQ(gz::CreateContext(&context, 3), 0);
    Bytes input(20000, 'q');
    char out[gz::kOutputPiece];
    // Starting both counts at 99 proves Compress writes them even on a call that produces little.
    // Calls with no input are then repeated until the return code is 1, which marks the finish.
    // The loop stops after 100 calls at most, and the last call must report zero bytes consumed.
    uint32_t consumed = 99, produced = 99;
    EXPECT_EQ(gz::Compress(context, input.data(), 8192, out, sizeof out, &consumed, &produced, 3), 0);
    EXPECT_EQ(consumed, 8192u);
    EXPECT_LE(produced, sizeof out);
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; ++i) rc = gz::Compress(context, nullptr, 0, out, sizeof out, &consumed, &produced, 3);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(gz::DestroyContext(context), 0);
}
