/*
 * Checks the validators a file reply carries. EtagText writes EtagHash of a text as a signed
 * decimal, with "m" in place of the minus sign. SetValidators sets status 200, an RFC 1123
 * Last-Modified date and a quoted tag made of the path's text and the date's text joined by ":".
 * IsNotModified is true only when If-Modified-Since equals that date string exactly or
 * If-None-Match equals the tag exactly. PrepareNotModified turns a reply into a 304, rebuilds the
 * tag and clears Accept-Ranges.
 */
#include "http/entity_tag.h"

#include <gtest/gtest.h>

#include "http/etag_hash.h"

TEST(EntityTag, EtagTextIsTheSignedHashWithMForMinus) {
    EXPECT_EQ(EtagText("abc"), "99267");
    EXPECT_EQ(EtagText(""), "0");
    // A hash with its top bit set reads as negative.
    Bytes key = "x";
    while (static_cast<int32_t>(EtagHash(key)) >= 0) key += "x";
    // key's hash now has its top bit set, so as int32_t it is negative and EtagText must write its
    // magnitude after "m".
    int64_t negative = static_cast<int32_t>(EtagHash(key));
    EXPECT_EQ(EtagText(key), "m" + std::to_string(-negative));
}

TEST(EntityTag, ValidatorsOfAFile) {
    const DateTime written{1994, 11, 6, 8, 49, 37};
    HeaderSet response;
    SetValidators(response, "C:\\site\\a.txt", written);
    EXPECT_EQ(response.status, "200 OK");
    EXPECT_EQ(response.lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(response.etag,
              "\"" + EtagText("C:\\site\\a.txt") + ":" + EtagText("Sun, 06 Nov 1994 08:49:37 GMT") + "\"");
    EXPECT_EQ(response.etag, EtagValue("C:\\site\\a.txt", response.lastModified));

    HeaderSet touched, elsewhere;
    SetValidators(touched, "C:\\site\\a.txt", DateTime{1994, 11, 6, 8, 49, 38});
    SetValidators(elsewhere, "C:\\site\\b\\a.txt", written);
    EXPECT_NE(touched.etag, response.etag);
    EXPECT_NE(elsewhere.etag, response.etag);
}

TEST(EntityTag, NotModifiedOnlyForAnExactRepeat) {
    HeaderSet response;
    SetValidators(response, "C:\\site\\a.txt", DateTime{2016, 3, 1, 9, 5, 3});
    const Text etag = response.etag;
    struct Case {
        Text ifModifiedSince, ifNoneMatch;
        bool notModified;
    } cases[] = {
        {"", "", false},
        {"Tue, 01 Mar 2016 09:05:03 GMT", "", true},
        {"", etag, true},
        {"Tue, 01 Mar 2016 09:05:04 GMT", "", false},  // a later date
        {"Tuesday, 01-Mar-16 09:05:03 GMT", "", false},
        {"", "W/" + etag, false},
        {"", "\"other\", " + etag, false},
        {"Tue, 01 Mar 2016 09:05:04 GMT", etag, true},
    };
    // Either header alone is enough: a later date does not match, but a matching tag beside it
    // still gives true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifModifiedSince + " | " + c.ifNoneMatch);
        HeaderSet request;
        request.ifModifiedSince = c.ifModifiedSince;
        request.ifNoneMatch = c.ifNoneMatch;
        EXPECT_EQ(IsNotModified(request, response), c.notModified);
    }
}

TEST(EntityTag, NotModifiedReply) {
    const DateTime written{2016, 3, 1, 9, 5, 3};
    HeaderSet response;
    SetValidators(response, "C:\\site\\a.txt", written);
    response.acceptRanges = "bytes";
    // A stale tag is planted to show that PrepareNotModified writes the tag anew from path and
    // time instead of keeping the one it finds.
    response.etag = "stale";
    PrepareNotModified(response, "C:\\site\\a.txt", written);
    EXPECT_EQ(response.status, "304 Not Modified");
    EXPECT_EQ(response.etag, EtagValue("C:\\site\\a.txt", "Tue, 01 Mar 2016 09:05:03 GMT"));
    EXPECT_EQ(response.acceptRanges, "");
}
