/*
 * Checks ReplyBacklog, a queue backed by a file at a given path. It hands appended bytes back in
 * order through ReadNext and deletes its file when it is destroyed, and Create gives null when the
 * file cannot be made.
 */
#include "plugin-host/reply_backlog.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

bool Exists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Bytes Numbered(size_t length, char first) {
    Bytes bytes(length, '\0');
    // Bytes cycle through 23 values starting at first, so a piece that is dropped or out of order
    // changes the final comparison.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(first + i % 23);
    return bytes;
}

}  // namespace

TEST(ReplyBacklog, BytesComeBackInOrderAcrossAppendsAndReadsOfAnySize) {
    TempDir dir;
    const Text path = dir.File("Sending_1.Varne");
    std::unique_ptr<ReplyBacklog> backlog = ReplyBacklog::Create(path);
    ASSERT_NE(backlog, nullptr);
    EXPECT_FALSE(backlog->HasBytes());
    // The first append is larger than any single read, so reads have to cross into later appends.
    const Bytes first = Numbered(200000, 'a'), second = Numbered(7, 'A'), third = Numbered(65536, '0');
    ASSERT_TRUE(backlog->Append(first.data(), first.size()));
    ASSERT_TRUE(backlog->Append(second.data(), second.size()));
    Bytes read, piece;
    // Reading and appending take turns, as the connection's room comes and goes.
    for (size_t most : {1u, 65536u, 99999u}) {
        // ReadNext returns exactly most bytes while that many are queued.
        ASSERT_TRUE(backlog->ReadNext(most, piece));
        EXPECT_EQ(piece.size(), most);
        read += piece;
    }
    ASSERT_TRUE(backlog->Append(third.data(), third.size()));
    while (backlog->HasBytes()) {
        ASSERT_TRUE(backlog->ReadNext(70000, piece));
        ASSERT_FALSE(piece.empty());
        read += piece;
    }
    EXPECT_EQ(read, first + second + third);
    // ReadNext on an empty backlog succeeds with an empty piece rather than failing.
    ASSERT_TRUE(backlog->ReadNext(10, piece));
    EXPECT_TRUE(piece.empty()) << "nothing more once every byte is read";
    EXPECT_TRUE(Exists(path));
    backlog.reset();
    EXPECT_FALSE(Exists(path)) << "the file goes with the backlog";
}

TEST(ReplyBacklog, NoBacklogWhereNoFileCanBeCreated) {
    TempDir dir;
    // The missing folder keeps the file from being created.
    EXPECT_EQ(ReplyBacklog::Create(dir.File("missing\\Sending_1.Varne")), nullptr);
}
