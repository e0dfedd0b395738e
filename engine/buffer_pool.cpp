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

// The spare heap goes back to the system once every spare item has been back
// and none has been taken for this long; while sending goes on, its items
// are reused.
constexpr LONGLONG kSpareRestMs = 1000;
// Idle spare items kept for reuse, for every place in the ring of idle items;
// a spare item returned beyond them goes back to the spare heap at once.
constexpr uint32_t kSpareIdlePerRingPlace = 8;

}  // namespace

BufferPool::BufferPool()
    : heap_(HeapCreate(0, 0, 0)),
      itemSize_(PageSize()),
      spareHeap_(HeapCreate(0, 0, 0)),
      spareTimer_(CreateThreadpoolTimer(SpareRestEnded, this, nullptr)) {
  ring_.Resize(ringCapacity_);
  spareRing_.Resize(ringCapacity_ * kSpareIdlePerRingPlace);
}

BufferPool::~BufferPool() {
  HaltSpareRest();
  if (spareTimer_) CloseThreadpoolTimer(spareTimer_);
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
  if (withinRing && keptItems_.load() >= ringCapacity_) return nullptr;
  if (keptItems_.fetch_add(1) >= ringCapacity_ && withinRing) {
    keptItems_.fetch_sub(1);
    return nullptr;
  }
  BufferItem* item = NewItem(heap_, false);
  if (!item) keptItems_.fetch_sub(1);
  return item;
}

BufferItem* BufferPool::TakeSpareItemLocked() {
  void* idle;
  if (spareRing_.Take(&idle)) {
    BufferItem* item = static_cast<BufferItem*>(idle);
    item->length = 0;
    return item;
  }
  BufferItem* item = NewItem(spareHeap_, true);
  if (!item) return nullptr;
  spareHeld_.fetch_add(1);
  ArmSpareRestLocked();
  return item;
}

void BufferPool::PutSpareItemLocked(BufferItem* item) {
  if (spareRing_.Put(item)) return;
  HeapFree(spareHeap_, 0, item);
  spareHeld_.fetch_sub(1);
}

void BufferPool::FreeSpareItem(BufferItem* item) {
  AcquireSRWLockShared(&spareLock_);
  HeapFree(spareHeap_, 0, item);
  spareHeld_.fetch_sub(1);
  ReleaseSRWLockShared(&spareLock_);
}

// Called with the spare lock held, shared or exclusive.
void BufferPool::ArmSpareRestLocked() {
  if (!spareTimer_ || spareTimerHalted_ || spareTimerArmed_.exchange(true)) return;
  ULARGE_INTEGER due;
  due.QuadPart = static_cast<ULONGLONG>(-kSpareRestMs * 10000);
  FILETIME dueTime = {due.LowPart, due.HighPart};
  SetThreadpoolTimer(spareTimer_, &dueTime, 0, 0);
}

VOID CALLBACK BufferPool::SpareRestEnded(PTP_CALLBACK_INSTANCE, PVOID pool, PTP_TIMER) {
  static_cast<BufferPool*>(pool)->GiveSpareHeapBackIfRested();
}

// Gives the spare heap back when no spare item is out and none was taken
// since the last look; looks again after another rest while it holds items.
void BufferPool::GiveSpareHeapBackIfRested() {
  AcquireSRWLockExclusive(&spareLock_);
  const SpareUse use = {spareRing_.Taken(), spareHeld_.load()};
  const bool allIdle = spareRing_.Count() == use.held;
  if (use.held > 0 && allIdle && use.taken == spareUseSeen_.taken && use.held == spareUseSeen_.held)
    DropSpareHeapLocked();
  spareUseSeen_ = use;
  spareTimerArmed_.store(false);
  if (spareHeld_.load() > 0) ArmSpareRestLocked();
  ReleaseSRWLockExclusive(&spareLock_);
}

// Stops the timer for good (until Configure): a look that is under way ends
// first.
void BufferPool::HaltSpareRest() {
  AcquireSRWLockExclusive(&spareLock_);
  spareTimerHalted_ = true;
  ReleaseSRWLockExclusive(&spareLock_);
  if (!spareTimer_) return;
  SetThreadpoolTimer(spareTimer_, nullptr, 0, 0);
  WaitForThreadpoolTimerCallbacks(spareTimer_, TRUE);
  spareTimerArmed_.store(false);
}

// Forgets the idle spare items and gives their heap back; called with the
// spare lock held exclusive.
void BufferPool::DropSpareHeapLocked() {
  void* idle;
  while (spareRing_.Take(&idle)) {
  }
  if (spareHeap_) HeapDestroy(spareHeap_);
  spareHeap_ = HeapCreate(0, 0, 0);
  spareHeld_.store(0);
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

BufferItem* BufferPool::GetSendItem() { return GetSendItems(1); }

BufferItem* BufferPool::GetSendItems(uint32_t count) {
  BufferItem* first = nullptr;
  BufferItem** tail = &first;
  uint32_t taken = 0;
  for (; taken < count; ++taken) {
    BufferItem* item = TakeIdleItem();
    if (!item) item = NewKeptItem(true);
    if (!item) break;
    *tail = item;
    tail = &item->next;
  }
  if (taken < count) {
    AcquireSRWLockShared(&spareLock_);
    for (; taken < count; ++taken) {
      BufferItem* item = TakeSpareItemLocked();
      if (!item) break;
      *tail = item;
      tail = &item->next;
    }
    ReleaseSRWLockShared(&spareLock_);
  }
  *tail = nullptr;
  return first;
}

void BufferPool::ReturnBufferItem(BufferItem* item) {
  item->next = nullptr;
  ReturnChain(item);
}

void BufferPool::ReturnChain(BufferItem* item) {
  bool spareLocked = false;
  while (item) {
    BufferItem* next = item->next;
    item->next = nullptr;
    item->previous = nullptr;
    if (!item->spare) {
      if (!ring_.Put(item)) FreeBufferItem(item);
    } else {
      if (!spareLocked) AcquireSRWLockShared(&spareLock_);
      spareLocked = true;
      PutSpareItemLocked(item);
    }
    item = next;
  }
  if (spareLocked) ReleaseSRWLockShared(&spareLock_);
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
  AcquireSRWLockExclusive(&spareLock_);
  spareRing_.Resize(ringCapacity * kSpareIdlePerRingPlace);
  spareTimerHalted_ = false;
  ReleaseSRWLockExclusive(&spareLock_);
}

void BufferPool::Clear() {
  void* item;
  while (ring_.Take(&item)) HeapFree(heap_, 0, item);
  ring_.Resize(0);
  if (heap_) HeapDestroy(heap_);
  heap_ = HeapCreate(0, 0, 0);
  keptItems_.store(0);
  HaltSpareRest();
  AcquireSRWLockExclusive(&spareLock_);
  DropSpareHeapLocked();
  spareRing_.Resize(0);
  ReleaseSRWLockExclusive(&spareLock_);
}
