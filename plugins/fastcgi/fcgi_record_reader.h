// The application's records as they arrive, in pieces of any size: the
// output and error streams go into the reply, other record types are
// skipped, and the reading ends with this request's end-request record or
// at the first record that breaks the protocol (another version, or another
// request id).
#pragma once
#include <cstddef>
#include <cstdint>

#include "fcgi_records.h"
#include "fcgi_reply.h"

enum class RecordStreamState {
    Reading,       // more records are wanted
    Ended,         // the end-request record arrived whole
    WrongVersion,  // a record of a version other than 1
    WrongRequest,  // a record of another request id
};

class FCGI_RecordReader {
public:
    FCGI_RecordReader(FCGI_Reply& reply, uint16_t requestId) : reply_(reply), requestId_(requestId) {}

    // Takes bytes that follow those taken before; returns how many it used:
    // all of them while it reads on, fewer once the reading has ended.
    size_t Take(const char* bytes, size_t n);
    RecordStreamState State() const { return state_; }
    // The bytes so far stop inside an end-request record.
    bool InEndRecord() const { return inRecord_ && record_.type == FCGI_END_REQUEST; }

private:
    size_t TakeHeader(const char* bytes, size_t n);
    size_t TakeRecordBytes(const char* bytes, size_t n);

    FCGI_Reply& reply_;
    uint16_t requestId_;
    RecordStreamState state_ = RecordStreamState::Reading;
    unsigned char head_[FCGI_HEADER_LEN] = {};
    size_t headLength_ = 0;
    bool inRecord_ = false;  // past the current record's header
    RecordHeader record_;
    size_t contentLeft_ = 0;
    size_t paddingLeft_ = 0;
};
