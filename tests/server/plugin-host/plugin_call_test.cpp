/*
 * Loads test_plugin.dll once and drives its entry point through CallWithQuery and CallWithRequest,
 * reading what the plug-in sent back from g_fakeRequest. The query string selects what the test
 * plug-in does: fault in several ways, handle its own exceptions, echo a body, or call back into
 * the host. Each fault must come back as a false result with its exception code in GuardFault,
 * leaving the process running for the next call. The same file checks the guarded wrappers for the
 * describe and init entry points and the fixed fault texts.
 */
#include "plugin-host/plugin_call.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/code_page.h"
#include "plugin-host/plugin_headers.h"
#include "support/fake_plugin_host.h"
#include "support/temp_dir.h"

namespace {

class TestPluginCall : public ::testing::Test {
protected:
    // Runs once for the fixture. The module is never freed, so proc_ stays valid for every test.
    static void SetUpTestSuite() {
        HMODULE module = LoadLibraryW(ToWide(TestPluginFolder() + "test_plugin.dll").c_str());
        ASSERT_NE(module, nullptr);
        // The round trip through void* turns the FARPROC into the plug-in's own function pointer
        // type.
        proc_ = reinterpret_cast<PluginProcFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, VARNE_PLUGIN_PROC_EXPORT)));
        ASSERT_NE(proc_, nullptr);
    }
    static PluginProcFunction proc_;
};

PluginProcFunction TestPluginCall::proc_ = nullptr;

struct FaultMode {
    const char* query;
    uint32_t code;
};

// Each query makes the test plug-in raise one kind of fault, and the code is what GuardFault must
// report.
const FaultMode kFaultModes[] = {
    {"fault=null", EXCEPTION_ACCESS_VIOLATION},
    {"fault=divide", EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"fault=overflow", EXCEPTION_STACK_OVERFLOW},
    {"fault=throw", 0x20474343},  // a C++ throw of the plug-in's own runtime
};

// Every mode runs twice, so a guard left broken by the first fault would fail in round two.
// endCount 0 and an empty body show a fault ends the reply before end is reported or any body is
// recorded.
void ExpectEveryFaultModeCaughtTwice(PluginProcFunction proc) {
    for (int round = 1; round <= 2; ++round) {
        for (const FaultMode& mode : kFaultModes) {
            SCOPED_TRACE(std::string(mode.query) + ", round " + std::to_string(round));
            GuardFault fault;
            EXPECT_FALSE(CallWithQuery(proc, mode.query, fault));
            EXPECT_EQ(fault.code, mode.code);
            EXPECT_EQ(g_fakeRequest.endCount, 0);
            EXPECT_EQ(g_fakeRequest.body, "");
        }
    }
}

}  // namespace

TEST_F(TestPluginCall, EveryFaultModeIsCaughtTwiceOnOneThread) { ExpectEveryFaultModeCaughtTwice(proc_); }

TEST_F(TestPluginCall, EveryFaultModeIsCaughtTwiceOnAnotherThread) {
    // The same checks are repeated on a fresh thread, so the guard cannot rely on anything set up
    // only on the main thread.
    std::thread worker(ExpectEveryFaultModeCaughtTwice, proc_);
    worker.join();
}

// Exceptions the plug-in raises and catches itself must reach its own handlers. Such a call
// returns normally, ends once, and sends a Content-Length equal to the body size.
TEST_F(TestPluginCall, ExceptionsThePluginHandlesItselfAreLeftAlone) {
    const struct {
        const char* query;
        const char* body;
    } cases[] = {
        {"handled=seh", "handled seh"},
        {"handled=throw", "handled throw: caught by the plug-in"},
        {"", "ok"},
    };
    for (int round = 1; round <= 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.query) + ", round " + std::to_string(round));
            GuardFault fault;
            ASSERT_TRUE(CallWithQuery(proc_, c.query, fault));
            EXPECT_EQ(g_fakeRequest.body, c.body);
            EXPECT_EQ(g_fakeRequest.endCount, 1);
            HeaderSet headers = ParsePluginHeaders(g_fakeRequest.headers);
            EXPECT_EQ(headers.contentLength, std::to_string(g_fakeRequest.body.size()));
        }
        // And a fault between rounds changes nothing for the next call.
        GuardFault fault;
        // A stack overflow is forced between rounds; the next round then shows normal calls still
        // work after it.
        EXPECT_FALSE(CallWithQuery(proc_, "fault=overflow", fault));
    }
}

