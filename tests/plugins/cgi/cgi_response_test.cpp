/*
 * Exercises the CGI response helpers. They find the blank line that ends a program's header
 * output, rewrite that header into the form the server reads, and put the real body length in
 * front of it. They also parse a Content-Length value and take a working directory from a command
 * line. Most tests are tables of input and expected result run in a loop, with SCOPED_TRACE naming
 * the input of a failing row. The BuildCgiHeaderBlock tests pass the built block through
 * ParsePluginHeaders to show what the server side takes from it.
 */
#include "cgi_response.h"

#include <gtest/gtest.h>

#include "plugin-host/plugin_headers.h"

// One row: the program output, whether a header end exists, the header length up to the line
// breaks that end it, and the offset where the body starts.
struct HeaderEndCase {
    const char* output;
    bool found;
    size_t headerLength;
    size_t bodyStart;
};

TEST(FindCgiHeaderEnd, FirstEmptyLineOfTheWholeOutput) {
    // In "A: 1\r\n\r\nbody" the header is the 4 bytes "A: 1" and the body starts at 8; mixed
    // endings such as "\r\n\n" also count, giving 7. In the two-header row the later CR LF CR LF
    // stays in the body. A lone "\r\n" at the start is no empty line, so that row has no header
    // end.
    const HeaderEndCase cases[] = {
        {"A: 1\r\n\r\nbody", true, 4, 8},
        {"A: 1\n\nbody", true, 4, 6},
        {"A: 1\r\n\nbody", true, 4, 7},
        {"A: 1\n\r\nbody", true, 4, 7},
        {"A: 1\r\nB: 2\r\n\r\nx\r\n\r\ny", true, 10, 14},
        {"\r\n\r\nbody", true, 0, 4},
        {"\n\nbody", true, 0, 2},
        {"A: 1\r\n\r\n", true, 4, 8},
        {"A: 1\r\nB: 2\r\n", false, 0, 0},
        {"<html>no header</html>", false, 0, 0},
        {"\r\nbody", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const HeaderEndCase& c : cases) {
        SCOPED_TRACE(c.output);
        size_t headerLength = 0, bodyStart = 0;
        Bytes output = c.output;
        ASSERT_EQ(c.found, FindCgiHeaderEnd(output.data(), output.size(), &headerLength, &bodyStart));
        // The out-values are not checked for rows without a header end.
        if (!c.found) continue;
        EXPECT_EQ(c.headerLength, headerLength);
        EXPECT_EQ(c.bodyStart, bodyStart);
    }
}

struct NormaliseCase {
    const char* raw;
    const char* expected;
};

TEST(NormaliseCgiHeader, Cases) {
    const NormaliseCase cases[] = {
        {"Content-Type: text/plain", "Content-Type: text/plain"},
        // Only the first colon of the header gets its blank.
        {"Content-Type:text/plain\r\nX-A:b", "Content-Type: text/plain\r\nX-A:b"},
        // Bare line feeds become CR LF.
        {"Content-Type: text/plain\nX-A: b", "Content-Type: text/plain\r\nX-A: b"},
        {"Status: 404 Not Found\r\nContent-Type: text/html", "Status: 404 Not Found\r\nContent-Type: text/html"},
        // The program's own Content-Length never reaches the server.
        {"Content-Length: 999\r\nContent-Type: text/plain", "Content-Type: text/plain"},
        {"Content-Type: text/plain\r\ncontent-length:1\r\nCONTENT-LENGTH : 2", "Content-Type: text/plain"},
        // A Location alone is a redirect; with a Status of its own it stays as it is.
        {"Location: http://a/b", "Status: 302 Found\r\nLocation: http://a/b"},
        {"Status: 301 Moved Permanently\r\nLocation: /b", "Status: 301 Moved Permanently\r\nLocation: /b"},
        {"Location: /x\r\nStatus: 303 See Other", "Location: /x\r\nStatus: 303 See Other"},
        // A Status line is written as the server reads one, blanks or none.
        {" Status:204\nContent-Length: 7", "Status: 204"},
        {"Content-Type: text/plain\nstatus :304 Not Modified ", "Content-Type: text/plain\r\nStatus: 304 Not Modified"},
        {"", ""},
    };
    for (const NormaliseCase& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(c.expected, NormaliseCgiHeader(c.raw));
    }
}

TEST(BuildCgiHeaderBlock, ServerReadsTheRealLengthStatusAndLocation) {
    // NormaliseCgiHeader drops the program's Content-Length of 999 and gives the lone Location a
    // 302 Status, so the block starts with the length passed here, 5.
    Bytes block = BuildCgiHeaderBlock(5, NormaliseCgiHeader("Content-Length: 999\nLocation: /next\nSet-Cookie: a=1"));
    EXPECT_EQ("Content-Length: 5\r\nStatus: 302 Found\r\nLocation: /next\r\nSet-Cookie: a=1", block);
    // Content-Length and Status become fields of their own, while Location and Set-Cookie go to
    // extraHeaders, each ending in CR LF.
    HeaderSet reply = ParsePluginHeaders(block);
    EXPECT_EQ("5", reply.contentLength);
    EXPECT_EQ("302 Found", reply.status);
    EXPECT_EQ("Location: /next\r\nSet-Cookie: a=1\r\n", reply.extraHeaders);
}

TEST(BuildCgiHeaderBlock, WithoutHeaderOnlyTheLength) {
    // With an empty program header the block is just the length line, and the parser falls back to
    // 200 OK and text/html.
    Bytes block = BuildCgiHeaderBlock(40961, "");
    EXPECT_EQ("Content-Length: 40961\r\n", block);
    HeaderSet reply = ParsePluginHeaders(block);
    EXPECT_EQ("200 OK", reply.status);
    EXPECT_EQ("text/html", reply.contentType);
    EXPECT_EQ("40961", reply.contentLength);
}

struct LengthCase {
    const char* value;
    bool valid;
    int64_t length;
};

TEST(ParseContentLength, OnlyPlainNumbersCount) {
    // Only unsigned decimal digits, with blanks around them at most, are accepted; signs, inner
    // blanks, trailing letters and a 20-digit value beyond int64_t all fail.
    const LengthCase cases[] = {
        {"0", true, 0},
        {"4096", true, 4096},
        {"10485760", true, 10485760},
        {" 12 ", true, 12},
        {"", false, 0},
        {"-1", false, 0},
        {"-4097", false, 0},
        {"+5", false, 0},
        {"12a", false, 0},
        {"abc", false, 0},
        {"1 2", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Starting at -7 keeps the "0" row from passing by leaving the value untouched; for
        // invalid rows the value is not checked.
        int64_t length = -7;
        EXPECT_EQ(c.valid, ParseContentLength(c.value, &length));
        if (c.valid) {
            EXPECT_EQ(c.length, length);
        }
    }
}

struct DirectoryCase {
    const char* commandLine;
    const char* directory;
};

TEST(CgiWorkingDirectory, FolderOfTheProgramItself) {
    // The directory keeps its trailing separator, and forward slashes count as separators. A
    // quoted path may hold blanks, while an unquoted one ends at the first blank. A program name
    // with no separator gives an empty directory.
    const DirectoryCase cases[] = {
        {"C:\\php\\php-cgi.exe", "C:\\php\\"},
        {"\"C:\\Program Files\\PHP\\php-cgi.exe\"", "C:\\Program Files\\PHP\\"},
        {"\"C:\\Program Files\\PHP\\php-cgi.exe\" -c C:\\php\\php.ini", "C:\\Program Files\\PHP\\"},
        {"C:\\Perl\\bin\\perl.exe -x C:\\site\\x.pl", "C:\\Perl\\bin\\"},
        {"  C:\\a\\b.exe", "C:\\a\\"},
        {"C:/php/php-cgi.exe", "C:/php/"},
        {"php-cgi.exe", ""},
        {"php-cgi.exe -c C:\\php\\php.ini", ""},
        {"\"php-cgi.exe\" C:\\x\\y", ""},
        {"", ""},
        // GBK: 0x95 0x5C is one character whose second byte is a backslash.
        {"C:\\\x95\x5C\\x.exe", "C:\\\x95\x5C\\"},
        {"C:\\ab\x95\x5C.exe", "C:\\"},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // The file check here always answers no, so only quoting and separators decide the result.
        EXPECT_EQ(c.directory, CgiWorkingDirectory(c.commandLine, [](const Text&) { return false; }));
    }
}

TEST(CgiWorkingDirectory, UnquotedPathWithBlanksFoundAsTheSystemFindsIt) {
    // Only this one path exists as a file, so an unquoted path with a blank in it is found only
    // when its prefix up to a blank names that file.
    auto isFile = [](const Text& path) { return path == "C:\\Program Files\\PHP\\php-cgi.exe"; };
    EXPECT_EQ("C:\\Program Files\\PHP\\", CgiWorkingDirectory("C:\\Program Files\\PHP\\php-cgi.exe", isFile));
    EXPECT_EQ("C:\\Program Files\\PHP\\",
              CgiWorkingDirectory("C:\\Program Files\\PHP\\php-cgi.exe -c C:\\php\\php.ini", isFile));
    // No prefix names a file, so the program ends at the first blank, "C:\Program", whose folder
    // is "C:\".
    EXPECT_EQ("C:\\", CgiWorkingDirectory("C:\\Program Files\\Other\\x.exe", isFile));
}
