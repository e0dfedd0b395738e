#include "engine/buffer_pool.h"

#include <cstddef>
#include <cstring>

namespace {

DWORD PageSize() {
  static const DWORD size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }();
  return size;
}

// The spare heap is given back once all of its items are back and at least
// this many were taken from it: a spare item or two that come and go do not
// make and drop a heap each time.
constexpr uint32_t kSpareAllocationsBeforeRelease = 256;

}  // namespace

BufferPool::BufferPool() : heap_(HeapCreate(0, 0, 0)), itemSize_(PageSize()), spareHeap_(HeapCreate(0, 0, 0)) {
  ring_.Resize(ringCapacity_);
}

BufferPool::~BufferPool() {
  void* item;
  while (ring_.Take(&item)) HeapFree(heap_, 0, item);
  if (heap_) HeapDestroy(heap_);
  if (spareHeap_) HeapDestroy(spareHeap_);
}

BufferItem* BufferPool::NewItem(HANDLE heap, bool spare) {
  void* block = heap ? HeapAlloc(heap, 0, sizeof(BufferItem) + itemSize_) : nullptr;
  if (!block) return nullptr;
  BufferItem* item = static_cast<BufferItem*>(block);
  std::memset(item, 0, sizeof(BufferItem));
  item->capacity = itemSize_;
  item->pool = this;
  item->data = reinterpret_cast<BYTE*>(item) + sizeof(BufferItem);
  item->spare = spare;
  return item;
}

// Within the ring: only while the heap holds fewer items than the ring keeps.
BufferItem* BufferPool::NewKeptItem(bool withinRing) {
  if (keptItems_.fetch_add(1) >= ringCapacity_ && withinRing) {
    keptItems_.fetch_sub(1);
    return nullptr;
  }
  BufferItem* item = NewItem(heap_, false);
  if (!item) keptItems_.fetch_sub(1);
  return item;
}

BufferItem* BufferPool::NewSpareItem() {
  AcquireSRWLockShared(&spareLock_);
  BufferItem* item = NewItem(spareHeap_, true);
  if (item) {
    spareItems_.fetch_add(1);
    spareAllocations_.fetch_add(1);
  }
  ReleaseSRWLockShared(&spareLock_);
  return item;
}

void BufferPool::FreeSpareItem(BufferItem* item) {
  AcquireSRWLockShared(&spareLock_);
  HeapFree(spareHeap_, 0, item);
  bool last = spareItems_.fetch_sub(1) == 1;
  ReleaseSRWLockShared(&spareLock_);
  if (!last || spareAllocations_.load() < kSpareAllocationsBeforeRelease) return;
  AcquireSRWLockExclusive(&spareLock_);
  if (spareItems_.load() == 0 && spareAllocations_.load() >= kSpareAllocationsBeforeRelease) {
    HeapDestroy(spareHeap_);
    spareHeap_ = HeapCreate(0, 0, 0);
    spareAllocations_.store(0);
  }
  ReleaseSRWLockExclusive(&spareLock_);
}

BufferItem* BufferPool::TakeIdleItem() {
  void* idle;
  if (!ring_.Take(&idle)) return nullptr;
  BufferItem* item = static_cast<BufferItem*>(idle);
  item->length = 0;
  return item;
}

BufferItem* BufferPool::GetBufferItem() {
  BufferItem* item = TakeIdleItem();
  return item ? item : NewKeptItem(false);
}

BufferItem* BufferPool::GetSendItem() {
  BufferItem* item = TakeIdleItem();
  if (!item) item = NewKeptItem(true);
  return item ? item : NewSpareItem();
}

void BufferPool::ReturnBufferItem(BufferItem* item) {
  item->next = nullptr;
  item->previous = nullptr;
  if (item->spare || !ring_.Put(item)) FreeBufferItem(item);
}

void BufferPool::FreeBufferItem(BufferItem* item) {
  if (item->spare) return FreeSpareItem(item);
  HeapFree(heap_, 0, item);
  keptItems_.fetch_sub(1);
}

void BufferPool::Configure(uint32_t itemSize, uint32_t poolSize, uint32_t ringCapacity) {
  itemSize_ = itemSize;
  poolSize_ = poolSize;
  ringCapacity_ = ringCapacity;
  ring_.Resize(ringCapacity);
}

void BufferPool::Clear() {
  void* item;
  while (ring_.Take(&item)) HeapFree(heap_, 0, item);
  ring_.Resize(0);
  if (heap_) HeapDestroy(heap_);
  heap_ = HeapCreate(0, 0, 0);
  keptItems_.store(0);
  AcquireSRWLockExclusive(&spareLock_);
  if (spareHeap_) HeapDestroy(spareHeap_);
  spareHeap_ = HeapCreate(0, 0, 0);
  spareItems_.store(0);
  spareAllocations_.store(0);
  ReleaseSRWLockExclusive(&spareLock_);
}
