// Test helper: the bytes of one whole gzip member, checked to end cleanly.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

inline std::string Gunzip(const std::string& member) {
    z_stream s{};
    // Window bits 15 plus 16 make inflate expect a gzip header and trailer rather than a zlib
    // wrapper.
    inflateInit2(&s, 15 + 16);
    std::string out;
    char buffer[4096];
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    s.avail_in = static_cast<uInt>(member.size());
    int rc = Z_OK;
    // The loop stops at Z_STREAM_END, on any error, or on Z_BUF_ERROR when the input runs short.
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof buffer;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - s.avail_out);
    }
    inflateEnd(&s);
    EXPECT_EQ(rc, Z_STREAM_END);
    // Inflate stops at the first member's end, so leftover input means trailing bytes.
    EXPECT_EQ(s.avail_in, 0u) << "bytes after the gzip member";
    return out;
}
