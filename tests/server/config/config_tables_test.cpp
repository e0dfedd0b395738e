/*
 * Tests the loaders that fill the global tables g_mimeTypes, g_virtualHosts and g_handlers from
 * ini files and report problems to g_errorLog. The fixture clears all three tables and opens the
 * error log in its temp folder before each test, then closes the log and clears the tables again,
 * so no test sees another's entries. LogMessages strips the time-stamp prefixes so that messages
 * compare exactly.
 */
#include "config/config_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "process/globals.h"
#include "support/temp_dir.h"

namespace {

class ConfigTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables are globals, so anything left over from an earlier test would change the
        // sizes checked here.
        ClearTables();
        g_errorLog.Open(dir_.File("error.log"), kOpenAppendCreate, kShareReadWrite);
    }
    void TearDown() override {
        // Closed in TearDown, before dir_ is destroyed along with the fixture.
        g_errorLog.Close();
        ClearTables();
    }
    static void ClearTables() {
        g_mimeTypes.clear();
        g_virtualHosts.clear();
        g_handlers.clear();
    }
    // The error log without its time stamps.
    std::string LogMessages() const {
        std::string text = TempDir::ReadAll(dir_.File("error.log"));
        // Removes each prefix made of a date, a time and " - - ", leaving only the message text
        // and its line ends.
        return std::regex_replace(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - "), "");
    }
    TempDir dir_;
};

}  // namespace

TEST_F(ConfigTablesTest, MimeFileEntries) {
    LoadMimeTypesFrom(dir_.Write("MimeTypes.ini",
                                 "[MimeTypes]\r\nhtml=text/html\r\n\r\nnoequals\r\na=b=c\r\nempty=\r\n"
                                 "HTML=text/upper\r\nhtm=text/plain; format flowed\r\n lf=x\nnext\r\ncss=text/css"));
    std::string loaded;
    for (const MimeTypeEntry& e : g_mimeTypes) loaded += "[" + e.extension + "|" + e.contentType + "]";
    ASSERT_EQ(g_mimeTypes.size(), 5u) << loaded;
    EXPECT_EQ(g_mimeTypes[0].extension, "html");
    EXPECT_EQ(g_mimeTypes[0].contentType, "text/html");
    EXPECT_EQ(g_mimeTypes[1].extension, "HTML");   // kept as written; the look-up never finds it
    EXPECT_EQ(g_mimeTypes[2].contentType, "text/plain; format flowed");
    EXPECT_EQ(g_mimeTypes[3].extension, " lf");    // a lone LF does not end a line; nothing is trimmed
    EXPECT_EQ(g_mimeTypes[3].contentType, "x\nnext");
    EXPECT_EQ(g_mimeTypes[4].extension, "css");    // a last line without CR LF counts
    EXPECT_EQ(LogMessages(), "");
}

TEST_F(ConfigTablesTest, MimeFileTakesEachLineUpToItsFirstNul) {
    // Each line is cut at its first NUL, so the header line reads "[MimeTypes]" and the next reads
    // "txt=text/plain".
    static const char content[] = "[MimeTypes]\0junk\r\ntxt=text/plain\0=x\r\n";
    // Subtracting 1 drops only the literal's final zero, so the inner NULs reach the file.
    LoadMimeTypesFrom(dir_.Write("MimeTypes.ini", std::string(content, sizeof content - 1)));
    ASSERT_EQ(g_mimeTypes.size(), 1u);
    EXPECT_EQ(g_mimeTypes[0].contentType, "text/plain");
}

TEST_F(ConfigTablesTest, MimeFilesThatAreRefused) {
    // Refused are a lower-case header, extra bytes before the bracket, LF-only line ends and a
    // blank after the header. Each gives an empty table and one message.
    const char* files[] = {
        "[mimetypes]\r\nhtml=text/html\r\n",
        "\xEF\xBB\xBF[MimeTypes]\r\nhtml=text/html\r\n",
        "[MimeTypes]\nhtml=text/html\n",
        "[MimeTypes] \r\nhtml=text/html\r\n",
    };
    std::string expected;
    for (const char* content : files) {
        SCOPED_TRACE(content);
        LoadMimeTypesFrom(dir_.Write("MimeTypes.ini", content));
        EXPECT_TRUE(g_mimeTypes.empty());
        // Each refusal logs the message followed by an empty line.
        expected += "[ Core ] Error loading mime types.\r\n\r\n";
    }
    EXPECT_EQ(LogMessages(), expected);
}

TEST_F(ConfigTablesTest, MissingOrEmptyMimeFileIsSilent) {
    // A missing or empty file loads nothing and logs nothing, unlike a file whose header is wrong.
    LoadMimeTypesFrom(dir_.File("absent.ini"));
    LoadMimeTypesFrom(dir_.Write("MimeTypes.ini", ""));
    EXPECT_TRUE(g_mimeTypes.empty());
    EXPECT_EQ(LogMessages(), "");
}

