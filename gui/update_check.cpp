// The update check: the version file of the update server fetched once on
// a thread of its own, whose text goes to the main window as a posted
// message; everything the result changes is done on the window thread.
//
// The update server's address can be set for tests with the environment
// variable VARNE_UPDATE_SERVER (read once, at start-up): a base address such
// as "http://127.0.0.1:8000" or "http://127.0.0.1:8000/case", under which
// the server's paths are looked up.
#include "gui_globals.h"
#include "gui_ids.h"
#include "pages.h"

#include <wininet.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const char kUpdateServer[] = "http://update.dunmere.example";
const char kServerOverride[] = "VARNE_UPDATE_SERVER";
const char kAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const char kVersionPath[] = "/Varne/version.txt";
// The version file is one short line; a longer answer is cut here.
const size_t kVersionFileLimit = 4096;

struct InternetHandleCloser {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

const std::string& UpdateServerAddress() {
    static const std::string address = [] {
        const char* override = getenv(kServerOverride);
        std::string text = override != nullptr && *override != '\0' ? override : kUpdateServer;
        while (!text.empty() && text.back() == '/') text.pop_back();
        return text;
    }();
    return address;
}

struct ServerPlace {
    std::string host;
    INTERNET_PORT port;
    std::string basePath;
};

bool CrackServerAddress(ServerPlace& place) {
    char host[256] = {};
    char path[1024] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    if (!InternetCrackUrlA(UpdateServerAddress().c_str(), 0, 0, &parts)) return false;
    place = {host, parts.nPort, path};
    return true;
}

bool IsSuccessStatus(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    return HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
           status >= 200 && status < 300;
}

// False when the answer's Content-Length promised more bytes than came
// before its end: the server closed the connection in the middle of the body.
bool IsWholeBody(HINTERNET request, size_t received) {
    char text[32] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return true;
    return strtoull(text, nullptr, 10) <= received;
}

// Reads the body up to the cap into `body`; false when a read fails (a reset
// connection among others) or the body ends short of its Content-Length. A
// read of no bytes is the body's end.
bool ReadBody(HINTERNET request, std::string& body) {
    char buffer[1024];
    while (body.size() < kVersionFileLimit) {
        DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, kVersionFileLimit - body.size()));
        DWORD got = 0;
        if (!InternetReadFile(request, buffer, wanted, &got)) return false;
        if (got == 0) return IsWholeBody(request, body.size());
        body.append(buffer, got);
    }
    return true;
}

// The version file's content, or "" after any failure.
std::string FetchVersionFile() {
    ServerPlace place;
    if (!CrackServerAddress(place)) return "";
    InternetHandle internet(InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet) return "";
    InternetHandle connection(InternetConnectA(internet.get(), place.host.c_str(), place.port, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return "";
    const char* acceptTypes[] = {"*/*", nullptr};
    std::string path = place.basePath + kVersionPath;
    InternetHandle request(HttpOpenRequestA(connection.get(), "GET", path.c_str(), "HTTP/1.0", nullptr, acceptTypes,
                                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
    if (!request) return "";
    if (!HttpSendRequestA(request.get(), "Accept: */*\r\n\r\n", static_cast<DWORD>(-1), nullptr, 0)) return "";
    if (!IsSuccessStatus(request.get())) return "";
    std::string body;
    return ReadBody(request.get(), body) ? body : "";
}

void CheckForUpdate(HWND mainWindow) {
    std::string content = FetchVersionFile();
    auto text = std::make_unique<std::string>(content.c_str());
    if (PostMessageA(mainWindow, WM_UPDATE_CHECKED, 0, reinterpret_cast<LPARAM>(text.get()))) text.release();
}

DWORD WINAPI UpdateThreadProc(LPVOID mainWindow) {
    CheckForUpdate(static_cast<HWND>(mainWindow));
    return 0;
}

}  // namespace

std::string ProductPageUrl() {
    return UpdateServerAddress() + "/varne.php";
}

std::string NewsPageUrl() {
    return UpdateServerAddress() + "/varne.php?mod=embed";
}

void StartUpdateCheck() {
    UpdateServerAddress();
    HANDLE thread = CreateThread(nullptr, 0, UpdateThreadProc, MainWindow, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}
