/*
 * Checks EscapeHtml, which turns &, <, >, " and ' into entities and passes every other byte
 * through, and FillPlaceholders, which replaces keys in a single left-to-right pass.
 */
#include "http/html_escape.h"

#include <gtest/gtest.h>

TEST(EscapeHtml, ReplacesTheFiveSpecialCharacters) {
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"plain /docs/a.html", "plain /docs/a.html"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a&b \"q\"", "a&amp;b &quot;q&quot;"},
        {"&amp;", "&amp;amp;"},
        {"\xE5\x8F\x91<\xD6\xD0>", "\xE5\x8F\x91&lt;\xD6\xD0&gt;"},  // UTF-8 and GBK bytes stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeHtml(c.text), c.escaped);
    }
}

TEST(FillPlaceholders, FillsInOnePassLongestFirst) {
    EXPECT_EQ(FillPlaceholders("%s and %sn", {{"%s", "short"}, {"%sn", "long"}}), "short and long");
    // The %d%s put in for %n is not scanned again; only the template's own %d becomes date.
    EXPECT_EQ(FillPlaceholders("<%n|%d>", {{"%n", "%d%s"}, {"%d", "date"}}), "<%d%s|date>");
    EXPECT_EQ(FillPlaceholders("100%;%x", {{"%n", "N"}}), "100%;%x");
}
