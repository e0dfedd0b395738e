/*
 * Checks that WritePidFile replaces the whole file with the current process id, even over longer
 * old content, and that ReadPidFile returns empty for a missing file.
 */
#include "process/pid_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

TEST(PidFile, HoldsExactlyTheCurrentIdAfterALongerOldOne) {
    TempDir dir;
    std::string path = dir.Write("Varne.pid", "12345678901234567890");
    WritePidFile(path);
    EXPECT_EQ(TempDir::ReadAll(path), std::to_string(GetCurrentProcessId()));
    EXPECT_EQ(ReadPidFile(path), std::to_string(GetCurrentProcessId()));
}

TEST(PidFile, MissingFileReadsEmpty) {
    TempDir dir;
    EXPECT_EQ(ReadPidFile(dir.File("Varne.pid")), "");
}
