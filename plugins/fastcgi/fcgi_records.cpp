/*
 * Encodes the records the client sends and decodes the headers of those it gets back, with ids and
 * lengths written high byte first. EncodeRecord joins a header, the content and its padding.
 * EncodeParamsStream cuts the pair bytes into records only between pairs, so no pair is split.
 * RequestIdFromSocket derives the request id from the connection's socket handle.
 */
#include "fcgi_records.h"

size_t PaddingLength(size_t contentLength) {
    // For 13 content bytes, 13 % 8 is 5 and 8 - 5 gives 3 padding bytes; for 16 bytes, (8 - 0) % 8
    // gives 0 rather than 8.
    return (8 - contentLength % 8) % 8;
}

std::string EncodeRecordHeader(unsigned char type, uint16_t requestId, size_t contentLength) {
    std::string header(FCGI_HEADER_LEN, '\0');
    header[0] = static_cast<char>(FCGI_VERSION_1);
    header[1] = static_cast<char>(type);
    header[2] = static_cast<char>(requestId >> 8);
    header[3] = static_cast<char>(requestId & 0xFF);
    // Only the low 16 bits of the length are written, so content must stay within 65535 bytes;
    // byte 7, the reserved byte, stays zero.
    header[4] = static_cast<char>((contentLength >> 8) & 0xFF);
    header[5] = static_cast<char>(contentLength & 0xFF);
    header[6] = static_cast<char>(PaddingLength(contentLength));
    return header;
}

std::string EncodeRecord(unsigned char type, uint16_t requestId, const char* content, size_t contentLength) {
    std::string record = EncodeRecordHeader(type, requestId, contentLength);
    record.append(content, contentLength);
    record.append(PaddingLength(contentLength), '\0');
    return record;
}

RecordHeader DecodeRecordHeader(const unsigned char* header) {
    RecordHeader decoded;
    decoded.version = header[0];
    decoded.type = header[1];
    decoded.requestId = static_cast<uint16_t>((header[2] << 8) | header[3]);
    decoded.contentLength = (static_cast<size_t>(header[4]) << 8) | header[5];
    decoded.paddingLength = header[6];
    return decoded;
}

std::string EncodeBeginRequest(uint16_t requestId) {
    // The first two bytes hold the role high byte first, and the flags byte is zero, so the
    // keep-connection flag is clear.
    const char body[8] = {0, static_cast<char>(FCGI_RESPONDER), 0, 0, 0, 0, 0, 0};
    return EncodeRecord(FCGI_BEGIN_REQUEST, requestId, body, sizeof body);
}

bool EncodeParamsStream(const FCGI_Param& params, uint16_t requestId, std::string& stream) {
    const std::string& pairs = params.Bytes();
    stream.clear();
    size_t recordStart = 0, at = 0;
    while (at < pairs.size()) {
        size_t pairSize = PairSizeAt(pairs, at);
        // A pair size of zero, or one pair larger than a record can hold, fails the whole stream.
        if (pairSize == 0 || pairSize > FCGI_MAX_CONTENT) return false;
        // If the open record already holds pairs of 40000 and 20000 bytes, a next pair of 10000
        // would make 70000, which is over 65535; the first two pairs go out as one record and the
        // new pair starts the next.
        if (at + pairSize - recordStart > FCGI_MAX_CONTENT) {
            stream += EncodeRecord(FCGI_PARAMS, requestId, pairs.data() + recordStart, at - recordStart);
            recordStart = at;
        }
        at += pairSize;
    }
    if (at > recordStart)
        stream += EncodeRecord(FCGI_PARAMS, requestId, pairs.data() + recordStart, at - recordStart);
    // The empty params record ends the stream, and it is sent even when there are no pairs at all.
    stream += EncodeRecordHeader(FCGI_PARAMS, requestId, 0);
    return true;
}

uint16_t RequestIdFromSocket(uintptr_t socketHandle) {
    // A handle of 0x10000 has low bits 0 and so gets id 1.
    uint16_t id = static_cast<uint16_t>(socketHandle & 0xFFFF);
    return id ? id : 1;
}
