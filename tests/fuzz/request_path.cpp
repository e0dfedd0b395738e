// URI decoding and the path check. The input is a request target.
//
// Asserts: a target whose decoded path the check accepts, mapped below a
// document root the way the router maps it (decoded directory, then the
// file name), never resolves outside that root once
// the path is normalised as Windows does it: "\" and "/" alike, "." and ".."
// names, trailing dots and blanks of each name trimmed, all after the path is
// read in the GBK code page. An accepted path also holds no control byte and
// no ":" outside the root.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "fuzz_check.h"
#include "http/request_parser.h"
#include "http/request_uri.h"

namespace {

const std::string kRoot = "C:\\Sites\\www";

// The names of a path as Windows resolves them: separators "\" and "/",
// empty and "." names dropped, ".." removing the name before it (never above
// the drive), trailing dots and blanks trimmed from each name.
std::vector<std::wstring> WindowsNames(const std::wstring& path) {
    std::vector<std::wstring> names;
    std::wstring name;
    auto close = [&] {
        // A name of dots and blanks is taken at its strictest: "." or "..".
        size_t kept = name.find_last_not_of(L". ");
        if (kept == std::wstring::npos && name.compare(0, 2, L"..") == 0) {
            if (names.size() > 1) names.pop_back();
        } else if (kept != std::wstring::npos) {
            names.push_back(name.substr(0, kept + 1));
        }
        name.clear();
    };
    for (wchar_t c : path) {
        if (c == L'\\' || c == L'/')
            close();
        else
            name += c;
    }
    close();
    return names;
}

bool IsBelow(const std::vector<std::wstring>& root, const std::vector<std::wstring>& path) {
    if (path.size() < root.size()) return false;
    for (size_t i = 0; i < root.size(); ++i)
        if (path[i] != root[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string target(reinterpret_cast<const char*>(data), size);
    if (target.find_first_of(" \r\n") != std::string::npos) return 0;  // not one word of a request line

    HeaderSet request;
    if (ParseRequestHeaders("GET " + target + " HTTP/1.1\r\nHost: a\r\n\r\n", request) != ParseOutcome::kParsed)
        return 0;
    const std::string decoded = DecodeRequestPath(request.target);
    if (CheckRequestPath(decoded) != PathVerdict::kSafe) return 0;

    const std::string requestPath = request.directory + request.fileName;
    const std::string localPath = kRoot + requestPath;
    for (unsigned char c : requestPath) FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != ':');

    std::vector<std::wstring> root = WindowsNames(ToWide(kRoot));
    std::vector<std::wstring> resolved = WindowsNames(ToWide(localPath));
    FUZZ_CHECK(IsBelow(root, resolved));
    return 0;
}