// Only .ini files are read, so other.txt is ignored. A site without host, doc_root or
// default_pages is skipped with a message naming the missing key, and run_level defaults to
// "static".
TEST_F(ConfigTablesTest, SiteFilesAndTheirMessages) {
    CreateDirectoryA(dir_.File("Hosts").c_str(), nullptr);
    dir_.Write("Hosts\\good.ini",
               "[VirtualHost]\r\nhost=www.example.com\r\ndoc_root=D:\\www\r\ndefault_pages=index.html,index.htm\r\n"
               "run_level=exec\r\n[FastCGI]\r\nIP=127.0.0.1\r\n");
    dir_.Write("Hosts\\static.ini", "[VirtualHost]\r\nhost=static.example.com\r\ndoc_root=D:\\s\r\ndefault_pages=a\r\n");
    dir_.Write("Hosts\\nohost.ini", "[VirtualHost]\r\nhost=\r\n");
    dir_.Write("Hosts\\noroot.ini", "[VirtualHost]\r\nhost=a\r\ndefault_pages=x\r\n");
    dir_.Write("Hosts\\nopages.ini", "[VirtualHost]\r\nhost=a\r\ndoc_root=D:\\a\r\n");
    dir_.Write("Hosts\\other.txt", "[VirtualHost]\r\nhost=txt\r\ndoc_root=D:\\a\r\ndefault_pages=x\r\n");
    LoadVirtualHostsFrom(dir_.File("Hosts\\"));

    ASSERT_EQ(g_virtualHosts.size(), 2u);
    const VirtualHostEntry* good = &g_virtualHosts[0];
    const VirtualHostEntry* plain = &g_virtualHosts[1];
    if (good->host != "www.example.com") std::swap(good, plain);
    EXPECT_EQ(good->filePath, dir_.File("Hosts\\good.ini"));
    EXPECT_EQ(good->host, "www.example.com");
    EXPECT_EQ(good->docRoot, "D:\\www");
    EXPECT_EQ(good->defaultPages, "index.html,index.htm");
    EXPECT_EQ(good->runLevel, "exec");
    EXPECT_EQ(plain->host, "static.example.com");
    EXPECT_EQ(plain->runLevel, "static");

    std::string log = LogMessages();
    EXPECT_NE(log.find("Error while loading vhost: nohost.ini, invalid host.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error while loading vhost: noroot.ini, invalid doc_root.\r\n"), std::string::npos);
    EXPECT_NE(log.find("Error while loading vhost: nopages.ini, invalid default_pages.\r\n"), std::string::npos);
    // Exactly three lines are logged, one for each incomplete site.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST_F(ConfigTablesTest, EmptySiteFileReportsOnlyTheHost) {
    CreateDirectoryA(dir_.File("Hosts").c_str(), nullptr);
    dir_.Write("Hosts\\blank.ini", "");
    LoadVirtualHostsFrom(dir_.File("Hosts\\"));
    EXPECT_TRUE(g_virtualHosts.empty());
    // Only the host message appears, so checking stops at the first missing key.
    EXPECT_EQ(LogMessages(), "Error while loading vhost: blank.ini, invalid host.\r\n");
}

TEST_F(ConfigTablesTest, ValuesAreCutAt127Characters) {
    CreateDirectoryA(dir_.File("Hosts").c_str(), nullptr);
    std::string longRoot = "D:\\" + std::string(200, 'r');
    dir_.Write("Hosts\\long.ini", "[VirtualHost]\r\nhost=h\r\ndoc_root=" + longRoot + "\r\ndefault_pages=i\r\n");
    LoadVirtualHostsFrom(dir_.File("Hosts\\"));
    ASSERT_EQ(g_virtualHosts.size(), 1u);
    // The 203-character doc_root is kept as its first 127 characters.
    EXPECT_EQ(g_virtualHosts[0].docRoot, longRoot.substr(0, 127));
}

TEST_F(ConfigTablesTest, MissingHostsFolderIsSilent) {
    LoadVirtualHostsFrom(dir_.File("NoSuchFolder\\"));
    EXPECT_TRUE(g_virtualHosts.empty());
    EXPECT_EQ(LogMessages(), "");
}

TEST_F(ConfigTablesTest, Handlers) {
    std::string ini = dir_.Write("Varne.ini",
                                 "[Handler]\r\nreg_ext=php,,PHP5,cgi,missing\r\nphp=Varne_FCGI\r\nPHP5=Varne_FCGI\r\n"
                                 "cgi=vCGI\r\n");
    LoadHandlersFrom(ini);
    ASSERT_EQ(g_handlers.size(), 3u);
    EXPECT_EQ(g_handlers[0].extension, "php");
    EXPECT_EQ(g_handlers[0].pluginName, "Varne_FCGI");
    EXPECT_EQ(g_handlers[1].extension, "PHP5");
    EXPECT_EQ(g_handlers[2].extension, "cgi");
    EXPECT_EQ(g_handlers[2].pluginName, "vCGI");
    EXPECT_EQ(LogMessages(),
              "[ Core ] Error while loading handler: \r\n"
              "[ Core ] Error while loading handler: missing\r\n");
}

TEST_F(ConfigTablesTest, NoHandlerListMeansNoHandlers) {
    LoadHandlersFrom(dir_.Write("Varne.ini", "[Handler]\r\nphp=Varne_FCGI\r\n"));
    // Without reg_ext no handler loads even though php= is set, and an absent file logs nothing.
    LoadHandlersFrom(dir_.File("absent.ini"));
    EXPECT_TRUE(g_handlers.empty());
    EXPECT_EQ(LogMessages(), "");
}
