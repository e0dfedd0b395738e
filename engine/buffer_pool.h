// Buffer items (an overlapped record with its data area) and the pool that
// recycles them through a ring of idle items. Send items, which live only
// until the socket has taken their bytes, come from the pool's own heap only
// while it holds fewer items than the ring can keep; beyond that they come
// from a spare heap. Returned spare items wait in a ring of their own for the
// next sends, so that steady sending reuses them without the heap; once every
// spare item is back and none has been taken for a rest period, the spare
// heap is given back to the system: memory taken for a burst of sending does
// not stay with the process.
#pragma once
#include <intrin.h>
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
  bool spare;  // from the spare heap: never kept in the ring of idle items
};

// Copies bytes into an item's data area. Idle items go round the pool's
// rings, so the area written is seldom still in the processor's cache: the
// string move instruction writes such memory faster than the runtime's
// memcpy does.
inline void CopyIntoItem(BYTE* to, const BYTE* from, size_t bytes) { __movsb(to, from, bytes); }

class BufferPool {
 public:
  BufferPool();
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // An idle item with length 0, or a new one; none when memory runs out.
  BufferItem* GetBufferItem();
  // The same for an item that carries bytes to send, and for count of them
  // linked on their next links (fewer, or none, when memory runs out).
  BufferItem* GetSendItem();
  BufferItem* GetSendItems(uint32_t count);
  void ReturnBufferItem(BufferItem* item);
  // Returns the item and the items linked behind it on their next links.
  void ReturnChain(BufferItem* first);
  // Frees an item to the heap at once (objects being freed use it).
  void FreeBufferItem(BufferItem* item);
  void Configure(uint32_t itemSize, uint32_t poolSize, uint32_t ringCapacity);
  // Frees every idle item and starts new heaps.
  void Clear();
  uint32_t ItemSize() const { return itemSize_; }
  // Spare items handed out now, and spare items that the spare heap holds
  // (handed out or idle); tests watch them come back and the heap go.
  uint32_t SpareItems() const { return spareHeld_.load() - spareRing_.Count(); }
  uint32_t SpareHeld() const { return spareHeld_.load(); }

 private:
  BufferItem* NewItem(HANDLE heap, bool spare);
  BufferItem* NewKeptItem(bool withinRing);
  BufferItem* TakeIdleItem();
  BufferItem* TakeSpareItemLocked();
  void PutSpareItemLocked(BufferItem* item);
  void FreeSpareItem(BufferItem* item);
  void ArmSpareRestLocked();
  static VOID CALLBACK SpareRestEnded(PTP_CALLBACK_INSTANCE, PVOID pool, PTP_TIMER);
  void GiveSpareHeapBackIfRested();
  void HaltSpareRest();
  void DropSpareHeapLocked();

  HANDLE heap_;
  uint32_t itemSize_;
  uint32_t poolSize_ = 300;
  uint32_t ringCapacity_ = 1200;
  FreeRing ring_;
  alignas(64) std::atomic<uint32_t> keptItems_{0};  // items of heap_
  // The spare heap: taken shared to take, return or free its items,
  // exclusive to give it back.
  alignas(64) SRWLOCK spareLock_ = SRWLOCK_INIT;
  HANDLE spareHeap_;
  FreeRing spareRing_;                              // idle spare items
  alignas(64) std::atomic<uint32_t> spareHeld_{0};  // spare items in the spare heap
  // How much the spare items were used: takes from their ring, and how many there are.
  struct SpareUse {
    uint64_t taken;
    uint32_t held;
  };
  // Looks at the spare heap once per rest period while it holds items.
  PTP_TIMER spareTimer_;
  std::atomic<bool> spareTimerArmed_{false};
  bool spareTimerHalted_ = false;  // written under spareLock_ exclusive
  SpareUse spareUseSeen_ = {0, 0};  // when the timer last looked
};
