// The FastCGI parameter encoder and the params stream, and the parameters
// made from ALL_HTTP.
//
// Asserts: the params stream decodes to exactly the pairs added, byte for
// byte and in order (pairs with an empty name are not added); every record
// is a well-formed version 1 params record of the request's id whose padding
// makes it a multiple of 8 bytes, ends at a pair boundary and holds at most
// 65535 content bytes; the stream ends with the empty params record; only a
// pair too large for one record makes the encoder refuse. Parameters from an
// ALL_HTTP text are its CR LF lines, trimmed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fcgi_params.h"
#include "common/text.h"
#include "fcgi_records.h"
#include "fuzz_check.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

size_t ReadLength(const std::string& bytes, size_t& at) {
    FUZZ_CHECK(at < bytes.size());
    unsigned char first = bytes[at];
    if (first < 128) {
        ++at;
        return first;
    }
    FUZZ_CHECK(at + 4 <= bytes.size());
    size_t length = (static_cast<size_t>(first & 0x7F) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
                    (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    FUZZ_CHECK(length >= 128);  // the short form is used whenever it fits
    at += 4;
    return length;
}

Pairs DecodePairs(const std::string& content) {
    Pairs pairs;
    for (size_t at = 0; at < content.size();) {
        FUZZ_CHECK(PairSizeAt(content, at) > 0);
        size_t nameLength = ReadLength(content, at);
        size_t valueLength = ReadLength(content, at);
        FUZZ_CHECK(nameLength <= content.size() - at && valueLength <= content.size() - at - nameLength);
        pairs.emplace_back(content.substr(at, nameLength), content.substr(at + nameLength, valueLength));
        at += nameLength + valueLength;
    }
    return pairs;
}

// The pairs of a params stream, checking each record on the way.
Pairs DecodeStream(const std::string& stream, uint16_t requestId) {
    Pairs pairs;
    size_t at = 0;
    for (;;) {
        FUZZ_CHECK(at + FCGI_HEADER_LEN <= stream.size());
        const unsigned char* head = reinterpret_cast<const unsigned char*>(stream.data() + at);
        FUZZ_CHECK(head[0] == FCGI_VERSION_1 && head[7] == 0);
        RecordHeader header = DecodeRecordHeader(head);
        FUZZ_CHECK(header.type == FCGI_PARAMS && header.requestId == requestId);
        FUZZ_CHECK((header.contentLength + header.paddingLength) % 8 == 0 && header.paddingLength < 8);
        at += FCGI_HEADER_LEN;
        FUZZ_CHECK(header.contentLength + header.paddingLength <= stream.size() - at);
        if (header.contentLength == 0) {
            FUZZ_CHECK(at == stream.size());
            return pairs;
        }
        for (auto& pair : DecodePairs(stream.substr(at, header.contentLength))) pairs.push_back(pair);
        FUZZ_CHECK(stream.find_first_not_of('\0', at + header.contentLength) >= at + header.contentLength + header.paddingLength);
        at += header.contentLength + header.paddingLength;
    }
}

size_t EncodedLength(size_t length) { return length < 128 ? 1 : 4; }

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void CheckAllHttp(const std::string& allHttp) {
    FCGI_Param params;
    AddAllHttpParams(params, allHttp);
    Pairs expected;
    for (const std::string& line : SplitBytes(allHttp + "\r\n", "\r\n")) {
        size_t equals = line.find('=');
        std::string name = Trim(line.substr(0, equals));
        std::string value = equals == std::string::npos ? name : Trim(line.substr(equals + 1));
        if (!name.empty()) expected.emplace_back(name, value);
    }
    FUZZ_CHECK(DecodePairs(params.Bytes()) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint16_t requestId = input.ConsumeIntegral<uint16_t>();
    FCGI_Param params;
    Pairs added;
    bool fits = true;
    while (input.remaining_bytes() > 0) {
        std::string name = input.ConsumeRandomLengthString(300);
        std::string value = input.ConsumeRandomLengthString(1000);
        if (input.ConsumeBool()) value.append(input.ConsumeIntegralInRange<size_t>(0, 70000), 'v');
        params.AddParam(name, value);
        if (name.empty()) continue;
        added.emplace_back(name, value);
        size_t pairSize = EncodedLength(name.size()) + EncodedLength(value.size()) + name.size() + value.size();
        fits = fits && pairSize <= FCGI_MAX_CONTENT;
    }
    FUZZ_CHECK(DecodePairs(params.Bytes()) == added);

    std::string stream;
    FUZZ_CHECK(EncodeParamsStream(params, requestId, stream) == fits);
    if (fits) FUZZ_CHECK(DecodeStream(stream, requestId) == added);

    std::string allHttp;
    for (const auto& pair : added) allHttp += (allHttp.empty() ? "" : "\r\n") + pair.first + "=" + pair.second;
    CheckAllHttp(allHttp.substr(0, 4096));
    return 0;
}
