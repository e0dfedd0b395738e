#include "http/request_parser.h"

#include <climits>
#include <utility>
#include <vector>

#include "http/request_uri.h"

namespace {

const Bytes kLineEnd = "\r\n";
const Bytes kBlockEnd = "\r\n\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Text TrimBlanks(const Text& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Decimal digits only, within the signed 64-bit range; -1 otherwise.
int64_t DecimalValue(const Text& digits) {
    if (digits.empty()) return -1;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        if (value > (INT64_MAX - (c - '0')) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsContentLengthName(const Text& name) { return ToLowerText(name) == "content-length"; }

Text* SlotOf(HeaderSet& h, const Text& name) {
    static const std::pair<const char*, Text HeaderSet::*> kSlots[] = {
        {"host", &HeaderSet::host},
        {"accept-language", &HeaderSet::acceptLanguage},
        {"referer", &HeaderSet::referer},
        {"origin", &HeaderSet::origin},
        {"user-agent", &HeaderSet::userAgent},
        {"accept", &HeaderSet::accept},
        {"accept-encoding", &HeaderSet::acceptEncoding},
        {"accept-charset", &HeaderSet::acceptCharset},
        {"server", &HeaderSet::server},
        {"cache-control", &HeaderSet::cacheControl},
        {"pragma", &HeaderSet::pragma},
        {"last-modified", &HeaderSet::lastModified},
        {"connection", &HeaderSet::connection},
        {"content-type", &HeaderSet::contentType},
        {"x-powered-by", &HeaderSet::xPoweredBy},
        {"expires", &HeaderSet::expires},
        {"date", &HeaderSet::date},
        {"content-encoding", &HeaderSet::contentEncoding},
        {"etag", &HeaderSet::etag},
        {"if-modified-since", &HeaderSet::ifModifiedSince},
        {"if-none-match", &HeaderSet::ifNoneMatch},
        {"range", &HeaderSet::range},
        {"if-range", &HeaderSet::ifRange},
        {"status", &HeaderSet::status},
    };
    for (const auto& slot : kSlots)
        if (name == slot.first) return &(h.*slot.second);
    return nullptr;
}

// One header line: the first ":" gains a blank, then a ":" with two blanks
// loses one; a line that then splits at ": " into exactly two pieces gives a
// name (lower-cased) and a value.
void StoreHeaderLine(const Text& line, HeaderSet& headers) {
    Text spaced = line;
    size_t colon = spaced.find(':');
    if (colon != Text::npos) spaced.replace(colon, 1, ": ");
    size_t wide = spaced.find(":  ");
    if (wide != Text::npos) spaced.replace(wide, 3, ": ");
    std::vector<Text> pieces = SplitText(spaced, ": ");
    if (pieces.size() != 2) return;
    Text name = ToLowerText(pieces[0]);
    if (name == "cookie") {
        headers.cookie += pieces[1];
    } else if (Text* slot = SlotOf(headers, name)) {
        *slot = pieces[1];
    }
}

bool IsVersion(const Text& word) {
    return word.size() == 8 && word.compare(0, 5, "HTTP/") == 0 && word[5] >= '0' && word[5] <= '9' &&
           word[6] == '.' && word[7] >= '0' && word[7] <= '9';
}

void StoreRequestTarget(const Text& target, HeaderSet& headers) {
    headers.target = target;
    RequestUriParts parts;
    if (!SplitRequestUri(target, parts)) return;
    headers.directory = parts.directory;
    headers.fileName = parts.fileName;
    headers.query = parts.query;
    headers.rawQuery = parts.rawQuery;
}

}  // namespace

ContentLength ReadContentLength(const Bytes& headerBlock) {
    ContentLength result;
    size_t lineStart = headerBlock.find(kLineEnd);
    while (lineStart != Bytes::npos) {
        lineStart += kLineEnd.size();
        size_t lineEnd = headerBlock.find(kLineEnd, lineStart);
        if (lineEnd == Bytes::npos || lineEnd == lineStart) break;
        Text line = headerBlock.substr(lineStart, lineEnd - lineStart);
        size_t colon = line.find(':');
        Text name = colon == Text::npos ? Text() : line.substr(0, colon);
        if (IsContentLengthName(name)) {
            int64_t value = DecimalValue(TrimBlanks(line.substr(colon + 1)));
            bool conflicting = result.kind == ContentLengthKind::kValue && result.value != value;
            if (value < 0 || conflicting) return {ContentLengthKind::kInvalid, 0};
            result = {ContentLengthKind::kValue, value};
        } else if (IsContentLengthName(TrimBlanks(name))) {
            return {ContentLengthKind::kInvalid, 0};
        }
        lineStart = lineEnd;
    }
    return result;
}

ParseOutcome ParseRequestHeaders(const Bytes& request, HeaderSet& headers) {
    if (request.size() < kBlockEnd.size() || request.compare(request.size() - 4, 4, kBlockEnd) != 0)
        return ParseOutcome::kDrop;
    std::vector<Bytes> lines = SplitBytes(request.substr(0, request.size() - 4), kLineEnd);
    if (lines.empty()) return ParseOutcome::kDrop;
    Text requestLine = lines[0].substr(0, lines[0].find('\0'));
    if (FindText(requestLine, ":") > 0) return ParseOutcome::kBadRequest;
    std::vector<Text> words = SplitText(requestLine, " ");
    if (words.size() != 3 || words[0].empty() || words[1].empty() || !IsVersion(words[2]))
        return ParseOutcome::kBadRequest;
    ContentLength length = ReadContentLength(request);
    if (length.kind == ContentLengthKind::kInvalid) return ParseOutcome::kBadRequest;

    for (size_t i = 1; i < lines.size(); ++i) StoreHeaderLine(lines[i].substr(0, lines[i].find('\0')), headers);
    if (length.kind == ContentLengthKind::kValue) headers.contentLength = std::to_string(length.value);
    headers.method = words[0];
    headers.version = words[2];
    StoreRequestTarget(words[1], headers);
    headers.uri = ReplaceText(headers.directory, "\\", "/") + headers.fileName;
    if (!headers.query.empty()) headers.uri += "?" + headers.query;
    return ParseOutcome::kParsed;
}
