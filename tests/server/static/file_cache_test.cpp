/*
 * Tests FileCache, an in-memory store of whole file copies keyed by path. Each copy is checked
 * against a FileStamp made of size, write time, creation time and attributes. Find returns a copy
 * only while every stamp field still matches. Store replaces an older copy for the same path and
 * drops the least recently used entries to stay within the constructor's bounds: largest file,
 * total bytes and entry count. Further tests read a real file and its stamp, and run many threads
 * at once.
 */
#include "static/file_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Sets all four compared fields. Only size and the low word of the write time vary between test
// stamps.
FileStamp Stamp(int64_t size, DWORD written = 1) {
    FileStamp stamp;
    stamp.size = size;
    stamp.lastWrite.dwLowDateTime = written;
    stamp.creation.dwLowDateTime = 7;
    stamp.attributes = FILE_ATTRIBUTE_ARCHIVE;
    return stamp;
}

// The content length always equals the stamp's size, so a found copy can be checked against the
// size it was looked up by.
CachedFileRef Copy(int64_t size, DWORD written = 1) {
    auto file = std::make_shared<CachedFile>();
    file->stamp = Stamp(size, written);
    file->content.assign(static_cast<size_t>(size), 'x');
    return file;
}

}  // namespace

TEST(FileCache, ServesOnlyWhileTheStampHolds) {
    FileCache cache(100, 1000, 10);
    cache.Store("a", Copy(10));
    EXPECT_NE(cache.Find("a", Stamp(10)), nullptr);
    EXPECT_EQ(cache.Find("b", Stamp(10)), nullptr);
    // Each altered stamp differs from the stored one in a single field: size, write time, creation
    // high word or attributes.
    FileStamp changed[4] = {Stamp(11), Stamp(10, 2), Stamp(10), Stamp(10)};
    changed[2].creation.dwHighDateTime = 1;
    changed[3].attributes = FILE_ATTRIBUTE_DIRECTORY;
    for (const FileStamp& now : changed) EXPECT_EQ(cache.Find("a", now), nullptr);
    // A newer copy replaces the older one.
    cache.Store("a", Copy(20, 2));
    EXPECT_EQ(cache.Find("a", Stamp(10)), nullptr);
    EXPECT_NE(cache.Find("a", Stamp(20, 2)), nullptr);
    EXPECT_EQ(cache.HeldBytes(), 20);
    EXPECT_EQ(cache.Entries(), 1u);
}

// The first bound, 100, is the largest admitted file, and empty files are never admitted. A Store
// of a copy that is not admitted is silently dropped.
TEST(FileCache, AdmitsNeitherEmptyNorTooLargeFiles) {
    FileCache cache(100, 1000, 10);
    EXPECT_FALSE(cache.Admits(0));
    EXPECT_TRUE(cache.Admits(1));
    EXPECT_TRUE(cache.Admits(100));
    EXPECT_FALSE(cache.Admits(101));
    cache.Store("big", Copy(101));
    EXPECT_EQ(cache.Entries(), 0u);
}

TEST(FileCache, ForgetsTheLeastRecentlyUsedWithinItsBounds) {
    // Byte bound 100 with three 40-byte copies: 120 exceeds it, so one must go. Finding a again
    // leaves b least recently used, so b is dropped and 80 bytes remain.
    FileCache byBytes(100, 100, 10);
    byBytes.Store("a", Copy(40));
    byBytes.Store("b", Copy(40));
    ASSERT_NE(byBytes.Find("a", Stamp(40)), nullptr);  // b is now the oldest in use
    byBytes.Store("c", Copy(40));
    EXPECT_NE(byBytes.Find("a", Stamp(40)), nullptr);
    EXPECT_EQ(byBytes.Find("b", Stamp(40)), nullptr);
    EXPECT_NE(byBytes.Find("c", Stamp(40)), nullptr);
    EXPECT_EQ(byBytes.HeldBytes(), 80);

    // Entry bound 2: storing a third copy drops a, the oldest.
    FileCache byEntries(100, 1000, 2);
    for (const char* path : {"a", "b", "c"}) byEntries.Store(path, Copy(1));
    EXPECT_EQ(byEntries.Entries(), 2u);
    EXPECT_EQ(byEntries.Find("a", Stamp(1)), nullptr);
}

// ReadWholeFile records a stamp that must equal ReadPathStamp's for the same path. Rewriting the
// file with 11 bytes changes the size, so the stamps then differ.
TEST(FileCache, CopyOfARealFileMatchesItsPathStamp) {
    TempDir dir;
    const Text path = dir.Write("page.html", "0123456789");
    FileObject file;
    ASSERT_NE(file.Open(path, kOpenRead, kShareRead), INVALID_HANDLE_VALUE);
    CachedFileRef read = ReadWholeFile(file);
    file.Close();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->content, "0123456789");
    FileStamp now;
    ASSERT_TRUE(ReadPathStamp(path, now));
    EXPECT_TRUE(SameStamp(read->stamp, now));

    dir.Write("page.html", "0123456789+");
    ASSERT_TRUE(ReadPathStamp(path, now));
    EXPECT_FALSE(SameStamp(read->stamp, now));
    // Clearing the last error first proves that ReadPathStamp set ERROR_FILE_NOT_FOUND itself.
    SetLastError(0);
    EXPECT_FALSE(ReadPathStamp(dir.File("gone.html"), now));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileCache, ManyThreadsFindAndStoreAtOnce) {
    // Forty paths and sizes 1 to 64 under bounds of 512 bytes and 16 entries keep stores evicting
    // constantly. Every size is admitted, since 64 equals the first bound. Any copy found must
    // match the size it was looked up by.
    FileCache cache(64, 512, 16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const Text path = "f" + std::to_string((i * 7 + t) % 40);
                const int64_t size = 1 + (i + t) % 64;
                CachedFileRef found = cache.Find(path, Stamp(size));
                if (found) {
                    EXPECT_EQ(static_cast<int64_t>(found->content.size()), size);
                } else {
                    cache.Store(path, Copy(size));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(cache.HeldBytes(), 512);
    EXPECT_LE(cache.Entries(), 16u);
}
