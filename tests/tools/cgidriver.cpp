// Drives the CGI plug-in without the server: loads vCGI.dll, answers its
// callbacks from request files and records every call.
//   cgidriver DLL init VERSION          descriptions, then Varne_InitPlugin(VERSION, 0)
//   cgidriver DLL run REQ OUT [REQ OUT]  Varne_InitPlugin(3, 0) and Varne_FreePlugin(),
//                                        then every request on its own thread at the
//                                        same time
//   cgidriver DLL probe REQ OUT         as run, while an inheritable pipe (as the
//                                        server's sockets are) is open: one second
//                                        in, its write end is closed and the time
//                                        until its read end sees the end is printed
// A request file holds lines NAME=value (server variables; the HTTP_ lines also
// make ALL_HTTP, in their order), @site=PATH (the site file), @body=PATH (the
// body) and @post=memory|file|none|ended (what GetPostData hands over; by
// default memory up to 4096 bytes of CONTENT_LENGTH and file above).
// The record of a request: "H len\n" header block, "W len\n" written bytes,
// "E status len\n" error page, "L len\n" log line, each followed by its bytes
// and "\n"; "P\n" body asked for, "X\n" end of request, and at last
// "R result milliseconds\n".
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef const char* (*GetServerVarProc)(int32_t, const char*);
typedef int32_t (*WriteClientProc)(int32_t, const void*, int32_t);
typedef intptr_t (*GetPostDataProc)(int32_t);
typedef intptr_t (*ServerSupportProc)(int32_t, int32_t, intptr_t, const void*, int32_t);
typedef int32_t (*InitProc)(int32_t, intptr_t);
typedef void (*DescProc)(const char**, const char**, const char**, const char**);
typedef int32_t (*RequestProc)(int32_t, GetServerVarProc, WriteClientProc, GetPostDataProc, ServerSupportProc);
typedef int32_t (*FreeProc)();

struct Request {
    std::vector<std::pair<std::string, std::string>> variables;
    std::string site;
    std::string bodyPath;
    std::string bodyBytes;
    std::string post;
    std::string record;
    std::deque<std::string> results;  // texts handed out stay valid for the request
    bool ended = false;
    std::string outPath;
    int32_t result = 0;
    DWORD milliseconds = 0;
    RequestProc proc = nullptr;
};

std::vector<Request> g_requests;

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Request& RequestOf(int32_t id) { return g_requests.at(static_cast<size_t>(id - 1)); }

const char* Keep(Request& request, const std::string& text) {
    request.results.push_back(text);
    return request.results.back().c_str();
}

std::string Variable(const Request& request, const std::string& name) {
    if (name == "ALL_HTTP") {
        std::string all;
        for (const auto& [key, value] : request.variables) {
            if (key.rfind("HTTP_", 0) != 0) continue;
            if (!all.empty()) all += "\r\n";
            all += key + "=" + value;
        }
        return all;
    }
    for (const auto& [key, value] : request.variables)
        if (key == name) return value;
    return "";
}

void Note(Request& request, const std::string& head, const void* data, int32_t length) {
    std::string bytes = data && length > 0 ? std::string(static_cast<const char*>(data), length) : "";
    if (request.ended) request.record += "AFTER-END ";
    request.record += head + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

const char* GetServerVar(int32_t id, const char* name) {
    Request& request = RequestOf(id);
    return Keep(request, Variable(request, name ? name : ""));
}

int32_t WriteClient(int32_t id, const void* data, int32_t length) {
    Note(RequestOf(id), "W", data, length);
    return 1;
}

intptr_t GetPostData(int32_t id) {
    Request& request = RequestOf(id);
    request.record += "P\n";
    std::string form = request.post;
    if (form.empty()) {
        if (request.bodyPath.empty()) return 0;
        form = _atoi64(Variable(request, "CONTENT_LENGTH").c_str()) <= 4096 ? "memory" : "file";
    }
    if (form == "ended") return -1;
    if (form == "none") return 0;
    if (form == "memory") return reinterpret_cast<intptr_t>(request.bodyBytes.data());
    std::string name = request.bodyPath;
    for (char& c : name)
        if (c == '\\') c = '/';
    return reinterpret_cast<intptr_t>(Keep(request, name));
}

intptr_t ServerSupport(int32_t id, int32_t command, intptr_t code, const void* data, int32_t length) {
    Request& request = RequestOf(id);
    switch (command) {
    case 1:
        Note(request, "L", data, length);
        return 1;
    case 2:
        Note(request, "E " + std::to_string(code), data, length);
        return 1;
    case 3: {
        if (!data || !length) return 0;
        std::string key(static_cast<const char*>(data), length);
        char value[128] = "";
        GetPrivateProfileStringA(reinterpret_cast<const char*>(code), key.c_str(), "", value, sizeof(value),
                                 request.site.c_str());
        return reinterpret_cast<intptr_t>(Keep(request, value));
    }
    case 4:
        Note(request, "H", data, length);
        return 1;
    case 5:
        if (request.ended) request.record += "AFTER-END ";
        request.record += "X\n";
        request.ended = true;
        return 1;
    default:
        return 0;
    }
}

void LoadRequest(Request& request, const std::string& path) {
    std::istringstream lines(ReadFileBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "@site") request.site = value;
        else if (key == "@body") request.bodyPath = value;
        else if (key == "@post") request.post = value;
        else request.variables.emplace_back(key, value);
    }
    if (!request.bodyPath.empty()) request.bodyBytes = ReadFileBytes(request.bodyPath);
}

