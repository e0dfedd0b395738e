/*
 * Checks ReadSiteSetting, which reads a key from a section of a site's settings file and reads the
 * file again when its size or last-write time changes. A missing section, key or file gives the
 * empty text.
 */
#include "plugin-host/site_setting_cache.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(SiteSettingCache, ValuesFollowTheFileWhenItChanges) {
    TempDir dir;
    const std::string site = dir.Write("site.ini", "[FastCGI]\r\nIP=127.0.0.1\r\nPort=9000\r\n");
    EXPECT_EQ(ReadSiteSetting(site, "FastCGI", "Port"), "9000");
    // A second read of an unchanged file gives the same value.
    EXPECT_EQ(ReadSiteSetting(site, "FastCGI", "Port"), "9000");
    EXPECT_EQ(ReadSiteSetting(site, "FastCGI", "Missing"), "");
    EXPECT_EQ(ReadSiteSetting(site, "CGI", "Port"), "");

    // Same size, another time: the value is read again.
    dir.Write("site.ini", "[FastCGI]\r\nIP=127.0.0.1\r\nPort=9001\r\n");
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks = {{now.dwLowDateTime, now.dwHighDateTime}};
    // Moves the last-write time ten seconds ahead in 100-nanosecond FILETIME ticks, so the rewrite
    // of equal length differs from the cached one in time.
    ticks.QuadPart += 10 * 10000000ULL;
    FILETIME later = {ticks.LowPart, ticks.HighPart};
    HANDLE file = CreateFileA(site.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the last-write time is set; the null arguments leave the creation and access times as
    // they are.
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    EXPECT_EQ(ReadSiteSetting(site, "FastCGI", "Port"), "9001");

    // Another size: read again as well.
    dir.Write("site.ini", "[FastCGI]\r\nIP=10.0.0.5\r\nPort=19000\r\n");
    EXPECT_EQ(ReadSiteSetting(site, "FastCGI", "Port"), "19000");
    EXPECT_EQ(ReadSiteSetting(site, "FastCGI", "IP"), "10.0.0.5");
}

TEST(SiteSettingCache, MissingFileGivesEmptyValues) {
    TempDir dir;
    EXPECT_EQ(ReadSiteSetting(dir.File("none.ini"), "FastCGI", "IP"), "");
}
