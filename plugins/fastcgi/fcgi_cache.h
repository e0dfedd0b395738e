// Byte buffers of the FastCGI client: a growable block of bytes and the
// name-value pairs of a params stream.
#pragma once
#include <cstddef>
#include <string>

class FCGI_Cache {
public:
    virtual ~FCGI_Cache() = default;

    void Append(const char* bytes, size_t n);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    // Moves the first n bytes (all when n is the length or more) to the end of
    // the destination and keeps the rest.
    void TakeFront(FCGI_Cache& destination, size_t n);
    void Clear();

    const char* Data() const { return bytes_.data(); }
    size_t Length() const { return bytes_.size(); }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// FastCGI name-value pairs: each is the name's length, the value's length, the
// name and the value. A length below 128 takes one byte, a longer one four
// bytes, big-endian, with the top bit set.
class FCGI_Param : public FCGI_Cache {
public:
    // A pair with an empty name is not added.
    void AddParam(const std::string& name, const std::string& value);
};

// Size in bytes of the pair that starts at offset, or 0 when the bytes there do
// not hold a whole pair.
size_t PairSizeAt(const std::string& pairs, size_t offset);
