/*
 * Checks how LoadPluginTable reads the LoadedPlugins setting from the Config settings file under a
 * program directory, loads each listed DLL from its Plugins folder, binds the exports and logs
 * each entry it skips to the error log, and how FindPlugin looks an entry up. Before each test the
 * fixture copies the prebuilt test DLLs into a fresh temporary directory and opens the
 * process-wide error log there. TearDown closes the log again, so LoggedMessages reads back only
 * what one test wrote. Tests compare the whole list of logged messages, which fixes both their
 * order and their exact wording.
 */
#include "plugin-host/plugin_loader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "process/globals.h"
#include "support/fake_plugin_host.h"
#include "support/temp_dir.h"

namespace {

// Every DLL a test names in LoadedPlugins must be listed here, because SetUp copies only these; a
// name left off behaves like absent.dll and fails to load.
const char* const kPluginFiles[] = {
    "test_plugin.dll",           "c_plugin.dll",          "no_init_plugin.dll",      "no_desc_plugin.dll",
    "no_free_plugin.dll",        "no_proc_plugin.dll",    "desc_fault_plugin.dll",   "desc_bad_name_plugin.dll",
    "desc_null_name_plugin.dll", "init_fault_plugin.dll", "init_refuses_plugin.dll",
};

// A program directory with the test plug-ins in "\Plugins\" and the error log
// open on its "\error.log".
class PluginLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // Config must exist before WriteSettings puts the settings file in it, and Plugins must
        // exist before the copies below.
        CreateDirectoryA(dir_.File("Config").c_str(), nullptr);
        CreateDirectoryA(dir_.File("Plugins").c_str(), nullptr);
        // FALSE lets a copy overwrite an existing file; an ASSERT in SetUp stops the test before
        // its body runs, and the streamed name tells which DLL could not be copied.
        for (const char* file : kPluginFiles)
            ASSERT_TRUE(CopyFileA((TestPluginFolder() + file).c_str(),
                                  dir_.File(std::string("Plugins\\") + file).c_str(), FALSE))
                << file;
        // g_errorLog is a global, so each test reopens it on its own temporary directory and
        // TearDown closes it.
        ASSERT_NE(g_errorLog.Open(dir_.File("error.log"), kOpenAppendCreate, kShareReadWrite), INVALID_HANDLE_VALUE);
    }
    void TearDown() override { g_errorLog.Close(); }

    // Replaces the whole settings file, so a second call in one test starts from new text.
    void WriteSettings(const std::string& lines) { dir_.Write("Config\\Varne.ini", lines); }

    // The error log's messages, without their time stamps.
    std::vector<std::string> LoggedMessages() {
        std::istringstream text(TempDir::ReadAll(dir_.File("error.log")));
        // The capture follows the date, the time and " - - "; the trailing \r is part of the
        // pattern because getline splits on \n only and leaves the \r of each CRLF.
        std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - - (.*)\r");
        std::vector<std::string> messages;
        for (std::string line; std::getline(text, line);) {
            std::smatch match;
            // A line that does not match is reported here but still pushed as an empty message, so
            // the list comparison in the test fails as well.
            EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
            messages.push_back(match[1]);
        }
        return messages;
    }

    TempDir dir_;
};

}  // namespace

// A section without LoadedPlugins and a LoadedPlugins with an empty value both give an empty table
// and no log line; unlike ",," in a list, the empty value yields no empty name to fail on.
TEST_F(PluginLoader, NoSettingOrAnEmptyOneLoadsNothingAndLogsNothing) {
    WriteSettings("[Settings]\r\nServerAdmin=x\r\n");
    EXPECT_TRUE(LoadPluginTable(dir_.Path()).empty());
    WriteSettings("[Settings]\r\nLoadedPlugins=\r\n");
    EXPECT_TRUE(LoadPluginTable(dir_.Path()).empty());
    EXPECT_TRUE(LoggedMessages().empty());
}

// Each failure is logged with the name as it was listed. When the DLL loaded, the missing export
// follows as the reason; absent.dll and the empty name between the two commas get no reason. No
// partly bound entry reaches the table.
TEST_F(PluginLoader, SkipsWhatCannotBeLoadedOrBound) {
    WriteSettings(
        "[Settings]\r\nLoadedPlugins=absent.dll,,no_init_plugin.dll,no_desc_plugin.dll,no_free_plugin.dll\r\n");
    EXPECT_TRUE(LoadPluginTable(dir_.Path()).empty());
    const std::string prefix = "[Plugin] Error while loading Plugin: ";
    EXPECT_EQ(LoggedMessages(), (std::vector<std::string>{
                                    prefix + "absent.dll",
                                    prefix,
                                    prefix + "no_init_plugin.dll, Cannot locate InitPlugin().",
                                    prefix + "no_desc_plugin.dll, Cannot locate GetPluginDesc().",
                                    prefix + "no_free_plugin.dll, Cannot locate FreePlugin().",
                                }));
}

