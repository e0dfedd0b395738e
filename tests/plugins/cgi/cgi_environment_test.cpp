/*
 * Checks BuildCgiEnvironment against a fake server-variable callback. The returned UTF-16 block is
 * decoded back into UTF-8 entries and compared in order with the expected list, and its ending in
 * two wide NULs is checked. The fake serves the same variables for every connection, adds an
 * ALL_HTTP header list only for connection 1, and records every name it is asked for. ToUtf16Bytes
 * is checked for its terminating NUL, the empty case and a GBK conversion.
 */
#include "cgi_environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Connection 1: a GET with two header lines, one of them in GBK; connection 2:
// a request whose header lines all failed to count.
std::map<std::string, std::string> VariablesOf(VarneConnectionId id) {
    std::map<std::string, std::string> variables = {
        {"SERVER_NAME", "site1"},
        {"SERVER_SOFTWARE", "Varne/0.3.1"},
        {"SERVER_PORT", "8080"},
        {"SCRIPT_NAME", "/cgi/a.cgi"},
        {"SCRIPT_FILENAME", "C:\\www\\\\cgi\\a.cgi"},
        {"REQUEST_METHOD", "GET"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"REMOTE_HOST", "127.0.0.1"},
        {"DOCUMENT_ROOT", "C:\\www\\"},
        {"SERVER_ADMIN", "webmaster"},
        {"REMOTE_PORT", "50000"},
        {"LOCAL_ADDR", "0.0.0.0"},
        {"SERVER_ADDR", "0.0.0.0"},
        {"PATH_TRANSLATED", "C:\\www\\\\cgi\\a.cgi"},
        {"REQUEST_URI", "/cgi/a.cgi"},
    };
    // ALL_HTTP holds CRLF-separated NAME=value lines. The value bytes are GBK, which is why the
    // first test asserts code page 936.
    if (id == 1) variables["ALL_HTTP"] = "HTTP_HOST=site1:8080\r\nHTTP_X_NAME=\xD6\xD0\xCE\xC4 x";
    return variables;
}

std::vector<std::string> g_asked;

const char* FakeServerVar(VarneConnectionId id, const char* name) {
    // Values live in a static map keyed by connection and name, so the returned pointer stays
    // valid after the call. A name the fake lacks gives "".
    static std::map<std::string, std::string> kept;
    g_asked.push_back(name);
    auto variables = VariablesOf(id);
    std::string& value = kept[std::to_string(id) + name];
    value = variables.count(name) ? variables[name] : "";
    return value.c_str();
}

// The entries of a block, each converted to UTF-8, and whether the block ends properly.
std::vector<std::string> Entries(const Bytes& block, bool* endsWithTwoNuls) {
    std::vector<std::string> entries;
    // The block is viewed as wchar_t units, and a trailing odd byte is ignored.
    std::wstring wide(reinterpret_cast<const wchar_t*>(block.data()), block.size() / sizeof(wchar_t));
    size_t start = 0;
    // Stops at the first empty entry, which in a well-formed block is the final NUL.
    while (start < wide.size() && wide[start] != L'\0') {
        size_t end = wide.find(L'\0', start);
        std::wstring entry = wide.substr(start, end - start);
        int n = WideCharToMultiByte(CP_UTF8, 0, entry.c_str(), static_cast<int>(entry.size()), nullptr, 0, nullptr,
                                    nullptr);
        std::string text(n, '\0');
        WideCharToMultiByte(CP_UTF8, 0, entry.c_str(), static_cast<int>(entry.size()), text.data(), n, nullptr,
                            nullptr);
        entries.push_back(text);
        start = end + 1;
    }
    *endsWithTwoNuls = block.size() >= 4 && block.size() % 2 == 0 && start == wide.size() - 1 &&
                       block.compare(block.size() - 4, 4, std::string(4, '\0')) == 0;
    return entries;
}

