/*
 * Hands out connection ids as slots of a fixed array and records what each slot holds: SlotFree,
 * SlotReserved or a SocketObject pointer. AllocateId claims a free slot by compare-and-swap from a
 * rotating cursor. SetSlot moves a slot between these states, keeping the used count and the live
 * set in step. FindConnection reads a slot without a lock, and Resize must run before any id is
 * handed out.
 */
#include "engine/connection_table.h"

#include <new>

namespace {

// Values up to 15 are markers such as SlotFree and SlotReserved; anything larger is read as an
// object pointer.
bool IsObject(uintptr_t value) { return value > 15; }

}  // namespace

ConnectionTable::~ConnectionTable() { delete[] slots_; }

bool ConnectionTable::AllocateId(ConnectionId* id) {
  // Each pass tries the slot at the cursor and moves the cursor on whether or not it won: size 4
  // and cursor 6 try index 2, giving id 3.
  while (static_cast<uint32_t>(used_.load()) < size_) {
    uint32_t cursor = cursor_.load();
    uint32_t index = cursor % size_;
    uintptr_t expected = SlotFree;
    if (slots_[index].load() == SlotFree && slots_[index].compare_exchange_strong(expected, SlotReserved)) {
      used_.fetch_add(1);
      cursor_.compare_exchange_strong(cursor, cursor + 1);
      *id = index + 1;
      return true;
    }
    cursor_.compare_exchange_strong(cursor, cursor + 1);
  }
  return false;
}

bool ConnectionTable::SetSlot(ConnectionId id, uintptr_t value) {
  uint32_t index = id - 1;
  if (index >= size_) return false;
  uintptr_t old = slots_[index].load();
  if (value == old) return false;
  int usedChange = (old == SlotFree && value != SlotFree) ? 1 : (value == SlotFree && old != SlotFree) ? -1 : 0;
  int setChange = (IsObject(value) && !IsObject(old)) ? 1 : (IsObject(old) && !IsObject(value)) ? -1 : 0;
  // When an object slot goes free, the slot is stored after live_ has dropped the index, so
  // AllocateId cannot reserve the slot while live_ still lists it.
  bool releasing = usedChange + setChange < 0;
  if (!releasing) slots_[index].store(value);
  if (usedChange != 0) used_.fetch_add(usedChange);
  if (setChange != 0) {
    lock_.AcquireExclusive();
    if (setChange > 0) {
      live_.insert(index);
    } else {
      live_.erase(index);
    }
    liveCount_.store(static_cast<DWORD>(live_.size()));
    lock_.Release();
  }
  if (releasing) slots_[index].store(value);
  return true;
}

SocketObject* ConnectionTable::FindConnection(ConnectionId id) const {
  uint32_t index = id - 1;
  // Id 0 wraps to index 0xFFFFFFFF and finds nothing.
  if (index >= size_) return nullptr;
  uintptr_t value = slots_[index].load();
  return IsObject(value) ? reinterpret_cast<SocketObject*>(value) : nullptr;
}

std::vector<uint32_t> ConnectionTable::CopyLiveIndexes() {
  lock_.AcquireShared();
  std::vector<uint32_t> copy(live_.begin(), live_.end());
  lock_.Release();
  return copy;
}

void ConnectionTable::Resize(uint32_t size) {
  Clear();
  slots_ = new (std::nothrow) std::atomic<uintptr_t>[size];
  if (!slots_) return;
  for (uint32_t i = 0; i < size; ++i) slots_[i].store(SlotFree);
  size_ = size;
}

void ConnectionTable::Clear() {
  lock_.AcquireExclusive();
  live_.clear();
  liveCount_.store(0);
  lock_.Release();
  delete[] slots_;
  slots_ = nullptr;
  size_ = 0;
  cursor_.store(0);
  used_.store(0);
}
