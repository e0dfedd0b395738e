// Request framing over any cut of the received bytes, then the header parser
// and the request-line rules on every header block framed.
//
// Asserts: the same bytes cut at any points frame the same requests (header
// blocks, bodies, lengths, methods, errors); "100 Continue" is asked at most
// once per request, only for a POST and never of HTTP/1.0; a header block
// ends with CR LF CR LF and stays within the limit; every header line of a
// framed block has a colon after a token name, and at most one of them is
// Host; the parser accepts only request lines of three words whose third is
// HTTP/d.d, and its Content-Length agrees with framing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/header_lines.h"
#include "http/request_framer.h"
#include "http/request_parser.h"

namespace {

bool IsVersion(const std::string& word) {
    return word.size() == 8 && word.compare(0, 5, "HTTP/") == 0 && word[5] >= '0' && word[5] <= '9' &&
           word[6] == '.' && word[7] >= '0' && word[7] <= '9';
}

void CheckHeaderLines(const std::string& block) {
    int hostLines = 0;
    for (const std::string& line : HeaderLines(block)) {
        if (line.empty()) break;
        const size_t colon = line.find(':');
        FUZZ_CHECK(colon != std::string::npos && IsToken(line.substr(0, colon)));
        if (ToLowerText(line.substr(0, colon)) == "host") FUZZ_CHECK(++hostLines == 1);
    }
}

void CheckParsedHeader(const FrameStep& step) {
    FUZZ_CHECK(step.bytes.size() >= 4 && step.bytes.compare(step.bytes.size() - 4, 4, "\r\n\r\n") == 0);
    FUZZ_CHECK(step.bytes.size() <= kMaxHeaderBlock);
    CheckHeaderLines(step.bytes);
    FUZZ_CHECK(step.contentLength >= 0);
    HeaderSet headers;
    ParseOutcome outcome = ParseRequestHeaders(step.bytes, headers);
    if (outcome != ParseOutcome::kParsed) return;
    FUZZ_CHECK(!headers.method.empty());
    FUZZ_CHECK(IsVersion(headers.version));
    FUZZ_CHECK(!headers.target.empty());
    if (step.contentLength > 0) FUZZ_CHECK(headers.contentLength == std::to_string(step.contentLength));
    if (!headers.directory.empty()) FUZZ_CHECK(headers.directory.back() == '\\');
}

// "100 Continue" is asked once the request line has come, and never for
// HTTP/1.0.
void CheckContinueAsked(const std::string& pending) {
    const std::string requestLine = pending.substr(0, pending.find("\r\n"));
    FUZZ_CHECK(requestLine.size() < pending.size());
    FUZZ_CHECK(requestLine.size() < 9 || requestLine.compare(requestLine.size() - 9, 9, " HTTP/1.0") != 0);
}

// Everything framing gives for the segments, as one text to compare.
std::string Frame(const std::vector<std::string>& segments) {
    RequestFramer framer;
    std::string log, body;
    bool continueAsked = false;
    auto flushBody = [&] {
        if (!body.empty()) log += "body " + std::to_string(body.size()) + ":" + body + "\n";
        body.clear();
    };
    for (const std::string& segment : segments) {
        AppendReceived(framer, segment.data(), segment.size());
        for (;;) {
            FrameStep step = NextFrameStep(framer);
            if (step.kind == kFrameNeedMore) break;
            if (step.kind == kFrameBody) {
                FUZZ_CHECK(!step.bytes.empty());
                body += step.bytes;
                continue;
            }
            flushBody();
            switch (step.kind) {
                case kFrameSendContinue:
                    FUZZ_CHECK(!continueAsked);
                    FUZZ_CHECK(framer.pending.compare(0, 4, "POST") == 0);
                    CheckContinueAsked(framer.pending);
                    continueAsked = true;
                    break;
                case kFrameHeader:
                    CheckParsedHeader(step);
                    log += "header " + std::to_string(step.isPost) + " " + std::to_string(step.contentLength) + ":" +
                           step.bytes + "\n";
                    break;
                case kFrameComplete:
                    log += "complete " + std::to_string(step.isPost) + " " + std::to_string(step.contentLength) + "\n";
                    continueAsked = false;
                    EndFramedRequest(framer);
                    break;
                case kFrameError:
                    FUZZ_CHECK(step.errorStatus == 400);
                    log += "error\n";
                    break;
                case kFrameDisconnect: log += "disconnect\n"; break;
                default: break;
            }
        }
    }
    flushBody();
    return log + (HasPendingBytes(framer) ? "pending\n" : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<std::string>> splits = Splits(bytes);
    const std::string whole = Frame(splits[0]);
    for (size_t i = 1; i < splits.size(); ++i) FUZZ_CHECK(Frame(splits[i]) == whole);
    return 0;
}
