/*
 * Finds a command line's program folder and turns a program's raw output into the header the
 * server sends. The request code calls FindCgiHeaderEnd, then NormaliseCgiHeader on the header
 * bytes, and BuildCgiHeaderBlock puts the judged length in front; CgiWorkingDirectory tests runs
 * of words through the caller's isFile.
 */
#include "cgi_response.h"

#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Text ProgramPart(const Text& commandLine, const std::function<bool(const Text&)>& isFile) {
    size_t start = 0;
    while (start < commandLine.size() && IsBlank(commandLine[start])) ++start;
    if (start < commandLine.size() && commandLine[start] == '"') {
        size_t close = commandLine.find('"', start + 1);
        return commandLine.substr(start + 1, close == Text::npos ? Text::npos : close - start - 1);
    }
    // Unquoted, each end just after a word is tried in turn, with the blanks inside kept: for
    // C:\my app\run.exe -x the tries are C:\my, then C:\my app\run.exe. An empty or all-blank line
    // gives an empty result.
    size_t firstEnd = Text::npos;
    for (size_t end = start; end <= commandLine.size(); ++end) {
        if (end < commandLine.size() && !IsBlank(commandLine[end])) continue;
        // An end that follows a blank is skipped, so a run of blanks gives one try rather than one
        // per blank.
        if (end > start && IsBlank(commandLine[end - 1])) continue;
        Text candidate = commandLine.substr(start, end - start);
        if (isFile(candidate)) return candidate;
        if (firstEnd == Text::npos) firstEnd = end;
    }
    return commandLine.substr(start, firstEnd == Text::npos ? 0 : firstEnd - start);
}

Text HeaderName(const Text& line) {
    size_t colon = line.find(':');
    if (colon == Text::npos) return Text();
    return ToLowerText(TrimBlanks(line.substr(0, colon)));
}

Text ReplaceFirst(const Text& text, const Text& find, const Text& replacement) {
    size_t at = text.find(find);
    if (at == Text::npos) return text;
    return text.substr(0, at) + replacement + text.substr(at + find.size());
}

}  // namespace

Text CgiWorkingDirectory(const Text& commandLine, const std::function<bool(const Text&)>& isFile) {
    Text program = ProgramPart(commandLine, isFile);
    size_t cut = Text::npos;
    size_t i = 0;
    while (i < program.size()) {
        unsigned char c = program[i];
        // A lead byte skips itself and the byte after it, so a trail byte equal to '\' is never
        // taken as a separator.
        if (IsGbkLeadByte(c)) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/') cut = i;
        ++i;
    }
    return cut == Text::npos ? Text() : program.substr(0, cut + 1);
}

bool ParseContentLength(const Text& value, int64_t* length) {
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    size_t digitsStart = i;
    int64_t n = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        // At most 18 digits are taken, so n stays below 10^18 and cannot overflow. A 19th digit
        // makes the value false.
        if (i - digitsStart >= 18) return false;
        n = n * 10 + (value[i] - '0');
        ++i;
    }
    if (i == digitsStart) return false;
    while (i < value.size() && IsBlank(value[i])) ++i;
    if (i != value.size()) return false;
    *length = n;
    return true;
}

bool FindCgiHeaderEnd(const char* output, size_t size, size_t* headerLength, size_t* bodyStart) {
    // For "A: b\r\n\r\nX" the '\n' at 5 is followed by "\r\n", so next becomes 7, the header is
    // the 4 bytes "A: b" and the body starts at 8. On false neither output is written.
    for (size_t i = 0; i + 1 < size; ++i) {
        if (output[i] != '\n') continue;
        size_t next = i + 1;
        if (output[next] == '\r' && next + 1 < size && output[next + 1] == '\n') ++next;
        if (output[next] != '\n') continue;
        *headerLength = (i > 0 && output[i - 1] == '\r') ? i - 1 : i;
        *bodyStart = next + 1;
        return true;
    }
    return false;
}

Text NormaliseCgiHeader(const Bytes& rawHeader) {
    Text joined;
    for (const Text& line : ProgramHeaderLines(rawHeader)) {
        if (!joined.empty()) joined += "\r\n";
        joined += line;
    }
    // Only the first colon of the whole header is touched: "Type:text" becomes "Type: text", while
    // "Type: text" first becomes "Type:  text" and is then brought back.
    joined = ReplaceFirst(ReplaceFirst(joined, ":", ": "), ":  ", ": ");

    Text header;
    bool hasStatus = false;
    bool hasLocation = false;
    for (Text line : ProgramHeaderLines(joined)) {
        Text name = HeaderName(line);
        if (name == "content-length") continue;
        // Written as the server reads a Status line, whatever blanks the
        // program put around its name and colon: the reply's length was
        // judged by this status (a 204 or 304 carries no body).
        if (name == "status") line = "Status: " + TrimBlanks(line.substr(line.find(':') + 1));
        hasStatus = hasStatus || name == "status";
        hasLocation = hasLocation || name == "location";
        if (!header.empty()) header += "\r\n";
        header += line;
    }
    if (hasLocation && !hasStatus) header = "Status: 302 Found\r\n" + header;
    return header;
}

Bytes BuildCgiHeaderBlock(uint64_t bodyLength, const Text& header) {
    return "Content-Length: " + std::to_string(bodyLength) + "\r\n" + header;
}
