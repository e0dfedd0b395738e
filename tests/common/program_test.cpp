/*
 * Checks that CommandLineFor puts the executable path in double quotes and appends the argument
 * after one blank.
 */
#include "common/program.h"

#include <gtest/gtest.h>

TEST(CommandLineFor, QuotesThePathSoBlanksStayInIt) {
    EXPECT_EQ(CommandLineFor("C:\\Program Files\\Varne\\varne.exe", "/daemon"),
              "\"C:\\Program Files\\Varne\\varne.exe\" /daemon");
    EXPECT_EQ(CommandLineFor("C:\\Varne\\varne.exe", "/worker"), "\"C:\\Varne\\varne.exe\" /worker");
}

