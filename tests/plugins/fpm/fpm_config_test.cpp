/*
 * Tests the FPM ini readers: ReadFpmValue for one key, SplitApplicationNames for the applications
 * list, and ReadFpmApplication for a whole section with its defaults. Each test writes its file
 * through the fixture's Write, which gives back the path that the readers take.
 */
#include "../../../plugins/fpm/fpm_config.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

class FpmConfigTest : public ::testing::Test {
protected:
    TempDir dir_;
    // Every call uses the same file name, so a second Write in one test replaces the first.
    std::string Write(const std::string& text) { return dir_.Write("Varne_FPM.ini", text); }
};

// Blanks, tabs and control bytes in front of the path, section or key are skipped. A name that is
// empty after that gives "" rather than the default. A missing key or section gives the default.
TEST_F(FpmConfigTest, LeadingControlsAreSkippedAndAnEmptyNameGivesNoDefault) {
    std::string file = Write("[Varne-FPM]\r\napplications=php\r\n[php]\r\nprocess=php.exe\r\n");
    struct Case {
        const char* what;
        std::string file, section, key, defaultValue, expected;
    } cases[] = {
        {"plain", file, "Varne-FPM", "applications", "", "php"},
        {"blank before the section", file, " php", "process", "", "php.exe"},
        {"tab and blank before the key", file, "php", "\t process", "", "php.exe"},
        {"control bytes before the path", "\x01 " + file, "php", "process", "", "php.exe"},
        {"missing key gives the default", file, "php", "port", "9000", "9000"},
        {"missing section gives the default", file, "none", "port", "9000", "9000"},
        {"empty section name", file, "", "port", "9000", ""},
        {"blank section name", file, "  ", "port", "9000", ""},
        {"empty key name", file, "php", " ", "5", ""},
        {"empty path", "\t", "php", "port", "9000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadFpmValue(c.file, c.section, c.key, c.defaultValue), c.expected);
    }
}

TEST_F(FpmConfigTest, ValuesUpTo10239BytesAreReadWhole) {
    // "app.exe " is 8 characters, so command is exactly kFpmValueMax long and comes back whole.
    // The "longer" value is 2 more and comes back cut to kFpmValueMax.
    std::string command = "app.exe " + std::string(kFpmValueMax - 8, 'x');
    std::string file = Write("[a]\r\nprocess=" + command + "\r\nlonger=" + command + "yz\r\n");
    EXPECT_EQ(ReadFpmValue(file, "a", "process", ""), command);
    EXPECT_EQ(ReadFpmValue(file, "a", "longer", "").size(), static_cast<size_t>(kFpmValueMax));
}

TEST_F(FpmConfigTest, ApplicationNamesKeepInnerEmptyPiecesAndBlanks) {
    // Only commas split: blanks stay in the pieces and an empty inner piece is kept, but a
    // trailing comma adds nothing.
    EXPECT_EQ(SplitApplicationNames("a, b"), (std::vector<Text>{"a", " b"}));
    EXPECT_EQ(SplitApplicationNames("a,,b,"), (std::vector<Text>{"a", "", "b"}));
    EXPECT_EQ(SplitApplicationNames("php"), (std::vector<Text>{"php"}));
}

TEST_F(FpmConfigTest, ApplicationDefaultsAndConversions) {
    std::string file = Write(
        "[plain]\r\nprocess=php-cgi.exe\r\n"
        "[set]\r\nprocess=a.exe -x\r\nnumberofprocess=-2\r\nip=10.0.0.1\r\nport=70000abc\r\n"
        "[none]\r\nnumberofprocess=3\r\n");
    FpmApplication plain = ReadFpmApplication(file, "plain");
    EXPECT_EQ(plain.process, "php-cgi.exe");
    EXPECT_EQ(plain.numberofprocess, 5);
    EXPECT_EQ(plain.ip, "127.0.0.1");
    EXPECT_EQ(plain.port, 9000);
    EXPECT_EQ(plain.socket, INVALID_SOCKET);
    FpmApplication set = ReadFpmApplication(file, " set");
    EXPECT_EQ(set.process, "a.exe -x");
    EXPECT_EQ(set.numberofprocess, -2);
    EXPECT_EQ(set.ip, "10.0.0.1");
    EXPECT_EQ(set.port, 70000);
    EXPECT_EQ(ReadFpmApplication(file, "none").process, "");
    EXPECT_EQ(ReadFpmApplication(file, "").process, "");
}

}  // namespace
