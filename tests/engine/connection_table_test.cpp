/*
 * Tests ConnectionTable, which hands out ids from 1 up to the size given to Resize. Each id maps
 * to a slot holding SlotFree, SlotReserved or an object value. AllocateId reserves a free slot and
 * SetSlot stores an object in it or frees it. Only slots holding an object count as live for
 * FindConnection, GetConnectionCount and CopyLiveIndexes.
 */
#include "engine/connection_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Identity helper that lets a plain number read as an object value in SetSlot calls.
uintptr_t Object(uintptr_t value) { return value; }

TEST(ConnectionTable, IdsRotateThroughEverySlot) {
  ConnectionTable table;
  table.Resize(10);
  ConnectionId first, second, third;
  ASSERT_TRUE(table.AllocateId(&first));
  ASSERT_TRUE(table.AllocateId(&second));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  ASSERT_TRUE(table.SetSlot(first, Object(0x1000)));
  ASSERT_TRUE(table.SetSlot(second, Object(0x2000)));
  // Freeing id 1 does not make it the next id: allocation moves on to 3.
  ASSERT_TRUE(table.SetSlot(first, ConnectionTable::SlotFree));
  ASSERT_TRUE(table.AllocateId(&third));
  EXPECT_EQ(third, 3u);
}

TEST(ConnectionTable, FullTableRefusesAndFindChecksBounds) {
  ConnectionTable table;
  table.Resize(3);
  ConnectionId id;
  for (ConnectionId expected = 1; expected <= 3; ++expected) {
    ASSERT_TRUE(table.AllocateId(&id));
    EXPECT_EQ(id, expected);
    table.SetSlot(id, Object(0x1000 * expected));
  }
  // All three slots hold objects, so allocation fails. Ids 0 and 4 lie outside 1..3 and find
  // nothing.
  EXPECT_FALSE(table.AllocateId(&id));
  EXPECT_EQ(table.GetConnectionCount(), 3u);
  EXPECT_EQ(table.FindConnection(0), nullptr);
  EXPECT_EQ(table.FindConnection(4), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(table.FindConnection(2)), 0x2000u);
}

TEST(ConnectionTable, ReservedSlotIsNotLive) {
  ConnectionTable table;
  table.Resize(2);
  ConnectionId id;
  ASSERT_TRUE(table.AllocateId(&id));
  EXPECT_EQ(table.FindConnection(id), nullptr);
  EXPECT_EQ(table.GetConnectionCount(), 0u);
  // SlotReserved cannot be stored by SetSlot; only AllocateId reserves a slot.
  EXPECT_FALSE(table.SetSlot(id, ConnectionTable::SlotReserved));
  ASSERT_TRUE(table.SetSlot(id, Object(0x1000)));
  EXPECT_EQ(table.GetConnectionCount(), 1u);
  // Live indexes are zero-based, one less than the id.
  EXPECT_EQ(table.CopyLiveIndexes(), std::vector<uint32_t>{id - 1});
  // A reservation given back frees the slot for the next round.
  ConnectionId other;
  ASSERT_TRUE(table.AllocateId(&other));
  ASSERT_TRUE(table.SetSlot(other, ConnectionTable::SlotFree));
  EXPECT_TRUE(table.AllocateId(&other));
}

// Threads allocate, hold and free ids at once: no id is ever held twice.
TEST(ConnectionTable, ConcurrentAllocationNeverSharesAnId) {
  constexpr uint32_t kSlots = 64;
  ConnectionTable table;
  table.Resize(kSlots);
  std::vector<std::atomic<int>> holders(kSlots + 1);
  std::atomic<int> conflicts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5000; ++round) {
        ConnectionId id;
        if (!table.AllocateId(&id)) continue;
        // A nonzero previous count means another thread holds the same id at that moment.
        if (holders[id].fetch_add(1) != 0) ++conflicts;
        table.SetSlot(id, Object(0x100 + t));
        holders[id].fetch_sub(1);
        table.SetSlot(id, ConnectionTable::SlotFree);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(conflicts.load(), 0);
  EXPECT_EQ(table.GetConnectionCount(), 0u);
  ConnectionId id;
  // Once every thread has freed its ids, each of the 64 slots can be reserved again and a 65th
  // request fails.
  for (uint32_t i = 0; i < kSlots; ++i) EXPECT_TRUE(table.AllocateId(&id));
  EXPECT_FALSE(table.AllocateId(&id));
}

}  // namespace
