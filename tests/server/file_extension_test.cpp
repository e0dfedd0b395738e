/*
 * Checks that FileExtension returns the text after the last dot with its case kept, and an empty
 * text for a name ending in a dot.
 */
#include "file_extension.h"

#include <gtest/gtest.h>

TEST(FileExtension, TextAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {
        {"README", "html"}, {"archive.tar.gz", "gz"}, {"Page.HTML", "HTML"}, {"trailing.", ""}, {".htaccess", "htaccess"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
}
