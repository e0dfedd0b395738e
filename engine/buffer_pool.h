// Buffer items (an overlapped record with its data area) and the pool that
// recycles them through a ring of idle items. Send items, which live only
// until the socket has taken their bytes, come from the pool's own heap only
// while it holds fewer items than the ring can keep; beyond that they come
// from a spare heap, go back to it when returned, and the spare heap is given
// back to the system whenever all of its items are back: memory taken for a
// burst of sending does not stay with the process.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "engine/free_ring.h"

class BufferPool;

enum BufferItemType : int32_t { ItemAccept = 1, ItemSend = 3, ItemReceive = 4 };

struct BufferItem {
  OVERLAPPED overlapped;
  int32_t type;
  int32_t length;
  BYTE* data;  // the item's own data area
  uint32_t capacity;
  BufferPool* pool;
  BufferItem* next;
  BufferItem* previous;
  SOCKET socket;
  // The connection the operation belongs to: completions that arrive after
  // the socket object went to another connection are dropped.
  uint64_t generation;
  bool spare;  // from the spare heap: freed when returned, never kept in the ring
};

class BufferPool {
 public:
  BufferPool();
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // An idle item with length 0, or a new one; none when memory runs out.
  BufferItem* GetBufferItem();
  // The same for an item that carries bytes to send.
  BufferItem* GetSendItem();
  void ReturnBufferItem(BufferItem* item);
  // Frees an item to the heap at once (objects being freed use it).
  void FreeBufferItem(BufferItem* item);
  void Configure(uint32_t itemSize, uint32_t poolSize, uint32_t ringCapacity);
  // Frees every idle item and starts new heaps.
  void Clear();
  uint32_t ItemSize() const { return itemSize_; }
  // Items out of the spare heap now (tests watch the heap go).
  uint32_t SpareItems() const { return spareItems_.load(); }

 private:
  BufferItem* NewItem(HANDLE heap, bool spare);
  BufferItem* NewKeptItem(bool withinRing);
  BufferItem* TakeIdleItem();
  BufferItem* NewSpareItem();
  void FreeSpareItem(BufferItem* item);

  HANDLE heap_;
  uint32_t itemSize_;
  uint32_t poolSize_ = 300;
  uint32_t ringCapacity_ = 1200;
  FreeRing ring_;
  std::atomic<uint32_t> keptItems_{0};  // items of heap_
  // The spare heap: taken shared to allocate from it or free to it, exclusive
  // to give it back once its last item is back.
  SRWLOCK spareLock_ = SRWLOCK_INIT;
  HANDLE spareHeap_;
  std::atomic<uint32_t> spareItems_{0};
  std::atomic<uint32_t> spareAllocations_{0};  // since the spare heap was made
};
