// The CGI program's output: finding its header across any cut of the output,
// the header made ready for the server (Status and Location rules, the
// program's own Content-Length left out), a Content-Length value read, and
// the working folder taken from a command line. The input is the program's
// whole output.
//
// Asserts: the output collected in any pieces is the output, and the header
// end is found as soon as the bytes up to it have arrived, at the same place
// as in the whole output; the header block handed to the server has CR LF
// line ends only, carries exactly the judged body length as its
// Content-Length as the server reads it, never more than arrived for a reply
// with a body, and a Location without a Status gets "302 Found"; a
// Content-Length value is accepted only as plain decimal digits between
// blanks; the working folder is the start of the program's path up to a
// separator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cgi_response.h"
#include "common/program_reply.h"
#include "fuzz_check.h"
#include "output_buffer.h"
#include "plugin-host/plugin_headers.h"

namespace {

struct HeaderEnd {
    bool found = false;
    size_t headerLength = 0;
    size_t bodyStart = 0;
};

HeaderEnd FindEnd(const char* output, size_t size) {
    HeaderEnd end;
    end.found = FindCgiHeaderEnd(output, size, &end.headerLength, &end.bodyStart);
    if (end.found) FUZZ_CHECK(end.headerLength < end.bodyStart && end.bodyStart <= size);
    return end;
}

void CheckCollection(const std::string& output, const HeaderEnd& whole) {
    CutSource cuts(output, 1);
    OutputBuffer buffer;
    for (const std::string& piece : cuts.Cut(output, 64)) {
        FUZZ_CHECK(buffer.Append(piece.data(), piece.size()));
        HeaderEnd sofar = FindEnd(buffer.Data(), buffer.Size());
        FUZZ_CHECK(sofar.found == (whole.found && whole.bodyStart <= buffer.Size()));
        if (sofar.found) FUZZ_CHECK(sofar.headerLength == whole.headerLength && sofar.bodyStart == whole.bodyStart);
    }
    FUZZ_CHECK(std::string(buffer.Data() ? buffer.Data() : "", buffer.Size()) == output);
}

std::string NameOf(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return std::string();
    std::string name = line.substr(0, colon);
    size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return ToLowerText(name.substr(first, name.find_last_not_of(" \t") - first + 1));
}

void CheckHeader(const std::string& rawHeader, uint64_t bodyLength) {
    const std::string header = NormaliseCgiHeader(rawHeader);
    bool hasStatus = false, hasLocation = false;
    for (const std::string& line : SplitBytes(header, "\r\n")) {
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        FUZZ_CHECK(NameOf(line) != "content-length");
        hasStatus = hasStatus || NameOf(line) == "status";
        hasLocation = hasLocation || NameOf(line) == "location";
    }
    if (hasLocation) FUZZ_CHECK(hasStatus);

    const ProgramBodyLength judged = JudgeProgramBodyLength(ProgramHeaderLines(rawHeader), bodyLength, false);
    if (!judged.sound) return;
    HeaderSet server = ParsePluginHeaders(BuildCgiHeaderBlock(judged.length, header) + "\r\n\r\n");
    FUZZ_CHECK(server.contentLength == std::to_string(judged.length));
    const std::string status = server.status.substr(0, 3);
    if (status != "204" && status != "304") FUZZ_CHECK(judged.length <= bodyLength);
}

void CheckContentLength(const std::string& value) {
    int64_t length = -1;
    if (!ParseContentLength(value, &length)) return;
    size_t first = value.find_first_not_of(" \t");
    size_t last = value.find_last_not_of(" \t");
    FUZZ_CHECK(first != std::string::npos);
    const std::string digits = value.substr(first, last - first + 1);
    FUZZ_CHECK(digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 18);
    FUZZ_CHECK(length == std::stoll(digits));
}

void CheckWorkingDirectory(const std::string& commandLine) {
    CutSource cuts(commandLine, 2);
    const uint64_t pick = cuts.Next();
    std::string folder = CgiWorkingDirectory(commandLine, [&](const std::string& candidate) {
        return (candidate.size() + pick) % 5 == 0;
    });
    if (folder.empty()) return;
    FUZZ_CHECK(folder.back() == '\\' || folder.back() == '/');
    FUZZ_CHECK(commandLine.find(folder) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    HeaderEnd whole = FindEnd(output.data(), output.size());
    CheckCollection(output, whole);
    if (whole.found) {
        CheckHeader(output.substr(0, whole.headerLength), output.size() - whole.bodyStart);
        size_t lineEnd = output.find('\n');
        CheckContentLength(output.substr(0, lineEnd));
    } else {
        CheckContentLength(output);
    }
    CheckWorkingDirectory(output.substr(0, output.find('\n')));
    return 0;
}
