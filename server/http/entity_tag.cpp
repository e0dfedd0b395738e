/*
 * Builds a static file's validators and sets them on a response: Last-Modified comes from its
 * last-write time, and the ETag from its local path and that date text. It then compares them with
 * the request's conditional headers and turns the response into a 304 when they match.
 */
#include "http/entity_tag.h"

#include <cstdint>
#include <string>

#include "http/etag_hash.h"
#include "http/http_date.h"

Text EtagText(const Bytes& bytes) {
    // A hash of 2147483648 reads as -2147483648 and is written "m2147483648"; a hash below 2^31
    // stays plain decimal.
    return ReplaceText(std::to_string(static_cast<int32_t>(EtagHash(bytes))), "-", "m");
}

Text LastModifiedText(const DateTime& lastWrite) { return FormatHttpDate(lastWrite); }

Text EtagValue(const Text& localPath, const Text& lastModified) {
    return "\"" + EtagText(localPath) + ":" + EtagText(lastModified) + "\"";
}

void SetValidators(HeaderSet& response, const Text& localPath, const DateTime& lastWrite) {
    response.status = "200 OK";
    response.lastModified = LastModifiedText(lastWrite);
    response.etag = EtagValue(localPath, response.lastModified);
}

bool IsNotModified(const HeaderSet& request, const HeaderSet& response) {
    return (!request.ifModifiedSince.empty() && request.ifModifiedSince == response.lastModified) ||
           (!request.ifNoneMatch.empty() && request.ifNoneMatch == response.etag);
}

void PrepareNotModified(HeaderSet& response, const Text& localPath, const DateTime& lastWrite) {
    response.status = "304 Not Modified";
    response.etag = EtagValue(localPath, LastModifiedText(lastWrite));
    response.acceptRanges.clear();
}
