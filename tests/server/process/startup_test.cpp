/*
 * Tests how the startup code picks a switch from the whole command line and how it fills the usage
 * template.
 */
#include "process/startup.h"

#include <gtest/gtest.h>

#include <regex>

TEST(FindSwitch, OrderCaseAndLongerWords) {
    struct Case {
        const char* commandLine;
        const char* expected;
    } cases[] = {
        {"C:\\Varne\\varne.exe", ""},
        {"C:\\Varne\\varne.exe /worker /v", "/v"},
        {"C:\\Varne\\varne.exe /INSTALL", "/install"},
        {"C:\\Varne\\varne.exe /installnow", "/install"},
        {"C:\\Varne\\varne.exe /remove /daemon", "/daemon"},
        {"C:\\Varne\\varne.exe hello", ""},
        {"C:\\Varne\\varne.exe /?", "/?"},
        // The program's own path is searched too.
        {"C:/tmp/vhosts/varne.exe", "/v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(FindSwitch(c.commandLine), c.expected);
    }
}

TEST(UsageText, FilledTemplate) {
    std::string usage = UsageText("HOST", "varne.exe");
    // The text opens with the version, the host name and the build time, then two lines the regex
    // does not check, a blank line and the option list. Lines end in CRLF and tabs align the
    // descriptions.
    std::regex expected(
        "Varne/0\\.3\\.1, HOST\r\nBuild Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n[^\r\n]+\r\n[^\r\n]+\r\n\r\n"
        "Usage:  varne\\.exe \\[options\\]\r\n\t/\\?\t\t\tPrint this screen\\.\r\n"
        "\t/install\t\tInstall Varne as a service\\.\r\n\t/remove\t\t\tRemove Varne service\\.\r\n"
        "\t/v\t\t\tPrint Varne version\\.");
    EXPECT_TRUE(std::regex_match(usage, expected)) << usage;
}
