/*
 * Tests how request bodies are spooled to files in the WebTemp folder. SpoolBody runs in phases:
 * phase 0 creates the Recving_ file for the context's spool number and writes any bytes given,
 * phase 1 appends, and phase 2 closes the file and renames it to Done_. ReleaseSpoolFiles closes
 * the file and deletes whichever name exists. Bodies kept in memory never touch a file, and a
 * phase 2 with no open file sets spoolFailed. NewSpoolNumber must not repeat across threads, and
 * plug-ins get the Done_ path written with forward slashes.
 */
#include "connection/request_body.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "common/program.h"
#include "config/config_tables.h"
#include "support/temp_dir.h"

namespace {

// GetFileAttributesA answers INVALID_FILE_ATTRIBUTES when nothing exists at the path, so this is
// true for a file or a folder.
bool Exists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Spool files go to "\WebTemp\" beside the test program. ctest runs the
// tests as processes at the same time in that one folder: the folder stays,
// and each process numbers its files from its own process id.
class SpoolTest : public testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryA((ProgramDirectory() + "\\WebTemp").c_str(), nullptr);
        context_.bodyKind = BodyInFile;
        // Folds the process id into the number so the test processes sharing the folder use
        // different names; e.g. process 4321 drawing 7 uses 4321007.
        context_.spoolNumber = static_cast<int64_t>(GetCurrentProcessId()) * 1000 + NewSpoolNumber();
    }
    void TearDown() override { ReleaseSpoolFiles(context_); }
    Text Receiving() const { return SpoolFilePath(context_.spoolNumber, "Recving_"); }
    Text Done() const { return SpoolFilePath(context_.spoolNumber, "Done_"); }

    ConnectionContext context_;
};

}  // namespace

// A phase 0 call creates the file even with no bytes, phase 1 calls append in order with embedded
// zero bytes kept, and phase 2 closes the file and leaves only the Done_ name.
TEST_F(SpoolTest, PhasesCreateAppendAndRename) {
    SpoolBody(context_, 0, Bytes());
    EXPECT_TRUE(Exists(Receiving())) << "the file exists from the first call, also without bytes";
    SpoolBody(context_, 1, "abc");
    SpoolBody(context_, 1, Bytes("d\0e", 3));
    SpoolBody(context_, 2, Bytes());
    EXPECT_FALSE(Exists(Receiving()));
    EXPECT_EQ(TempDir::ReadAll(Done()), Bytes("abcd\0e", 6));
    EXPECT_EQ(context_.spoolFile, nullptr);
    EXPECT_FALSE(context_.spoolFailed);
}

// Leftover files of both names from an earlier run must not end up in the result: Done_ holds only
// the bytes of this request.
TEST_F(SpoolTest, LeftoverFilesOfTheSameNumberAreReplaced) {
    std::ofstream(Receiving(), std::ios::binary) << "old receiving";
    std::ofstream(Done(), std::ios::binary) << "a stale body of another request";
    SpoolBody(context_, 0, "new");
    SpoolBody(context_, 2, Bytes());
    EXPECT_EQ(TempDir::ReadAll(Done()), "new");
}

// Release works in either state: after phase 0 it removes the open Recving_ file, and after phase
// 2 it removes the Done_ file.
TEST_F(SpoolTest, ReleaseDeletesBothNamesAndClosesTheFile) {
    SpoolBody(context_, 0, "partial");
    ReleaseSpoolFiles(context_);
    EXPECT_EQ(context_.spoolFile, nullptr);
    EXPECT_FALSE(Exists(Receiving()));
    SpoolBody(context_, 0, "whole");
    SpoolBody(context_, 2, Bytes());
    ReleaseSpoolFiles(context_);
    EXPECT_FALSE(Exists(Done()));
}

TEST_F(SpoolTest, MemoryBodiesAreLeftAlone) {
    context_.bodyKind = BodyInMemory;
    SpoolBody(context_, 0, "abc");
    EXPECT_FALSE(Exists(Receiving()));
    EXPECT_FALSE(context_.spoolFailed);
}

TEST_F(SpoolTest, CompletingWithoutAnOpenFileFails) {
    SpoolBody(context_, 2, Bytes());
    EXPECT_TRUE(context_.spoolFailed);
    // Once spooling has failed, further phase 1 bytes create no file.
    SpoolBody(context_, 1, "later bytes are only counted");
    EXPECT_FALSE(Exists(Receiving()));
}

TEST(SpoolNumber, NeverRepeatsAcrossThreads) {
    std::vector<std::vector<int64_t>> drawn(8);
    std::vector<std::thread> threads;
    for (auto& numbers : drawn)
        threads.emplace_back([&numbers] {
            for (int i = 0; i < 1000; ++i) numbers.push_back(NewSpoolNumber());
        });
    for (auto& t : threads) t.join();
    std::set<int64_t> all;
    for (const auto& numbers : drawn) all.insert(numbers.begin(), numbers.end());
    // 8 threads of 1000 draws each give 8000 values, so all of them must be distinct even when the
    // calls run at the same time.
    EXPECT_EQ(all.size(), 8000u);
}

TEST(SpoolFileNameForPlugins, SlashesAndTheDoneName) {
    Text name = SpoolFileNameForPlugins(42);
    // The plug-in path uses forward slashes throughout and the Done_ name with the .Varne
    // extension; number 42 gives .../WebTemp/Done_42.Varne.
    EXPECT_EQ(name, ReplaceText(ProgramDirectory(), "\\", "/") + "/WebTemp/Done_42.Varne");
    EXPECT_EQ(name.find('\\'), Text::npos);
}