// CONTENT_TYPE, CONTENT_LENGTH and QUERY_STRING are empty because the fake has no such names.
// GATEWAY_INTERFACE, SERVER_PROTOCOL and REDIRECT_STATUS are not in the fake at all, so their
// values come from BuildCgiEnvironment. SYSTEMROOT comes from its third argument.
const std::vector<std::string> kFixedAfterHeaders = {
    "SERVER_SOFTWARE=Varne/0.3.1",
    "SERVER_PORT=8080",
    "GATEWAY_INTERFACE=CGI/1.1",
    "CONTENT_TYPE=",
    "CONTENT_LENGTH=",
    "SCRIPT_NAME=/cgi/a.cgi",
    "SCRIPT_FILENAME=C:\\www\\\\cgi\\a.cgi",
    "REQUEST_METHOD=GET",
    "SERVER_PROTOCOL=HTTP/1.1",
    "QUERY_STRING=",
    "REDIRECT_STATUS=200",
    "REMOTE_ADDR=127.0.0.1",
    "REMOTE_HOST=127.0.0.1",
    "DOCUMENT_ROOT=C:\\www\\",
    "SERVER_ADMIN=webmaster",
    "REMOTE_PORT=50000",
    "LOCAL_ADDR=0.0.0.0",
    "SERVER_ADDR=0.0.0.0",
    "PATH_TRANSLATED=C:\\www\\\\cgi\\a.cgi",
    "REQUEST_URI=/cgi/a.cgi",
    "SYSTEMROOT=C:\\windows",
};

}  // namespace

TEST(BuildCgiEnvironment, EntriesInOrderWithGbkValuesInUtf16) {
    ASSERT_EQ(936u, GetACP());
    bool endsWell = false;
    std::vector<std::string> entries = Entries(BuildCgiEnvironment(FakeServerVar, 1, "C:\\windows"), &endsWell);
    // SERVER_NAME comes first, then the ALL_HTTP lines in their own order with their HTTP_ names,
    // and then the fixed entries.
    std::vector<std::string> expected = {"SERVER_NAME=site1", "HTTP_HOST=site1:8080", u8"HTTP_X_NAME=中文 x"};
    expected.insert(expected.end(), kFixedAfterHeaders.begin(), kFixedAfterHeaders.end());
    EXPECT_EQ(expected, entries);
    EXPECT_TRUE(endsWell);
}

TEST(BuildCgiEnvironment, NoCountedHeaderLinesGiveOnlyTheFixedEntries) {
    bool endsWell = false;
    g_asked.clear();
    std::vector<std::string> entries = Entries(BuildCgiEnvironment(FakeServerVar, 2, "C:\\windows"), &endsWell);
    std::vector<std::string> expected = {"SERVER_NAME=site1"};
    expected.insert(expected.end(), kFixedAfterHeaders.begin(), kFixedAfterHeaders.end());
    EXPECT_EQ(expected, entries);
    // SERVER_NAME plus the 21 fixed entries makes 22.
    EXPECT_EQ(22u, entries.size());
    EXPECT_TRUE(endsWell);
    // The headers reach the program only through ALL_HTTP.
    for (const std::string& name : g_asked) {
        EXPECT_NE("RAW_HTTP", name);
        EXPECT_NE("DOCUMENT_URI", name);
    }
}

// Each character becomes two little-endian bytes, followed by a two-byte NUL, so "a=" gives 6
// bytes. Empty input gives no bytes at all, not even a terminator.
TEST(ToUtf16Bytes, NulIncludedAndEmptyGivesNothing) {
    EXPECT_EQ(std::string("a\0=\0\0\0", 6), ToUtf16Bytes("a="));
    EXPECT_EQ("", ToUtf16Bytes(""));
    // The two GBK bytes become the single UTF-16 unit 0x4E2D, stored low byte first.
    EXPECT_EQ(std::string("\x2D\x4E\0\0", 4), ToUtf16Bytes("\xD6\xD0"));
}
