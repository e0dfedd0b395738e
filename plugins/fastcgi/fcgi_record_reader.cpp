/*
 * Reads the application's records from slices of any size by keeping its place between calls. Take
 * alternates between TakeHeader and TakeRecordBytes until the state leaves Reading. TakeHeader
 * collects the 8 header bytes, which may be split across calls, and checks version and request id.
 * TakeRecordBytes passes stdout and stderr content into the reply as it comes and drops the
 * padding.
 */
#include "fcgi_record_reader.h"

#include <algorithm>

size_t FCGI_RecordReader::Take(const char* bytes, size_t n) {
    size_t used = 0;
    while (used < n && state_ == RecordStreamState::Reading) {
        // Each pass uses at least one byte, since a record with nothing left to read is closed as
        // soon as its header ends, so the loop always advances.
        used += inRecord_ ? TakeRecordBytes(bytes + used, n - used) : TakeHeader(bytes + used, n - used);
    }
    return used;
}

size_t FCGI_RecordReader::TakeHeader(const char* bytes, size_t n) {
    size_t take = std::min(n, FCGI_HEADER_LEN - headLength_);
    std::copy_n(bytes, take, head_ + headLength_);
    headLength_ += take;
    // A header split across pieces waits here; for example 3 bytes in one call and 5 in the next
    // complete it on the second call.
    if (headLength_ < FCGI_HEADER_LEN) return take;
    headLength_ = 0;
    record_ = DecodeRecordHeader(head_);
    if (record_.version != FCGI_VERSION_1) {
        state_ = RecordStreamState::WrongVersion;
    } else if (record_.requestId != requestId_) {
        state_ = RecordStreamState::WrongRequest;
    } else {
        inRecord_ = true;
        contentLeft_ = record_.contentLength;
        paddingLeft_ = record_.paddingLength;
        // A record with no content and no padding is closed at once by a zero-length call;
        // otherwise it would stay open until more bytes came, and an empty end-request record
        // would not end the reading.
        if (contentLeft_ + paddingLeft_ == 0) TakeRecordBytes(bytes, 0);
    }
    return take;
}

// Content and padding of the current record; a record is done with once its
// padding is in.
size_t FCGI_RecordReader::TakeRecordBytes(const char* bytes, size_t n) {
    size_t content = std::min(n, contentLeft_);
    if (record_.type == FCGI_STDOUT) AddReplyOutput(reply_, bytes, content);
    if (record_.type == FCGI_STDERR) AddReplyError(reply_, bytes, content);
    contentLeft_ -= content;
    // Padding is taken only from the bytes left after the content: with content 5, padding 3 and n
    // = 6, it takes 5 content and 1 padding byte, and 2 padding bytes remain.
    size_t padding = std::min(n - content, paddingLeft_);
    paddingLeft_ -= padding;
    if (contentLeft_ == 0 && paddingLeft_ == 0) {
        inRecord_ = false;
        if (record_.type == FCGI_END_REQUEST) state_ = RecordStreamState::Ended;
    }
    return content + padding;
}
