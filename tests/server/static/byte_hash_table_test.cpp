#include "static/byte_hash_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// In a table of 8 slots, the one-byte keys 1 and 9 (hashes 2 and 10) share
// the home slot 3.
const Bytes kFirst("\x01"), kSecond("\x09");

TEST(ByteHashTable, HomeSlotIncludingTheMostNegativeHash) {
    ByteHashTable t(8);
    ASSERT_TRUE(t.HashAdd(kFirst, "v"));
    EXPECT_EQ(t.SlotOf(kFirst), 3u);
    ByteHashTable big(2048);
    const Bytes mostNegative("\xDBh/+`|$");
    ASSERT_TRUE(big.HashAdd(mostNegative, "v"));
    EXPECT_EQ(big.SlotOf(mostNegative), (2147483648u % 2048) + 1);
}

TEST(ByteHashTable, CollisionsAndRemovals) {
    ByteHashTable t(8);
    ASSERT_TRUE(t.HashAdd(kFirst, "one"));
    ASSERT_TRUE(t.HashAdd(kSecond, "two"));
    EXPECT_EQ(t.SlotOf(kSecond), 4u);
    EXPECT_EQ(t.HashGet(kFirst), "one");
    EXPECT_EQ(t.HashGet(kSecond), "two");

    // Removing the first keeps the second findable past the flagged slot.
    EXPECT_TRUE(t.HashRemove(kFirst));
    EXPECT_FALSE(t.HashRemove(kFirst));
    EXPECT_EQ(t.HashGet(kFirst), "");
    EXPECT_EQ(t.HashGet(kSecond), "two");

    // A re-added key takes the next never-used slot, not the removed one.
    ASSERT_TRUE(t.HashAdd(kFirst, "again"));
    EXPECT_EQ(t.SlotOf(kFirst), 5u);
    EXPECT_EQ(t.HashGet(kFirst), "again");
}

TEST(ByteHashTable, DuplicateAddsSetAndEmptyKeys) {
    ByteHashTable t(8);
    ASSERT_TRUE(t.HashAdd("k", "first"));
    ASSERT_TRUE(t.HashAdd("k", "second"));
    EXPECT_EQ(t.HashGet("k"), "first");
    EXPECT_TRUE(t.HashSet("k", "changed"));
    EXPECT_EQ(t.HashGet("k"), "changed");
    EXPECT_FALSE(t.HashSet("absent", "x"));
    EXPECT_EQ(t.HashGet("absent"), "");
    EXPECT_FALSE(t.HashAdd("", "x"));
    EXPECT_EQ(t.HashGet(""), "");
    EXPECT_FALSE(t.HashRemove(""));
}

TEST(ByteHashTable, HashInitRecreatesWithOneMoreSlot) {
    ByteHashTable t(8);
    t.HashAdd("k", "v");
    t.HashInit(15);
    EXPECT_EQ(t.Capacity(), 16u);
    EXPECT_EQ(t.HashGet("k"), "");
    t.HashInit();
    EXPECT_EQ(t.Capacity(), 2048u);
}

// Refreshing one entry by remove-and-add uses a slot each time; once every
// slot has been used the table must neither hang nor lose live entries.
TEST(ByteHashTable, KeepsWorkingAfterEverySlotWasUsed) {
    ByteHashTable t(8);
    t.HashAdd("stay", "s");
    for (int i = 0; i < 100; ++i) {
        t.HashRemove("path");
        ASSERT_TRUE(t.HashAdd("path", std::to_string(i)));
        EXPECT_EQ(t.HashGet("absent"), "");
    }
    EXPECT_EQ(t.HashGet("path"), "99");
    EXPECT_EQ(t.HashGet("stay"), "s");
    EXPECT_EQ(t.Capacity(), 8u);
}

TEST(ByteHashTable, GrowsWhenLiveEntriesFillIt) {
    ByteHashTable t(4);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(t.HashAdd("key" + std::to_string(i), std::to_string(i)));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(t.HashGet("key" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(t.HashGet("absent"), "");
}

TEST(ByteHashTable, ManyThreadsRefreshingEntries) {
    ByteHashTable t(64);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n)
        threads.emplace_back([&t, n] {
            std::string key = "file" + std::to_string(n % 4);
            for (int i = 0; i < 2000; ++i) {
                t.HashRemove(key);
                t.HashAdd(key, key);
                Bytes value = t.HashGet(key);
                EXPECT_TRUE(value.empty() || value == key);
            }
        });
    for (auto& th : threads) th.join();
    for (int n = 0; n < 4; ++n) EXPECT_EQ(t.HashGet("file" + std::to_string(n)), "file" + std::to_string(n));
}
