/*
 * Tests for the error log writer: each WriteErrorLogTo call appends one line to a FileObject
 * opened for shared append, made of a timestamp, the separator " - - ", the message and CRLF. Each
 * test reads the file back through TempDir and checks it with exact matches or regexes. Further
 * tests cover earlier content kept when two handles append, silence on a handle that never opened,
 * and whole lines under eight concurrent writers. SystemErrorText and LogTimestamp, which the line
 * format relies on, are checked at the end.
 */
#include "process/error_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/file_object.h"
#include "support/temp_dir.h"

TEST(ErrorLog, LineFormat) {
    TempDir dir;
    FileObject log;
    ASSERT_NE(log.Open(dir.File("error.log"), kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    WriteErrorLogTo(log, "[ Core ] Error loading mime types.\r\n");
    WriteErrorLogTo(log, "\xD6\xD0\xCE\xC4");
    log.Close();
    std::string text = TempDir::ReadAll(dir.File("error.log"));
    // A message that already ends in CRLF still gets its own CRLF, so the first entry is followed
    // by a blank line. The second message's non-ASCII bytes are written unchanged.
    std::regex line(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - \\[ Core \\] Error loading mime types\\.\r\n\r\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - \xD6\xD0\xCE\xC4\r\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(ErrorLog, AppendsAfterOtherWritersAndKeepsContents) {
    TempDir dir;
    std::string path = dir.Write("error.log", "old line\r\n");
    FileObject a, b;
    a.Open(path, kOpenAppendCreate, kShareReadWrite);
    // Both handles are opened for shared read and write, so each append lands after whatever the
    // other handle wrote.
    b.Open(path, kOpenAppendCreate, kShareReadWrite);
    WriteErrorLogTo(a, "from a");
    WriteErrorLogTo(b, "from b");
    WriteErrorLogTo(a, "from a again");
    a.Close();
    b.Close();
    std::string text = TempDir::ReadAll(path);
    // rfind at position 0 is a prefix test: the old line must still open the file, so opening for
    // append keeps the existing content.
    EXPECT_EQ(text.rfind("old line\r\n", 0), 0u);
    EXPECT_NE(text.find(" - - from a\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - - from b\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - - from a again\r\n"), std::string::npos);
}

// A log in a folder that does not exist stays closed: writing to it creates
// neither the folder nor the file.
TEST(ErrorLog, WritingToAFileThatDidNotOpenIsSilent) {
    TempDir dir;
    std::string folder = dir.File("missing");
    FileObject never;
    never.Open(folder + "\\error.log", kOpenAppendCreate, kShareReadWrite);
    WriteErrorLogTo(never, "lost");
    EXPECT_FALSE(never.IsOpen());
    // INVALID_FILE_ATTRIBUTES here shows the folder was never created by the failed open or by the
    // write.
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Every line written by many threads at once must land whole.
TEST(ErrorLog, ManyThreadsWriteWholeLines) {
    TempDir dir;
    FileObject log;
    ASSERT_NE(log.Open(dir.File("error.log"), kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    // 8 threads times 500 lines gives 4000 entries of over 300 bytes each, long enough that a
    // write split into pieces would show up as a broken line.
    const int threads = 8, lines = 500;
    const std::string padding(300, 'p');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i)
                WriteErrorLogTo(log, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding);
        });
    for (auto& w : writers) w.join();
    log.Close();
    std::istringstream text(TempDir::ReadAll(dir.File("error.log")));
    // getline splits at the newline and leaves the carriage return on the line, so the pattern
    // ends in \r; a line mixed with another thread's bytes fails the match.
    std::regex whole("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - thread \\d+ line \\d+ p{300}\r");
    int count = 0;
    for (std::string line; std::getline(text, line);) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
        ++count;
    }
    // The count catches entries that were lost or merged into one line.
    EXPECT_EQ(count, threads * lines);
}

TEST(SystemErrorText, KnownAndUnknownCodes) {
    EXPECT_FALSE(SystemErrorText(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_LE(SystemErrorText(ERROR_FILE_NOT_FOUND).size(), 260u);
    // A code with no system message yields an empty string rather than a failure.
    EXPECT_EQ(SystemErrorText(0x2FFFFFFF), "");
}

TEST(LogTimestamp, Shape) {
    EXPECT_TRUE(std::regex_match(LogTimestamp(), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")));
}
