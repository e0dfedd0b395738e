/*
 * Parses a complete request header block into a HeaderSet. It checks the block's end, its line
 * breaks, the request line and Content-Length before storing anything. It then copies known header
 * values into their slots and splits the target into directory, file name and query; the framer
 * also calls ReadContentLength alone.
 */
#include "http/request_parser.h"

#include <climits>
#include <utility>
#include <vector>

#include "http/header_lines.h"
#include "http/request_uri.h"

namespace {

const Bytes kLineEnd = "\r\n";
const Bytes kBlockEnd = "\r\n\r\n";

// Maps a lower-cased header name to its HeaderSet member through member pointers; an unlisted name
// gives nullptr, and its line is ignored.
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
    // For example, "Host:a" becomes "Host: a", and "Host: a" becomes "Host:  a", which the next
    // replace narrows back to "Host: a".
    if (colon != Text::npos) spaced.replace(colon, 1, ": ");
    size_t wide = spaced.find(":  ");
    if (wide != Text::npos) spaced.replace(wide, 3, ": ");
    HeaderField field = ReadHeaderField(spaced);
    if (field.pieces != 2) return;
    Text name = ToLowerText(field.name);
    if (name == "cookie") {
        // Cookie lines are appended one after another with no separator.
        headers.cookie += field.value;
    } else if (Text* slot = SlotOf(headers, name)) {
        *slot = field.value;
    }
}

// A CR or LF that is not part of a CR LF line end: a later reader of the
// values (a plug-in's environment or parameters) would take it for the end
// of a line.
bool HoldsBareLineBreak(const Bytes& block) {
    for (size_t i = 0; i < block.size(); ++i) {
        if (block.compare(i, 2, kLineEnd) == 0)
            ++i;
        else if (block[i] == '\r' || block[i] == '\n')
            return true;
    }
    return false;
}

void StoreRequestTarget(const Text& target, HeaderSet& headers) {
    // The raw target is kept even when SplitRequestUri rejects it; the other slots then stay as
    // they were.
    headers.target = target;
    RequestUriParts parts;
    if (!SplitRequestUri(target, parts)) return;
    headers.directory = parts.directory;
    headers.fileName = parts.fileName;
    headers.query = parts.query;
    headers.rawQuery = parts.rawQuery;
}

}  // namespace

bool IsHttpVersion(const Text& word) {
    // Exactly "HTTP/", then a digit, a dot and a digit: "HTTP/1.1" passes, while "HTTP/1.10" and
    // "http/1.1" fail.
    return word.size() == 8 && word.compare(0, 5, "HTTP/") == 0 && word[5] >= '0' && word[5] <= '9' &&
           word[6] == '.' && word[7] >= '0' && word[7] <= '9';
}

ContentLength ReadContentLength(const Bytes& headerBlock) {
    ContentLength result;
    // Only whole lines up to the blank line count.
    for (const Text& line : HeaderLines(headerBlock.substr(0, headerBlock.rfind(kLineEnd)))) {
        if (line.empty()) break;
        Text name = FramingName(line);
        if (name == "content-length") {
            int64_t value = DecimalValue(TrimBlanks(line.substr(line.find(':') + 1)));
            // Repeated Content-Length lines must agree: 5 then 5 stays 5, but 5 then 6 is invalid.
            bool conflicting = result.kind == ContentLengthKind::kValue && result.value != value;
            if (value < 0 || conflicting) return {ContentLengthKind::kInvalid, 0};
            result = {ContentLengthKind::kValue, value};
        } else if (TrimBlanks(name) == "content-length") {
            return {ContentLengthKind::kInvalid, 0};
        }
    }
    return result;
}

ParseOutcome ParseRequestHeaders(const Bytes& request, HeaderSet& headers) {
    // A request that does not end in CR LF CR LF gives kDrop rather than kBadRequest.
    if (request.size() < kBlockEnd.size() || request.compare(request.size() - 4, 4, kBlockEnd) != 0)
        return ParseOutcome::kDrop;
    const Bytes block = request.substr(0, request.size() - kBlockEnd.size());
    if (block.empty()) return ParseOutcome::kDrop;
    if (HoldsBareLineBreak(block)) return ParseOutcome::kBadRequest;
    Text requestLine = block.substr(0, block.find(kLineEnd));
    requestLine = requestLine.substr(0, requestLine.find('\0'));
    if (FindText(requestLine, ":") > 0) return ParseOutcome::kBadRequest;
    std::vector<Text> words = SplitText(requestLine, " ");
    if (words.size() != 3 || words[0].empty() || words[1].empty() || !IsHttpVersion(words[2]))
        return ParseOutcome::kBadRequest;
    // Uses the same reader that the framer applies to the header block, so both take the same body
    // length.
    ContentLength length = ReadContentLength(request);
    if (length.kind == ContentLengthKind::kInvalid) return ParseOutcome::kBadRequest;

    // Each line is cut at its first NUL; the empty blank line has no ": " and stores nothing.
    for (const Text& line : HeaderLines(request)) StoreHeaderLine(line.substr(0, line.find('\0')), headers);
    // SlotOf has no Content-Length slot, so this parsed number is the slot's only source here.
    if (length.kind == ContentLengthKind::kValue) headers.contentLength = std::to_string(length.value);
    headers.method = words[0];
    headers.version = words[2];
    StoreRequestTarget(words[1], headers);
    // The uri is rebuilt from the decoded parts: directory "\a\" and file "b.txt" give "/a/b.txt",
    // followed by "?" and the query when there is one.
    headers.uri = ReplaceText(headers.directory, "\\", "/") + headers.fileName;
    if (!headers.query.empty()) headers.uri += "?" + headers.query;
    return ParseOutcome::kParsed;
}