TEST(GuardedPluginProc, MissingEntryPointIsAFault) {
    GuardFault fault;
    // A null entry point is reported as an access violation at address 0, not a crash.
    EXPECT_FALSE(CallWithQuery(nullptr, "", fault));
    EXPECT_EQ(fault.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(fault.address, 0u);
}

namespace {

void VARNE_CALL DescribeWell(const char** name, const char** version, const char** author, const char** description) {
    *name = "Good";
    *version = "1";
    *author = "a";
    *description = "d";
}

void VARNE_CALL DescribeWithoutName(const char**, const char** version, const char** author, const char** description) {
    *version = "1";
    *author = "a";
    *description = "d";
}

// 16 lies in the lowest page of the address space, where nothing is mapped, so reading the name
// faults inside the guard.
void VARNE_CALL DescribeNameToNowhere(const char** name, const char**, const char**, const char**) {
    *name = reinterpret_cast<const char*>(static_cast<intptr_t>(16));
}

void VARNE_CALL DescribeThroughNull(const char**, const char**, const char**, const char**) {
    const char* volatile* volatile nowhere = nullptr;
    *nowhere = "x";
}

// The starting values are ones RememberInit would not leave, so the test sees what the guard
// actually passed.
int32_t g_initVersion = 0;
intptr_t g_initReserved = -1;

int32_t VARNE_CALL RememberInit(int32_t version, intptr_t reserved) {
    g_initVersion = version;
    g_initReserved = reserved;
    return 0;
}

int32_t VARNE_CALL InitDividingByZero(int32_t version, intptr_t) {
    // volatile stops the compiler from folding the division away, so it faults at run time.
    volatile int32_t dividend = version, zero = 0;
    return dividend / zero;
}

}  // namespace

TEST(GuardedGetPluginName, CopiesTheNameAndCatchesFaultsWhileReadingIt) {
    const struct {
        const char* what;
        GetPluginDescFunction describe;
        bool returned, nameGiven;
        const char* name;
    } cases[] = {
        {"good", DescribeWell, true, true, "Good"},
        {"null name", DescribeWithoutName, true, false, ""},
        {"name pointer to nowhere", DescribeNameToNowhere, false, false, ""},
        {"write through null", DescribeThroughNull, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name and flag start as "before" and true, so the test sees them reset. A null name
        // gives "" and false, and a fault gives "" as well.
        Text name = "before";
        bool nameGiven = true;
        GuardFault fault;
        EXPECT_EQ(GuardedGetPluginName(c.describe, name, nameGiven, fault), c.returned);
        EXPECT_EQ(nameGiven, c.nameGiven);
        EXPECT_EQ(name, c.name);
    }
}

TEST(GuardedInitPlugin, PassesVersionThreeAndZeroAndCatchesFaults) {
    GuardFault fault;
    EXPECT_TRUE(GuardedInitPlugin(RememberInit, fault));
    EXPECT_EQ(g_initVersion, 3);
    EXPECT_EQ(g_initReserved, 0);
    EXPECT_FALSE(GuardedInitPlugin(InitDividingByZero, fault));
    EXPECT_EQ(fault.code, static_cast<uint32_t>(EXCEPTION_INT_DIVIDE_BY_ZERO));
}

TEST(PluginFaultTexts, LogLineAndPageMessage) {
    EXPECT_EQ(PluginFaultLogText("CGI"), "[Plugin] Fatal Error : CGI has encountered a memory error.");
    // Compared byte for byte, since the message is a fixed code-page string.
    EXPECT_STREQ(kPluginFaultPageMessage,
                 "\xD4\xCB\xD0\xD0\xB2\xE5\xBC\xFE\xB7\xA2\xC9\xFA\xC1\xCB\xC4\xDA\xB4\xE6\xB4\xED\xCE\xF3\xA3\xAC"
                 "\xC7\xEB\xC9\xD4\xBA\xF3\xD4\xD9\xCA\xD4\xA1\xA3");
}

namespace {

// Only the query variable is set; each test adds what its plug-in action reads.
FakeRequest RequestWithQuery(const std::string& query) {
    FakeRequest request;
    request.variables[VARNE_VAR_QUERY_STRING] = query;
    return request;
}

}  // namespace

TEST_F(TestPluginCall, ReadsTheBodyFromMemoryOrFromTheSpoolFile) {
    TempDir dir;
    // The body is 5000 'f' bytes plus "end", 5003 in all, so a reader that stopped early or
    // skipped the tail would be caught.
    const std::string small(4096, 'm'), large = std::string(5000, 'f') + "end";
    const std::string spool = dir.Write("Done_1.Varne", large);
    // Content-Length decides how postData is used. Up to 4096 it points at the bytes themselves.
    // Above it, it points at the path of a file holding them, and the "post" action echoes what it
    // read.
    const struct {
        const char* what;
        const char* contentLength;
        intptr_t postData;
        std::string body;
    } cases[] = {
        {"no body", "", 0, ""},
        {"exactly the threshold, in memory", "4096", reinterpret_cast<intptr_t>(small.data()), small},
        {"above it, in a file", "5003", reinterpret_cast<intptr_t>(spool.c_str()), large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRequest request = RequestWithQuery("post");
        request.variables[VARNE_VAR_CONTENT_LENGTH] = c.contentLength;
        request.postData = c.postData;
        GuardFault fault;
        ASSERT_TRUE(CallWithRequest(proc_, request, fault));
        // Compared with == so a failure prints the size rather than thousands of bytes.
        EXPECT_TRUE(g_fakeRequest.body == c.body) << g_fakeRequest.body.size();
        EXPECT_EQ(g_fakeRequest.endCount, 1);
    }
}

TEST_F(TestPluginCall, CallsBackOnRequest) {
    GuardFault fault;
    // var=HTTP_HOST makes the plug-in ask the host for that variable and send its value as the
    // body.
    FakeRequest request = RequestWithQuery("var=HTTP_HOST");
    request.variables["HTTP_HOST"] = "site1:8080";
    ASSERT_TRUE(CallWithRequest(proc_, request, fault));
    EXPECT_EQ(g_fakeRequest.body, "site1:8080");

    // setting= asks the host for the named setting; it must be requested once and its value echoed
    // in brackets.
    request = RequestWithQuery("setting=CGI/app");
    request.settingValue = "C:\\php\\php-cgi.exe";
    ASSERT_TRUE(CallWithRequest(proc_, request, fault));
    EXPECT_EQ(g_fakeRequest.settings, std::vector<std::string>{"CGI/app"});
    EXPECT_EQ(g_fakeRequest.body, "[C:\\php\\php-cgi.exe]");

    ASSERT_TRUE(CallWithQuery(proc_, "logz=hello", fault));
    // The explicit length keeps the trailing zero byte that the plug-in's log call passes along.
    EXPECT_EQ(g_fakeRequest.logs, std::vector<std::string>{std::string("hello\0", 6)});

    // An error page goes through the page callback and its result is logged. It writes no headers
    // but still ends the request once.
    ASSERT_TRUE(CallWithQuery(proc_, "error=504", fault));
    EXPECT_EQ(g_fakeRequest.pages, std::vector<std::string>{"504:test plug-in message"});
    EXPECT_EQ(g_fakeRequest.logs, std::vector<std::string>{"error page 504 result 1"});
    EXPECT_EQ(g_fakeRequest.headers, "");
    EXPECT_EQ(g_fakeRequest.endCount, 1);

    // Each listed support command is expected to answer "0".
    for (const char* command : {"1", "3", "4", "6"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(CallWithQuery(proc_, std::string("support=") + command, fault));
        EXPECT_EQ(g_fakeRequest.body, "0");
    }

    ASSERT_TRUE(CallWithQuery(proc_, "redirect", fault));
    HeaderSet headers = ParsePluginHeaders(g_fakeRequest.headers);
    EXPECT_EQ(headers.status, "302 Found");
    EXPECT_EQ(headers.contentLength, "5");
    EXPECT_EQ(headers.extraHeaders, "Location: /elsewhere\r\n");
    EXPECT_EQ(g_fakeRequest.body, "moved");

    // A plug-in that never signals the end leaves endCount at 0 while its body still arrives.
    ASSERT_TRUE(CallWithQuery(proc_, "noend", fault));
    EXPECT_EQ(g_fakeRequest.body, "no end");
    EXPECT_EQ(g_fakeRequest.endCount, 0);
}

// The headers promise 100 bytes but only "partial" arrives and end is never reported. The caller
// sees just what was sent before the fault.
TEST_F(TestPluginCall, LateFaultComesAfterPartOfTheReply) {
    GuardFault fault;
    EXPECT_FALSE(CallWithQuery(proc_, "fault=late", fault));
    EXPECT_EQ(fault.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(ParsePluginHeaders(g_fakeRequest.headers).contentLength, "100");
    EXPECT_EQ(g_fakeRequest.body, "partial");
    EXPECT_EQ(g_fakeRequest.endCount, 0);
}
