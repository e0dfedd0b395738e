#include "routing/router.h"

#include <windows.h>
#include <shlwapi.h>

#include <vector>

#include "common/code_page.h"
#include "common/program.h"
#include "http/accept_encoding.h"
#include "http/keep_alive.h"
#include "http/request_parser.h"
#include "http/request_uri.h"
#include "process/globals.h"

namespace {

bool EndsWithChar(const Text& text, const Text& character) {
    return !text.empty() && FindTextReverse(text, character, 0, false, false) == static_cast<int>(text.size());
}

// The absolute form of a path with each run of separators after its first
// two characters (which may open a network path) made one.
std::wstring FullPath(const Text& path) {
    std::wstring wide = ToWide(path);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::wstring();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    std::wstring collapsed;
    for (size_t i = 0; i < full.size(); ++i)
        if (i < 2 || full[i] != L'\\' || collapsed.back() != L'\\') collapsed += full[i];
    while (collapsed.size() > 3 && collapsed.back() == L'\\') collapsed.pop_back();
    return collapsed;
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The names that the file system keeps for an existing path; empty when the
// path does not exist.
std::wstring LongPath(const std::wstring& path) {
    DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::wstring();
    std::wstring names(n, L'\0');
    n = GetLongPathNameW(path.c_str(), names.data(), n);
    names.resize(n);
    return names;
}

// True when a name below the root is another name of a file or folder than
// its own, a short (8.3) alias: a script reached so would be taken for a file
// of another extension. The file system makes every such alias with a "~";
// only names that hold one are looked up, since the look-up costs a
// directory search per name.
bool NamesAnAlias(const Text& root, const Text& path) {
    const std::wstring fullRoot = FullPath(root), full = FullPath(path);
    if (full.size() < fullRoot.size() || full.find(L'~', fullRoot.size()) == std::wstring::npos) return false;
    const std::wstring kept = LongPath(full);
    if (kept.empty()) return false;
    const size_t below = full.size() - fullRoot.size();
    if (kept.size() < below) return true;
    return !SameIgnoringCase(kept.substr(kept.size() - below), full.substr(fullRoot.size()));
}

int FindVirtualHost(const Text& hostName) {
    Text wanted = ToLowerText(hostName);
    for (size_t i = 0; i < g_virtualHosts.size(); ++i)
        if (ToLowerText(g_virtualHosts[i].host) == wanted) return static_cast<int>(i) + 1;
    return 0;
}

// The first default page of a directory that exists, or the directory itself.
Text PickDefaultPage(const Text& directory, const Text& defaultPages) {
    Text base = EndsWithChar(directory, "\\") ? directory : directory + "\\";
    for (const Text& page : SplitText(defaultPages, ",")) {
        Text candidate = base + page;
        if (PathFileExistsA(candidate.c_str())) return candidate;
    }
    return directory;
}

bool IsDirectory(const Text& path) { return InDirectoryAttributeSet(GetFileAttributesW(ToWide(path).c_str())); }

void SetResponseDefaults(const HeaderSet& request, HeaderSet& response) {
    if (g_settings.EnableGZIP && AcceptsGzip(request.acceptEncoding)) response.contentEncoding = "gzip";
    response.connection = RequestClosesConnection(request) ? "close" : "Keep-Alive";
}

// Chooses the site and the document root; false when sites exist and none
// has this host name (a request without a host names none). Without sites
// every request is served from the WebRoot folder. The local path is the
// root followed by the request path as they are: a root that ends in "\"
// gives a doubled one, which the file system reads as one.
bool SelectSite(const Text& programDirectory, RouteResult& result) {
    result.requestPath = result.request.directory + result.request.fileName;
    result.response.fileName = result.request.fileName;
    if (g_virtualHosts.empty()) {
        result.documentRoot = programDirectory + "\\WebRoot\\";
        result.localPath = programDirectory + "\\WebRoot" + result.requestPath;
        return true;
    }
    Text host = result.request.host.substr(0, result.request.host.find(':'));
    result.hostIndex = FindVirtualHost(host);
    if (result.hostIndex == 0) return false;
    result.virtualHost = g_virtualHosts[result.hostIndex - 1];
    result.documentRoot = result.virtualHost.docRoot;
    result.localPath = result.documentRoot + result.requestPath;
    return true;
}

// The checks on the path and the file-system look-ups, once a site is chosen.
RouteOutcome MapPath(RouteResult& result) {
    if (result.requestPath.size() >= kMaxRequestPath) return RouteOutcome::kUriTooLong;
    PathVerdict verdict = CheckRequestPath(DecodeRequestPath(result.request.target));
    if (verdict == PathVerdict::kForbidden) return RouteOutcome::kForbidden;
    if (verdict == PathVerdict::kAlias) return RouteOutcome::kNotFound;
    if (!IsBelowRoot(result.documentRoot, result.localPath)) return RouteOutcome::kForbidden;
    if (IsDirectory(result.localPath)) {
        if (g_virtualHosts.empty())
            result.localPath += EndsWithChar(result.localPath, "\\") ? "index.html" : "\\index.html";
        else
            result.localPath = PickDefaultPage(result.localPath, result.virtualHost.defaultPages);
    }
    if (EndsWithChar(result.localPath, ".")) return RouteOutcome::kNotFound;
    if (NamesAnAlias(result.documentRoot, result.localPath)) return RouteOutcome::kForbidden;
    return RouteOutcome::kRouted;
}

// Fills the result and tells what the caller does next.
RouteOutcome RouteOutcomeOf(const Text& programDirectory, const Bytes& request, int64_t liveConnections,
                            RouteResult& result) {
    ParseOutcome parsed = ParseRequestHeaders(request, result.request);
    if (parsed != ParseOutcome::kParsed)
        return parsed == ParseOutcome::kDrop ? RouteOutcome::kDrop : RouteOutcome::kBadRequest;
    SetResponseDefaults(result.request, result.response);
    if (liveConnections > g_settings.Connections) return RouteOutcome::kServiceUnavailable;
    if (!SelectSite(programDirectory, result)) return RouteOutcome::kBadRequest;
    RouteOutcome outcome = MapPath(result);
    result.request.localPath = result.localPath;
    result.request.method = ToUpperText(result.request.method);
    return outcome;
}

}  // namespace

bool InDirectoryAttributeSet(uint32_t attributes) {
    for (uint32_t value : DirectoryAttributeSet)
        if (attributes == value) return true;
    return false;
}

bool IsBelowRoot(const Text& root, const Text& path) {
    std::wstring fullRoot = FullPath(root), fullPath = FullPath(path);
    if (fullRoot.empty() || fullPath.size() < fullRoot.size()) return false;
    if (!SameIgnoringCase(fullPath.substr(0, fullRoot.size()), fullRoot)) return false;
    return fullPath.size() == fullRoot.size() || fullRoot.back() == L'\\' || fullPath[fullRoot.size()] == L'\\';
}

void RouteRequestIn(const Text& programDirectory, const Bytes& request, int64_t liveConnections, RouteResult& result) {
    result.outcome = RouteOutcomeOf(programDirectory, request, liveConnections, result);
}

void RouteRequest(const Bytes& request, int64_t liveConnections, RouteResult& result) {
    RouteRequestIn(ProgramDirectory(), request, liveConnections, result);
}
