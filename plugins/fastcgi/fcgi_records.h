// FastCGI 1.0 records as the client writes and reads them: an 8-byte header
// (version, type, request id, content length, padding length, reserved), the
// content and zero padding up to a multiple of 8 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fcgi_cache.h"

constexpr unsigned char FCGI_VERSION_1 = 1;
constexpr unsigned char FCGI_BEGIN_REQUEST = 1;
constexpr unsigned char FCGI_END_REQUEST = 3;
constexpr unsigned char FCGI_PARAMS = 4;
constexpr unsigned char FCGI_STDIN = 5;
constexpr unsigned char FCGI_STDOUT = 6;
constexpr unsigned char FCGI_STDERR = 7;
constexpr unsigned char FCGI_RESPONDER = 1;

constexpr size_t FCGI_HEADER_LEN = 8;
constexpr size_t FCGI_MAX_CONTENT = 65535;
// Largest stdin record the client writes.
constexpr size_t StdinRecordSize = 40960;

struct RecordHeader {
    unsigned char version = 0;
    unsigned char type = 0;
    uint16_t requestId = 0;
    size_t contentLength = 0;
    size_t paddingLength = 0;
};

// Zero bytes that follow content of this length.
size_t PaddingLength(size_t contentLength);
// The 8-byte header of a record with this content length and its padding.
std::string EncodeRecordHeader(unsigned char type, uint16_t requestId, size_t contentLength);
// Header, content and padding of one record (content of at most 65535 bytes).
std::string EncodeRecord(unsigned char type, uint16_t requestId, const char* content, size_t contentLength);
RecordHeader DecodeRecordHeader(const unsigned char* header);

// The 16-byte begin-request record for the responder role; the application
// closes the connection after the request.
std::string EncodeBeginRequest(uint16_t requestId);
// The params stream: the pairs in records of at most 65535 content bytes, each
// record ending at a pair boundary, then the empty params record. False when
// one pair alone is larger than a record can hold.
bool EncodeParamsStream(const FCGI_Param& params, uint16_t requestId, std::string& stream);

// The request id for a connection whose socket handle is this value: its low
// 16 bits, or 1 where those are 0 (id 0 is reserved for management records).
uint16_t RequestIdFromSocket(uintptr_t socketHandle);
