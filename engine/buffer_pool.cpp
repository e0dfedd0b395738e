#include "buffer_pool.h"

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

}  // namespace

BufferPool::BufferPool() : heap_(HeapCreate(0, 0, 0)), itemSize_(PageSize()) { ring_.Resize(ringCapacity_); }

BufferPool::~BufferPool() {
  void* item;
  while (ring_.Take(&item)) HeapFree(heap_, 0, item);
  if (heap_) HeapDestroy(heap_);
}

BufferItem* BufferPool::GetBufferItem() {
  void* idle;
  if (ring_.Take(&idle)) {
    BufferItem* item = static_cast<BufferItem*>(idle);
    item->length = 0;
    return item;
  }
  void* block = heap_ ? HeapAlloc(heap_, 0, sizeof(BufferItem) + itemSize_) : nullptr;
  if (!block) return nullptr;
  BufferItem* item = static_cast<BufferItem*>(block);
  std::memset(item, 0, sizeof(BufferItem));
  item->capacity = itemSize_;
  item->pool = this;
  item->data = reinterpret_cast<BYTE*>(item) + sizeof(BufferItem);
  return item;
}

void BufferPool::ReturnBufferItem(BufferItem* item) {
  item->next = nullptr;
  item->previous = nullptr;
  if (!ring_.Put(item)) FreeBufferItem(item);
}

void BufferPool::FreeBufferItem(BufferItem* item) { HeapFree(heap_, 0, item); }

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
}