// A fault inside GetPluginDesc or InitPlugin is caught and logged as a memory error rather than
// ending the process; a description with a null name is logged with no reason.
TEST_F(PluginLoader, SkipsPluginsThatFaultInTheirDescriptionOrInit) {
    WriteSettings(
        "[Settings]\r\nLoadedPlugins=desc_fault_plugin.dll,desc_bad_name_plugin.dll,desc_null_name_plugin.dll,"
        "init_fault_plugin.dll\r\n");
    EXPECT_TRUE(LoadPluginTable(dir_.Path()).empty());
    const std::string prefix = "[Plugin] Error while loading Plugin: ";
    EXPECT_EQ(LoggedMessages(),
              (std::vector<std::string>{
                  prefix + "desc_fault_plugin.dll, GetPluginDesc() has encountered a memory error.",
                  prefix + "desc_bad_name_plugin.dll, GetPluginDesc() has encountered a memory error.",
                  prefix + "desc_null_name_plugin.dll",
                  prefix + "init_fault_plugin.dll, InitPlugin() has encountered a memory error.",
              }));
}

// Entries keep the list order and take the name from each plug-in's description, not from the file
// name. A DLL listed twice gets two entries, and the trailing comma adds nothing.
// no_proc_plugin.dll and init_refuses_plugin.dll are still registered.
TEST_F(PluginLoader, RegistersPluginsInListOrderByTheirOwnNames) {
    WriteSettings(
        "[Settings]\r\nLoadedPlugins=test_plugin.dll,no_proc_plugin.dll,init_refuses_plugin.dll, test_plugin.dll,"
        "test_plugin.dll,c_plugin.dll,\r\n");
    PluginTable table = LoadPluginTable(dir_.Path());

    std::vector<std::string> names;
    for (const PluginEntry& entry : table) names.push_back(entry.name);
    ASSERT_EQ(names, (std::vector<std::string>{"TestPlugin", "NoProc", "InitRefuses", "TestPlugin", "CPlugin"}));
    for (const PluginEntry& entry : table) {
        SCOPED_TRACE(entry.name);
        EXPECT_NE(entry.init, nullptr);
        EXPECT_NE(entry.getDesc, nullptr);
        EXPECT_NE(entry.free, nullptr);
        // Only the plug-in without the request procedure has a null proc; every other pointer is
        // bound for every entry.
        EXPECT_EQ(entry.proc == nullptr, entry.name == "NoProc");
    }
    // The name with a leading blank names no file.
    EXPECT_EQ(LoggedMessages(), (std::vector<std::string>{"[Plugin] Error while loading Plugin:  test_plugin.dll"}));

    // The DLL named twice was described and initialised twice, with (3, 0).
    GuardFault fault;
    // table[0] and table[3] come from the same DLL, which is loaded once, so the count of 2 covers
    // both listings.
    ASSERT_TRUE(CallWithQuery(table[0].proc, "show=init", fault));
    EXPECT_EQ(g_fakeRequest.body, "init 3 0 calls 2");
    // A plug-in without Varne_PluginProc is called through a null address.
    EXPECT_FALSE(CallWithQuery(table[1].proc, "", fault));
    // CallWithQuery reports the fault through GuardFault instead of letting it end the test
    // process.
    EXPECT_EQ(fault.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    // The plug-in written in C answers through the same interface.
    ASSERT_TRUE(CallWithQuery(table[4].proc, "", fault));
    EXPECT_EQ(g_fakeRequest.body, "c plug-in");
    // endCount shows that the C plug-in ended the request exactly once.
    EXPECT_EQ(g_fakeRequest.endCount, 1);
}

// LoadedPlugins is cut to 127 characters: the 120 x's and the comma leave 6, so the second name
// arrives as test_p and fails to load.
TEST_F(PluginLoader, ListIsCutAt127Characters) {
    std::string filler(120, 'x');
    WriteSettings("[Settings]\r\nLoadedPlugins=" + filler + ",test_plugin.dll\r\n");
    EXPECT_TRUE(LoadPluginTable(dir_.Path()).empty());
    const std::string prefix = "[Plugin] Error while loading Plugin: ";
    EXPECT_EQ(LoggedMessages(), (std::vector<std::string>{prefix + filler, prefix + "test_p"}));
}

// FindPlugin matches case-sensitively and without trimming. It returns the first of two equal
// names, and null for an empty name or an empty table.
TEST(FindPlugin, FirstEntryWithExactlyThatName) {
    PluginTable table(3);
    table[0].name = "CGI";
    table[1].name = "FastCGI";
    table[2].name = "CGI";
    EXPECT_EQ(FindPlugin(table, "CGI"), &table[0]);
    EXPECT_EQ(FindPlugin(table, "FastCGI"), &table[1]);
    EXPECT_EQ(FindPlugin(table, "cgi"), nullptr);
    EXPECT_EQ(FindPlugin(table, "CGI "), nullptr);
    EXPECT_EQ(FindPlugin(table, ""), nullptr);
    EXPECT_EQ(FindPlugin(PluginTable(), "CGI"), nullptr);
}
