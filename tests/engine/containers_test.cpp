/*
 * Tests for the engine's small building blocks, each built directly and driven from the test: the
 * bounded FreeRing with its take-reserving protocol, the Graveyard queue, the three lock types,
 * and BufferPool's spare heap. The concurrent tests run std::thread workers on one shared object
 * and check totals only after every thread has joined. Items are fake pointers made from integers
 * starting at 16, so each item's slot in a count table is its value minus 16. The lock tests and
 * the pool test use Sleep to let other threads reach a waiting point, so they depend on timing
 * rather than on signals.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/buffer_pool.h"
#include "engine_harness.h"
#include "engine/free_ring.h"
#include "engine/graveyard.h"
#include "engine/locks.h"

namespace {

// The pointer is never dereferenced; the ring and graveyard only store, compare and return it, so
// any distinct integer works as an item.
void* Item(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(FreeRing, BoundedFifo) {
  FreeRing ring;
  // Four cells: puts of 16..19 all succeed, and the fifth put is refused rather than overwriting
  // the oldest item.
  ring.Resize(4);
  for (uintptr_t i = 16; i < 20; ++i) EXPECT_TRUE(ring.Put(Item(i)));
  EXPECT_FALSE(ring.Put(Item(20)));
  for (uintptr_t i = 16; i < 20; ++i) {
    void* item = nullptr;
    ASSERT_TRUE(ring.Take(&item));
    EXPECT_EQ(item, Item(i));
  }
  void* item = nullptr;
  EXPECT_FALSE(ring.Take(&item));
}

TEST(FreeRing, EmptyRingRefusesEverything) {
  FreeRing ring;
  void* item;
  // With no Resize the ring has no cells, so Put and Take both fail instead of blocking.
  EXPECT_FALSE(ring.Put(Item(16)));
  EXPECT_FALSE(ring.Take(&item));
}

TEST(FreeRing, ReservedCellBlocksPutsUntilTheReservationEnds) {
  FreeRing ring;
  ring.Resize(4);
  for (uintptr_t i = 16; i < 20; ++i) ASSERT_TRUE(ring.Put(Item(i)));
  void* item = nullptr;
  uint64_t ticket = 0;
  // The oldest item, 16, comes out, but its cell stays held under the ticket until EndReservation
  // is called with that same ticket.
  ASSERT_TRUE(ring.TakeReserving(&item, &ticket));
  EXPECT_EQ(item, Item(16));
  // The put position is the reserved cell: the ring stays full.
  EXPECT_FALSE(ring.Put(Item(99)));
  // Ending the reservation with the item puts it straight back into its cell.
  ring.EndReservation(item, ticket);
  // The order 17, 18, 19, 16 shows that the item handed back through the reservation is taken
  // after the three items already queued.
  for (uintptr_t expected : {17, 18, 19, 16}) {
    ASSERT_TRUE(ring.Take(&item));
    EXPECT_EQ(item, Item(expected));
  }
  EXPECT_FALSE(ring.Take(&item));
}

TEST(FreeRing, ReservationEndedWithoutItemFreesTheCell) {
  FreeRing ring;
  ring.Resize(2);
  ASSERT_TRUE(ring.Put(Item(16)));
  ASSERT_TRUE(ring.Put(Item(17)));
  void* item = nullptr;
  uint64_t ticket = 0;
  ASSERT_TRUE(ring.TakeReserving(&item, &ticket));
  EXPECT_FALSE(ring.Put(Item(18)));
  // Ending with nullptr means the caller keeps item 16, so the cell becomes free and the next Put
  // fits.
  ring.EndReservation(nullptr, ticket);
  EXPECT_TRUE(ring.Put(Item(18)));
  ASSERT_TRUE(ring.Take(&item));
  EXPECT_EQ(item, Item(17));
  ASSERT_TRUE(ring.Take(&item));
  EXPECT_EQ(item, Item(18));
}

TEST(FreeRing, CapacityOneHoldsOneItem) {
  FreeRing ring;
  ring.Resize(1);
  EXPECT_TRUE(ring.Put(Item(16)));
  // With one cell, the ring is full after a single put, and a take frees it again.
  EXPECT_FALSE(ring.Put(Item(17)));
  void* item = nullptr;
  ASSERT_TRUE(ring.Take(&item));
  EXPECT_EQ(item, Item(16));
  EXPECT_TRUE(ring.Put(Item(17)));
}

// Threads move items between the ring and their own hands; at the end every
// item is in exactly one place.
TEST(FreeRing, ManyThreadsLoseAndDuplicateNothing) {
  constexpr int kThreads = 8;
  constexpr int kItems = 64;
  constexpr int kRounds = 20000;
  FreeRing ring;
  ring.Resize(kItems);
  // All 64 items start in a 64-cell ring, so the ring is full and every item is in exactly one
  // place before the threads start.
  for (uintptr_t i = 0; i < kItems; ++i) ASSERT_TRUE(ring.Put(Item(16 + i)));
  std::vector<std::vector<void*>> held(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        void* item;
        uint64_t ticket;
        // Adding t to round staggers the threads, so at any moment some threads take, some put
        // back and some reserve.
        switch ((round + t) % 3) {
          case 0:
            if (ring.Take(&item)) held[t].push_back(item);
            break;
          case 1:
            // The item leaves the hand only after Put succeeds, so a refused put (ring full) loses
            // nothing.
            if (!held[t].empty() && ring.Put(held[t].back())) held[t].pop_back();
            break;
          default: {
            void* taken = nullptr;
            if (ring.TakeReserving(&taken, &ticket)) {
              // Even rounds keep the reserved item and end the reservation empty; odd rounds hand
              // it back, so both ways of ending are exercised.
              bool keep = round % 2 == 0;
              ring.EndReservation(keep ? nullptr : taken, ticket);
              if (keep) held[t].push_back(taken);
            }
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // After the joins, the remaining ring contents plus every thread's hand must cover each of the
  // 64 items exactly once; a count of 0 means lost, 2 means duplicated.
  std::vector<int> seen(kItems, 0);
  void* item;
  while (ring.Take(&item)) ++seen[reinterpret_cast<uintptr_t>(item) - 16];
  for (auto& hand : held) {
    for (void* value : hand) ++seen[reinterpret_cast<uintptr_t>(value) - 16];
  }
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
}

TEST(Graveyard, FifoAndEmpty) {
  Graveyard graveyard;
  void* item = nullptr;
  // Pop on an empty graveyard returns false and leaves the out value untouched.
  EXPECT_FALSE(graveyard.Pop(&item));
  for (uintptr_t i : {16, 17, 18}) ASSERT_TRUE(graveyard.Push(Item(i)));
  EXPECT_EQ(graveyard.Count(), 3);
  for (uintptr_t i : {16, 17, 18}) {
    ASSERT_TRUE(graveyard.Pop(&item));
    EXPECT_EQ(item, Item(i));
  }
  EXPECT_FALSE(graveyard.Pop(&item));
  EXPECT_EQ(graveyard.Count(), 0);
}

TEST(Graveyard, ManyPushersAndPoppers) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  Graveyard graveyard;
  std::atomic<int> pushersLeft{kThreads};
  // The counters are atomic because four poppers may count different items at the same time.
  std::vector<std::atomic<int>> seen(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Thread t pushes the range 16 + t*20000 onward, so the 80000 values pushed by all threads
      // are distinct.
      for (int i = 0; i < kPerThread; ++i) graveyard.Push(Item(16 + t * kPerThread + i));
      --pushersLeft;
    });
    threads.emplace_back([&] {
      void* item;
      // A popper keeps looping while any pusher is still running or items remain, so it cannot
      // stop before the last push has been drained.
      while (pushersLeft.load() > 0 || graveyard.Count() > 0) {
        if (graveyard.Pop(&item)) ++seen[reinterpret_cast<uintptr_t>(item) - 16];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each of the 80000 pushed items must be popped exactly once across the four poppers.
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
}

TEST(SpinLock, GuardsACounterAcrossThreads) {
  SpinLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        lock.Acquire();
        ++counter;
        lock.Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A lost update between two threads would leave the counter below 8 × 20000 = 160000.
  EXPECT_EQ(counter, 8 * 20000);
}

TEST(RecursiveSpinLock, OwnerReentersAndOthersWaitForTheLastRelease) {
  RecursiveSpinLock lock;
  lock.Acquire();
  // The same thread acquires twice; a non-reentrant lock would deadlock here.
  lock.Acquire();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    lock.Acquire();
    entered = true;
    lock.Release();
  });
  // The pause gives the other thread time to start waiting on the lock.
  Sleep(50);
  lock.Release();
  Sleep(50);
  // After one of the two releases, the owner still holds the lock, so the other thread must not
  // have entered yet.
  EXPECT_FALSE(entered.load());
  lock.Release();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(ReadWriteLock, WaitingWriterGoesBeforeNewReaders) {
  ReadWriteLock lock;
  std::vector<char> order;
  SpinLock orderLock;
  auto note = [&](char c) {
    orderLock.Acquire();
    order.push_back(c);
    orderLock.Release();
  };
  // The main thread holds a shared lock, so the writer below has to wait.
  lock.AcquireShared();
  std::thread writer([&] {
    lock.AcquireExclusive();
    note('W');
    // Holding the exclusive lock for 20 ms gives any reader that wrongly got in a chance to record
    // 'R' before 'W'.
    Sleep(20);
    lock.Release();
  });
  // By the time the readers start, the writer is already waiting, so the readers arrive behind a
  // queued writer.
  Sleep(50);
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      lock.AcquireShared();
      note('R');
      lock.Release();
    });
  }
  Sleep(50);
  orderLock.Acquire();
  // Nothing was recorded: the readers were held back even though only shared holders owned the
  // lock.
  EXPECT_TRUE(order.empty());
  orderLock.Release();
  lock.Release();
  writer.join();
  for (auto& reader : readers) reader.join();
  // Once the first reader releases, the writer runs first and the three readers follow.
  EXPECT_EQ(std::string(order.begin(), order.end()), "WRRR");
}

}  // namespace

// Send items beyond what the ring keeps come from the spare heap; returned,
// they serve later sends, and the heap goes back to the system once none of
// them is out and none has been taken for a while. Items that live with a
// connection are always kept.
TEST(BufferPool, SendItemsBeyondTheRingComeFromASpareHeapThatIsGivenBack) {
  BufferPool pool;
  pool.Configure(4096, 300, 4);
  std::vector<BufferItem*> items;
  for (int i = 0; i < 10; ++i) items.push_back(pool.GetSendItem());
  for (BufferItem* item : items) ASSERT_NE(item, nullptr);
  // Of the ten send items taken, six are marked spare, so only four came from the ring.
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](BufferItem* item) { return item->spare; }), 6);
  EXPECT_EQ(pool.SpareItems(), 6u);
  for (BufferItem* item : items) pool.ReturnBufferItem(item);
  // SpareItems counts spare items currently out; once all ten are returned, it drops to zero.
  EXPECT_EQ(pool.SpareItems(), 0u);
  std::vector<BufferItem*> again;
  for (int i = 0; i < 4; ++i) again.push_back(pool.GetSendItem());
  for (BufferItem* item : again) {
    EXPECT_FALSE(item->spare);
    // The next four sends come back from the ring and reuse items from the first batch.
    EXPECT_NE(std::find(items.begin(), items.end(), item), items.end()) << "kept in the ring";
  }
  BufferItem* receive = pool.GetBufferItem();
  // Even with the ring empty, a connection's item from GetBufferItem is not taken from the spare
  // heap.
  EXPECT_FALSE(receive->spare) << "the ring is empty and the heap full, but a connection's item is kept";
  BufferItem* spare = pool.GetSendItem();
  ASSERT_TRUE(spare->spare);
  // The spare item handed out is one of the six returned earlier, not a new allocation.
  EXPECT_NE(std::find(items.begin(), items.end(), spare), items.end()) << "an idle spare item is used again";

  // While a spare item is out, its heap stays.
  Sleep(2500);
  // After 2.5 s, all six spare items are still held because one of them is still out.
  EXPECT_EQ(pool.SpareHeld(), 6u);
  std::memset(spare->data, 0x5A, spare->capacity);
  pool.ReturnBufferItem(spare);
  // WithinDeadline polls for up to 30 s, until the pool has given the idle heap back and holds no
  // spare items.
  EXPECT_TRUE(WithinDeadline([&] { return pool.SpareHeld() == 0; }));
  BufferItem* fresh = pool.GetSendItem();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->spare);
  // A send after the heap was given back gets a new spare item, so exactly one is held.
  EXPECT_EQ(pool.SpareHeld(), 1u);
  pool.ReturnBufferItem(fresh);
  pool.ReturnBufferItem(receive);
  for (BufferItem* item : again) pool.ReturnBufferItem(item);
}
