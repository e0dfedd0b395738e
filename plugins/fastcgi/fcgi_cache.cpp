/*
 * Keeps FastCGI bytes in a buffer backed by a string, and writes and measures the name-value pairs
 * of a params stream.
 */
#include "fcgi_cache.h"

#include <algorithm>
#include <cstdint>

void FCGI_Cache::Append(const char* bytes, size_t n) {
    if (n) bytes_.append(bytes, n);
}

void FCGI_Cache::TakeFront(FCGI_Cache& destination, size_t n) {
    n = std::min(n, bytes_.size());
    destination.Append(bytes_.data(), n);
    bytes_.erase(0, n);
}

void FCGI_Cache::Clear() {
    // Swapping with an empty string frees the storage as well as the length.
    std::string().swap(bytes_);
}

namespace {

void AppendPairLength(std::string& out, size_t length) {
    if (length < 128) {
        out += static_cast<char>(length);
        return;
    }
    // A length of 300 becomes 0x8000012C, sent as the bytes 80 00 01 2C.
    uint32_t field = static_cast<uint32_t>(length) | 0x80000000u;
    out += static_cast<char>(field >> 24);
    out += static_cast<char>(field >> 16);
    out += static_cast<char>(field >> 8);
    out += static_cast<char>(field);
}

// Reads one length field at offset; false when the bytes end inside it.
bool ReadPairLength(const std::string& pairs, size_t& offset, size_t& length) {
    if (offset >= pairs.size()) return false;
    unsigned char first = pairs[offset];
    if (first < 128) {
        length = first;
        offset += 1;
        return true;
    }
    // A long field needs all four of its bytes; the top bit is masked off the first one.
    if (pairs.size() - offset < 4) return false;
    length = (static_cast<size_t>(first & 0x7F) << 24) |
             (static_cast<size_t>(static_cast<unsigned char>(pairs[offset + 1])) << 16) |
             (static_cast<size_t>(static_cast<unsigned char>(pairs[offset + 2])) << 8) |
             static_cast<size_t>(static_cast<unsigned char>(pairs[offset + 3]));
    offset += 4;
    return true;
}

}  // namespace

void FCGI_Param::AddParam(const std::string& name, const std::string& value) {
    if (name.empty()) return;
    std::string pair;
    AppendPairLength(pair, name.size());
    AppendPairLength(pair, value.size());
    pair += name;
    pair += value;
    Append(pair);
}

// For the name HOST and the value abc the bytes are 04 03 HOST abc: each length takes one byte, so
// the size is 2 + 4 + 3 = 9.
size_t PairSizeAt(const std::string& pairs, size_t offset) {
    size_t at = offset, nameLength = 0, valueLength = 0;
    if (!ReadPairLength(pairs, at, nameLength) || !ReadPairLength(pairs, at, valueLength)) return 0;
    size_t rest = pairs.size() - at;
    // The check is made as two comparisons against the bytes left, so adding the lengths cannot
    // overflow before the test.
    if (nameLength > rest || valueLength > rest - nameLength) return 0;
    return at + nameLength + valueLength - offset;
}
