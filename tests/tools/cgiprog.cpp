// A CGI program for the CGI plug-in's tests. Its query string picks what it
// does, as items joined by "&", in this order:
//   stderr=N   writes N bytes to standard error first
//   early=N    writes a header and N bytes of output before reading its input
//   spawn=MS   starts a copy of itself that holds the pipes, sleeps MS ms and
//              then creates the file named by mark=PATH
//   raw=BYTES  writes BYTES (with %XX escapes decoded) as its whole output
//   trickle    writes a header, then one body byte every 5 s for ever
//   hang       sleeps for ever without output
//   silent     ends without output
//   closeout   closes its standard output and stays a while
//   sleep=MS   sleeps before answering
//   split      writes its header one line per write, with pauses
//   lf         ends its header lines with "\n" only
//   nohead     writes no blank line after its header
//   status=S, location=L, clen=N   header lines of its own
//   env        answers with its environment, one entry a line, in UTF-8
//   cwd        answers with its working directory
//   echo       answers with its standard input, byte for byte
// Without env, cwd or echo the body is "hello".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> ParseQuery(const std::string& query) {
    std::map<std::string, std::string> items;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        size_t eq = item.find('=');
        if (!item.empty()) items[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
        start = end + 1;
    }
    return items;
}

std::string PercentDecoded(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += static_cast<char>(strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

void WriteAll(HANDLE handle, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) return;
        done += written;
    }
}

std::string ReadAll(HANDLE handle) {
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

std::string ToUtf8(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
    text.resize(n > 0 ? n - 1 : 0);
    return text;
}

std::string Environment() {
    std::string lines;
    wchar_t* block = GetEnvironmentStringsW();
    for (wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) lines += ToUtf8(entry) + "\n";
    FreeEnvironmentStringsW(block);
    return lines;
}

std::string WorkingDirectory() {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    return ToUtf8(folder);
}

// Starts a copy of this program with the same standard handles that sleeps and then marks a file.
void SpawnHolder(const std::string& sleepMs, const std::string& mark) {
    std::string query = "QUERY_STRING=holder&sleep=" + sleepMs + "&mark=" + mark;
    std::string environment = query + std::string(1, '\0') + std::string(1, '\0');
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine = std::string("\"") + self + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started = {};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, environment.data(), nullptr, &startup,
                       &started)) {
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    }
}

}  // namespace

int main() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const char* queryValue = getenv("QUERY_STRING");
    auto query = ParseQuery(queryValue ? queryValue : "");
    auto has = [&](const char* key) { return query.count(key) > 0; };
    auto number = [&](const char* key) { return has(key) ? strtoul(query[key].c_str(), nullptr, 10) : 0ul; };

    if (has("holder")) {
        Sleep(number("sleep"));
        HANDLE marked = CreateFileA(query["mark"].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(marked);
        return 0;
    }
    if (has("stderr")) WriteAll(GetStdHandle(STD_ERROR_HANDLE), std::string(number("stderr"), 'e'));
    if (has("early"))
        WriteAll(out, "Content-Type: application/octet-stream\r\n\r\n" + std::string(number("early"), 'o'));
    if (has("spawn")) SpawnHolder(query["spawn"], query["mark"]);
    if (has("raw")) {
        WriteAll(out, PercentDecoded(query["raw"]));
        return 0;
    }
    if (has("trickle")) {
        WriteAll(out, "Content-Type: text/plain\r\n\r\n");
        DWORD written = 0;
        do Sleep(5000);
        while (WriteFile(out, ".", 1, &written, nullptr));
        return 0;
    }
    if (has("hang")) Sleep(INFINITE);
    if (has("silent")) return 3;
    if (has("closeout")) {
        CloseHandle(out);
        Sleep(8000);
        return 0;
    }
    if (has("sleep")) Sleep(number("sleep"));

    std::string body = "hello";
    if (has("env")) body = Environment();
    if (has("cwd")) body = WorkingDirectory();
    if (has("echo")) body = ReadAll(in);
    if (has("early")) {
        WriteAll(out, body);
        return 0;
    }

    const char* lineEnd = has("lf") ? "\n" : "\r\n";
    std::string lines[4];
    int count = 0;
    if (has("status")) lines[count++] = "Status: " + query["status"];
    if (has("location")) lines[count++] = "Location: " + query["location"];
    if (has("clen")) lines[count++] = "Content-Length: " + query["clen"];
    lines[count++] = "Content-Type: text/plain";
    for (int i = 0; i < count; ++i) {
        WriteAll(out, lines[i] + lineEnd);
        if (has("split")) Sleep(200);
    }
    if (!has("nohead")) WriteAll(out, lineEnd);
    WriteAll(out, body);
    return 0;
}
