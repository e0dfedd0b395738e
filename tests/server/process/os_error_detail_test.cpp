/*
 * Checks that OsErrorDetail puts a fixed label and the code in parentheses before SystemErrorText
 * for the same code.
 */
#include "process/os_error_detail.h"

#include <gtest/gtest.h>

#include "process/error_log.h"

TEST(OsErrorDetail, CodeAndSystemText) {
    EXPECT_EQ(OsErrorDetail(5), "OS信息 : (5) " + SystemErrorText(5));
    EXPECT_EQ(OsErrorDetail(5).rfind("OS\xD0\xC5\xCF\xA2 : (5) ", 0), 0u);
}
