// fcgi_driver DLL REQUEST TRANSCRIPT [--init VERSION] [--parallel N]
//
// Loads a plug-in DLL, describes and initialises it, and runs one request
// through its Varne_PluginProc with callbacks that answer from REQUEST, a file
// of entries "KIND NAME LENGTH\n" + LENGTH bytes + "\n":
//   var NAME       a server variable's value
//   site -         the site file that SupportReadSetting reads
//   body -         the request body handed over in memory
//   spool -        the spool file's name handed over instead of a body
//   postdata none|norequest   GetPostData gives 0 or -1
// Every callback call is written to TRANSCRIPT in the same entry form
// (desc, init, setting, headers, write, page, log, end, other, after-end,
// result). With --parallel N the request runs N times at once on N threads
// with connection ids 1..N, each into TRANSCRIPT.<id>.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin-api/varne_plugin.h"

namespace {

// The parsed REQUEST file, which every connection only reads; a later entry of the same kind
// replaces an earlier one, and a repeated var name keeps the last value.
struct FixedRequest {
    std::map<std::string, std::string> variables;
    std::string siteFile;
    bool hasBody = false;
    std::string body;
    bool hasSpool = false;
    std::string spoolName;
    // Stays 0 unless a "postdata norequest" entry sets VARNE_NO_REQUEST; GetPostData returns it
    // only when neither a body nor a spool entry was given.
    intptr_t postDataValue = 0;
};

// One running request: what its callbacks hand out and what they saw.
struct Connection {
    std::string transcript;
    std::list<std::string> results;  // texts handed out stay valid until the end
    // Set by SupportEndRequest; after that, Record marks each further call with an after-end entry
    // and GetPostData answers VARNE_NO_REQUEST.
    bool ended = false;
};

FixedRequest g_request;
// Element id-1 belongs to connection id; it is sized once before the threads start and never
// resized, so the pointers that Find returns stay valid and each thread touches only its own
// element.
std::vector<Connection> g_connections;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each entry is a header line read with >>, then LENGTH bytes from just after its newline, then
// one separator byte that is skipped unchecked; e.g. "var A 3\nabc\n" gives lineEnd 7, value "abc"
// and at 7+1+3+1 = 12. An empty file parses as an empty request.
bool ParseRequest(const std::string& bytes, FixedRequest& request) {
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string::npos) return false;
        std::istringstream line(bytes.substr(at, lineEnd - at));
        std::string kind, name;
        size_t length = 0;
        // Only the value bytes must fit, so the last entry may lack its closing newline: at then
        // passes the end and the loop stops.
        if (!(line >> kind >> name >> length) || lineEnd + 1 + length > bytes.size()) return false;
        std::string value = bytes.substr(lineEnd + 1, length);
        at = lineEnd + 1 + length + 1;
        if (kind == "var") {
            request.variables[name] = value;
        } else if (kind == "site") {
            request.siteFile = value;
        } else if (kind == "body") {
            request.hasBody = true;
            request.body = value;
        } else if (kind == "spool") {
            request.hasSpool = true;
            request.spoolName = value;
        } else if (kind == "postdata") {
            // Any other value, such as "none", gives 0.
            request.postDataValue = value == "norequest" ? VARNE_NO_REQUEST : 0;
        } else {
            return false;
        }
    }
    return true;
}

// The after-end marker has zero length and goes before the call's own entry; "result" is exempt
// because main records it only after the plug-in has returned.
void Record(Connection& connection, const std::string& kind, const std::string& argument, const std::string& bytes) {
    if (connection.ended && kind != "result") connection.transcript += "after-end " + kind + " 0\n\n";
    connection.transcript += kind + " " + argument + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

// Ids 0 and above the run count give null, and the callbacks then answer with their failure value
// ("", 0 or VARNE_NO_REQUEST).
Connection* Find(VarneConnectionId id) {
    return id >= 1 && id <= g_connections.size() ? &g_connections[id - 1] : nullptr;
}

// The value is copied into the results list, whose elements do not move on push_back, so the
// returned pointer lives as long as the connection; an unknown variable yields an empty string,
// never null.
const char* VARNE_CALL GetServerVar(VarneConnectionId id, const char* name) {
    Connection* connection = Find(id);
    if (!connection || !name) return "";
    auto found = g_request.variables.find(name);
    connection->results.push_back(found == g_request.variables.end() ? std::string() : found->second);
    return connection->results.back().c_str();
}

int32_t VARNE_CALL WriteClient(VarneConnectionId id, const void* data, int32_t length) {
    Connection* connection = Find(id);
    if (!connection) return 0;
    // A negative length is recorded as an empty write and still reports success.
    Record(*connection, "write", "-", std::string(static_cast<const char*>(data), length > 0 ? length : 0));
    return 1;
}

// A body wins over a spool name, which wins over the postdata value; none of these is written to
// the transcript.
intptr_t VARNE_CALL GetPostData(VarneConnectionId id) {
    Connection* connection = Find(id);
    if (!connection || connection->ended) return VARNE_NO_REQUEST;
    if (g_request.hasBody) return reinterpret_cast<intptr_t>(g_request.body.data());
    if (g_request.hasSpool) return reinterpret_cast<intptr_t>(g_request.spoolName.c_str());
    return g_request.postDataValue;
}

std::string Bytes(const void* data, int32_t length) {
    return data && length > 0 ? std::string(static_cast<const char*>(data), length) : std::string();
}

// code carries a pointer to the section name and data the key; the value is looked up in the site
// file, cut to 127 characters, and "" when absent. Missing code, data or length returns 0 without
// a transcript entry.
intptr_t ReadSetting(Connection& connection, intptr_t code, const void* data, int32_t length) {
    if (!data || length <= 0 || !code) return 0;
    std::string section = reinterpret_cast<const char*>(code);
    std::string key = Bytes(data, length);
    char value[128] = "";
    GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, g_request.siteFile.c_str());
    Record(connection, "setting", section + "/" + key, value);
    connection.results.push_back(value);
    return reinterpret_cast<intptr_t>(connection.results.back().c_str());
}

