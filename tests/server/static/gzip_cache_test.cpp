/*
 * Tests the on-disk cache of gzip copies of site files. DecideCacheAction picks an action from the
 * index entry, the file size and whether a copy exists, and CacheFileName names the copies.
 * ChooseCompressedCopy runs end to end in a temp folder. It keeps a ByteHashTable that maps each
 * file path to the version text its copy was built for. It builds a copy in the cache folder when
 * the entry is missing or stale or the copy is gone. It then reports whether to send the copy,
 * send the file plain, or fail, with a failure detail.
 */
#include "static/gzip_cache.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http/entity_tag.h"
#include "support/gunzip.h"
#include "support/temp_dir.h"

namespace {


// Repeating numbered lines (the number cycles modulo 977) are cut to exactly n bytes, so the text
// compresses well and Gunzip results compare byte for byte.
Bytes Compressible(size_t n) {
    Bytes text;
    for (size_t i = 0; text.size() < n; ++i) text += "line " + std::to_string(i % 977) + " of a page\n";
    text.resize(n);
    return text;
}

// Fixing the write time makes the HTTP date in the version text predictable. For example, year
// 2020 and hour 10 give "Sun, 17 May 2020 10:00:00 GMT", because SystemTimeToFileTime treats the
// SYSTEMTIME as UTC.
void SetWriteTime(const Text& path, WORD year, WORD hour) {
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = 5;
    t.wDay = 17;
    t.wHour = hour;
    FILETIME time;
    SystemTimeToFileTime(&t, &time);
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &time);
    CloseHandle(h);
}