DWORD WINAPI RunRequest(void* parameter) {
    int32_t id = static_cast<int32_t>(reinterpret_cast<intptr_t>(parameter));
    Request& request = RequestOf(id);
    ULONGLONG start = GetTickCount64();
    request.result = request.proc(id, GetServerVar, WriteClient, GetPostData, ServerSupport);
    request.milliseconds = static_cast<DWORD>(GetTickCount64() - start);
    request.record += "R " + std::to_string(request.result) + " " + std::to_string(request.milliseconds) + "\n";
    std::ofstream(request.outPath, std::ios::binary) << request.record;
    return 0;
}

template <typename Proc>
Proc Bind(HMODULE dll, const char* name) {
    void* proc = reinterpret_cast<void*>(GetProcAddress(dll, name));
    if (!proc) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return reinterpret_cast<Proc>(proc);
}

int ShowInit(HMODULE dll, int32_t version) {
    auto desc = Bind<DescProc>(dll, "Varne_GetPluginDesc");
    const char* first[4];
    const char* second[4];
    desc(&first[0], &first[1], &first[2], &first[3]);
    desc(&second[0], &second[1], &second[2], &second[3]);
    for (int i = 0; i < 4; ++i) printf("desc%d=%s\n", i + 1, first[i]);
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && first[i] == second[i];
    printf("same=%d\n", same ? 1 : 0);
    fflush(stdout);
    int32_t result = Bind<InitProc>(dll, "Varne_InitPlugin")(version, 0);
    printf("init=%d\n", result);
    printf("free=%d\n", Bind<FreeProc>(dll, "Varne_FreePlugin")());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: cgidriver DLL init VERSION | cgidriver DLL run REQ OUT [REQ OUT ...]\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        fprintf(stderr, "LoadLibrary failed: %lu\n", GetLastError());
        return 2;
    }
    if (std::string(argv[2]) == "init") return ShowInit(dll, atoi(argv[3]));
    bool probe = std::string(argv[2]) == "probe";
    HANDLE probeRead = nullptr, probeWrite = nullptr;
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    if (probe) CreatePipe(&probeRead, &probeWrite, &inheritable, 0);

    Bind<InitProc>(dll, "Varne_InitPlugin")(3, 0);
    Bind<FreeProc>(dll, "Varne_FreePlugin")();
    fflush(stdout);
    auto proc = Bind<RequestProc>(dll, "Varne_PluginProc");
    size_t count = static_cast<size_t>(argc - 3) / 2;
    g_requests.resize(count);
    for (size_t i = 0; i < count; ++i) {
        LoadRequest(g_requests[i], argv[3 + 2 * i]);
        g_requests[i].outPath = argv[4 + 2 * i];
        g_requests[i].proc = proc;
    }
    std::vector<HANDLE> threads;
    for (size_t i = 0; i < count; ++i)
        threads.push_back(CreateThread(nullptr, 0, RunRequest, reinterpret_cast<void*>(i + 1), 0, nullptr));
    if (probe) {
        Sleep(1000);
        CloseHandle(probeWrite);
        ULONGLONG start = GetTickCount64();
        char byte;
        DWORD got = 0;
        ReadFile(probeRead, &byte, 1, &got, nullptr);
        printf("probe-ms=%llu\n", GetTickCount64() - start);
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    return 0;
}
