// The FastCGI reply: record headers, the output stream split into header
// block and body, the error stream, the body store and the header block
// handed to the server. The input is the byte stream an application sends.
//
// Asserts: the reply comes out the same however the output stream is cut
// into records, with any padding, and however the records are cut into
// reads; the header block and the body together are the output, the header
// ending at the first blank line (CR LF or LF alone) within the limit; the
// error text holds no CR, LF or NUL and stays within its limit; the body
// store gives back the bytes it took, in memory or in its temporary file;
// the server's header block has CR LF line ends only and one Content-Length,
// the body's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "fcgi_records.h"
#include "fcgi_reply.h"
#include "fuzz_check.h"

namespace {

struct Streams {
    std::string output;
    std::string error;
};

// Reads records as the client does: header, then content and padding, the
// content handed on whole; an end record or the end of the bytes stops.
Streams ReadRecords(const std::string& stream, FCGI_Reply& reply) {
    Streams seen;
    size_t at = 0;
    while (at + FCGI_HEADER_LEN <= stream.size()) {
        RecordHeader header = DecodeRecordHeader(reinterpret_cast<const unsigned char*>(stream.data() + at));
        at += FCGI_HEADER_LEN;
        if (header.type == FCGI_END_REQUEST) break;
        size_t received = std::min(stream.size() - at, header.contentLength + header.paddingLength);
        const std::string content = stream.substr(at, std::min(received, header.contentLength));
        at += received;
        if (header.type == FCGI_STDOUT) AddReplyOutput(reply, content.data(), content.size());
        if (header.type == FCGI_STDERR) AddReplyError(reply, content.data(), content.size());
        if (header.type == FCGI_STDOUT) seen.output += content;
        if (header.type == FCGI_STDERR) seen.error += content;
        if (reply.headerTooLong) break;
    }
    return seen;
}

// The streams again as records of random sizes and padding, interleaved.
std::string Reframe(const Streams& streams, size_t maxRecord, CutSource& cuts) {
    std::string records;
    std::vector<std::string> output = cuts.Cut(streams.output, maxRecord),
                             error = cuts.Cut(streams.error, 50);
    for (size_t i = 0; i < std::max(output.size(), error.size()); ++i) {
        for (const std::vector<std::string>* pieces : {&output, &error}) {
            if (i >= pieces->size()) continue;
            const std::string& content = (*pieces)[i];
            std::string header = EncodeRecordHeader(pieces == &output ? FCGI_STDOUT : FCGI_STDERR, 1, content.size());
            size_t padding = cuts.Next() % 256;
            header[6] = static_cast<char>(padding);
            records += header + content + std::string(padding, '\x5A');
        }
    }
    return records + EncodeRecordHeader(FCGI_END_REQUEST, 1, 0);
}

std::string BodyBytes(const FCGI_BodyStore& body, size_t pieceSize) {
    std::string bytes;
    FUZZ_CHECK(body.Replay(pieceSize, [&](const char* piece, size_t n) {
        FUZZ_CHECK(n > 0 && n <= pieceSize);
        bytes.append(piece, n);
    }));
    return bytes;
}

// The reply as one text to compare.
std::string Describe(const FCGI_Reply& reply) {
    return std::to_string(reply.headerFound) + std::to_string(reply.headerTooLong) + std::to_string(reply.errorCut) +
           "|" + reply.header.Bytes() + "|" + BodyBytes(reply.body, 4096) + "|" + reply.error.Bytes();
}

void CheckReply(const FCGI_Reply& reply, const Streams& streams) {
    const std::string& error = reply.error.Bytes();
    FUZZ_CHECK(error.size() <= ErrorTextLimit);
    FUZZ_CHECK(error.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    if (!reply.headerFound) {
        FUZZ_CHECK(reply.body.Length() == 0);
        return;
    }
    const std::string& header = reply.header.Bytes();
    const std::string body = BodyBytes(reply.body, 1000);
    FUZZ_CHECK(streams.output.compare(0, header.size(), header) == 0);
    const std::string separator = streams.output.substr(header.size(), streams.output.size() - header.size() - body.size());
    FUZZ_CHECK(separator == "\n\n" || separator == "\r\n\n" || separator == "\n\r\n" || separator == "\r\n\r\n");
    FUZZ_CHECK(streams.output.compare(streams.output.size() - body.size(), body.size(), body) == 0);
    FUZZ_CHECK(header.find("\n\n") == std::string::npos && header.find("\n\r\n") == std::string::npos);

    const std::string block = ClientHeaderBlock(header, body.size());
    std::vector<std::string> lines = SplitBytes(block, "\r\n");
    FUZZ_CHECK(lines.back() == "Content-Length: " + std::to_string(body.size()));
    for (const std::string& line : lines) {
        FUZZ_CHECK(!HoldsLineBreak(line));
        if (&line != &lines.back()) FUZZ_CHECK(ToLowerText(line.substr(0, line.find(':'))) != "content-length");
    }
}

void CheckBodyStore(const std::string& bytes, CutSource& cuts) {
    FCGI_BodyStore store(cuts.Next() % 64);
    for (const std::string& piece : cuts.Cut(bytes, 40)) store.Append(piece.data(), piece.size());
    FUZZ_CHECK(store.Length() == bytes.size());
    FUZZ_CHECK(BodyBytes(store, 1 + cuts.Next() % 50) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);
    CutSource cuts(stream);
    FCGI_Reply first;
    const Streams streams = ReadRecords(stream, first);
    CheckReply(first, streams);
    const std::string described = Describe(first);
    if (first.headerTooLong) return 0;  // reading stopped early: the streams are not whole

    for (size_t maxRecord : {size_t(700), FCGI_MAX_CONTENT}) {
        FCGI_Reply again;
        ReadRecords(Reframe(streams, maxRecord, cuts), again);
        FUZZ_CHECK(Describe(again) == described);
    }
    CheckBodyStore(streams.output, cuts);
    return 0;
}
