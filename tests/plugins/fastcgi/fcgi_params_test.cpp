/*
 * Exercises how request variables become FastCGI parameters. AddAllHttpParams splits an ALL_HTTP
 * text into pairs. BuildRequestParams asks a lookup callback for a fixed list of names and adds
 * each one, then the ALL_HTTP lines. A local decoder reads the pair bytes back for comparison.
 */
#include "fcgi_params.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Decodes pairs with one-byte lengths only (the test values are short).
std::vector<std::pair<std::string, std::string>> ShortPairs(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t at = 0;
    // Stops once fewer than two length bytes remain; the final check that at equals the size
    // catches leftover bytes or a pair running past the end.
    while (at + 2 <= bytes.size()) {
        size_t nameLength = static_cast<unsigned char>(bytes[at]);
        size_t valueLength = static_cast<unsigned char>(bytes[at + 1]);
        // A length of 128 or more would use the four-byte form, which this decoder cannot read.
        EXPECT_LT(nameLength, 128u);
        EXPECT_LT(valueLength, 128u);
        pairs.emplace_back(bytes.substr(at + 2, nameLength), bytes.substr(at + 2 + nameLength, valueLength));
        at += 2 + nameLength + valueLength;
    }
    EXPECT_EQ(at, bytes.size());
    return pairs;
}

}  // namespace

TEST(FcgiParams, AllHttpLines) {
    // Names and values lose surrounding blanks but not tabs, and the value is everything after the
    // first equals sign. A line with no equals sign is used as both name and value. Empty lines
    // and lines with an empty name add nothing.
    struct Case {
        const char* description;
        std::string allHttp;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {"blanks around the equals sign and at the end", "HTTP_X_A = b c ", {{"HTTP_X_A", "b c"}}},
        {"two lines", "HTTP_HOST=site1:8080\r\nHTTP_USER_AGENT=x y",
         {{"HTTP_HOST", "site1:8080"}, {"HTTP_USER_AGENT", "x y"}}},
        {"value holding an equals sign", "HTTP_COOKIE=a=1; b=2", {{"HTTP_COOKIE", "a=1; b=2"}}},
        {"line without equals sign", "HTTP_ODD", {{"HTTP_ODD", "HTTP_ODD"}}},
        {"empty text and empty lines", "\r\n\r\n", {}},
        {"empty name", "=value\r\nHTTP_A=", {{"HTTP_A", ""}}},
        {"tabs are kept", "HTTP_T=\tx\t", {{"HTTP_T", "\tx\t"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        FCGI_Param params;
        AddAllHttpParams(params, c.allHttp);
        EXPECT_EQ(ShortPairs(params.Bytes()), c.pairs);
    }
}

TEST(FcgiParams, FixedVariablesInOrderThenHeaderLines) {
    std::map<std::string, std::string> variables = {
        {"SCRIPT_FILENAME", "Z:\\site\\a.php"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=%26"},
        {"PATH_INFO", ""}, {"ALL_HTTP", "HTTP_HOST=site1"}, {"RAW_HTTP", "GET / HTTP/1.1"},
    };
    std::vector<std::string> asked;
    FCGI_Param params;
    // Records every name asked for and answers empty for names the map lacks.
    BuildRequestParams(params, [&](const char* name) {
        asked.push_back(name);
        return variables.count(name) ? variables[name] : std::string();
    });
    const std::vector<std::string> order = {
        "SCRIPT_FILENAME", "SCRIPT_NAME",     "REQUEST_METHOD",  "REQUEST_URI",  "QUERY_STRING",
        "CONTENT_TYPE",    "CONTENT_LENGTH",  "DOCUMENT_URI",    "DOCUMENT_ROOT", "GATEWAY_INTERFACE",
        "SERVER_SOFTWARE", "SERVER_PROTOCOL", "SERVER_ADDR",     "REMOTE_ADDR",  "SERVER_PORT",
        "SERVER_NAME",     "REDIRECT_STATUS", "SERVER_ADMIN",    "PATH_INFO",    "PATH_TRANSLATED",
    };
    // ALL_HTTP is asked last, after the twenty fixed names.
    std::vector<std::string> expectedAsked = order;
    expectedAsked.push_back("ALL_HTTP");
    EXPECT_EQ(asked, expectedAsked);
    auto pairs = ShortPairs(params.Bytes());
    // Twenty fixed pairs, empty ones such as PATH_INFO included, plus one from the single ALL_HTTP
    // line make 21. RAW_HTTP is in the map but never asked for.
    ASSERT_EQ(pairs.size(), 21u);
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(pairs[i].first, order[i]);
        EXPECT_EQ(pairs[i].second, variables.count(order[i]) ? variables[order[i]] : "");
    }
    EXPECT_EQ(pairs[20], std::make_pair(std::string("HTTP_HOST"), std::string("site1")));
}
