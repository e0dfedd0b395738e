/*
 * Exercises FCGI_BodyStore. It keeps appended bytes in memory up to the limit given to its
 * constructor and moves them to a temporary file once that limit is passed. It replays them in
 * pieces no larger than asked.
 */
#include "fcgi_body_store.h"

#include <gtest/gtest.h>

namespace {

// Collects each piece that Replay hands to the callback and expects Replay to report success; the
// store is const, so it can be replayed again.
std::vector<std::string> Pieces(const FCGI_BodyStore& store, size_t pieceSize) {
    std::vector<std::string> pieces;
    EXPECT_TRUE(store.Replay(pieceSize, [&pieces](const char* bytes, size_t n) { pieces.emplace_back(bytes, n); }));
    return pieces;
}

}  // namespace

TEST(FCGI_BodyStore, StaysInMemoryUpToTheLimit) {
    FCGI_BodyStore store(10);
    store.Append("01234", 5);
    store.Append("56789", 5);
    EXPECT_FALSE(store.InFile());
    EXPECT_EQ(store.Length(), 10u);
    // Ten bytes in pieces of four give 4, 4 and 2. A store filled exactly to its limit of 10 stays
    // in memory.
    EXPECT_EQ(Pieces(store, 4), (std::vector<std::string>{"0123", "4567", "89"}));
}

TEST(FCGI_BodyStore, MovesToATemporaryFileBeyondTheLimit) {
    FCGI_BodyStore store(10);
    std::string expected;
    // Fifty numbers with commas make 140 bytes, ten of two bytes and forty of three, well past the
    // 10-byte limit.
    for (int i = 0; i < 50; ++i) {
        std::string piece = std::to_string(i) + ",";
        store.Append(piece.data(), piece.size());
        expected += piece;
    }
    EXPECT_TRUE(store.InFile());
    EXPECT_FALSE(store.Failed());
    EXPECT_EQ(store.Length(), expected.size());
    std::string joined;
    for (const std::string& piece : Pieces(store, 7)) {
        EXPECT_LE(piece.size(), 7u);
        joined += piece;
    }
    EXPECT_EQ(joined, expected);
    // Replaying again gives the same bytes.
    joined.clear();
    for (const std::string& piece : Pieces(store, 1000)) joined += piece;
    EXPECT_EQ(joined, expected);
}

TEST(FCGI_BodyStore, EmptyStoreReplaysNothing) {
    FCGI_BodyStore store(10);
    EXPECT_TRUE(Pieces(store, 4).empty());
    EXPECT_EQ(store.Length(), 0u);
}
