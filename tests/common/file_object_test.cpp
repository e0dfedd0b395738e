/*
 * Exercises FileObject against real files in a temporary folder. It covers how each open mode
 * treats a missing or existing file and how reads stop at the size seen at open. It also covers a
 * handle that outlives its object, large writes, mapped views with their cursor and counter, and
 * opening folders. Every read, write, seek and mapping here follows a successful Open or
 * SetHandle.
 */
#include "common/file_object.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(FileObject, OpenModes) {
    TempDir dir;
    std::string path = dir.File("f.txt");
    // mode is the open flag and exists says whether the file holds "old" beforehand. opens says
    // whether Open must succeed, and after is the content expected once closed, null where the
    // open fails.
    struct Case {
        int mode;
        bool exists;
        bool opens;
        const char* after;
    } cases[] = {
        {kOpenRead, false, false, nullptr},   {kOpenWrite, false, false, nullptr},
        {kOpenReadWrite, false, false, nullptr}, {kOpenCreateEmpty, true, true, ""},
        {kOpenCreateEmpty, false, true, ""},  {kOpenAppendCreate, true, true, "old"},
        {kOpenAppendCreate, false, true, ""}, {kOpenReadWriteCreate, true, true, "old"},
        {kOpenRead, true, true, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.exists ? " existing" : " missing"));
        // Each case starts with no file, so a case with a missing file is not affected by the case
        // before it having written one.
        DeleteFileA(path.c_str());
        if (c.exists) dir.Write("f.txt", "old");
        FileObject f;
        HANDLE h = f.Open(path, c.mode, kShareReadWrite);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (c.opens) {
            // The size is 3 only where the old content survives; kOpenCreateEmpty on an existing
            // file, for example, truncates it to 0.
            EXPECT_EQ(f.GetSize(), c.exists && std::string(c.after) == "old" ? 3 : 0);
            EXPECT_TRUE(f.Close());
            EXPECT_EQ(TempDir::ReadAll(path), c.after);
        }
    }
}

TEST(FileObject, ReadRestUsesTheSizeAtOpen) {
    TempDir dir;
    std::string path = dir.Write("f.bin", std::string(1000, 'a'));
    FileObject f;
    ASSERT_NE(f.Open(path, kOpenReadWrite), INVALID_HANDLE_VALUE);
    EXPECT_EQ(f.Seek(kSeekBegin, 400), 400);
    // Read(0) reads up to the size recorded by Open, so 1000 − 400 = 600 bytes. Once the position
    // reaches that size it returns nothing.
    EXPECT_EQ(f.Read(0).size(), 600u);
    EXPECT_EQ(f.Read(0), "");
    // Growing the file does not change the stored size.
    f.Seek(kSeekEnd, 0);
    f.Write("bbbb");
    f.Seek(kSeekBegin, 998);
    // From offset 998, Read(0) stops at the stored size of 1000 and returns two bytes, although
    // the file now holds 1004. An explicit count of 10 reads past that size and gets the four
    // appended bytes.
    EXPECT_EQ(f.Read(0), "aa");
    EXPECT_EQ(f.Read(10), "bbbb");
    EXPECT_EQ(f.GetSize(), 1000);
    f.Close();
}

TEST(FileObject, DroppingLeavesTheHandleOpenAndSetHandleWritesOn) {
    TempDir dir;
    std::string path = dir.File("spool");
    HANDLE h;
    {
        FileObject first;
        h = first.Open(path, kOpenCreateEmpty);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(first.Write("abc"));
    }
    FileObject second;
    second.SetHandle(h);
    EXPECT_TRUE(second.Write("def"));
    // Writing zero bytes reports failure, not success.
    EXPECT_FALSE(second.Write(""));
    EXPECT_TRUE(second.Close());
    EXPECT_EQ(TempDir::ReadAll(path), "abcdef");
}

TEST(FileObject, WritesLargeBuffersWhole) {
    TempDir dir;
    // 5 × 1048576 + 7 = 5242887 bytes. Write must report success only when the whole buffer is
    // out, and both the position and the file size must equal that count.
    std::string data(5 * 1024 * 1024 + 7, 'z');
    FileObject f;
    ASSERT_NE(f.Open(dir.File("big"), kOpenCreateEmpty), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(f.Write(data));
    EXPECT_EQ(f.GetPosition(), static_cast<int64_t>(data.size()));
    f.Close();
    EXPECT_EQ(TempDir::ReadAll(dir.File("big")).size(), data.size());
}

TEST(FileObject, MappedViewAndCursor) {
    TempDir dir;
    std::string path = dir.Write("m.bin", "0123456789");
    FileObject f;
    ASSERT_NE(f.Open(path, kOpenRead, kShareRead), INVALID_HANDLE_VALUE);
    ASSERT_NE(f.CreateMapping(PAGE_READONLY, 0, 0, ""), nullptr);
    char* view = static_cast<char*>(f.MapView(FILE_MAP_READ, 0, 0, 10));
    ASSERT_NE(view, nullptr);
    // MapView puts the cursor at the start of the view. Advancing by 4 over "0123456789" lands on
    // '4', and AddCounter returns the running total, which is 4 after one call of 4.
    EXPECT_EQ(f.GetCursor(), view);
    EXPECT_EQ(*f.AdvanceCursor(4), '4');
    EXPECT_EQ(f.AddCounter(4), 4);
    EXPECT_TRUE(f.UnmapView());
    // An offset past the size is clipped to the size, which is not aligned.
    EXPECT_EQ(f.MapView(FILE_MAP_READ, 0, 1 << 20, 0), nullptr);
    EXPECT_TRUE(f.Close());
}

TEST(FileObject, LastWriteTimeIsUtcAndFoldersOpenWithBackupSemantics) {
    TempDir dir;
    FileObject folder;
    // The last argument 1 is what lets the folder open. The same call with 0 below must fail.
    ASSERT_NE(folder.Open(dir.Path(), kOpenRead, kShareReadWrite, 1), INVALID_HANDLE_VALUE);
    DateTime t = folder.LastWriteTime();
    SYSTEMTIME now;
    GetSystemTime(&now);
    // The year is compared against GetSystemTime, not local time, because LastWriteTime is given
    // in UTC and the folder was just written.
    EXPECT_EQ(t.year, now.wYear);
    EXPECT_GE(t.month, 1);
    folder.Close();
    FileObject plain;
    EXPECT_EQ(plain.Open(dir.Path(), kOpenRead, kShareReadWrite, 0), INVALID_HANDLE_VALUE);
}
