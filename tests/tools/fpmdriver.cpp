// fpmdriver: loads "Plugins\Varne_FPM.dll" beside itself and calls its
// exports with fake server callbacks, one command per line of standard input:
//   pid            prints "pid N", this process's id
//   cwd            prints "cwd=" and the current folder
//   desc           prints the four description texts, one per line
//   init VERSION   calls Varne_InitPlugin (VERSION, 0); prints "init RESULT"
//   request        calls Varne_PluginProc for connection 7; prints one line
//                  "support CONNECTION COMMAND CODE LENGTH" per ServerSupport
//                  call, followed by a line with the data bytes (when there
//                  are any), then "proc RESULT"
//   hold PORT      connects a socket to 127.0.0.1:PORT and keeps it, like a
//                  client connection of the server; prints "held"
//   release        closes that socket; prints "released"
//   free           calls Varne_FreePlugin; prints "free RESULT"
//   injob          puts this process into a kill-on-close job that lets its
//                  children leave silently, as the service does with its
//                  worker; prints "injob 1" (or 0 when that failed)
//   exit           ends this process
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin-api/varne_plugin.h"

namespace {

HMODULE g_plugin = nullptr;
SOCKET g_held = INVALID_SOCKET;

void Print(const std::string& line) {
    fwrite(line.data(), 1, line.size(), stdout);
    fputs("\n", stdout);
    fflush(stdout);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text = path;
    return text.substr(0, text.rfind('\\'));
}

template <typename Function>
Function Export(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(g_plugin, name)));
}

const char* VARNE_CALL FakeGetServerVar(VarneConnectionId, const char*) { return ""; }
int32_t VARNE_CALL FakeWriteClient(VarneConnectionId, const void*, int32_t) { return 1; }
intptr_t VARNE_CALL FakeGetPostData(VarneConnectionId) { return 0; }

intptr_t VARNE_CALL FakeServerSupport(VarneConnectionId connection, int32_t command, intptr_t code, const void* data,
                                      int32_t length) {
    Print("support " + std::to_string(connection) + " " + std::to_string(command) + " " + std::to_string(code) + " " +
          std::to_string(length));
    if (data != nullptr && length > 0) Print(std::string(static_cast<const char*>(data), length));
    return 1;
}

void Describe() {
    const char *name = nullptr, *version = nullptr, *author = nullptr, *description = nullptr;
    Export<GetPluginDescFunction>(VARNE_GET_PLUGIN_DESC_EXPORT)(&name, &version, &author, &description);
    Print(name);
    Print(version);
    Print(author);
    Print(description);
}

void Hold(int port) {
    g_held = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    bool held = connect(g_held, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    Print(held ? "held" : "hold failed");
}

// The job handle stays open for the rest of the process's life.
bool EnterServiceLikeJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return job != nullptr &&
           SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
           AssignProcessToJobObject(job, GetCurrentProcess());
}

void RunCommand(const std::string& command, const std::string& argument) {
    if (command == "pid") {
        Print("pid " + std::to_string(GetCurrentProcessId()));
    } else if (command == "cwd") {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof folder, folder);
        Print(std::string("cwd=") + folder);
    } else if (command == "desc") {
        Describe();
    } else if (command == "init") {
        int32_t result = Export<InitPluginFunction>(VARNE_INIT_PLUGIN_EXPORT)(atoi(argument.c_str()), 0);
        Print("init " + std::to_string(result));
    } else if (command == "request") {
        int32_t result = Export<PluginProcFunction>(VARNE_PLUGIN_PROC_EXPORT)(
            7, FakeGetServerVar, FakeWriteClient, FakeGetPostData, FakeServerSupport);
        Print("proc " + std::to_string(result));
    } else if (command == "hold") {
        Hold(atoi(argument.c_str()));
    } else if (command == "release") {
        closesocket(g_held);
        Print("released");
    } else if (command == "free") {
        Print("free " + std::to_string(Export<FreePluginFunction>(VARNE_FREE_PLUGIN_EXPORT)()));
    } else if (command == "injob") {
        Print(EnterServiceLikeJob() ? "injob 1" : "injob 0");
    } else if (command == "exit") {
        ExitProcess(0);
    } else {
        Print("unknown " + command);
    }
}

}  // namespace

int main() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    g_plugin = LoadLibraryA((ProgramFolder() + "\\Plugins\\Varne_FPM.dll").c_str());
    Print(g_plugin ? "loaded" : "load failed");
    if (!g_plugin) return 1;
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t blank = text.find(' ');
        RunCommand(text.substr(0, blank), blank == std::string::npos ? "" : text.substr(blank + 1));
    }
    return 0;
}
