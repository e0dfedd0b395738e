/*
 * Checks FileExtension, which takes the text after a name's last dot and falls back to html when
 * there is no dot, and LookupMimeType, which lower-cases the extension and returns the first table
 * entry with that key.
 */
#include "http/mime_type.h"

#include <gtest/gtest.h>

// An extension keeps its letter case and its backslashes; a trailing dot leaves it empty rather
// than falling back to html.
TEST(FileExtension, TakesTheTextAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {
        {"README", "html"},        {"archive.tar.gz", "gz"}, {"Page.HTML", "HTML"}, {"name.", ""},
        {".htaccess", "htaccess"}, {"", "html"},             {"a.b\\c", "b\\c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExtension(c.name), c.extension);
    }
}

// Since only the looked-up extension is lower-cased, the HTM entry can never match, and the second
// html entry is shadowed by the first.
TEST(LookupMimeType, FirstEntryOfTheLowerCasedExtension) {
    MimeTable table = {{"html", "text/html"}, {"gz", "application/gzip"}, {"HTM", "text/capital"},
                       {"html", "text/second"}, {"css", "text/css; charset=utf-8"}};
    struct Case {
        const char* extension;
        const char* type;
    } cases[] = {
        {"html", "text/html"},
        {"HTML", "text/html"},
        {"gz", "application/gzip"},
        {"htm", "application/octet-stream"},  // an entry written with capitals is never found
        {"HTM", "application/octet-stream"},
        {"css", "text/css; charset=utf-8"},
        {"/", "text/html"},
        {"", "application/octet-stream"},
        {"exe", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(LookupMimeType(table, c.extension), c.type);
    }
}

// Without entries, the names tried all give application/octet-stream, yet the "/" key still maps
// to text/html.
TEST(LookupMimeType, EmptyTableKnowsOnlyTheDefaults) {
    MimeTable empty;
    for (const char* name : {"README", "archive.tar.gz", "Page.HTML"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LookupMimeType(empty, FileExtension(name)), "application/octet-stream");
    }
    EXPECT_EQ(LookupMimeType(empty, "/"), "text/html");
}