intptr_t VARNE_CALL ServerSupport(VarneConnectionId id, int32_t command, intptr_t code, const void* data,
                                  int32_t length) {
    Connection* connection = Find(id);
    if (!connection) return 0;
    switch (command) {
    case SupportLog:
        if (!data || length <= 0) return 0;
        Record(*connection, "log", "-", Bytes(data, length));
        return 1;
    // Every page is recorded, but only the six listed statuses report success; a page for 418 is
    // recorded and answers 0.
    case SupportErrorPage:
        Record(*connection, "page", std::to_string(code), Bytes(data, length));
        return code == 500 || code == 404 || code == 403 || code == 502 || code == 504 || code == 503;
    case SupportReadSetting:
        return ReadSetting(*connection, code, data, length);
    case SupportSendHeaders:
        if (!data || length <= 0) return 0;
        Record(*connection, "headers", "-", Bytes(data, length));
        return 1;
    case SupportEndRequest:
        // The end entry is recorded before ended is set, so only a second end gets an after-end
        // marker.
        Record(*connection, "end", "-", "");
        connection->ended = true;
        return 1;
    default:
        // Unknown commands are kept by number so a transcript shows calls this driver does not
        // serve.
        Record(*connection, "other", std::to_string(command), "");
        return 0;
    }
}

template <typename Function>
Function FindExport(HMODULE module, const char* exportName) {
    // GetProcAddress returns a FARPROC; the cast goes through void* to reach the export's typed
    // pointer.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: fcgi_driver DLL REQUEST TRANSCRIPT [--init VERSION] [--parallel N]\n");
        return 2;
    }
    int initVersion = PluginInterfaceVersion;
    size_t parallel = 0;
    // Options are read in pairs from the fourth argument on; a trailing option with no value is
    // ignored, as are unknown names.
    for (int i = 4; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--init") == 0) initVersion = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--parallel") == 0) parallel = static_cast<size_t>(atoi(argv[i + 1]));
    }
    if (!ParseRequest(ReadFile(argv[2]), g_request)) {
        fprintf(stderr, "fcgi_driver: cannot read the request file\n");
        return 2;
    }
    HMODULE plugin = LoadLibraryA(argv[1]);
    if (!plugin) {
        fprintf(stderr, "fcgi_driver: cannot load the plug-in (%lu)\n", GetLastError());
        return 2;
    }
    auto getDesc = FindExport<GetPluginDescFunction>(plugin, VARNE_GET_PLUGIN_DESC_EXPORT);
    auto init = FindExport<InitPluginFunction>(plugin, VARNE_INIT_PLUGIN_EXPORT);
    auto proc = FindExport<PluginProcFunction>(plugin, VARNE_PLUGIN_PROC_EXPORT);
    auto freePlugin = FindExport<FreePluginFunction>(plugin, VARNE_FREE_PLUGIN_EXPORT);
    if (!getDesc || !init || !proc || !freePlugin) {
        fprintf(stderr, "fcgi_driver: an export is missing\n");
        return 2;
    }
    const char *name = nullptr, *version = nullptr, *author = nullptr, *description = nullptr;
    getDesc(&name, &version, &author, &description);
    // The shared prefix of every transcript; the desc length counts the four texts plus 3 for the
    // NUL between each pair, e.g. "a","1","b","c" gives 4 + 3 = 7.
    std::string head;
    head += "desc - " + std::to_string(strlen(name) + strlen(version) + strlen(author) + strlen(description) + 3) +
            "\n" + name + '\0' + version + '\0' + author + '\0' + description + "\n";
    int32_t ready = init(initVersion, 0);
    head += "init " + std::to_string(ready) + " 0\n\n";
    // free is called and recorded here, before any request runs.
    head += "free " + std::to_string(freePlugin()) + " 0\n\n";

    // parallel 0 means one run, written to TRANSCRIPT itself rather than TRANSCRIPT.1.
    size_t runs = parallel ? parallel : 1;
    g_connections.resize(runs);
    std::vector<int32_t> results(runs);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs; ++i)
        threads.emplace_back([&, i] {
            results[i] = proc(static_cast<VarneConnectionId>(i + 1), GetServerVar, WriteClient, GetPostData,
                              ServerSupport);
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < runs; ++i) {
        Record(g_connections[i], "result", std::to_string(results[i]), "");
        std::string path = parallel ? std::string(argv[3]) + "." + std::to_string(i + 1) : std::string(argv[3]);
        // A failed write returns 2 at once, leaving the earlier transcripts already written.
        if (!WriteFile(path, head + g_connections[i].transcript)) return 2;
    }
    return 0;
}
