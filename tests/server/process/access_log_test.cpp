/*
 * Checks AccessLogText, which formats one access-log line from a client address text, the parsed
 * request, a status and a size. It also checks AppendAccessLogTo, which writes that text to an
 * open FileObject with a timestamp and " - - " in front and CRLF after. Formatting escapes control
 * bytes, so each request gives exactly one line. Appending keeps lines whole when threads share a
 * handle and when two handles share one file.
 */
#include "process/access_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/file_object.h"
#include "support/temp_dir.h"

namespace {

HeaderSet Request(const char* method, const char* directory, const char* fileName, const char* userAgent) {
    HeaderSet r;
    r.method = method;
    r.directory = directory;
    r.fileName = fileName;
    r.userAgent = userAgent;
    return r;
}

}  // namespace

// A line is the client, then the quoted method, path and a fixed HTTP/1.1, then the status, the
// size and the quoted user agent. The path joins directory and file name with backslashes turned
// into slashes, and empty fields stay as empty gaps.
TEST(AccessLogText, FieldsInOrder) {
    struct Case {
        const char* name;
        Text client;
        HeaderSet request;
        const char* status;
        const char* size;
        const char* expected;
    } cases[] = {
        {"plain", ClientAddressText("10.1.2.3", "50123"), Request("GET", "\\docs\\", "a.html", "curl/8.0"), "404",
         "1780", "10.1.2.3:50123 \"GET /docs/a.html HTTP/1.1\" 404 1780 \"curl/8.0\""},
        {"static line has an empty size", ClientAddressText("127.0.0.1", "80"),
         Request("HEAD", "\\", "index.html", ""), "200", "", "127.0.0.1:80 \"HEAD /index.html HTTP/1.1\" 200  \"\""},
        {"400 has empty request fields", ClientAddressText("127.0.0.1", "4242"), HeaderSet(), "400", "1750",
         "127.0.0.1:4242 \"  HTTP/1.1\" 400 1750 \"\""},
        {"gone client", ClientAddressText(kGoneClientIp, kGoneClientPort), Request("GET", "\\", "", "ua"), "503",
         "1700", "                :0 \"GET / HTTP/1.1\" 503 1700 \"ua\""},
        {"listing writes the address alone", "192.168.0.7", Request("GET", "\\pub\\", "", "ua"), "200", "900",
         "192.168.0.7 \"GET /pub/ HTTP/1.1\" 200 900 \"ua\""},
        {"quotes and GBK stay", "1.2.3.4:5", Request("GET", "\\\xD6\xD0\\", "\xCE\xC4.txt", "say \"hi\""), "200",
         "", "1.2.3.4:5 \"GET /\xD6\xD0/\xCE\xC4.txt HTTP/1.1\" 200  \"say \"hi\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccessLogText(c.client, c.request, c.status, c.size), c.expected);
    }
    // The gone-client address is sixteen blanks, which is why that case starts with them before
    // :0.
    EXPECT_EQ(kGoneClientIp, std::string(16, ' '));
}

TEST(AccessLogText, ControlBytesCannotForgeALine) {
    // CR, LF, tab, NUL, ESC and DEL all become \xHH with upper-case hex, while quotes pass through
    // unescaped.
    HeaderSet request = Request("GET", "\\a\r\n\\", "b\tc", "x\"\r\n2026-01-01 00:00:00 - - 6.6.6.6:1 \"GET /");
    // NUL is appended separately because a string literal would end at it.
    request.userAgent += std::string(1, '\0') + "\x1b\x7f";
    Text line = AccessLogText("1.2.3.4:5", request, "404", "10");
    EXPECT_EQ(line,
              "1.2.3.4:5 \"GET /a\\x0D\\x0A/b\\x09c HTTP/1.1\" 404 10 "
              "\"x\"\\x0D\\x0A2026-01-01 00:00:00 - - 6.6.6.6:1 \"GET /\\x00\\x1B\\x7F\"");
    // The explicit length of 4 keeps the NUL in the set of bytes searched for.
    EXPECT_EQ(line.find_first_of(std::string("\r\n\t\0", 4)), std::string::npos);
}

TEST(AppendAccessLog, WritesTimestampSeparatorAndOneWholeLine) {
    TempDir dir;
    FileObject log;
    ASSERT_NE(log.Open(dir.File("Access_2026125.log"), kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    // AppendAccessLogTo escapes the text it is given too, as the second expected line shows.
    AppendAccessLogTo(log, "1.2.3.4:5 \"GET /a HTTP/1.1\" 200  \"ua\"");
    AppendAccessLogTo(log, "bad\r\nforged");
    log.Close();
    std::string text = TempDir::ReadAll(dir.File("Access_2026125.log"));
    // The pattern must match the whole file, so it allows exactly two CRLF-ended lines.
    std::regex lines(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - 1\\.2\\.3\\.4:5 \"GET /a HTTP/1\\.1\" 200  \"ua\"\r\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - bad\\\\x0D\\\\x0Aforged\r\n");
    EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

// A line written while the log is closed is lost: it neither reopens the
// file nor turns up later.
TEST(AppendAccessLog, ClosedFileLosesTheLineSilently) {
    TempDir dir;
    std::string path = dir.File("Access.log");
    FileObject log;
    ASSERT_NE(log.Open(path, kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    AppendAccessLogTo(log, "kept");
    log.Close();
    AppendAccessLogTo(log, "lost");
    EXPECT_FALSE(log.IsOpen());
    std::string text = TempDir::ReadAll(path);
    EXPECT_NE(text.find(" - - kept\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
}

// Two handles on one file (as two processes have) and many threads each.
TEST(AppendAccessLog, ConcurrentWritersKeepEveryLineWhole) {
    TempDir dir;
    std::string path = dir.File("Access.log");
    FileObject a, b;
    ASSERT_NE(a.Open(path, kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    ASSERT_NE(b.Open(path, kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    // This gives 1600 lines of over 200 bytes each; a line torn between writers would fail the
    // per-line match.
    const int threads = 8, lines = 200;
    const std::string padding(200, 'p');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i)
                AppendAccessLogTo(t % 2 ? a : b, "t" + std::to_string(t) + " i" + std::to_string(i) + " " + padding);
        });
    for (std::thread& w : writers) w.join();
    a.Close();
    b.Close();
    std::istringstream text(TempDir::ReadAll(path));
    // getline drops the \n, so each line ends in the \r of its CRLF.
    std::regex whole("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - t\\d i\\d+ p{200}\r");
    int count = 0;
    for (std::string line; std::getline(text, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
    // The count catches lost lines, which the per-line match alone would miss.
    EXPECT_EQ(count, threads * lines);
}
