/*
 * Hashes bytes from last to first as h*31 + byte + 1, wrapping modulo 2^32.
 */
#include "http/etag_hash.h"

uint32_t EtagHash(const Bytes& bytes) {
    uint32_t h = 0;
    for (size_t i = bytes.size(); i-- > 0;) h = h * 31 + static_cast<unsigned char>(bytes[i]) + 1;
    return h;
}
