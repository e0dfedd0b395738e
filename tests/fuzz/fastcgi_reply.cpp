// The FastCGI reply: the record reader, the output stream split into header
// block and body, the error stream, the body store, the body length judged
// from the application's header and the header block handed to the server.
// The input is the byte stream an application sends; the request id is that
// of its first record.
//
// Asserts: the record reader agrees with a plain reading of the whole
// stream, however the bytes are cut into reads: it ends at this request's
// whole end record, stops at the first record of another version or request
// id, takes no byte past either, and tells a stream cut inside the end
// record; the reply comes out the same however the output stream is cut
// into records, with any padding; the header block and the body together
// are the output, the header ending at the first blank line (CR LF or LF
// alone) within the limit; the error text holds no CR, LF or NUL and stays
// within its limit; the body store gives back the bytes it took, in memory
// or in its temporary file; a sound body length is never more than arrived
// for a reply that carries a body; the server's header block is lines
// joined by CR LF, none holding a LF, and one Content-Length, the judged one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/program_reply.h"
#include "common/text.h"
#include "fcgi_record_reader.h"
#include "fcgi_records.h"
#include "fcgi_reply.h"
#include "fuzz_check.h"

namespace {

struct Streams {
    std::string output;
    std::string error;
};

// What a reading of the records gives.
struct Reading {
    RecordStreamState state = RecordStreamState::Reading;
    bool inEndRecord = false;
    size_t used = 0;
};

// The plain reading of the whole stream: header, then content and padding,
// the content handed on whole; the end record, a broken record or the end
// of the bytes stops.
Reading ReadWhole(const std::string& stream, uint16_t requestId, FCGI_Reply& reply, Streams& seen) {
    Reading reading;
    size_t at = 0;
    while (at + FCGI_HEADER_LEN <= stream.size()) {
        RecordHeader header = DecodeRecordHeader(reinterpret_cast<const unsigned char*>(stream.data() + at));
        at += FCGI_HEADER_LEN;
        reading.used = at;
        if (header.version != FCGI_VERSION_1) {
            reading.state = RecordStreamState::WrongVersion;
            return reading;
        }
        if (header.requestId != requestId) {
            reading.state = RecordStreamState::WrongRequest;
            return reading;
        }
        size_t received = std::min(stream.size() - at, header.contentLength + header.paddingLength);
        const std::string content = stream.substr(at, std::min(received, header.contentLength));
        at += received;
        reading.used = at;
        if (header.type == FCGI_STDOUT) AddReplyOutput(reply, content.data(), content.size());
        if (header.type == FCGI_STDERR) AddReplyError(reply, content.data(), content.size());
        if (header.type == FCGI_STDOUT) seen.output += content;
        if (header.type == FCGI_STDERR) seen.error += content;
        if (received < header.contentLength + header.paddingLength) {
            reading.inEndRecord = header.type == FCGI_END_REQUEST;
            return reading;
        }
        if (header.type == FCGI_END_REQUEST) {
            reading.state = RecordStreamState::Ended;
            return reading;
        }
    }
    reading.used = stream.size();
    return reading;
}

// The stream through the record reader, in the given pieces; pieces after
// the reading ended are not offered.
Reading ReadInPieces(const std::vector<std::string>& pieces, uint16_t requestId, FCGI_Reply& reply) {
    FCGI_RecordReader reader(reply, requestId);
    Reading reading;
    for (const std::string& piece : pieces) {
        if (reader.State() != RecordStreamState::Reading) break;
        size_t used = reader.Take(piece.data(), piece.size());
        FUZZ_CHECK(used <= piece.size());
        FUZZ_CHECK(used == piece.size() || reader.State() != RecordStreamState::Reading);
        reading.used += used;
    }
    reading.state = reader.State();
    reading.inEndRecord = reader.InEndRecord();
    return reading;
}

// The streams again as records of random sizes and padding, interleaved.
std::string Reframe(const Streams& streams, uint16_t requestId, size_t maxRecord, CutSource& cuts) {
    std::string records;
    std::vector<std::string> output = cuts.Cut(streams.output, maxRecord),
                             error = cuts.Cut(streams.error, 50);
    for (size_t i = 0; i < std::max(output.size(), error.size()); ++i) {
        for (const std::vector<std::string>* pieces : {&output, &error}) {
            if (i >= pieces->size()) continue;
            const std::string& content = (*pieces)[i];
            std::string header = EncodeRecordHeader(pieces == &output ? FCGI_STDOUT : FCGI_STDERR, requestId,
                                                    content.size());
            size_t padding = cuts.Next() % 256;
            header[6] = static_cast<char>(padding);
            records += header + content + std::string(padding, '\x5A');
        }
    }
    return records + EncodeRecordHeader(FCGI_END_REQUEST, requestId, 0);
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

// True when a Status line of the header names 204 or 304, read as programs
// write it: the name in any letter case, blanks around name and value.
bool NamesNoBodyStatus(const std::string& header) {
    for (const std::string& line : ProgramHeaderLines(header)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || ToLowerText(TrimBlanks(line.substr(0, colon))) != "status") continue;
        const std::string value = TrimBlanks(line.substr(colon + 1));
        if (value.compare(0, 3, "204") == 0 || value.compare(0, 3, "304") == 0) return true;
    }
    return false;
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

    const bool headRequest = body.size() % 2 == 1;
    const ProgramBodyLength judged = JudgeProgramBodyLength(ProgramHeaderLines(header), body.size(), headRequest);
    if (!judged.sound) return;
    if (!headRequest && !NamesNoBodyStatus(header)) FUZZ_CHECK(judged.length <= body.size());
    const std::string block = ClientHeaderBlock(header, judged.length);
    std::vector<std::string> lines = SplitBytes(block, "\r\n");
    FUZZ_CHECK(lines.back() == "Content-Length: " + std::to_string(judged.length));
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find('\n') == std::string::npos);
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
    const uint16_t requestId =
        size >= FCGI_HEADER_LEN ? DecodeRecordHeader(reinterpret_cast<const unsigned char*>(data)).requestId : 1;
    FCGI_Reply first;
    Streams streams;
    const Reading whole = ReadWhole(stream, requestId, first, streams);
    CheckReply(first, streams);
    const std::string described = Describe(first);

    // Long streams are not fed byte by byte: that costs more runs than it finds.
    const std::vector<std::vector<std::string>> splits =
        stream.size() <= 8192 ? Splits(stream) : std::vector<std::vector<std::string>>{{stream}, cuts.Cut(stream, 300)};
    for (const std::vector<std::string>& pieces : splits) {
        FCGI_Reply again;
        const Reading reading = ReadInPieces(pieces, requestId, again);
        FUZZ_CHECK(reading.state == whole.state);
        FUZZ_CHECK(reading.inEndRecord == whole.inEndRecord);
        FUZZ_CHECK(Describe(again) == described);
        FUZZ_CHECK(reading.used == whole.used);
    }

    for (size_t maxRecord : {size_t(700), FCGI_MAX_CONTENT}) {
        FCGI_Reply again;
        const Reading reading = ReadInPieces({Reframe(streams, requestId, maxRecord, cuts)}, requestId, again);
        FUZZ_CHECK(reading.state == RecordStreamState::Ended);
        FUZZ_CHECK(Describe(again) == described);
    }
    CheckBodyStore(streams.output, cuts);
    return 0;
}
