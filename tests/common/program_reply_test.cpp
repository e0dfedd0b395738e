/*
 * Checks JudgeProgramBodyLength, which weighs the Content-Length that a program's header lines
 * declare against the body bytes that arrived. Each case gives the header text, the arrived count
 * and whether the request was HEAD. It expects either an unsound verdict or a sound one carrying
 * the length to use.
 */
#include "common/program_reply.h"

#include <gtest/gtest.h>

TEST(JudgeProgramBodyLength, DeclaredLengthAgainstTheBodyThatArrived) {
    const struct {
        const char* what;
        const char* header;
        uint64_t arrived;
        bool head;
        // When sound is false, the reply counts as cut short or malformed and the case sets no
        // length to compare.
        bool sound;
        uint64_t length;
    } cases[] = {
        {"no length: what arrived", "Content-Type: text/plain", 1000, false, true, 1000},
        {"the length that arrived", "Content-Length: 1000", 1000, false, true, 1000},
        {"more than arrived: cut short", "Content-Length: 1000000", 1000, false, false, 0},
        {"less than arrived: the declared", "Content-Length: 3", 1000, false, true, 3},
        {"any spelling and blanks", "content-length :  7 ", 7, false, true, 7},
        {"the same length twice", "Content-Length: 5\nContent-Length: 5", 5, false, true, 5},
        {"two lengths that disagree", "Content-Length: 999\r\ncontent-length: 1", 5, false, false, 0},
        {"a length that is no number", "Content-Length: 5x", 5, false, false, 0},
        {"a negative length", "Content-Length: -1", 5, false, false, 0},
        {"an empty length", "Content-Length:", 5, false, false, 0},
        {"HEAD keeps its length unchecked", "Content-Length: 1000", 0, true, true, 1000},
        {"HEAD without a length", "X: 1", 5, true, true, 5},
        {"204 keeps its length unchecked", "Status: 204 No Content\r\nContent-Length: 10", 0, false, true, 10},
        {"304 keeps its length unchecked", "Status: 304 Not Modified\r\nContent-Length: 10", 0, false, true, 10},
        {"200 is checked", "Status: 200 OK\r\nContent-Length: 10", 0, false, false, 0},
        {"similar names do not count", "X-Content-Length: 9\r\nContent-Length-X: 9", 2, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For example, a declared 3 with 1000 arrived is sound with length 3, while a declared
        // 1000000 with 1000 arrived is unsound. HEAD, 204 and 304 keep a declared length even
        // though no body arrived.
        ProgramBodyLength judged = JudgeProgramBodyLength(ProgramHeaderLines(c.header), c.arrived, c.head);
        EXPECT_EQ(judged.sound, c.sound);
        if (c.sound) {
            EXPECT_EQ(judged.length, c.length);
        }
    }
}
