#include "http/keep_alive.h"

#include <gtest/gtest.h>

TEST(KeepAlive, TheTwoTests) {
    const struct {
        const char* requestConnection;
        const char* responseConnection;
        bool responseKeeps;
        bool requestKeeps;
        const char* announced;
    } cases[] = {
        {"", "Keep-Alive", true, false, "close"},
        {"keep-alive", "Keep-Alive", true, true, "Keep-Alive"},
        {"Keep-Alive", "Keep-Alive", true, true, "Keep-Alive"},
        {"close", "close", false, false, "close"},
        {"upgrade", "Keep-Alive", true, false, "close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestConnection);
        HeaderSet request, response;
        request.connection = c.requestConnection;
        response.connection = c.responseConnection;
        EXPECT_EQ(KeepsConnection(KeepAliveTest::kResponse, request, response), c.responseKeeps);
        EXPECT_EQ(KeepsConnection(KeepAliveTest::kRequest, request, response), c.requestKeeps);
        AnnounceRequestTest(request, response);
        EXPECT_EQ(response.connection, c.announced);
    }
}
