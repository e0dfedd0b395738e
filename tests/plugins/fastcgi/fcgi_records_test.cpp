/*
 * Exercises FastCGI record encoding: the 8-byte header and its padding to a multiple of 8, the
 * begin-request record, and the params stream. The params stream is split into records at pair
 * boundaries and closed by an empty record. It also exercises the request id derived from a socket
 * value. Two helpers parse streams back, checking every header and that each record holds only
 * whole pairs.
 */
#include "fcgi_records.h"

#include <gtest/gtest.h>

namespace {

std::string B(const char* bytes, size_t n) { return std::string(bytes, n); }

// Splits a params stream into the contents of its records; checks each header.
std::vector<std::string> ParamRecordContents(const std::string& stream, uint16_t id) {
    std::vector<std::string> contents;
    size_t at = 0;
    while (at < stream.size()) {
        // The first header byte, the version, is checked directly to be 1.
        RecordHeader header = DecodeRecordHeader(reinterpret_cast<const unsigned char*>(stream.data() + at));
        EXPECT_EQ(stream[at], 1);
        EXPECT_EQ(header.type, FCGI_PARAMS);
        EXPECT_EQ(header.requestId, id);
        EXPECT_EQ(header.paddingLength, PaddingLength(header.contentLength));
        // Content plus padding must fill a multiple of 8 bytes, and every padding byte must be
        // zero.
        EXPECT_EQ((header.contentLength + header.paddingLength) % 8, 0u);
        contents.push_back(stream.substr(at + 8, header.contentLength));
        EXPECT_EQ(stream.substr(at + 8 + header.contentLength, header.paddingLength),
                  std::string(header.paddingLength, '\0'));
        at += 8 + header.contentLength + header.paddingLength;
    }
    EXPECT_EQ(at, stream.size());
    return contents;
}

bool HoldsWholePairs(const std::string& content) {
    size_t at = 0;
    while (at < content.size()) {
        // PairSizeAt gives 0 for a pair cut short, so a record ending inside a pair fails.
        size_t size = PairSizeAt(content, at);
        if (size == 0) return false;
        at += size;
    }
    return true;
}

}  // namespace

TEST(FcgiRecords, HeaderBytes) {
    // The layout is version, type, request id high and low, content length high and low, padding
    // length, then a zero byte. A length of 13 needs 3 padding bytes, 40960 none, and 65535 needs
    // 1.
    EXPECT_EQ(EncodeRecordHeader(FCGI_BEGIN_REQUEST, 0x1234, 8), B("\x01\x01\x12\x34\x00\x08\x00\x00", 8));
    EXPECT_EQ(EncodeRecordHeader(FCGI_PARAMS, 0x00FF, 13), B("\x01\x04\x00\xFF\x00\x0D\x03\x00", 8));
    EXPECT_EQ(EncodeRecordHeader(FCGI_STDIN, 0xFFFF, 40960), B("\x01\x05\xFF\xFF\xA0\x00\x00\x00", 8));
    EXPECT_EQ(EncodeRecordHeader(FCGI_STDIN, 7, 1), B("\x01\x05\x00\x07\x00\x01\x07\x00", 8));
    EXPECT_EQ(EncodeRecordHeader(FCGI_STDIN, 7, 0), B("\x01\x05\x00\x07\x00\x00\x00\x00", 8));
    EXPECT_EQ(EncodeRecordHeader(FCGI_PARAMS, 1, 65535), B("\x01\x04\x00\x01\xFF\xFF\x01\x00", 8));
}

TEST(FcgiRecords, DecodeHeader) {
    const unsigned char bytes[] = {0x01, 0x06, 0xAB, 0xCD, 0x12, 0x34, 0x04, 0x00};
    RecordHeader header = DecodeRecordHeader(bytes);
    EXPECT_EQ(header.type, FCGI_STDOUT);
    EXPECT_EQ(header.requestId, 0xABCD);
    EXPECT_EQ(header.contentLength, 0x1234u);
    EXPECT_EQ(header.paddingLength, 4u);
}

TEST(FcgiRecords, BeginRequest) {
    // The 8-byte body holds role 1 in two bytes, a flags byte of 0 and five zero bytes.
    EXPECT_EQ(EncodeBeginRequest(0x0102),
              B("\x01\x01\x01\x02\x00\x08\x00\x00" "\x00\x01\x00\x00\x00\x00\x00\x00", 16));
}