// The folder must end with a backslash, since "*" is appended directly. "." and ".." are skipped,
// so the result counts only real files.
std::vector<Text> FolderNames(const Text& folder) {
    std::vector<Text> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (Text(found.cFileName) != "." && Text(found.cFileName) != "..") names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// A site file and a cache folder in a temp folder, with an index of their own.
class GzipCache : public testing::Test {
protected:
    void SetUp() override {
        // The trailing backslash matters because CacheFileName and FolderNames append names
        // straight onto the folder.
        folder_ = dir_.Path() + "\\WebCache\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        path_ = dir_.Write("page.html", content_);
        SetWriteTime(path_, 2020, 10);
    }
    CopyChoice Choose(const Text& path) {
        FileObject file;
        EXPECT_NE(file.Open(path, kOpenRead, kShareRead), INVALID_HANDLE_VALUE);
        // Level 3 is the compression level passed through to the build.
        CopyChoice choice = ChooseCompressedCopy(index_, folder_, path, PlainFileOf(file), 3);
        file.Close();
        return choice;
    }
    Text VersionOf(const Text& path) {
        FileObject file;
        file.Open(path, kOpenRead, kShareReadWrite);
        Text text = CopyVersion(PlainFileOf(file));
        file.Close();
        return text;
    }

    TempDir dir_;
    Text folder_, path_;
    Bytes content_ = Compressible(100000);
    ByteHashTable index_{2048};
};

// A copy is sent only when the index entry equals the current time text and the copy exists.
// Otherwise, a file up to kGzipSizeLimit gets a new build, even at size 0 with an empty entry.
// Anything over the limit is sent plain, whatever the entry or the copy's state.
TEST(GzipCacheDecision, Table) {
    const Text t = "Sun, 17 May 2020 10:00:00 GMT";
    struct Case {
        const char* indexed;
        int64_t size;
        bool copyExists;
        CacheAction action;
    } cases[] = {
        {"Sun, 17 May 2020 10:00:00 GMT", 1000, true, CacheAction::kSendCopy},
        {"Sun, 17 May 2020 10:00:00 GMT", 1000, false, CacheAction::kBuildCopy},
        {"Sun, 17 May 2020 10:00:00 GMT", kGzipSizeLimit + 1, false, CacheAction::kSendFile},
        {"Sat, 16 May 2020 10:00:00 GMT", 1000, true, CacheAction::kBuildCopy},
        {"Sat, 16 May 2020 10:00:00 GMT", kGzipSizeLimit, false, CacheAction::kBuildCopy},
        {"Sat, 16 May 2020 10:00:00 GMT", kGzipSizeLimit + 1, true, CacheAction::kSendFile},
        {"", 0, false, CacheAction::kBuildCopy},
        {"", kGzipSizeLimit, true, CacheAction::kBuildCopy},
        {"", kGzipSizeLimit + 1, false, CacheAction::kSendFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.indexed << " size " << c.size << " exists " << c.copyExists);
        EXPECT_EQ(DecideCacheAction(c.indexed, t, c.size, c.copyExists), c.action);
    }
}

TEST(GzipCacheNames, TwoFilesNeverShareACopy) {
    const Text t = "Sun, 17 May 2020 10:00:00 GMT";
    // The 32-bit hash of the entity tags cannot tell these two paths apart.
    ASSERT_EQ(EtagText("\\img\\b1.png"), EtagText("\\img\\C2.png"));
    EXPECT_NE(CacheFileName("C:\\v\\WebCache\\", "\\img\\b1.png", t), CacheFileName("C:\\v\\WebCache\\", "\\img\\C2.png", t));
    EXPECT_NE(CacheFileName("C:\\v\\WebCache\\", "\\img\\b1.png", t),
              CacheFileName("C:\\v\\WebCache\\", "\\img\\b1.png", "Sun, 17 May 2020 10:00:01 GMT"));
    // Path and time are kept apart: moving text from one to the other changes the name.
    EXPECT_NE(CacheFileName("C:\\c\\", "ab", "c"), CacheFileName("C:\\c\\", "a", "bc"));
    // The name is deterministic: the folder, then "cache_", then exactly 32 characters.
    const Text name = CacheFileName("C:\\v\\WebCache\\", "\\img\\b1.png", t);
    EXPECT_EQ(name, CacheFileName("C:\\v\\WebCache\\", "\\img\\b1.png", t));
    EXPECT_EQ(name.rfind("C:\\v\\WebCache\\cache_", 0), 0u);
    EXPECT_EQ(name.size(), Text("C:\\v\\WebCache\\cache_").size() + 32);
}

TEST_F(GzipCache, BuildsTheCopyOnceAndThenSendsIt) {
    CopyChoice first = Choose(path_);
    ASSERT_EQ(first.kind, CopyKind::kSendCopy) << first.failureDetail;
    EXPECT_EQ(first.copyPath, CacheFileName(folder_, path_, VersionOf(path_)));
    EXPECT_EQ(Gunzip(TempDir::ReadAll(first.copyPath)), content_);
    EXPECT_EQ(index_.HashGet(path_), VersionOf(path_));
    // The version text begins with the HTTP date, the byte size and a space.
    EXPECT_EQ(VersionOf(path_).rfind("Sun, 17 May 2020 10:00:00 GMT " + std::to_string(content_.size()) + " ", 0), 0u);
    EXPECT_EQ(FolderNames(folder_).size(), 1u) << "no temporary file is left behind";

    // A fresh entry and an existing copy: the copy is sent as it is.
    std::ofstream(first.copyPath, std::ios::binary) << "marker";
    CopyChoice second = Choose(path_);
    EXPECT_EQ(second.kind, CopyKind::kSendCopy);
    EXPECT_EQ(second.copyPath, first.copyPath);
    EXPECT_EQ(TempDir::ReadAll(second.copyPath), "marker");

    // A fresh entry whose copy has gone: built again.
    DeleteFileA(first.copyPath.c_str());
    CopyChoice third = Choose(path_);
    EXPECT_EQ(third.kind, CopyKind::kSendCopy);
    EXPECT_EQ(Gunzip(TempDir::ReadAll(third.copyPath)), content_);
}

TEST_F(GzipCache, TouchedFileGetsANewCopyAndTheOldOneStays) {
    CopyChoice before = Choose(path_);
    ASSERT_EQ(before.kind, CopyKind::kSendCopy);
    // The new content and write time give a new version and so a new copy name. The old copy is
    // left in place, not deleted.
    const Bytes changed = Compressible(5000) + "changed";
    dir_.Write("page.html", changed);
    SetWriteTime(path_, 2021, 11);
    CopyChoice after = Choose(path_);
    ASSERT_EQ(after.kind, CopyKind::kSendCopy);
    EXPECT_NE(after.copyPath, before.copyPath);
    EXPECT_EQ(Gunzip(TempDir::ReadAll(after.copyPath)), changed);
    EXPECT_EQ(Gunzip(TempDir::ReadAll(before.copyPath)), content_);
    EXPECT_EQ(index_.HashGet(path_), VersionOf(path_));
    // Changed again within the same second: still a new copy.
    dir_.Write("page.html", changed + "!");
    SetWriteTime(path_, 2021, 11);
    CopyChoice again = Choose(path_);
    ASSERT_EQ(again.kind, CopyKind::kSendCopy);
    EXPECT_NE(again.copyPath, after.copyPath);
    EXPECT_EQ(Gunzip(TempDir::ReadAll(again.copyPath)), changed + "!");
}

TEST_F(GzipCache, SizeLimit) {
    // A file of exactly kGzipSizeLimit bytes is compressed. One byte more is sent plain on every
    // call, gets no index entry and leaves no file in the cache folder.
    const Text atLimit = dir_.Write("at.txt", Compressible(static_cast<size_t>(kGzipSizeLimit)));
    const Text overLimit = dir_.Write("over.txt", Compressible(static_cast<size_t>(kGzipSizeLimit) + 1));
    CopyChoice at = Choose(atLimit);
    EXPECT_EQ(at.kind, CopyKind::kSendCopy);
    EXPECT_EQ(Gunzip(TempDir::ReadAll(at.copyPath)).size(), static_cast<size_t>(kGzipSizeLimit));
    for (int i = 0; i < 2; ++i) {
        CopyChoice over = Choose(overLimit);
        EXPECT_EQ(over.kind, CopyKind::kSendFile);
        EXPECT_EQ(over.copyPath, "");
    }
    EXPECT_EQ(index_.HashGet(overLimit), "");
    EXPECT_EQ(FolderNames(folder_).size(), 1u);
}

TEST_F(GzipCache, MissingFolderFailsWithoutAnIndexEntry) {
    RemoveDirectoryA(folder_.c_str());
    CopyChoice choice = Choose(path_);
    EXPECT_EQ(choice.kind, CopyKind::kFailed);
    // The failure detail is checked only by its prefix, since the OS part that follows varies.
    EXPECT_EQ(choice.failureDetail.rfind("无法打开 GZIP 缓存文件。\r\nOS信息 : (", 0), 0u) << choice.failureDetail;
    EXPECT_EQ(index_.HashGet(path_), "");
    // Files too large to compress are still sent plain.
    const Text large = dir_.Write("large.bin", Bytes(static_cast<size_t>(kGzipSizeLimit) + 1, 'x'));
    EXPECT_EQ(Choose(large).kind, CopyKind::kSendFile);
}

TEST_F(GzipCache, FailedMoveLeavesNeitherCopyNorEntry) {
    // A directory sitting at the copy's name makes the final move fail. The stale entry must then
    // be removed from the index, and the temporary copy deleted, leaving only that directory.
    index_.HashAdd(path_, "Sat, 16 May 2020 10:00:00 GMT");  // a stale entry
    const Text copy = CacheFileName(folder_, path_, VersionOf(path_));
    CreateDirectoryA(copy.c_str(), nullptr);  // something that no copy can replace
    CopyChoice choice = Choose(path_);
    EXPECT_EQ(choice.kind, CopyKind::kFailed);
    EXPECT_EQ(choice.failureDetail.rfind("无法写出 GZIP 缓存到文件。\r\nOS信息 : (", 0), 0u) << choice.failureDetail;
    EXPECT_EQ(index_.HashGet(path_), "");
    EXPECT_EQ(FolderNames(folder_), std::vector<Text>{copy.substr(folder_.size())}) << "the partial copy is removed";
}

TEST_F(GzipCache, IndexThatRefusesTheEntrySendsTheFilePlain) {
    FileObject file;
    ASSERT_NE(file.Open(path_, kOpenRead, kShareRead), INVALID_HANDLE_VALUE);
    // An empty path is a key the index rejects. Instead of failing, the choice falls back to
    // sending the file plain with no copy path.
    CopyChoice choice = ChooseCompressedCopy(index_, folder_, "", PlainFileOf(file), 3);  // the index takes no empty key
    file.Close();
    EXPECT_EQ(choice.kind, CopyKind::kSendFile);
    EXPECT_EQ(choice.copyPath, "");
}

TEST_F(GzipCache, TwentyThreadsAskingAtOnceGetTheSameCorrectCopy) {
    constexpr int kThreads = 20;
    std::vector<CopyChoice> choices(kThreads);
    std::vector<Bytes> copies(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            FileObject file;
            file.Open(path_, kOpenRead, kShareRead);
            // Each thread opens its own handle, then spins until all twenty are ready, so the
            // ChooseCompressedCopy calls overlap. All must end with one copy path, identical bytes
            // and a single file in the folder.
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            choices[i] = ChooseCompressedCopy(index_, folder_, path_, PlainFileOf(file), 3);
            file.Close();
            if (choices[i].kind == CopyKind::kSendCopy) copies[i] = TempDir::ReadAll(choices[i].copyPath);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(choices[i].kind, CopyKind::kSendCopy) << choices[i].failureDetail;
        EXPECT_EQ(choices[i].copyPath, choices[0].copyPath);
        EXPECT_EQ(copies[i], copies[0]);
    }
    EXPECT_EQ(Gunzip(copies[0]), content_);
    EXPECT_EQ(FolderNames(folder_).size(), 1u);
}

TEST(GzipCacheHeaders, EncodingFollowsTheChoice) {
    HeaderSet copy;
    copy.contentEncoding = "gzip";
    // Sending a copy keeps gzip and adds Vary: Accept-Encoding. A default CopyChoice clears the
    // encoding and leaves Vary empty.
    SetEncodingHeaders(copy, CopyChoice{CopyKind::kSendCopy, "C:\\c", ""});
    EXPECT_EQ(copy.contentEncoding, "gzip");
    EXPECT_EQ(copy.vary, "Accept-Encoding");

    HeaderSet plain;
    plain.contentEncoding = "gzip";
    SetEncodingHeaders(plain, CopyChoice{});
    EXPECT_EQ(plain.contentEncoding, "");
    EXPECT_EQ(plain.vary, "");
}

}  // namespace
