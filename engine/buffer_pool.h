// Buffer items (an overlapped record with its data area) and the pool that
// recycles them through a ring of idle items.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "free_ring.h"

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
};

class BufferPool {
 public:
  BufferPool();
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // An idle item with length 0, or a new one; none when memory runs out.
  BufferItem* GetBufferItem();
  void ReturnBufferItem(BufferItem* item);
  // Frees an item to the heap at once (objects being freed use it).
  void FreeBufferItem(BufferItem* item);
  void Configure(uint32_t itemSize, uint32_t poolSize, uint32_t ringCapacity);
  // Frees every idle item and starts a new heap.
  void Clear();
  uint32_t ItemSize() const { return itemSize_; }

 private:
  HANDLE heap_;
  uint32_t itemSize_;
  uint32_t poolSize_ = 300;
  uint32_t ringCapacity_ = 1200;
  FreeRing ring_;
};
