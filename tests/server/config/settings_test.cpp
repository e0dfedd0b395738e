/*
 * Tests the INI reader and the two-stage loading of server settings against files written into a
 * temporary directory. ReadIniValue is checked for these rules: section and key names match in any
 * case, values are trimmed and unquoted, values are cut to 127 characters, non-ASCII bytes are
 * left alone, and an empty value counts as present. ReadEarlySettings and then ReadLateSettings
 * fill one ServerSettings; the late stage also takes the allocation granularity that FileMapping
 * is sized by. FileMappingBytes is checked on its own for rounding and clamping.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "support/temp_dir.h"

TEST(ReadIniValue, FollowsThePrivateProfileRules) {
    TempDir dir;
    std::string ini = dir.Write("a.ini",
                                "[Listen]\r\nPort=\r\n[Settings]\r\nName =  spaced value  \r\nQuoted=\"q v\"\r\n"
                                "Long=" + std::string(130, 'x') + "\r\nGbk=\xD6\xD0\xCE\xC4\r\n");
    // An empty value is still a present value, so the default "80" is not used; the default comes
    // back only when the key, the section or the file is missing.
    EXPECT_EQ(ReadIniValue(ini, "Listen", "Port", "80"), "");
    // Section and key names match whatever their case.
    EXPECT_EQ(ReadIniValue(ini, "listen", "PORT", "80"), "");
    EXPECT_EQ(ReadIniValue(ini, "Listen", "Missing", "80"), "80");
    EXPECT_EQ(ReadIniValue(ini, "Nowhere", "Port", "80"), "80");
    EXPECT_EQ(ReadIniValue(dir.File("none.ini"), "Listen", "Port", "80"), "80");
    // Spaces around the key and around the value are dropped, while the inner space stays.
    EXPECT_EQ(ReadIniValue(ini, "Settings", "Name", ""), "spaced value");
    EXPECT_EQ(ReadIniValue(ini, "Settings", "Quoted", ""), "q v");
    // The 130-character value comes back cut to 127 characters.
    EXPECT_EQ(ReadIniValue(ini, "Settings", "Long", ""), std::string(127, 'x'));
    // Non-ASCII bytes come back exactly as written, with no conversion.
    EXPECT_EQ(ReadIniValue(ini, "Settings", "Gbk", ""), "\xD6\xD0\xCE\xC4");
}

TEST(ServerSettings, DefaultsWithoutAFile) {
    TempDir dir;
    ServerSettings s;
    // Port is set to -1 first, so reading 80 afterwards proves that loading wrote the default.
    s.Port = -1;
    ReadEarlySettings(dir.File("missing.ini"), s);
    // The granularity is 65536; the FileMapping default of 16 MB gives 16 × 1048576 = 16777216
    // bytes, a whole number of units.
    ReadLateSettings(dir.File("missing.ini"), 65536, s);
    EXPECT_EQ(s.Port, 80);
    EXPECT_EQ(s.WorkerThreads, 8);
    EXPECT_EQ(s.Connections, 25000);
    EXPECT_EQ(s.MaxConn, 25000);
    EXPECT_EQ(s.KeepAlive, 0);
    EXPECT_TRUE(s.WriteAccessLog);
    EXPECT_TRUE(s.EnableGZIP);
    EXPECT_EQ(s.GZIPCompressLevel, 3);
    EXPECT_EQ(s.GatewayTimeout, 30000);
    EXPECT_TRUE(s.Debug);
    EXPECT_EQ(s.Buffer, 10240);
    EXPECT_EQ(s.ServerAdmin, "webmaster");
    EXPECT_EQ(s.FileMapping, 16777216);
    EXPECT_TRUE(s.DirectoryListing);
}

TEST(ServerSettings, ConversionsFromTheFile) {
    TempDir dir;
    std::string ini = dir.Write("Varne.ini",
                                "[Listen]\r\nPort=\r\n[Performance]\r\nWorkerThreads=4 threads\r\nKeepAlive=-20\r\n"
                                "FileMapping=0\r\nBuffer=abc\r\n[Settings]\r\nWriteAccessLog=yes\r\nEnableGZIP=true\r\n"
                                "Debug=False\r\nServerAdmin=admin@example.com\r\n");
    ServerSettings s;
    ReadEarlySettings(ini, s);
    ReadLateSettings(ini, 65536, s);
    // The empty Port becomes 0 rather than 80, because the empty value counts as present.
    EXPECT_EQ(s.Port, 0);
    // Numbers come from their leading digits: "4 threads" gives 4, "abc" gives 0, and the negative
    // KeepAlive is kept as written.
    EXPECT_EQ(s.WorkerThreads, 4);
    EXPECT_EQ(s.KeepAlive, -20);
    // "yes" reads as false, while "true" reads as true and "False" reads as false.
    EXPECT_FALSE(s.WriteAccessLog);
    EXPECT_TRUE(s.EnableGZIP);
    EXPECT_FALSE(s.Debug);
    EXPECT_EQ(s.Buffer, 0);
    EXPECT_EQ(s.ServerAdmin, "admin@example.com");
    // FileMapping=0 is raised to one granularity unit, 65536 bytes.
    EXPECT_EQ(s.FileMapping, 65536);
}

TEST(FileMappingBytes, WholeGranularityUnitsClampedToInt32) {
    struct Case {
        int32_t megabytes;
        uint32_t granularity;
        int32_t expected;
    } cases[] = {
        {16, 65536, 16777216},
        {0, 65536, 65536},
        {-3, 65536, 65536},
        {1, 65536, 1048576},
        {2047, 65536, 2146435072},
        // Values past the signed 32-bit byte count are clamped, not wrapped.
        {2048, 65536, 2147418112},
        {5000, 65536, 2147418112},
        {2147483647, 65536, 2147418112},
        // A granularity that does not divide the byte count rounds down.
        {1, 3000000, 3000000},
        {3, 3000000, 3000000},
        {7, 3000000, 6000000},
    };
    // 2047 MB is 2146435072 bytes, an exact multiple of 65536. 2048 MB would be 2^31, so it clamps
    // to 2147483648 - 65536 = 2147418112. With a 3000000 granularity, 7 MB (7340032 bytes) rounds
    // down to two units, 6000000; 1 MB is under one unit and is raised to one unit.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.megabytes << " MB at " << c.granularity);
        EXPECT_EQ(FileMappingBytes(c.megabytes, c.granularity), c.expected);
    }
}