TEST(FcgiRecords, RecordWithPadding) {
    EXPECT_EQ(EncodeRecord(FCGI_STDIN, 2, "Hello", 5),
              B("\x01\x05\x00\x02\x00\x05\x03\x00" "Hello\0\0\0", 16));
    // Padding stays below 8 and rounds up to the next multiple of 8: 9 gets 7, and 40961, one past
    // a multiple of 8, also gets 7.
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 40961}) {
        SCOPED_TRACE(length);
        EXPECT_EQ((length + PaddingLength(length)) % 8, 0u);
        EXPECT_LT(PaddingLength(length), 8u);
    }
}

TEST(FcgiRecords, ParamsOf13And16Bytes) {
    FCGI_Param thirteen;
    thirteen.AddParam("NAME", "1234567");  // 2 + 4 + 7
    std::string stream;
    // Thirteen pair bytes need 3 bytes of padding, and an empty params record closes the stream.
    ASSERT_TRUE(EncodeParamsStream(thirteen, 9, stream));
    EXPECT_EQ(stream, B("\x01\x04\x00\x09\x00\x0D\x03\x00", 8) + thirteen.Bytes() + B("\0\0\0", 3) +
                          B("\x01\x04\x00\x09\x00\x00\x00\x00", 8));
    FCGI_Param sixteen;
    sixteen.AddParam("NAME", "1234567890");
    // Sixteen bytes need no padding. The reused stream holds only the new records, so
    // EncodeParamsStream replaces its content rather than appending.
    ASSERT_TRUE(EncodeParamsStream(sixteen, 9, stream));
    EXPECT_EQ(stream, B("\x01\x04\x00\x09\x00\x10\x00\x00", 8) + sixteen.Bytes() +
                          B("\x01\x04\x00\x09\x00\x00\x00\x00", 8));
}

TEST(FcgiRecords, NoParamsGiveTheEmptyRecordOnly) {
    std::string stream;
    ASSERT_TRUE(EncodeParamsStream(FCGI_Param(), 3, stream));
    EXPECT_EQ(stream, B("\x01\x04\x00\x03\x00\x00\x00\x00", 8));
}

TEST(FcgiRecords, LargeParamsSplitAtPairBoundaries) {
    FCGI_Param params;
    params.AddParam("SCRIPT_FILENAME", "Z:\\site\\index.php");
    // Nine values of 20000 bytes total far more than 65535, so the pairs need several records.
    for (int i = 0; i < 9; ++i) params.AddParam("HTTP_X_BIG_" + std::to_string(i), std::string(20000, 'a' + i));
    std::string stream;
    ASSERT_TRUE(EncodeParamsStream(params, 0x4242, stream));
    std::vector<std::string> contents = ParamRecordContents(stream, 0x4242);
    // At least three filled records plus the closing empty one.
    ASSERT_GE(contents.size(), 4u);
    EXPECT_TRUE(contents.back().empty());
    std::string joined;
    for (size_t i = 0; i + 1 < contents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(contents[i].empty());
        EXPECT_LE(contents[i].size(), 65535u);
        // Every record but the last is nonempty, holds at most 65535 bytes and only whole pairs;
        // joined, they rebuild the pair bytes.
        EXPECT_TRUE(HoldsWholePairs(contents[i]));
        joined += contents[i];
    }
    EXPECT_EQ(joined, params.Bytes());
}

TEST(FcgiRecords, PairThatFillsARecordExactly) {
    FCGI_Param params;
    params.AddParam("A", "1");
    // 1 + 4 + 1 + 65529 = 65535 bytes: one full record of its own.
    params.AddParam("B", std::string(65529, 'b'));
    params.AddParam("C", "3");
    std::string stream;
    ASSERT_TRUE(EncodeParamsStream(params, 1, stream));
    std::vector<std::string> contents = ParamRecordContents(stream, 1);
    // A's 4 bytes cannot share a record with the full-size B, so A, B, C and the closing record
    // make four.
    ASSERT_EQ(contents.size(), 4u);
    EXPECT_EQ(contents[0].size(), 4u);
    EXPECT_EQ(contents[1].size(), 65535u);
    EXPECT_EQ(contents[2].size(), 4u);
}

TEST(FcgiRecords, PairLargerThanARecordIsRefused) {
    FCGI_Param params;
    params.AddParam("A", "1");
    params.AddParam("B", std::string(65530, 'b'));  // 65536 bytes with its lengths
    std::string stream;
    // A 65536-byte pair fits no record, so encoding fails.
    EXPECT_FALSE(EncodeParamsStream(params, 1, stream));
}

TEST(FcgiRecords, RequestIdIsNeverZero) {
    struct Case {
        uintptr_t socket;
        uint16_t id;
    } cases[] = {{0x1234, 0x1234}, {0x10000, 1}, {0, 1}, {0x51234, 0x1234}, {0xFFFF, 0xFFFF}, {0x120000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket);
        EXPECT_EQ(RequestIdFromSocket(c.socket), c.id);
    }
}
